/*
 * Opens a Linux block device as a BIOS drive and answers questions about the host's disks from
 * sysfs and /proc. OpenBlockDevice claims the device, reads its size and sector size, gathers what
 * sysfs knows, gets or builds the IDENTIFY words and wraps it all in a HostFileDrive inside a
 * BlockDeviceDrive. The same descriptor serves both the transfers and the device commands. The
 * other functions open nothing: they find a device by its major and minor numbers and look it up
 * in sysfs.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/bios/Bios.h"
#include "platform/bios/BlockDeviceDrive.h"
#include "platform/bios/DiskUse.h"
#include "platform/bios/HostFileDrive.h"
#include "platform/bios/Identify.h"
#include "platform/bios/Sysfs.h"

namespace {

constexpr unsigned kIdentifyTimeoutMs = 10000;

// NVMe IDENTIFY controller: serial, model and firmware.
bool NvmeIdentifyStrings(DeviceControl& control, IdentifyStrings& strings) {
  // Static, so one buffer is shared by all calls: two threads must not identify drives at the same
  // time. The alignment gives the command a whole page to fill.
  alignas(4096) static uint8_t data[4096];
  if (!NvmeIdentify(control, NvmeIdentifyOf::Controller, 0, kIdentifyTimeoutMs, data)) return false;
  auto text = [](const uint8_t* from, size_t length) {
    // The fields have a fixed width and are padded at the end, so trailing blanks and zero bytes
    // are cut off.
    std::string s(reinterpret_cast<const char*>(from), length);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
  };
  strings.serial = NvmeControllerSerial(data);
  strings.model = text(data + 24, 40);
  strings.firmware = text(data + 64, 8);
  // Without a model the answer counts as none, and HostIdentify falls back on sysfs.
  return !strings.model.empty();
}

// The IDENTIFY words of the drive: from the drive itself where the host can
// pass the command through, else made up from what sysfs knows. false when
// neither gives a model.
bool HostIdentify(DeviceControl& control, const SysfsDiskInfo& info, uint64_t sectors, uint32_t sectorSize, uint16_t words[256]) {
  // An NVMe drive has no ATA IDENTIFY words, so they are built from its controller data. When that
  // fails, control goes on to the sysfs fallback and no ATA command is tried.
  if (info.interfaceType == "NVME") {
    IdentifyStrings strings;
    if (NvmeIdentifyStrings(control, strings)) {
      BuildIdentifyWords(strings, sectors, sectorSize, words);
      return true;
    }
  } else if (AtaIdentify(control, kIdentifyTimeoutMs, words)) {
    return true;
  }
  if (info.model.empty()) return false;
  BuildIdentifyWords({info.serial, info.firmware, info.model, ""}, sectors, sectorSize, words);
  return true;
}

std::string OpenFailure(const std::string& path, int err) {
  switch (err) {
    case EBUSY:
      return path + ": the disk is mounted or in use (a file system, swap, RAID or another program holds it); "
                    "it will not be touched";
    case EACCES:
    case EPERM:
      // Root gets another text, since advice to run as root would not help there.
      if (geteuid() == 0)
        return path + ": permission denied although kovrin runs as root (the system does not let it open the disk, "
                      "for example by the device rules of a container)";
      return path + ": permission denied: whole disks can be opened only by root (run kovrin as root)";
    default: return path + ": " + std::strerror(err);
  }
}

}  // namespace

std::vector<HostDisk> ListHostDisks() {
  std::vector<HostDisk> disks;
  for (const SysfsBlockDevice& device : ListHostBlockDevices("/sys"))
    disks.push_back({"/dev/" + device.name, device.neverOffered});
  return disks;
}

DiskUse BlockDeviceInUse(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a /dev/disk/by-id name works as well. A path that is missing
  // or no block device gives the empty DiskUse.
  if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  const std::string name = SysfsDeviceName("/sys", major(st.st_rdev), minor(st.st_rdev));
  return name.empty() ? DiskUse{} : DiskInUse("/sys", "/proc", name);
}

bool BlockDeviceHoldsFolder(const std::string& path, const std::string& folder) {
  struct stat device, where;
  if (folder.empty() || stat(path.c_str(), &device) != 0 || !S_ISBLK(device.st_mode) ||
      stat(folder.c_str(), &where) != 0)
    return false;
  const std::string disk = SysfsDiskName("/sys", major(device.st_rdev), minor(device.st_rdev));
  // st_dev is the device of the file system the folder lies on; the disks under it are compared
  // with the whole disk that `path` belongs to, so a partition or a mapped device still matches.
  const std::vector<std::string> beneath = DisksBeneath("/sys", major(where.st_dev), minor(where.st_dev));
  // false also covers a disk sysfs has no name for, so it does not prove that the folder lies
  // elsewhere.
  return !disk.empty() && std::find(beneath.begin(), beneath.end(), disk) != beneath.end();
}

// The disk is opened exclusively, so that one under a mounted file system or
// held by another program is refused rather than written beneath it, and
// for reading only: a mode that writes opens it for writing once it is
// confirmed (BlockDeviceDrive::OpenForWriting). A write-protected disk
// stays read-only; its writes answer 03h.
std::unique_ptr<BiosDrive> OpenBlockDevice(const std::string& path, std::string& error) {
  // On a block device O_EXCL without O_CREAT claims it for this descriptor and fails with EBUSY
  // when it is already claimed. O_DIRECT goes past the page cache, so transfers need suitably
  // aligned buffers.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECT | O_EXCL | O_CLOEXEC);
  if (fd < 0) {
    error = OpenFailure(path, errno);
    return nullptr;
  }
  // Every refusal from here on must go through this, or the descriptor and its exclusive claim
  // would stay behind.
  auto fail = [&](const std::string& message) {
    error = path + ": " + message;
    close(fd);
    return nullptr;
  };
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return fail("not a block device");
  uint64_t bytes = 0;
  int sectorSize = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return fail(std::string("cannot read its size: ") + std::strerror(errno));
  if (ioctl(fd, BLKSSZGET, &sectorSize) != 0)
    return fail(std::string("cannot read its sector size: ") + std::strerror(errno));
  if (sectorSize != 512 && sectorSize != 1024 && sectorSize != 2048 && sectorSize != 4096)
    return fail("sector size " + std::to_string(sectorSize) + " is not supported (512, 1024, 2048 or 4096)");
  if (bytes < static_cast<uint64_t>(sectorSize)) return fail("no medium (size 0)");

  BiosDriveParameters params;
  // BLKGETSIZE64 counts bytes: 1000204886016 bytes make 1953525168 sectors of 512, or 244190646 of
  // 4096.
  params.sectors = bytes / static_cast<uint64_t>(sectorSize);
  params.bytesPerSector = static_cast<uint16_t>(sectorSize);
  params.hasDevicePath = true;
  const std::string name = SysfsDiskName("/sys", major(st.st_rdev), minor(st.st_rdev));
  const SysfsDiskInfo info = name.empty() ? SysfsDiskInfo{} : ReadSysfsDiskInfo("/sys", name);
  // Blank-padded to eight bytes without a closing zero: "NVME" is followed by four blanks. An
  // unknown type is marked by a zero first byte instead.
  std::memset(params.interfaceType, ' ', sizeof params.interfaceType);
  std::memcpy(params.interfaceType, info.interfaceType.data(), std::min<size_t>(8, info.interfaceType.size()));
  if (info.interfaceType.empty()) params.interfaceType[0] = 0;
  // Low byte first: port 258 is stored as 2, 1.
  params.devicePath[0] = static_cast<uint8_t>(info.port);
  params.devicePath[1] = static_cast<uint8_t>(info.port >> 8);

  int readOnly = 0;
  // The result only adds to the name shown; if the call fails, readOnly stays 0 and opening goes
  // on.
  ioctl(fd, BLKROGET, &readOnly);
  std::unique_ptr<DeviceControl> control = KernelDeviceControl(fd, name);
  uint16_t words[256];
  // `words` is not initialised, so it may be used only when this is true; otherwise the drive gets
  // nullptr below.
  const bool identified = HostIdentify(*control, info, params.sectors, params.bytesPerSector, words);
  std::string hostName = path;
  if (!info.interfaceType.empty() || !info.model.empty())
    hostName += " (" + info.interfaceType + (info.model.empty() ? "" : ", " + info.model) + ")";
  if (readOnly) hostName += ", read-only";
  auto blockLayer = std::make_unique<HostFileDrive>(fd, true, true, params, hostName, identified ? words : nullptr);
  return std::make_unique<BlockDeviceDrive>(path, std::move(blockLayer), std::move(control));
}
