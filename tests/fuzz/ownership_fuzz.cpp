// The ownership search over a statistics folder of up to four files of any
// bytes: a file is found only when it names the drive's sector count, and
// never when two do.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "state/DiskGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseFuzzDrive(160086528);
  OtherDriveWithSameSectorsNumber = false;
  DosMkdir("D:\\HDDSTAT");
  int owners = 0;
  int slot = 1;
  for (std::string_view file : SplitFuzzInput(data, size, 4)) {
    const std::string name = "HDD" + std::to_string(slot++) + ".log";
    PutFuzzFile(("HDDSTAT/" + name).c_str(), file);
    owners += NumberOfSectorsInTheFileIsTheSame(("D:\\HDDSTAT\\" + name).c_str());
  }
  char found[512] = "";
  const bool one = FindFileWithSameNumberOfSectors("D:\\HDDSTAT", found);
  if (one != (owners == 1)) FuzzFinding("the search disagrees with the files' own tests");
  if (one && std::strncmp(found, "D:\\HDDSTAT\\HDD", 14) != 0) FuzzFinding("a file found outside the folder");
  if (OtherDriveWithSameSectorsNumber != (owners > 1)) FuzzFinding("two owners not told");
  return 0;
}
