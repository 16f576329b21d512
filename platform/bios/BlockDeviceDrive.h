// A Linux block device as a BIOS drive. Its transfers pass through to the
// drive where the kernel lets them (PassThrough.h), else they go through the
// block layer (pread and pwrite on O_DIRECT); the choice is made once, when
// the drive is opened. Whichever way, a failed transfer on a drive that is
// gone answers 80h, not the status of a bad sector: gone is a device the
// kernel has removed or disabled, or one that no longer reads a sector it
// read before.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios/Bios.h"
#include "platform/bios/DeviceControl.h"
#include "platform/bios/HostFileDrive.h"
#include "platform/bios/PassThrough.h"

// How block devices are driven; written by the host before it opens them.
struct BlockIoSettings {
  unsigned timeoutSeconds = kDefaultIoTimeoutSeconds;  // per pass-through command
  bool blockLayerOnly = false;                         // never pass through
  int ercTenths = -1;  // error recovery control to set on the drives; -1 leaves them alone
};
extern BlockIoSettings BlockIo;

enum class IoPath { BlockLayer, Scsi, Nvme };

// What became of a drive's transfers or of its error recovery control, for
// the host's notes, which word it.
struct DriveNote {
  enum class Kind {
    BlockLayerAsked,       // --block-layer
    NoPassThrough,         // why
    PassThrough,           // io, seconds, raised
    ThroughFileSystem,     // an image file
    ErcNotOffered,         // the drive has no SCT error recovery control
    ErcNotRead,            // why
    ErcRefused,            // the old values put back
    ErcRefusedNotPutBack,  // nor the old values put back
    ErcSet,                // setTenths, readTenths and writeTenths before
    ErcPutBack,            // readTenths, writeTenths
    ErcNotPutBack,         // readTenths, writeTenths
  };
  Kind kind;
  std::string path;  // the device, or the image file's host name
  std::string why = {};  // the pass-through layer's own words
  IoPath io = IoPath::BlockLayer;
  unsigned seconds = 0;  // per pass-through command
  bool raised = false;   // to the least SG_IO gives
  uint16_t setTenths = 0, readTenths = 0, writeTenths = 0;  // 0: no limit
};

class BlockDeviceDrive final : public BiosDrive {
 public:
  // `blockLayer` is the device opened for the block layer; `control` makes
  // the kernel calls on the same device.
  BlockDeviceDrive(std::string path, std::unique_ptr<HostFileDrive> blockLayer, std::unique_ptr<DeviceControl> control);
  ~BlockDeviceDrive() override;  // puts back what SetErc changed
  BlockDeviceDrive(const BlockDeviceDrive&) = delete;
  BlockDeviceDrive& operator=(const BlockDeviceDrive&) = delete;

  const BiosDriveParameters& Parameters() const override { return blockLayer_->Parameters(); }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override;
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override;
  bool Identify(uint16_t words[256]) override { return blockLayer_->Identify(words); }
  // Asked once, the way the transfers go: NVMe Identify of the controller
  // and the namespace; ATA IDENTIFY, and where it gives no serial or WWN the
  // SCSI vital product data (unit serial, device identification); through
  // the block layer the IDENTIFY words kept at the open. What the drive does
  // not tell comes from udev's database, and the by-id name beside it.
  DriveProof Proof() override;
  std::string HostName() const override { return blockLayer_->HostName(); }
  std::string DevicePath() const override { return devicePath_; }
  int LockFd() const override { return blockLayer_->LockFd(); }
  uint8_t Flush() override;
  // Opens the device a second time, for writing, beside the read-only open
  // that holds the exclusive claim and the instance lock.
  bool OpenForWriting(std::string& why) override;
  // From hwmon where a sensor is bound, else (pass-through allowed) the
  // NVMe SMART log or the ATA SCT status; the first way that answers is
  // kept, and a drive that answers none is not asked again.
  std::optional<DriveTemperature> Temperature() override;

  IoPath Path() const { return path_; }
  // How the transfers go and why, for the host's notes.
  const DriveNote& PathNote() const { return pathNote_; }
  // Sets the drive's error recovery control for reads and writes to
  // BlockIo.ercTenths where the drive supports it, keeping the values it had;
  // a note of what was done (none when nothing was asked).
  std::optional<DriveNote> SetErc();
  // Puts the kept values back, once; a note, none when nothing was set.
  std::optional<DriveNote> RestoreErc();
  // The same for the crash handler: no line, nothing allocated.
  void RestoreErcQuietly();

 private:
  enum class ErcState { Untouched, Set, Restored, RestoreFailed };
  enum class HeatSource { Unknown, Hwmon, NvmeLog, SctStatus, None };
  static constexpr uint64_t kNoSector = ~0ull;
  uint8_t Send(bool write, uint64_t lba, uint16_t count, void* buffer);
  uint8_t Settle(uint8_t status);
  void ChoosePath();
  unsigned TimeoutMs() const;

  std::string devicePath_;
  std::unique_ptr<HostFileDrive> blockLayer_;
  std::unique_ptr<DeviceControl> control_;
  IoPath path_ = IoPath::BlockLayer;
  DriveNote pathNote_{DriveNote::Kind::BlockLayerAsked, ""};
  uint32_t nsid_ = 0;
  uint64_t lastGoodSector_ = kNoSector;  // the first sector of the last read that worked
  std::vector<uint8_t> probe_;
  volatile ErcState ercState_ = ErcState::Untouched;
  uint16_t previousRead_ = 0, previousWrite_ = 0;
  unsigned ercTimeoutMs_ = 0;
  HeatSource heatSource_ = HeatSource::Unknown;
  std::optional<DriveProof> proof_;
  DriveProof AskDrive();
  std::optional<int> criticalCelsius_;  // NVMe: from identify controller, read once
  std::optional<DriveTemperature> ReadTemperature(HeatSource source);
};

// How each drive of the BIOS drive table is read, for the host's notes: the
// path of a block device, and that an image file has none but the file
// system.
std::vector<DriveNote> DriveIoNotes();
// For every block device of the BIOS drive table, the host's notes.
std::vector<DriveNote> SetErcOfBlockDevices();
std::vector<DriveNote> RestoreErcOfBlockDevices();
// Puts back every changed setting; async-signal-safe, for the crash handler.
void RestoreErcInSignalHandler();
