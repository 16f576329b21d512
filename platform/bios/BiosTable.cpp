/*
 * Holds the program's one table of drives and routes each INT 13h style call to the drive behind a
 * BIOS number. The host fills the table with BiosAddDrive, and BiosLeadingEmptyBays may shift the
 * numbers. The entry points then look the drive up through DriveOfNumber, answer for an absent one
 * themselves and otherwise pass the call to the BiosDrive object. The table owns the drives, and
 * nothing here locks it.
 */
#include "platform/bios/Bios.h"

namespace {

std::vector<std::unique_ptr<BiosDrive>>& Drives() {
  // Built on first use, so it is ready even for a call made during static initialisation.
  static std::vector<std::unique_ptr<BiosDrive>> drives;
  return drives;
}

BiosDrive* DriveOfNumber(uint8_t biosDrive) {
  // Hard disks start at 80h: 81h becomes index 1, while 00h, a floppy number, finds no drive.
  if (biosDrive < 0x80) return nullptr;
  return BiosDriveAt(biosDrive - 0x80u);
}

class EmptyBay : public BiosDrive {
 public:
  // One sector rather than none, so the bay still reports a size; hasDpte stays false, so
  // BiosIdentify never asks it.
  EmptyBay() { parameters_.sectors = 1; }
  const BiosDriveParameters& Parameters() const override { return parameters_; }
  uint8_t Read(uint64_t, uint16_t, void*) override { return BIOS_TIMEOUT; }
  uint8_t Write(uint64_t, uint16_t, const void*) override { return BIOS_TIMEOUT; }
  bool Identify(uint16_t[256]) override { return false; }
  std::string HostName() const override { return "an empty bay"; }

 private:
  BiosDriveParameters parameters_;
};

}  // namespace

void BiosLeadingEmptyBays(unsigned bays) {
  std::vector<std::unique_ptr<BiosDrive>>& drives = Drives();
  // Each insertion moves the present drives up by one: with two bays the drive at 80h becomes 82h.
  // Numbers taken earlier then point elsewhere, but BiosDrive pointers stay valid.
  for (unsigned k = 0; k < bays; k++) drives.insert(drives.begin(), std::make_unique<EmptyBay>());
}

// Destroys the drives, so pointers got from BiosDriveAt must not be used afterwards.
void BiosClearDrives() { Drives().clear(); }

void BiosAddDrive(std::unique_ptr<BiosDrive> drive) { Drives().push_back(std::move(drive)); }

BiosDrive* BiosDriveAt(unsigned index) {
  const std::vector<std::unique_ptr<BiosDrive>>& drives = Drives();
  return index < drives.size() ? drives[index].get() : nullptr;
}

unsigned BiosDriveCount() { return static_cast<unsigned>(Drives().size()); }

// An absent drive answers as a PC BIOS does for a number it does not serve:
// bad command. A request of no sectors is refused the same way, so that a
// caller's miscounted block shows up instead of passing as a success.
uint8_t BiosExtendedRead(uint8_t biosDrive, uint64_t lba, uint16_t count, void* buffer) {
  BiosDrive* drive = DriveOfNumber(biosDrive);
  if (!drive || count == 0) return BIOS_BAD_COMMAND;
  return drive->Read(lba, count, buffer);
}

uint8_t BiosExtendedWrite(uint8_t biosDrive, uint64_t lba, uint16_t count, const void* buffer) {
  BiosDrive* drive = DriveOfNumber(biosDrive);
  if (!drive || count == 0) return BIOS_BAD_COMMAND;
  return drive->Write(lba, count, buffer);
}

uint8_t BiosFlush(uint8_t biosDrive) {
  BiosDrive* drive = DriveOfNumber(biosDrive);
  if (!drive) return BIOS_BAD_COMMAND;
  return drive->Flush();
}

bool BiosOpenForWriting(uint8_t biosDrive, std::string& why) {
  BiosDrive* drive = DriveOfNumber(biosDrive);
  if (!drive) {
    why = "no such drive";
    return false;
  }
  return drive->OpenForWriting(why);
}

std::optional<DriveTemperature> BiosTemperature(uint8_t biosDrive) {
  BiosDrive* drive = DriveOfNumber(biosDrive);
  if (!drive) return std::nullopt;
  return drive->Temperature();
}

uint8_t BiosGetDriveParameters(uint8_t biosDrive, BiosDriveParameters& params) {
  BiosDrive* drive = DriveOfNumber(biosDrive);
  if (!drive) return BIOS_BAD_COMMAND;
  params = drive->Parameters();
  return BIOS_OK;
}

bool BiosIdentify(uint8_t biosDrive, uint16_t words[256]) {
  BiosDrive* drive = DriveOfNumber(biosDrive);
  // A drive without the parameter table extension is not asked at all, and `words` then stays as
  // the caller left it.
  return drive && drive->Parameters().hasDpte && drive->Identify(words);
}
