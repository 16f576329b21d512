#include "host/DriveList.h"

#include <cstdio>
#include <string>
#include <vector>

#include "disk/Disk.h"
#include "host/HostDrives.h"
#include "platform/bios/Bios.h"
#include "platform/bios/Identify.h"
#include "platform/charset/Charset.h"
#include "sectors/WholeNumbers.h"

namespace {

// A fixed-size ASCII field up to its first zero, without trailing blanks.
std::string FieldText(const char* field, size_t size) {
  std::string text(field, size);
  text.erase(std::min(text.find('\0'), text.size()));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// What the drive says it is; a serial its backend made up is shown as the
// drive gives it, the WWN and by-id name only where known.
std::string Identity(uint8_t biosDrive) {
  const DriveProof proof = BiosDriveProof(biosDrive);
  uint16_t words[256];
  const std::string serial = !proof.serial.empty() || !BiosIdentify(biosDrive, words) ? proof.serial : IdentifySerial(words);
  std::string text = serial.empty() ? "no serial" : "serial \"" + serial + "\"";
  if (!proof.wwn.empty()) text += "  WWN " + proof.wwn;
  if (!proof.byId.empty()) text += "  by-id " + proof.byId;
  return text;
}

std::string Decimal(unsigned __int128 number) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(number % 10)));
    number /= 10;
  } while (number != 0);
  return digits;
}

std::string Quoted(const std::string& what, const std::string& text) {
  return text.empty() ? "no " + what : what + " \"" + text + "\"";
}

std::string DriveLine(int index, const DriveListStruc& entry, const std::string& path) {
  const uint64_t sectors = Whole64(entry.NumberOfSectors);
  const std::string interface = FieldText(entry.InterfaceType, sizeof entry.InterfaceType);
  char number[8];
  std::snprintf(number, sizeof number, "%02Xh", 0x80 + index);
  std::string line = std::string(number) + "  HDD " + std::to_string(index + 1) + "  " + path + "  " +
                     Quoted("model", FieldText(entry.Model, sizeof entry.Model)) + "  " +
                     Identity(static_cast<uint8_t>(0x80 + index)) + "  " + Decimal(sectors) +
                     " sectors  " + Decimal(static_cast<unsigned __int128>(sectors) * entry.BytesPerSector) +
                     " bytes  " + std::to_string(entry.BytesPerSector) + "-byte sectors  ";
  if (interface.empty()) return line + "no interface";
  line += interface;
  // The ports the drive choice line names.
  for (const char* withPort : {"SATA", "SCSI", "RAID"})
    if (interface.rfind(withPort, 0) == 0) line += " port " + std::to_string(entry.Port);
  return line;
}

}  // namespace

int ListDrives(const HostOptions& options) {
  const std::string twice = DriveNamedTwice(options.drives);
  if (!twice.empty()) {
    std::fprintf(stderr, "kovrin: drive %s is named twice (the same file or device)\n", EscapedText(twice).c_str());
    return 2;
  }
  const HostDrives drives = GatherDrives(options);
  std::vector<DriveListStruc> DriveArray(DriveArraySize);
  LastDriveNumber = 0;
  FillDrivesArray(DriveArray.data());
  for (int i = 0; i < LastDriveNumber; ++i)
    std::printf("%s\n", EscapedText(DriveLine(i, DriveArray[i], drives.paths[i])).c_str());
  if (LastDriveNumber == 0) std::printf("no drives\n");
  for (const PassedOverDisk& disk : drives.passedOver)
    std::printf("passed over  %s\n", EscapedText(disk.path + ": " + disk.reason).c_str());
  BiosClearDrives();
  return 0;
}
