// The `.drive` parser on any bytes: a drive or a message, never a crash, an
// exception or a hang.
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "platform/bios/Bios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // An image would be opened read-write wherever the input points; escapes
  // could spell its name.
  if (text.find("image") != std::string::npos || text.find("\\u") != std::string::npos) return 0;
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenSimulatedDriveText(text, "fuzz.drive", "", error);
  if (!drive && error.empty()) FuzzFinding("a refused description without a message");
  // Its reads take simulated time: only what the drive choice asks.
  if (drive) {
    uint16_t words[256];
    drive->Identify(words);
    if (drive->Parameters().sectors == 0) FuzzFinding("a drive of no sectors");
    drive->HostName();
  }
  return 0;
}
