/*
 * Drives one Linux block device through SCSI or NVMe pass-through commands or through the block
 * layer. The constructor probes for a path, and Read, Write and Flush then follow it; Read and
 * Write share Send and hand its failures to Settle, which tells a bad sector from a lost drive.
 * Identity and temperature are asked for on demand and their outcome is remembered. Error recovery
 * control is changed by SetErc and put back by RestoreErc, the destructor or the signal handler,
 * whichever comes first, with ercState_ deciding whether there is anything to undo. The free
 * functions at the end run these steps over the BIOS drive table.
 */
#include "platform/bios/BlockDeviceDrive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/bios/DriveTemperature.h"
#include "platform/bios/Identify.h"
#include "platform/bios/Sysfs.h"

BlockIoSettings BlockIo;

namespace {

// Sends what the gate in DeviceControl has let through. The descriptor is borrowed: nothing here
// closes it, so it must stay open as long as this object is used.
class KernelControl final : public DeviceControl {
 public:
  KernelControl(int fd, std::string sysfsName) : fd_(fd), sysfsName_(std::move(sysfsName)) {}
  int NvmeNamespaceId() override { return ioctl(fd_, NVME_IOCTL_ID); }
  bool DevicePresent() override { return sysfsName_.empty() || SysfsDiskPresent("/sys", sysfsName_); }
  std::string SysfsName() const override { return sysfsName_; }

 protected:
  // The gate hands over -1 for purposes that only read, so those go out on the read-only
  // descriptor; a write or flush carries the descriptor opened for writing.
  int SendSgIo(sg_io_hdr_t& io, int writeFd) override { return ioctl(writeFd >= 0 ? writeFd : fd_, SG_IO, &io); }
  int SendNvmeIo(nvme_passthru_cmd& cmd, int writeFd) override {
    return ioctl(writeFd >= 0 ? writeFd : fd_, NVME_IOCTL_IO_CMD, &cmd);
  }
  int SendNvmeAdmin(nvme_passthru_cmd& cmd) override { return ioctl(fd_, NVME_IOCTL_ADMIN_CMD, &cmd); }

 private:
  int fd_;
  std::string sysfsName_;
};

// Drives whose error recovery control was changed, for the crash handler:
// a fixed table, so that it walks no container of the heap.
constexpr unsigned kMaxErcDrives = 128;
// The slots themselves are volatile, so the signal handler reads what was last stored in them. A
// null slot is free and may lie between used ones, since drives unregister in any order.
BlockDeviceDrive* volatile ErcDrives[kMaxErcDrives];

void RegisterErcDrive(BlockDeviceDrive* drive) {
  for (auto& slot : ErcDrives)
    if (!slot) {
      slot = drive;
      return;
    }
}

void UnregisterErcDrive(BlockDeviceDrive* drive) {
  for (auto& slot : ErcDrives)
    if (slot == drive) slot = nullptr;
}

// Drives of another type in the table, such as image files, fail the cast and are passed over.
template <class F>
void ForEachBlockDevice(F f) {
  for (unsigned k = 0; k < BiosDriveCount(); ++k)
    if (auto* drive = dynamic_cast<BlockDeviceDrive*>(BiosDriveAt(k))) f(*drive);
}

}  // namespace

std::unique_ptr<DeviceControl> KernelDeviceControl(int fd, const std::string& sysfsName) {
  return std::make_unique<KernelControl>(fd, sysfsName);
}

BlockDeviceDrive::BlockDeviceDrive(std::string path, std::unique_ptr<HostFileDrive> blockLayer,
                                   std::unique_ptr<DeviceControl> control)
    : devicePath_(std::move(path)), blockLayer_(std::move(blockLayer)), control_(std::move(control)) {
  // A block layer already open for writing (an image in the tests) writes
  // through the same file.
  if (!blockLayer_->ReadOnly()) control_->AllowWrites(blockLayer_->LockFd());
  // Comes last because the probe needs both members: the sector size from the block layer and the
  // commands from the control.
  ChoosePath();
}

