// The log reader on any bytes: it ends, and every record it delivers is a
// sector of the drive with a letter, in order; the whole-log check says yes
// or no.
#include <cstdint>

#include "FuzzSupport.h"
#include "logs/Logs.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseFuzzDrive(1000);
  PutFuzzFile("in.log", SplitFuzzInput(data, size, 1)[0]);
  FileValue reader;
  OpenLogReader(reader, "in.log");
  MaxUnsignedType last = 0;
  char lastLetter = 0;
  for (;;) {
    GetValue(reader);
    if (reader.Sector == MAXSECTORNUMBER) break;
    if (reader.ModeSignature < 'A' || reader.ModeSignature > 'Z') FuzzFinding("a record without a letter");
    if (!(reader.Sector < TotalNumberOfSectors)) FuzzFinding("a record past the drive's end");
    // Sectors come in order; only a pass record's count is passes, not sectors.
    if (lastLetter != 0 && lastLetter != 'X' && reader.Sector < last) FuzzFinding("sectors out of order");
    last = reader.Sector;
    lastLetter = reader.ModeSignature;
  }
  CloseLogReader(reader);
  IsCompleteLog("in.log", nullptr);
  IsCompleteLog("in.log", FullDriveString);
  return 0;
}
