// The kernel calls a block device's pass-through I/O makes. The real one
// calls ioctl on the open device and asks sysfs whether the device is still
// there; tests put a recording fake in its place.
#pragma once

#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>

#include <memory>
#include <string>

class DeviceControl {
 public:
  virtual ~DeviceControl() = default;
  // ioctl(SG_IO): 0, or -1 with errno set. Also called from the crash
  // handler (to put settings back), so it must stay async-signal-safe.
  virtual int SgIo(sg_io_hdr_t& io) = 0;
  // An NVMe I/O command: -1 with errno set, else the command's status field.
  virtual int NvmeIo(nvme_passthru_cmd& cmd) = 0;
  // The namespace id of an NVMe namespace; -1 with errno for other devices.
  virtual int NvmeNamespaceId() = 0;
  // false when the kernel has removed or disabled the device (its state in
  // sysfs, or the NVMe controller's).
  virtual bool DevicePresent() = 0;
};

// The kernel's calls on `fd` (not owned); `sysfsName` is the disk's name
// under /sys/block ("" when sysfs does not know it: then it counts as there).
std::unique_ptr<DeviceControl> KernelDeviceControl(int fd, const std::string& sysfsName);
