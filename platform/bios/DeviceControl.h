// The kernel calls a block device's pass-through I/O makes. Every command
// goes through the gate of this class: it is sent only when it is on the
// list of its purpose (CommandAllowList.cpp) and, for the purposes that
// write, only once the device has been opened for writing. The real one
// calls ioctl on the open device and asks sysfs whether the device is still
// there; tests put a recording fake in its place.
#pragma once

#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>

#include <cerrno>
#include <memory>
#include <string>

// What a pass-through command is sent for.
enum class Purpose {
  Read,             // sectors, and the probe of a path
  Identify,         // the drive's model, serial and firmware
  Capacity,         // its size and sector size
  SmartRead,        // SMART data, thresholds, status, the health log
  LogRead,          // the drive's logs (SCT status among them)
  RecoveryControl,  // SCT error recovery control, which --erc asks for
  Monitoring,       // the temperature during a scan: SCT status, the NVMe health log
  Write,            // sectors: the repair modes, erase, a put-back
  Flush,            // the volatile write cache to the medium, after writes
};
constexpr bool Writes(Purpose p) { return p == Purpose::Write || p == Purpose::Flush; }
const char* PurposeName(Purpose p);

// Whether a command is on its purpose's list; the drive's state (opened for
// writing or not) is the gate's to judge.
bool ScsiCommandAllowed(Purpose purpose, const sg_io_hdr_t& io);
bool NvmeIoCommandAllowed(Purpose purpose, const nvme_passthru_cmd& cmd);
bool NvmeAdminCommandAllowed(Purpose purpose, const nvme_passthru_cmd& cmd);

// The commands the gates of this process refused, for the closing notes
// (none, unless a fault of the program asked for them).
unsigned RefusedPassThroughCommands();

class DeviceControl {
 public:
  virtual ~DeviceControl() = default;
  // ioctl(SG_IO): 0, or -1 with errno set (EPERM when the gate refuses).
  // Also called from the crash handler (to put settings back), so it stays
  // async-signal-safe.
  int SgIo(Purpose purpose, sg_io_hdr_t& io);
  // An NVMe I/O or admin command: -1 with errno set, else the command's
  // status field.
  int NvmeIo(Purpose purpose, nvme_passthru_cmd& cmd);
  int NvmeAdmin(Purpose purpose, nvme_passthru_cmd& cmd);
  // From now on the purposes that write pass, on `writeFd` (not owned): the
  // device opened for writing beside the read-only one.
  void AllowWrites(int writeFd);
  bool WritesAllowed() const { return writeFd_ >= 0; }

  // The namespace id of an NVMe namespace; -1 with errno for other devices.
  virtual int NvmeNamespaceId() = 0;
  // false when the kernel has removed or disabled the device (its state in
  // sysfs, or the NVMe controller's).
  virtual bool DevicePresent() = 0;
  // The disk's name under /sys/block, "" when sysfs does not know it.
  virtual std::string SysfsName() const { return ""; }

 protected:
  // The kernel's side; `writeFd` is -1 for the purposes that only read.
  virtual int SendSgIo(sg_io_hdr_t& io, int writeFd) = 0;
  virtual int SendNvmeIo(nvme_passthru_cmd& cmd, int writeFd) = 0;
  virtual int SendNvmeAdmin(nvme_passthru_cmd& cmd) = 0;

 private:
  bool Passes(Purpose purpose, bool onList) const;
  int writeFd_ = -1;
};

// The kernel's calls on `fd` (not owned); `sysfsName` is the disk's name
// under /sys/block ("" when sysfs does not know it: then it counts as there).
std::unique_ptr<DeviceControl> KernelDeviceControl(int fd, const std::string& sysfsName);
