// What of the running system holds a whole disk: a mounted file system, a
// swap area or a device stacked on it (an md array, an LVM volume group, a
// dm-crypt or multipath device, another device-mapper device). `sysRoot` and `procRoot` are "/sys"
// and "/proc" except in tests, which build small trees of their own.
#pragma once

#include <string>
#include <vector>

// What holds a disk, for the host to word: its file system mounted on /, its
// partition sda3 a swap area, a member of software RAID md0, its partition
// sda1 an LVM physical volume (dm-0, vg-root) ...
struct DiskUse {
  enum class Kind { None, Mounted, Swap, Raid, Lvm, Crypt, Multipath, Held };
  Kind kind = Kind::None;
  std::string partition = {};  // "" for the whole disk
  std::string where = {};      // the mount point, or the holder (md0, dm-0)
  std::string label = {};      // the device-mapper name, if it has one
};
// Kind::None when nothing of these holds disk `name` (a block/ name).
DiskUse DiskInUse(const std::string& sysRoot, const std::string& procRoot, const std::string& name);

// The whole disks (block/ names, in name order) that device major:minor lies on: the disk
// of a partition, and through the slaves of device-mapper and md devices the
// disks beneath them. Empty when sysfs does not know the device.
std::vector<std::string> DisksBeneath(const std::string& sysRoot, unsigned major, unsigned minor);
