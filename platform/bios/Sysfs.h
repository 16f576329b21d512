// What sysfs tells of the host's disks. `sysRoot` is "/sys" except in tests,
// which build a small tree of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Names under block/ of the whole disks a scan may be offered, in name
// order: no loop, ram, zram, device-mapper, md, optical or floppy devices,
// and none without a medium.
std::vector<std::string> ListHostDiskNames(const std::string& sysRoot);

struct SysfsDiskInfo {
  std::string interfaceType;  // "NVME", "USB", "SATA", "ATA", "SCSI"; "" for a virtual device
  uint16_t port = 0;          // SATA port number from 0, where sysfs tells it
  std::string model, firmware, serial;
};
SysfsDiskInfo ReadSysfsDiskInfo(const std::string& sysRoot, const std::string& name);

// The block/ name of the disk that holds device major:minor (a partition
// gives its whole disk); "" when sysfs does not know it.
std::string SysfsDiskName(const std::string& sysRoot, unsigned major, unsigned minor);
