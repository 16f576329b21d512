// What sysfs tells of the host's disks. `sysRoot` is "/sys" except in tests,
// which build a small tree of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a scan is never offered on a block device, for the host to word.
enum class NeverOffered { No, LoopDevice, RamDisk, Zram, DeviceMapper, SoftwareRaid, OpticalDrive, FloppyDrive, NoMedium };

// The host's block devices under block/, in name order, each with the
// reason a scan is never offered on it (No when it may be): loop, ram, zram,
// device-mapper, md, optical and floppy devices, and disks without a medium.
// Loop, ram and zram devices without a medium are no disks and are left out.
struct SysfsBlockDevice {
  std::string name;
  NeverOffered neverOffered = NeverOffered::No;
};
std::vector<SysfsBlockDevice> ListHostBlockDevices(const std::string& sysRoot);

struct SysfsDiskInfo {
  std::string interfaceType;  // "NVME", "USB", "SATA", "ATA", "SCSI"; "" for a virtual device
  uint16_t port = 0;          // SATA port number from 0, where sysfs tells it
  std::string model, firmware, serial;
};
SysfsDiskInfo ReadSysfsDiskInfo(const std::string& sysRoot, const std::string& name);

// The block/ name of the disk that holds device major:minor (a partition
// gives its whole disk); "" when sysfs does not know it.
std::string SysfsDiskName(const std::string& sysRoot, unsigned major, unsigned minor);
// The name of device major:minor itself (a partition gives its own); "" when
// sysfs does not know it.
std::string SysfsDeviceName(const std::string& sysRoot, unsigned major, unsigned minor);

// The serial of disk `name` as the kernel knows it without asking the drive
// again: its device's serial file (NVMe, virtio), else the unit serial page
// the SCSI layer read (vpd_pg80); "" when neither tells.
std::string SysfsDiskSerial(const std::string& sysRoot, const std::string& name);

// The USB device (bridge or enclosure) disk `name` hangs on: its own serial
// (its iSerial string) and how many of the host's disks hang on it; none for
// a disk that is not on USB.
struct SysfsUsbBridge {
  std::string serial;
  unsigned disks = 0;
};
SysfsUsbBridge ReadSysfsUsbBridge(const std::string& sysRoot, const std::string& name);

// What udev's database (`runRoot`/udev/data/b<major>:<minor>) holds of a block
// device: its serial (ID_SERIAL_SHORT) and WWN (ID_WWN_WITH_EXTENSION, else
// ID_WWN), written as the drives' own are: no "0x", hex digits in capitals.
struct UdevDiskIds {
  std::string serial, wwn;
};
UdevDiskIds ReadUdevDiskIds(const std::string& runRoot, unsigned major, unsigned minor);

// The name in `byIdFolder` (/dev/disk/by-id) that links to the disk of kernel
// name `name`: one made of the bus, model and serial first (ata-, nvme-, usb-,
// scsi-), else the first in name order; "" when none does.
std::string DiskByIdName(const std::string& byIdFolder, const std::string& name);

// Whether the kernel still runs disk `name`: false when it has removed it,
// or disabled it (a SCSI device state other than "running", an NVMe
// namespace without a "live" controller). A disk without a state (loop,
// virtio) counts as there while it is listed.
bool SysfsDiskPresent(const std::string& sysRoot, const std::string& name);
// The host's block/ name of the block device node `devicePath` (through
// links such as /dev/disk/by-id names); "" when it is none.
std::string HostBlockDeviceName(const std::string& devicePath);
// The kernel's sequence number of disk `name` (diskseq: a new one each time a
// disk appears, also under a name an earlier disk had); "" where the kernel
// gives none, or there is no such disk.
std::string SysfsDiskSequence(const std::string& sysRoot, const std::string& name);

// Where partition `devicePath` (a block device node) lies on its whole disk,
// in bytes, as sysfs tells it (its start and size files count 512-byte
// units whatever the disk's sector size). False with a message when the
// path is no partition or sysfs does not know it.
struct SysfsPartition {
  std::string disk;  // the whole disk's block/ name
  uint64_t startBytes = 0;
  uint64_t sizeBytes = 0;
  uint64_t diskBytes = 0;
};
bool ReadSysfsPartition(const std::string& sysRoot, const std::string& devicePath, SysfsPartition& partition,
                        std::string& error);
// The same from the host's sysfs.
bool ReadHostPartition(const std::string& devicePath, SysfsPartition& partition, std::string& error);
