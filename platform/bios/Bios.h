// The BIOS fixed-disk services for the program: a table of drives (BIOS
// numbers 80h, 81h ...) built by the host before the program starts, each a
// Linux block device, an image file or a simulated drive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios/DiskUse.h"
#include "platform/bios/Sysfs.h"

// BIOS status bytes (AH after INT 13h).
enum : uint8_t {
  BIOS_OK = 0x00,
  BIOS_WRITE_PROTECTED = 0x03,
  BIOS_SECTOR_NOT_FOUND = 0x04,
  BIOS_BAD_COMMAND = 0x01,
  BIOS_DATA_ERROR = 0x10,      // uncorrectable data error: an ordinary bad sector
  BIOS_CONTROLLER_FAIL = 0x20,
  BIOS_SEEK_FAILURE = 0x40,
  BIOS_TIMEOUT = 0x80,         // time-out, drive not ready
  BIOS_UNDEFINED_ERROR = 0xBB,
};

// What INT 13h function 48h (EDD 3.0) reports of a drive.
struct BiosDriveParameters {
  uint64_t sectors = 0;
  uint16_t bytesPerSector = 512;
  char interfaceType[8] = {0};  // blank-padded ASCII; first byte 0: none
  uint8_t devicePath[2] = {0, 0};
  bool hasDevicePath = true;    // the EDD 3.0 block is present
  bool hasDpte = false;         // a parameter table extension exists
};

// What a drive tells of its temperature, in degrees Celsius.
struct DriveTemperature {
  int Celsius = 0;
  std::optional<int> CriticalCelsius;  // the drive's own critical trip point, where it gives one
};

// What a drive says it is: its serial number and its world wide name (the
// WWN of ATA and the NAA designator of SCSI in hex, an NVMe namespace's EUI-64
// or NGUID as "eui." and hex), "" for what it does not give and for a serial
// its backend made up; and the name the host's /dev/disk/by-id gives it.
struct DriveProof {
  std::string serial, wwn, byId;
};

class BiosDrive {
 public:
  virtual ~BiosDrive() = default;
  virtual const BiosDriveParameters& Parameters() const = 0;
  // Extended read / write of `count` sectors at `lba`; `buffer` holds
  // count * bytesPerSector bytes. Returns the BIOS status.
  virtual uint8_t Read(uint64_t lba, uint16_t count, void* buffer) = 0;
  virtual uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) = 0;
  // The 256 IDENTIFY DEVICE words; false when the drive answers none
  // (stands for a busy drive that never clears BSY).
  virtual bool Identify(uint16_t words[256]) = 0;
  // A line for the operator naming what this drive is on the host.
  virtual std::string HostName() const = 0;
  // The block device this drive is, for tools that ask the device itself
  // (smartctl); empty for image files and simulated drives.
  virtual std::string DevicePath() const { return {}; }
  // The open host file that holds the drive's sectors (block device or
  // image), which a second instance must not work on; -1 for none.
  virtual int LockFd() const { return -1; }
  // Writes the drive's volatile cache to its medium. Returns the BIOS status.
  virtual uint8_t Flush() { return BIOS_OK; }
  // A block device is opened for reading only; a mode that writes asks for
  // writing once it is chosen and confirmed. false with the reason when the
  // device cannot be opened so (a write-protected one stays read-only, and
  // its writes answer 03h).
  virtual bool OpenForWriting(std::string& why) {
    (void)why;
    return true;
  }
  // The drive's temperature now; nothing when it tells none. Asked only
  // between transfers, never while one is under way.
  virtual std::optional<DriveTemperature> Temperature() { return std::nullopt; }
  // The serial of the IDENTIFY words is one the backend made up, which
  // names no drive.
  virtual bool SerialIsMadeUp() const { return false; }
  // What the drive says it is; by default the serial and WWN of its
  // IDENTIFY words.
  virtual DriveProof Proof();
};

// The drive table: index 0 is BIOS drive 80h.
void BiosClearDrives();
void BiosAddDrive(std::unique_ptr<BiosDrive> drive);
BiosDrive* BiosDriveAt(unsigned index);  // nullptr when absent
// Puts `bays` empty bays before the table's drives: a drive scanned on its
// own keeps the number (and so the statistics slot) it has among the drives
// of a batch. An empty bay gives drive parameters of one sector and answers
// every transfer as not ready.
void BiosLeadingEmptyBays(unsigned bays);
unsigned BiosDriveCount();

