// The resume points of an end block, read from any bytes: each is a sector
// number below 2^64 with one of the three table kinds.
#include <cstdint>

#include "FuzzSupport.h"
#include "logs/Logs.h"
#include "state/RangesGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseFuzzDrive(1000);
  PutFuzzFile("in.log", SplitFuzzInput(data, size, 1)[0]);
  ReadTerminationSectors("in.log");
  for (int i = 0; i < 4; i++) {
    if (TerminationPointMode[i] < 0 || TerminationPointMode[i] > 2) FuzzFinding("a resume point of no table kind");
    if (!(TerminationPointSector[i] < 18446744073709551616.0L)) FuzzFinding("a resume point beyond 64 bits");
  }
  return 0;
}
