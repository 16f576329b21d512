/*
 * Answers questions about the host's disks by reading small text files and resolving links under a
 * sysfs root, in udev's database and in a by-id folder. The calls keep no state: each starts again
 * from a root folder and a block/ name, a major:minor pair or a device node path. Device numbers
 * go through SysfsDevice, and the name it leads to is what the calls that take a name expect. A
 * file that cannot be read counts as an empty one, so most results turn out empty rather than
 * fail; only the partition calls give an error message.
 */
#include "platform/bios/Sysfs.h"

#include "platform/bios/Identify.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// The first line of a file without blanks at either end. A file that cannot be opened gives "", so
// callers cannot tell a missing file from a blank one.
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\t')) line.pop_back();
  // For an empty line this is npos, and substr would throw on it.
  size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? "" : line.substr(start);
}

// rfind from position 0 can match only at the very start, so the rest of the string is not
// searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct NeverOfferedKind {
  const char* prefix;
  NeverOffered reason;
  bool virtualDevice;  // exists without a medium: not a disk then
};
// No device name can start with two of these prefixes ("zram0" does not start with "ram"), so the
// order of the rows does not matter. A new prefix must keep it so, as the search takes the last
// match.
constexpr NeverOfferedKind kNeverOffered[] = {
    {"loop", NeverOffered::LoopDevice, true},
    {"ram", NeverOffered::RamDisk, true},
    {"zram", NeverOffered::Zram, true},
    {"dm-", NeverOffered::DeviceMapper, false},
    {"md", NeverOffered::SoftwareRaid, false},
    {"sr", NeverOffered::OpticalDrive, false},
    {"fd", NeverOffered::FloppyDrive, false},
};

// The "ataN" component of a device path, or npos.
size_t AtaComponent(const std::string& path) {
  // In "/devices/pci0000:00/0000:00:17.0/ata3/host2" the result is the position of the slash
  // before "ata3".
  for (size_t at = path.find("/ata"); at != std::string::npos; at = path.find("/ata", at + 1)) {
    size_t end = at + 4;
    while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) ++end;
    // At least one digit and then the end of the component: "/ata_port" and "/ata3x" are passed
    // over and the search goes on behind them.
    if (end > at + 4 && (end == path.size() || path[end] == '/')) return at;
  }
  return std::string::npos;
}

}  // namespace

std::vector<SysfsBlockDevice> ListHostBlockDevices(const std::string& sysRoot) {
  std::vector<SysfsBlockDevice> devices;
  std::error_code ec;
  // With an error code, a block/ folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(fs::path(sysRoot) / "block", ec)) {
    SysfsBlockDevice device{entry.path().filename().string()};
    // Only a size that reads "0" means no medium; a size that cannot be read does not.
    const bool noMedium = ReadLine(entry.path() / "size") == "0";
    const NeverOfferedKind* kind = nullptr;
    for (const NeverOfferedKind& k : kNeverOffered)
      if (StartsWith(device.name, k.prefix)) kind = &k;
    // An unattached loop0 is dropped here, while a device-mapper device of size 0 stays in the
    // list with its reason.
    if (kind && kind->virtualDevice && noMedium) continue;
    // The kind goes before the medium: an empty sr0 is reported as an optical drive, not as a disk
    // without a medium.
    if (kind) device.neverOffered = kind->reason;
    else if (ReadLine(entry.path() / "device" / "type") == "5") device.neverOffered = NeverOffered::OpticalDrive;  // SCSI TYPE_ROM
    else if (noMedium) device.neverOffered = NeverOffered::NoMedium;
    devices.push_back(device);
  }
  // The folder is read in no particular order. The names sort as plain text, so nvme10n1 comes
  // before nvme2n1.
  std::sort(devices.begin(), devices.end(),
            [](const SysfsBlockDevice& a, const SysfsBlockDevice& b) { return a.name < b.name; });
  return devices;
}