// INT 13h entry points on BIOS drive number `biosDrive` (80h + index).
uint8_t BiosExtendedRead(uint8_t biosDrive, uint64_t lba, uint16_t count, void* buffer);
uint8_t BiosExtendedWrite(uint8_t biosDrive, uint64_t lba, uint16_t count, const void* buffer);
// Function 48h: fills `params`; returns the status (non-zero: no such drive).
uint8_t BiosGetDriveParameters(uint8_t biosDrive, BiosDriveParameters& params);
// Function 48h as the BIOS answers it: the result buffer at `buffer`, its
// first word the room the caller gives (26, 30 or 66 bytes and more are
// filled: sizes, then the DPTE pointer, then the EDD 3.0 device path block).
// As a BIOS does, it writes as much as the room allows, leaves the rest
// alone and writes back the size it filled.
uint8_t BiosGetDriveParametersBuffer(uint8_t biosDrive, void* buffer);
bool BiosIdentify(uint8_t biosDrive, uint16_t words[256]);
// The drive's write cache flushed to its medium; the status (bad command for
// no such drive).
uint8_t BiosFlush(uint8_t biosDrive);
// The drive opened for writing (BiosDrive::OpenForWriting); false with the
// reason, or when there is no such drive.
bool BiosOpenForWriting(uint8_t biosDrive, std::string& why);
// The drive's temperature; nothing for no such drive or none told.
std::optional<DriveTemperature> BiosTemperature(uint8_t biosDrive);
// What the host knows the drive by where the drive proves no identity of its
// own: an image file's path, device and inode; a loop device's backing file
// (path, device and inode); another block device's /dev/disk/by-path name,
// else its device node. Empty when the host knows nothing (a drive without a
// host file).
std::string BiosHostIdentity(uint8_t biosDrive);
// The /dev/disk/by-path name of the drive's block device (the port it hangs
// on); "" for an image, a simulated drive or a device with none.
std::string BiosBayName(uint8_t biosDrive);
// The one way every bus's drive is asked who it is (BiosDrive::Proof);
// nothing for no such drive.
DriveProof BiosDriveProof(uint8_t biosDrive);
// Another disk attached to the host, beside the drive's own device, that
// gives `serial` as sysfs or udev know it: its device path, "" for none.
// Only a drive that is a block device is compared.
std::string BiosSerialElsewhere(uint8_t biosDrive, const std::string& serial);
// Whether `serial` is the USB enclosure's own (its USB device's serial) while
// more than one disk hangs on it: every bay then gives it.
bool BiosSerialOfEnclosure(uint8_t biosDrive, const std::string& serial);

// Backends; each returns nullptr with a message in `error` when the drive
// cannot be had.
std::unique_ptr<BiosDrive> OpenBlockDevice(const std::string& path, std::string& error);
std::unique_ptr<BiosDrive> OpenImageFile(const std::string& path, std::string& error);
// A drive description (JSON) from a file, or from text with a name for
// messages (the built-in demo drive).
std::unique_ptr<BiosDrive> OpenSimulatedDrive(const std::string& path, std::string& error);
std::unique_ptr<BiosDrive> OpenSimulatedDriveText(const std::string& json, const std::string& name,
                                                  const std::string& baseFolder, std::string& error);
// The host's block devices in name order (sysfs), each with the reason a
// scan is never offered on it (No when it may be: loop, ram, zram, dm, md,
// optical and floppy devices never are).
struct HostDisk {
  std::string path;
  NeverOffered neverOffered = NeverOffered::No;
};
std::vector<HostDisk> ListHostDisks();
// What of the running system holds block device `path` (its file system
// mounted on /, its partition sda1 held by dm-0 ...); Kind::None when
// nothing is known to.
DiskUse BlockDeviceInUse(const std::string& path);
// Whether block device `path` holds the file system of `folder`, on one of
// its partitions or beneath a device-mapper or md device.
bool BlockDeviceHoldsFolder(const std::string& path, const std::string& folder);

// Maps an errno of a failed transfer to a BIOS status (the table is at its
// definition).
uint8_t BiosStatusFromErrno(int err);
