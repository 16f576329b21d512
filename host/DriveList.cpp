/*
 * Builds the plain-text drive list for standard output. OfferedDrives gathers the drives, lets
 * FillDrivesArray describe them, and copies path, identity, size and port into OfferedDrive
 * records before it empties the BIOS table. ListDrives then needs those records alone and formats
 * each with DriveLine. One index ties everything together: entry i is BIOS drive 80h + i and is
 * shown as HDD i + 1.
 */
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
  // A field without a zero gives npos, which erase would reject with an exception; the min turns
  // it into the size, so nothing is cut.
  text.erase(std::min(text.find('\0'), text.size()));
  // For an all-blank field npos + 1 wraps to 0 and the text becomes empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The serial the drive gives; one its backend made up is shown as the drive gives it.
std::string SerialOf(uint8_t biosDrive) {
  const DriveProof proof = BiosDriveProof(biosDrive);
  uint16_t words[256];
  // Identify is asked only when the proof has no serial; if it fails too, the result is empty.
  return !proof.serial.empty() || !BiosIdentify(biosDrive, words) ? proof.serial : IdentifySerial(words);
}

// What the drive says it is: its serial, the WWN and by-id name only where known.
std::string Identity(uint8_t biosDrive, const std::string& serial) {
  const DriveProof proof = BiosDriveProof(biosDrive);
  std::string text = serial.empty() ? "no serial" : "serial \"" + serial + "\"";
  if (!proof.wwn.empty()) text += "  WWN " + proof.wwn;
  if (!proof.byId.empty()) text += "  by-id " + proof.byId;
  return text;
}

// Digits come out lowest first and go in at the front: 507 gives 7, 0, 5. The do loop makes 0
// print as "0".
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

std::string DriveLine(int index, const OfferedDrive& drive) {
  char number[8];
  std::snprintf(number, sizeof number, "%02Xh", 0x80 + index);
  std::string line = std::string(number) + "  HDD " + std::to_string(index + 1) + "  " + drive.path + "  " +
                     Quoted("model", drive.model) + "  " + drive.identity + "  " +
                     Decimal(drive.sectors) + " sectors  " +
                     Decimal(static_cast<unsigned __int128>(drive.sectors) * drive.sectorSize) + " bytes  " +
                     std::to_string(drive.sectorSize) + "-byte sectors  ";
  if (drive.interface.empty()) return line + "no interface";
  line += drive.interface;
  // The ports the drive choice line names.
  for (const char* withPort : {"SATA", "SCSI", "RAID"})
    if (drive.interface.rfind(withPort, 0) == 0) line += " port " + std::to_string(drive.port);
  return line;
}

}  // namespace

std::vector<OfferedDrive> OfferedDrives(const HostOptions& options, std::vector<PassedOverDisk>& passedOver) {
  const HostDrives drives = GatherDrives(options);
  std::vector<DriveListStruc> DriveArray(DriveArraySize);
  // FillDrivesArray counts in this global, so it starts from zero here as in ChooseDrive.
  LastDriveNumber = 0;
  FillDrivesArray(DriveArray.data());
  std::vector<OfferedDrive> offered;
  for (int i = 0; i < LastDriveNumber; ++i) {
    const DriveListStruc& entry = DriveArray[i];
    const uint8_t bios = static_cast<uint8_t>(0x80 + i);
    const std::string serial = SerialOf(bios);
    offered.push_back({drives.paths[i], FieldText(entry.Model, sizeof entry.Model), serial, Identity(bios, serial),
                       FieldText(entry.InterfaceType, sizeof entry.InterfaceType), entry.Port,
                       Whole64(entry.NumberOfSectors), entry.BytesPerSector, BiosBayName(bios)});
  }
  passedOver = drives.passedOver;
  // Only after the loop: serial, identity and bay are looked up by BIOS number.
  BiosClearDrives();
  return offered;
}

int ListDrives(const HostOptions& options) {
  // Checked before any drive is gathered, so a refusal leaves standard output empty.
  const std::string twice = DriveNamedTwice(options.drives);
  if (!twice.empty()) {
    std::fprintf(stderr, "kovrin: drive %s is named twice (the same file or device)\n", EscapedText(twice).c_str());
    return 2;
  }
  std::vector<PassedOverDisk> passedOver;
  const std::vector<OfferedDrive> drives = OfferedDrives(options, passedOver);
  for (size_t i = 0; i < drives.size(); ++i)
    std::printf("%s\n", EscapedText(DriveLine(static_cast<int>(i), drives[i])).c_str());
  // No drives is still exit code 0, and the disks passed over follow.
  if (drives.empty()) std::printf("no drives\n");
  for (const PassedOverDisk& disk : passedOver)
    std::printf("passed over  %s\n", EscapedText(disk.path + ": " + ReasonText(disk, Language::English)).c_str());
  return 0;
}
