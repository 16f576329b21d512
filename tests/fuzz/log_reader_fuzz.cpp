// The log readers on any bytes: they end, every record they deliver is a
// sector of the drive with a letter, in order, and the reader of the
// extended type delivers the same records as the program's; the whole-log
// check says yes or no.
#include <cstdint>

#include "FuzzSupport.h"
#include "logs/Logs.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "support/ExtendedLogReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseFuzzDrive(1000);
  PutFuzzFile("in.log", SplitFuzzInput(data, size, 1)[0]);
  LogReader reader;
  FileValue extended;
  OpenLogReader(reader, "in.log");
  OpenLogReader(extended, "in.log");
  uint64_t last = 0;
  char lastLetter = 0;
  for (;;) {
    GetValue(reader);
    GetValue(extended);
    if ((reader.Sector == LogEnd) != (extended.Sector == MAXSECTORNUMBER)) FuzzFinding("the readers end apart");
    if (reader.Sector == LogEnd) break;
    if (!(MaxUnsignedType(reader.Sector) == extended.Sector) || reader.ModeSignature != extended.ModeSignature)
      FuzzFinding("the readers deliver different records");
    if (reader.ModeSignature < 'A' || reader.ModeSignature > 'Z') FuzzFinding("a record without a letter");
    if (!(MaxUnsignedType(reader.Sector) < TotalNumberOfSectors)) FuzzFinding("a record past the drive's end");
    // Sectors come in order; only a pass record's count is passes, not sectors.
    if (lastLetter != 0 && lastLetter != 'X' && reader.Sector < last) FuzzFinding("sectors out of order");
    last = reader.Sector;
    lastLetter = reader.ModeSignature;
  }
  CloseLogReader(reader);
  CloseLogReader(extended);
  IsCompleteLog("in.log", nullptr);
  IsCompleteLog("in.log", FullDriveString);
  return 0;
}