// Returns true without opening anything when writing is already possible, and also when the kernel
// marks the device read-only. In the second case the block layer stays read-only, so Write goes on
// answering BIOS_WRITE_PROTECTED.
bool BlockDeviceDrive::OpenForWriting(std::string& why) {
  if (control_->WritesAllowed()) return true;
  int readOnly = 0;
  if (ioctl(blockLayer_->LockFd(), BLKROGET, &readOnly) == 0 && readOnly != 0) return true;
  const int fd = open(devicePath_.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
  if (fd < 0) {
    why = devicePath_ + ": cannot be opened for writing: " + std::strerror(errno);
    return false;
  }
  // The path may have come to name another device since the first open. Both open descriptors are
  // therefore compared by device number, which leaves no gap between check and use as a second
  // look at the path would.
  struct stat opened, held;
  if (fstat(fd, &opened) != 0 || fstat(blockLayer_->LockFd(), &held) != 0 || !S_ISBLK(opened.st_mode) ||
      opened.st_rdev != held.st_rdev) {
    close(fd);
    why = devicePath_ + ": no longer names the device that was opened";
    return false;
  }
  // From here the block layer has the descriptor and the control only borrows it, so it is not
  // closed in this function after success.
  blockLayer_->TakeWriteFd(fd);
  control_->AllowWrites(fd);
  return true;
}

BlockDeviceDrive::~BlockDeviceDrive() {
  // Put back while still registered: if a crash interrupts this, the signal handler still finds
  // the drive. The members are alive until this body ends, so control_ can still send.
  RestoreErcQuietly();
  UnregisterErcDrive(this);
}

// A positive namespace id means NVMe, and then only the NVMe probe is tried; a failed one leads to
// the block layer, not to SCSI. Any other device gets the SCSI probe. path_ keeps its initial
// BlockLayer unless a probe succeeds.
void BlockDeviceDrive::ChoosePath() {
  pathNote_ = {DriveNote::Kind::BlockLayerAsked, devicePath_};
  if (BlockIo.blockLayerOnly) return;
  const uint32_t sectorSize = Parameters().bytesPerSector;
  std::string why;
  errno = 0;
  const int nsid = control_->NvmeNamespaceId();
  if (nsid > 0 && NvmeProbe(*control_, static_cast<uint32_t>(nsid), sectorSize, TimeoutMs(), why)) {
    path_ = IoPath::Nvme;
    nsid_ = static_cast<uint32_t>(nsid);
  } else if (nsid <= 0 && ScsiProbe(*control_, TimeoutMs(), why)) {
    path_ = IoPath::Scsi;
  } else {
    pathNote_.kind = DriveNote::Kind::NoPassThrough;
    pathNote_.why = why;
    return;
  }
  // Set after path_, because TimeoutMs depends on it. Only the SCSI path can report a raised
  // timeout, when the configured one is below kLeastSgIoTimeoutMs.
  pathNote_.kind = DriveNote::Kind::PassThrough;
  pathNote_.io = path_;
  pathNote_.seconds = TimeoutMs() / 1000;
  pathNote_.raised = TimeoutMs() > BlockIo.timeoutSeconds * 1000;
}

// During the probes path_ is still BlockLayer, so they get the configured time; the SG_IO minimum
// applies once the SCSI path is chosen.
unsigned BlockDeviceDrive::TimeoutMs() const {
  const unsigned ms = BlockIo.timeoutSeconds * 1000;
  return path_ == IoPath::Scsi ? std::max(ms, kLeastSgIoTimeoutMs) : ms;
}

// Only a successful read moves lastGoodSector_, since Settle needs a sector known to be readable.
// Writes leave it alone.
uint8_t BlockDeviceDrive::Read(uint64_t lba, uint16_t count, void* buffer) {
  const uint8_t status = Send(false, lba, count, buffer);
  if (status != BIOS_OK) return Settle(status);
  lastGoodSector_ = lba;
  return BIOS_OK;
}

// Pass-through writes leave no dirty pages, so the cache to flush is the
// drive's own: the command goes the way the transfers go.
uint8_t BlockDeviceDrive::Flush() {
  // A drive not opened for writing has had nothing written through it, so there is nothing to
  // flush.
  if (blockLayer_->ReadOnly()) return BIOS_OK;
  switch (path_) {
    case IoPath::Scsi: return ScsiSynchronizeCache(*control_, TimeoutMs());
    case IoPath::Nvme: return NvmeFlush(*control_, nsid_, TimeoutMs());
    case IoPath::BlockLayer: break;
  }
  return blockLayer_->Flush();
}

uint8_t BlockDeviceDrive::Write(uint64_t lba, uint16_t count, const void* buffer) {
  if (blockLayer_->ReadOnly()) return BIOS_WRITE_PROTECTED;
  // A write only reads from the buffer.
  const uint8_t status = Send(true, lba, count, const_cast<void*>(buffer));
  return status == BIOS_OK ? status : Settle(status);
}

// Makes the transfer without judging a failure. Settle calls it for its own test read, which would
// recurse if it went through Read.
uint8_t BlockDeviceDrive::Send(bool write, uint64_t lba, uint16_t count, void* buffer) {
  const BiosDriveParameters& params = Parameters();
  if (path_ == IoPath::BlockLayer)
    return write ? blockLayer_->Write(lba, count, buffer) : blockLayer_->Read(lba, count, buffer);
  // Testing lba first keeps the subtraction from wrapping, and lba + count is never formed, so it
  // cannot overflow. With 1000 sectors, lba 998 and count 4, 4 > 2 refuses the transfer; count 2
  // passes.
  if (lba >= params.sectors || count > params.sectors - lba) return BIOS_SECTOR_NOT_FOUND;
  if (path_ == IoPath::Scsi) return ScsiTransfer(*control_, write, lba, count, params.bytesPerSector, buffer, TimeoutMs());
  return NvmeTransfer(*control_, nsid_, write, lba, count, params.bytesPerSector, buffer, TimeoutMs());
}

// A drive that is gone is not a bad surface: the kernel may say so (the
// device removed or disabled), or, where it still runs the device, the drive
// fails everything. A failure that is not the drive's own word on the
// sector (an undefined error; any error through the block layer, where a bad
// sector and a dead drive both end in EIO) is therefore checked against a
// sector that read fine before.
uint8_t BlockDeviceDrive::Settle(uint8_t status) {
  if (!control_->DevicePresent()) return BIOS_TIMEOUT;
  const bool doubtful =
      status == BIOS_UNDEFINED_ERROR || (path_ == IoPath::BlockLayer && status == BIOS_DATA_ERROR);
  // Without an earlier good read there is nothing to compare with, so the status stands.
  // Otherwise, say sector 4096 read fine and sector 8192 now fails with BIOS_UNDEFINED_ERROR: if
  // 4096 still reads, that error is returned, else BIOS_TIMEOUT.
  if (!doubtful || lastGoodSector_ == kNoSector) return status;
  probe_.resize(Parameters().bytesPerSector);
  if (Send(false, lastGoodSector_, 1, probe_.data()) == BIOS_OK) return status;
  return BIOS_TIMEOUT;
}

DriveProof BlockDeviceDrive::AskDrive() {
  DriveProof proof;
  switch (path_) {
    case IoPath::Nvme: {
      alignas(4096) uint8_t data[4096] = {};
      if (NvmeIdentify(*control_, NvmeIdentifyOf::Controller, 0, TimeoutMs(), data)) proof.serial = NvmeControllerSerial(data);
      // The buffer is used again, so the serial has to be taken out of the controller's answer
      // before this call overwrites it.
      if (NvmeIdentify(*control_, NvmeIdentifyOf::Namespace, nsid_, TimeoutMs(), data)) proof.wwn = NvmeNamespaceWwn(data);
      return proof;
    }
    case IoPath::Scsi: {
      uint16_t words[256];
      if (AtaIdentify(*control_, TimeoutMs(), words)) proof = {IdentifySerial(words), IdentifyWwn(words), ""};
      uint8_t page[255];
      size_t length = 0;
      if (proof.serial.empty() && ScsiInquiryVpd(*control_, 0x80, TimeoutMs(), page, length))
        proof.serial = VpdUnitSerial(page, length);
      if (proof.wwn.empty() && ScsiInquiryVpd(*control_, 0x83, TimeoutMs(), page, length))
        proof.wwn = VpdDesignatorWwn(page, length);
      return proof;
    }
    case IoPath::BlockLayer: break;
  }
  return BiosDrive::Proof();
}

// The first answer is kept even if fields are empty, so later calls send no commands. The udev
// lookup fills gaps only and never replaces what the drive said; a plain file, which has no device
// number, skips it.
DriveProof BlockDeviceDrive::Proof() {
  if (proof_) return *proof_;
  DriveProof proof = AskDrive();
  struct stat st;
  if (fstat(LockFd(), &st) == 0 && S_ISBLK(st.st_mode)) {
    const UdevDiskIds udev = ReadUdevDiskIds("/run", major(st.st_rdev), minor(st.st_rdev));
    if (proof.serial.empty()) proof.serial = udev.serial;
    if (proof.wwn.empty()) proof.wwn = udev.wwn;
    proof.byId = DiskByIdName("/dev/disk/by-id", SysfsDeviceName("/sys", major(st.st_rdev), minor(st.st_rdev)));
  }
  proof_ = proof;
  return proof;
}

std::optional<DriveTemperature> BlockDeviceDrive::ReadTemperature(HeatSource source) {
  switch (source) {
    case HeatSource::Hwmon: return ReadHwmonTemperature("/sys", control_->SysfsName());
    case HeatSource::NvmeLog: {
      // Asks for the namespace id rather than looking at path_, so an NVMe drive whose transfers
      // fell back to the block layer can still give its temperature.
      if (BlockIo.blockLayerOnly || control_->NvmeNamespaceId() <= 0) return std::nullopt;
      alignas(4096) uint8_t log[512] = {};
      if (!NvmeReadSmartLog(*control_, TimeoutMs(), log)) return std::nullopt;
      const std::optional<int> celsius = NvmeSmartLogCelsius(log);
      if (!celsius) return std::nullopt;
      // True only until Temperature has settled on this source, so the critical value is asked for
      // with the first good reading and reused afterwards. If that request fails, the readings
      // carry no critical value.
      if (heatSource_ != HeatSource::NvmeLog) {
        alignas(4096) uint8_t identify[4096] = {};
        if (NvmeReadIdentifyController(*control_, TimeoutMs(), identify)) criticalCelsius_ = NvmeCriticalCelsius(identify);
      }
      return DriveTemperature{*celsius, criticalCelsius_};
    }
    case HeatSource::SctStatus: {
      uint16_t identify[256];
      if (BlockIo.blockLayerOnly || path_ == IoPath::Nvme || !Identify(identify) || !SupportsSct(identify))
        return std::nullopt;
      alignas(512) uint8_t status[512] = {};
      if (!SctReadStatus(*control_, TimeoutMs(), status)) return std::nullopt;
      const std::optional<int> celsius = SctStatusCelsius(status);
      if (!celsius) return std::nullopt;
      return DriveTemperature{*celsius, std::nullopt};
    }
    case HeatSource::Unknown:
    case HeatSource::None: break;
  }
  return std::nullopt;
}

// Once a source is chosen, a later failure gives no reading but does not start a new search. An
// absent device returns before the search, so its absence is not recorded as None.
std::optional<DriveTemperature> BlockDeviceDrive::Temperature() {
  if (heatSource_ == HeatSource::None || !control_->DevicePresent()) return std::nullopt;
  if (heatSource_ != HeatSource::Unknown) return ReadTemperature(heatSource_);
  for (HeatSource source : {HeatSource::Hwmon, HeatSource::NvmeLog, HeatSource::SctStatus}) {
    if (std::optional<DriveTemperature> read = ReadTemperature(source)) {
      heatSource_ = source;
      return read;
    }
  }
  heatSource_ = HeatSource::None;
  return std::nullopt;
}

std::optional<DriveNote> BlockDeviceDrive::SetErc() {
  if (BlockIo.ercTenths < 0 || ercState_ != ErcState::Untouched) return std::nullopt;
  DriveNote note{DriveNote::Kind::ErcNotOffered, devicePath_};
  uint16_t identify[256];
  if (!Identify(identify) || !SupportsSctErc(identify)) return note;
  // Kept so that putting the values back, possibly in the signal handler, uses the same time limit
  // without working it out again.
  ercTimeoutMs_ = TimeoutMs();
  if (!SctErcGet(*control_, ErcTimer::Read, ercTimeoutMs_, previousRead_, note.why) ||
      !SctErcGet(*control_, ErcTimer::Write, ercTimeoutMs_, previousWrite_, note.why)) {
    note.kind = DriveNote::Kind::ErcNotRead;
    return note;
  }
  const auto tenths = static_cast<uint16_t>(BlockIo.ercTenths);
  // Registered before the first change, so that a crash in between is put right too.
  ercState_ = ErcState::Set;
  RegisterErcDrive(this);
  note.readTenths = previousRead_;
  note.writeTenths = previousWrite_;
  if (!SctErcSet(*control_, ErcTimer::Read, ercTimeoutMs_, tenths) ||
      !SctErcSet(*control_, ErcTimer::Write, ercTimeoutMs_, tenths)) {
    // The read timer may have been changed before the write timer was refused, so both are put
    // back. The resulting state picks the kind of note.
    RestoreErcQuietly();
    note.kind = ercState_ == ErcState::RestoreFailed ? DriveNote::Kind::ErcRefusedNotPutBack
                                                     : DriveNote::Kind::ErcRefused;
    return note;
  }
  note.kind = DriveNote::Kind::ErcSet;
  note.setTenths = tenths;
  return note;
}

// Both timers are tried even if the first fails, hence two separate results. The state leaves Set
// only afterwards, so a crash halfway makes the handler send both again; after that, further calls
// do nothing.
void BlockDeviceDrive::RestoreErcQuietly() {
  if (ercState_ != ErcState::Set) return;
  const bool read = SctErcSet(*control_, ErcTimer::Read, ercTimeoutMs_, previousRead_);
  const bool write = SctErcSet(*control_, ErcTimer::Write, ercTimeoutMs_, previousWrite_);
  ercState_ = read && write ? ErcState::Restored : ErcState::RestoreFailed;
}

std::optional<DriveNote> BlockDeviceDrive::RestoreErc() {
  if (ercState_ != ErcState::Set) return std::nullopt;
  RestoreErcQuietly();
  DriveNote note{ercState_ == ErcState::Restored ? DriveNote::Kind::ErcPutBack : DriveNote::Kind::ErcNotPutBack,
                 devicePath_};
  note.readTenths = previousRead_;
  note.writeTenths = previousWrite_;
  return note;
}

std::vector<DriveNote> DriveIoNotes() {
  std::vector<DriveNote> notes;
  for (unsigned k = 0; k < BiosDriveCount(); ++k) {
    BiosDrive* drive = BiosDriveAt(k);
    if (auto* device = dynamic_cast<BlockDeviceDrive*>(drive)) notes.push_back(device->PathNote());
    // A BlockDeviceDrive is not itself a HostFileDrive, it only holds one, so no drive gets two
    // notes.
    if (dynamic_cast<HostFileDrive*>(drive)) notes.push_back({DriveNote::Kind::ThroughFileSystem, drive->HostName()});
  }
  return notes;
}

std::vector<DriveNote> SetErcOfBlockDevices() {
  std::vector<DriveNote> notes;
  ForEachBlockDevice([&](BlockDeviceDrive& drive) {
    if (std::optional<DriveNote> note = drive.SetErc()) notes.push_back(*note);
  });
  return notes;
}

std::vector<DriveNote> RestoreErcOfBlockDevices() {
  std::vector<DriveNote> notes;
  ForEachBlockDevice([&](BlockDeviceDrive& drive) {
    if (std::optional<DriveNote> note = drive.RestoreErc()) notes.push_back(*note);
  });
  return notes;
}

void RestoreErcInSignalHandler() {
  // Each slot is read once into a local, so the null test and the call see the same pointer.
  // Drives already restored may still be listed; their state makes the call return at once.
  for (BlockDeviceDrive* drive : ErcDrives)
    if (drive) drive->RestoreErcQuietly();
}
