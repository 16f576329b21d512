// What the block-device backend makes of each disk given, one line each:
//   PATH sectors=N bytes=B interface=TEXT port=P model=TEXT
//   PATH refused: MESSAGE
// Run inside the test guest, where the kernel's sysfs and IDENTIFY are real.
#include <cstdio>
#include <string>

#include "platform/bios/Bios.h"

namespace {

std::string AtaString(const uint16_t* words, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += static_cast<char>(words[i] >> 8);
    s += static_cast<char>(words[i] & 0xFF);
  }
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    std::string error;
    std::unique_ptr<BiosDrive> drive = OpenBlockDevice(argv[k], error);
    if (!drive) {
      std::printf("%s refused: %s\n", argv[k], error.c_str());
      continue;
    }
    const BiosDriveParameters& p = drive->Parameters();
    uint16_t words[256];
    const std::string model = drive->Identify(words) ? AtaString(words + 27, 20) : "";
    std::string interface(p.interfaceType, p.interfaceType[0] ? sizeof p.interfaceType : 0);
    interface.erase(interface.find_last_not_of(' ') + 1);
    std::printf("%s sectors=%llu bytes=%u interface=%s port=%u model=%s\n", argv[k],
                static_cast<unsigned long long>(p.sectors), p.bytesPerSector, interface.c_str(),
                p.devicePath[0] | p.devicePath[1] << 8, model.c_str());
  }
  return 0;
}