// Judges the interface by the folders the disk's device lies under, since sysfs nests a device in
// its controller and bus.
SysfsDiskInfo ReadSysfsDiskInfo(const std::string& sysRoot, const std::string& name) {
  SysfsDiskInfo info;
  std::error_code ec;
  const fs::path block = fs::path(sysRoot) / "block" / name;
  // The links must be resolved first: only the real path shows the buses above the disk.
  const fs::path device = fs::canonical(block / "device", ec);
  if (ec) return info;  // a virtual device: no interface, no model
  info.model = ReadLine(device / "model");
  info.serial = ReadLine(device / "serial");
  info.firmware = ReadLine(device / "firmware_rev");
  // NVMe devices have firmware_rev, SCSI ones rev.
  if (info.firmware.empty()) info.firmware = ReadLine(device / "rev");

  // Judge the path below the sysfs root only.
  const std::string root = fs::canonical(sysRoot, ec).string();
  // A root such as "/tmp/usb-test/sys" would otherwise make every disk in it look like a USB one.
  std::string path = device.string();
  if (!ec && StartsWith(path, root.c_str())) path = path.substr(root.size());

  if (StartsWith(name, "nvme")) {
    info.interfaceType = "NVME";
  } else if (path.find("/usb") != std::string::npos) {
    info.interfaceType = "USB";
  } else if (size_t at = AtaComponent(path); at != std::string::npos) {
    // The folder above ataN is the controller. The root goes back in front because it was cut off
    // the path above.
    const fs::path controller = root + path.substr(0, at);
    // The driver entry is a link, and its last component is the driver's name, such as "ahci".
    const std::string driver = fs::read_symlink(controller / "driver", ec).filename().string();
    info.interfaceType = !ec && driver == "ahci" ? "SATA" : "ATA";
    const size_t end = path.find('/', at + 1);
    // Without the slash: "ata3" from "/ata3/host2". The name appears twice in the path of port_no
    // below.
    const std::string ata = path.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    // port_no counts from 1; the BIOS device path counts SATA ports from 0.
    const std::string portNo = ReadLine(fs::path(root + path.substr(0, at)) / ata / "ata_port" / ata / "port_no");
    if (info.interfaceType == "SATA" && !portNo.empty() && std::all_of(portNo.begin(), portNo.end(), ::isdigit)) {
      // A port_no of "3" gives port 2. Numbers outside 1 to 256 leave the port at 0.
      const unsigned long n = std::stoul(portNo);
      if (n >= 1 && n <= 256) info.port = static_cast<uint16_t>(n - 1);
    }
  } else {
    info.interfaceType = "SCSI";
  }
  return info;
}

namespace {

// The real folder of a device number: dev/block/8:1 leads to one ending in block/sda/sda1. An
// empty path means the number is unknown.
fs::path SysfsDevice(const std::string& sysRoot, unsigned major, unsigned minor) {
  std::error_code ec;
  const fs::path dev = fs::canonical(fs::path(sysRoot) / "dev" / "block" /
                                         (std::to_string(major) + ":" + std::to_string(minor)),
                                     ec);
  return ec ? fs::path() : dev;
}

}  // namespace

std::string SysfsDiskName(const std::string& sysRoot, unsigned major, unsigned minor) {
  const fs::path dev = SysfsDevice(sysRoot, major, minor);
  if (dev.empty()) return "";
  // Only a partition's folder has a "partition" file, and it lies inside its disk's folder, so the
  // parent of sda1 is sda.
  const fs::path disk = fs::exists(dev / "partition") ? dev.parent_path() : dev;
  return disk.filename().string();
}

std::string SysfsDeviceName(const std::string& sysRoot, unsigned major, unsigned minor) {
  // An unknown device needs no check: the file name of an empty path is empty.
  return SysfsDevice(sysRoot, major, minor).filename().string();
}

