// What the host knows a drive by, for drives whose IDENTIFY data prove
// nothing (image files, loop devices, USB bridges without a serial).
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bios/Bios.h"
#include "platform/bios/Identify.h"
#include "platform/bios/Sysfs.h"

namespace fs = std::filesystem;

namespace {

// Device and inode tell apart two files that held the same path at different times.
std::string FileIdentity(const std::string& path, const struct stat& st) {
  return path + " (device " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + ", inode " +
         std::to_string(st.st_ino) + ")";
}

// The kernel's path for the open file. readlink adds no terminating NUL, so the string is built
// from the returned length.
std::string PathOfFd(int fd) {
  char target[PATH_MAX];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// A loop device's backing file, by the name the kernel keeps for it.
std::string LoopIdentity(dev_t device) {
  std::ifstream in("/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
                   "/loop/backing_file");
  std::string backing;
  // For a device that is not a loop the file does not exist, the read fails, and the "" tells
  // BiosHostIdentity to go on to the by-path name.
  if (!std::getline(in, backing) || backing.empty()) return "";
  struct stat st;
  // The backing path may not be reachable by that name from here; the path alone then has to
  // serve.
  if (stat(backing.c_str(), &st) != 0) return "loop over " + backing;
  return "loop over " + FileIdentity(backing, st);
}

// The by-path name (the port the disk hangs on) of `device`; "" when none.
std::string ByPathName(dev_t device) {
  const std::string folder = "/dev/disk/by-path";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return "";
  std::string found;
  while (dirent* entry = readdir(dir)) {
    struct stat st;
    const std::string path = folder + "/" + entry->d_name;
    // stat follows the link to the device node, so st_rdev is compared. Several links may lead to
    // one disk and readdir gives no fixed order; taking the smallest path makes the answer
    // repeatable.
    if (entry->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device &&
        (found.empty() || path < found))
      found = path;
  }
  closedir(dir);
  return found;
}

}  // namespace

// Goes from the most specific name to the least: image file, loop device, by-path name, then the
// plain device path. Drive 0x81 is index 1 of BiosDriveAt; numbers below 0x80 give "".
std::string BiosHostIdentity(uint8_t biosDrive) {
  const BiosDrive* drive = biosDrive >= 0x80 ? BiosDriveAt(biosDrive - 0x80u) : nullptr;
  struct stat st;
  if (!drive || drive->LockFd() < 0 || fstat(drive->LockFd(), &st) != 0) return "";
  const std::string path = PathOfFd(drive->LockFd());
  if (S_ISREG(st.st_mode)) return "image " + FileIdentity(path, st);
  if (!S_ISBLK(st.st_mode)) return "";
  if (const std::string loop = LoopIdentity(st.st_rdev); !loop.empty()) return loop;
  const std::string byPath = ByPathName(st.st_rdev);
  return "disk " + (byPath.empty() ? path : byPath);
}

// A made-up serial is left out because it proves nothing about the drive; the WWN is still passed
// on. Without IDENTIFY data the proof is empty.
DriveProof BiosDrive::Proof() {
  uint16_t words[256];
  if (!Identify(words)) return {};
  return {SerialIsMadeUp() ? "" : IdentifySerial(words), IdentifyWwn(words), ""};
}

// Unlike BiosHostIdentity this has no fallback: "" means that no by-path link leads to the device.
std::string BiosBayName(uint8_t biosDrive) {
  const BiosDrive* drive = biosDrive >= 0x80 ? BiosDriveAt(biosDrive - 0x80u) : nullptr;
  struct stat st;
  if (!drive || drive->LockFd() < 0 || fstat(drive->LockFd(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
  return ByPathName(st.st_rdev);
}

DriveProof BiosDriveProof(uint8_t biosDrive) {
  BiosDrive* drive = biosDrive >= 0x80 ? BiosDriveAt(biosDrive - 0x80u) : nullptr;
  return drive ? drive->Proof() : DriveProof{};
}

namespace {

// The kernel's name of the disk that drive `biosDrive` is; "" for an image,
// a simulated drive or no drive.
std::string DiskNameOf(uint8_t biosDrive) {
  const BiosDrive* drive = biosDrive >= 0x80 ? BiosDriveAt(biosDrive - 0x80u) : nullptr;
  struct stat st;
  // A negative LockFd() needs no check of its own here, as fstat fails on it.
  if (!drive || fstat(drive->LockFd(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
  return SysfsDiskName("/sys", major(st.st_rdev), minor(st.st_rdev));
}

}  // namespace

// Looks for another disk of the host that reports the same serial and returns the first one found,
// or "". An empty serial matches nothing.
std::string BiosSerialElsewhere(uint8_t biosDrive, const std::string& serial) {
  const std::string own = DiskNameOf(biosDrive);
  if (serial.empty() || own.empty()) return "";
  std::error_code ec;
  // Resolves the link to the real device directory, so that nvme0n1 and nvme0n2 compare equal
  // through their controller. On an error the path is empty and the comparison below is skipped.
  const fs::path ownDevice = fs::canonical("/sys/block/" + own + "/device", ec);
  for (const SysfsBlockDevice& disk : ListHostBlockDevices("/sys")) {
    // The other namespaces of an NVMe controller give its serial too.
    if (disk.neverOffered != NeverOffered::No || disk.name == own ||
        (!ownDevice.empty() && fs::canonical("/sys/block/" + disk.name + "/device", ec) == ownDevice))
      continue;
    std::string other = SysfsDiskSerial("/sys", disk.name);
    struct stat st;
    // udev's record is asked only where sysfs gave no serial; it is looked up by device number,
    // hence the stat of the node.
    if (other.empty() && stat(("/dev/" + disk.name).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
      other = ReadUdevDiskIds("/run", major(st.st_rdev), minor(st.st_rdev)).serial;
    if (other == serial) return "/dev/" + disk.name;
  }
  return "";
}

bool BiosSerialOfEnclosure(uint8_t biosDrive, const std::string& serial) {
  const std::string own = DiskNameOf(biosDrive);
  if (serial.empty() || own.empty()) return false;
  // A serial equal to the bridge's own names the enclosure rather than one disk, but only when
  // several disks share that bridge; with a single disk the answer is false.
  const SysfsUsbBridge bridge = ReadSysfsUsbBridge("/sys", own);
  return bridge.disks > 1 && bridge.serial == serial;
}