std::string SysfsDiskSerial(const std::string& sysRoot, const std::string& name) {
  const fs::path device = fs::path(sysRoot) / "block" / name / "device";
  if (std::string serial = ReadLine(device / "serial"); !serial.empty()) return serial;
  // The page is binary and is passed on whole, header included. A file that cannot be opened makes
  // a page of size 0.
  std::ifstream in(device / "vpd_pg80", std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return VpdUnitSerial(reinterpret_cast<const uint8_t*>(page.data()), page.size());
}

namespace {

// The USB device folder (the one that holds idVendor) above `device`; empty
// when there is none below the sysfs root.
fs::path UsbDeviceAbove(const fs::path& device, const fs::path& root) {
  // Going upwards finds the nearest USB device, so the bridge itself and not a hub above it. The
  // test for a relative path ends the walk at "/", whose parent is "/" again, and at once for an
  // empty path.
  for (fs::path at = device; at.has_relative_path() && at != root; at = at.parent_path()) {
    std::error_code ec;
    if (fs::exists(at / "idVendor", ec)) return at;
  }
  return {};
}

}  // namespace

SysfsUsbBridge ReadSysfsUsbBridge(const std::string& sysRoot, const std::string& name) {
  std::error_code ec;
  const fs::path root = fs::canonical(sysRoot, ec);
  const fs::path usb = UsbDeviceAbove(fs::canonical(fs::path(sysRoot) / "block" / name / "device", ec), root);
  if (ec || usb.empty()) return {};
  SysfsUsbBridge bridge{ReadLine(usb / "serial"), 0};
  // The closing slash keeps a device "1-1" from also counting the disks of "1-10".
  const std::string under = usb.string() + "/";
  // The list includes disk `name` itself, and also drives without a medium, such as the empty
  // slots of a card reader.
  for (const SysfsBlockDevice& disk : ListHostBlockDevices(sysRoot)) {
    const fs::path device = fs::canonical(fs::path(sysRoot) / "block" / disk.name / "device", ec);
    if (!ec && StartsWith(device.string(), under.c_str())) ++bridge.disks;
  }
  return bridge;
}

namespace {

// "0x5000c500a1b2c3d4" as "5000C500A1B2C3D4", "eui.0025385b71b0e5a1" as
// "eui.0025385B71B0E5A1".
std::string DriveStyleWwn(std::string wwn) {
  if (StartsWith(wwn, "0x")) wwn.erase(0, 2);
  // The "eui." or "naa." in front stays in small letters; only what follows is raised.
  const size_t digits = StartsWith(wwn, "eui.") || StartsWith(wwn, "naa.") ? 4 : 0;
  for (size_t k = digits; k < wwn.size(); ++k) wwn[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(wwn[k])));
  return wwn;
}

}  // namespace

UdevDiskIds ReadUdevDiskIds(const std::string& runRoot, unsigned major, unsigned minor) {
  std::ifstream in(fs::path(runRoot) / "udev" / "data" / ("b" + std::to_string(major) + ":" + std::to_string(minor)));
  UdevDiskIds ids;
  std::string line, wwn, extended;
  while (std::getline(in, line)) {
    // The numbers are the lengths of the prefixes. The "=" belongs to them, so that ID_WWN does
    // not match the ID_WWN_WITH_EXTENSION line.
    if (StartsWith(line, "E:ID_SERIAL_SHORT=")) ids.serial = line.substr(18);
    if (StartsWith(line, "E:ID_WWN=")) wwn = line.substr(9);
    if (StartsWith(line, "E:ID_WWN_WITH_EXTENSION=")) extended = line.substr(24);
  }
  // Chosen after the loop, so the order of the lines in the file does not matter.
  ids.wwn = DriveStyleWwn(extended.empty() ? wwn : extended);
  return ids;
}

std::string DiskByIdName(const std::string& byIdFolder, const std::string& name) {
  // Lower is better. The nvme-eui. and nvme-nvme. names are made of identifiers instead of model
  // and serial, so they rank with the rest.
  const auto rank = [](const std::string& link) {
    for (const char* prefix : {"ata-", "nvme-", "usb-", "scsi-"})
      if (StartsWith(link, prefix) && !StartsWith(link, "nvme-eui.") && !StartsWith(link, "nvme-nvme.")) return 0;
    return 1;
  };
  std::string found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(byIdFolder, ec)) {
    const std::string link = entry.path().filename().string();
    // A link "../../sda" ends in "sda". Links to partitions end in "sda1" and do not match the
    // disk.
    if (fs::read_symlink(entry.path(), ec).filename() != name || ec) continue;
    // Rank decides first, then the name, so the result does not depend on the folder's order:
    // "ata-..." wins over "wwn-...".
    if (found.empty() || std::make_pair(rank(link), link) < std::make_pair(rank(found), found)) found = link;
  }
  return found;
}

bool SysfsDiskPresent(const std::string& sysRoot, const std::string& name) {
  std::error_code ec;
  const fs::path block = fs::path(sysRoot) / "block" / name;
  if (!fs::exists(block, ec)) return false;
  const fs::path device = block / "device";
  if (fs::exists(device / "state", ec)) {
    const std::string state = ReadLine(device / "state");
    // A SCSI device in order says "running", an NVMe controller "live".
    return state == "running" || state == "live";
  }
  // An NVMe namespace behind its subsystem (native multipath) lists its
  // controllers there.
  bool controllers = false;
  for (const auto& entry : fs::directory_iterator(device, ec)) {
    if (!StartsWith(entry.path().filename().string(), "nvme") || !fs::exists(entry.path() / "state", ec)) continue;
    controllers = true;
    if (ReadLine(entry.path() / "state") == "live") return true;
  }
  // Controllers that are all not live mean the disk is gone; no controllers at all means it has no
  // state to judge by.
  return !controllers;
}

namespace {

// A whole number of 512-byte units from a sysfs file, in bytes.
bool ReadUnits(const fs::path& file, uint64_t& bytes) {
  const std::string text = ReadLine(file);
  // Any 19 digits fit in 64 bits, so stoull cannot throw.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const uint64_t units = std::stoull(text);
  // The product must fit too. 2048 units give 1048576 bytes.
  if (units > UINT64_MAX / 512) return false;
  bytes = units * 512;
  return true;
}

}  // namespace

// The checks run from the node to sysfs, so the message names the first thing that is wrong. On
// failure `partition` may already be partly filled.
bool ReadSysfsPartition(const std::string& sysRoot, const std::string& devicePath, SysfsPartition& partition,
                        std::string& error) {
  struct stat st;
  if (stat(devicePath.c_str(), &st) != 0) {
    error = devicePath + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISBLK(st.st_mode)) {
    error = devicePath + " is not a block device";
    return false;
  }
  // st_rdev is the device the node stands for; st_dev would be the file system that holds the
  // node.
  const fs::path dev = SysfsDevice(sysRoot, major(st.st_rdev), minor(st.st_rdev));
  std::error_code ec;
  if (dev.empty()) {
    error = devicePath + ": sysfs does not know the device";
    return false;
  }
  if (!fs::exists(dev / "partition", ec)) {
    error = devicePath + " is a whole disk, not a partition";
    return false;
  }
  partition.disk = dev.parent_path().filename().string();
  if (!ReadUnits(dev / "start", partition.startBytes) || !ReadUnits(dev / "size", partition.sizeBytes) ||
      !ReadUnits(dev.parent_path() / "size", partition.diskBytes)) {
    error = devicePath + ": sysfs gives no start and size of the partition";
    return false;
  }
  return true;
}

bool ReadHostPartition(const std::string& devicePath, SysfsPartition& partition, std::string& error) {
  return ReadSysfsPartition("/sys", devicePath, partition, error);
}

std::string HostBlockDeviceName(const std::string& devicePath) {
  struct stat st;
  if (stat(devicePath.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
  // For a partition this is its own name, not its disk's.
  return SysfsDeviceName("/sys", major(st.st_rdev), minor(st.st_rdev));
}

std::string SysfsDiskSequence(const std::string& sysRoot, const std::string& name) {
  return ReadLine(fs::path(sysRoot) / "block" / name / "diskseq");
}
