#include "platform/bios/DiskUse.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/bios/Sysfs.h"

namespace fs = std::filesystem;

namespace {

// Runs of blanks count as one separator, and an empty line gives an empty list.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Mount points write blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    // Needs three characters after the backslash; anything shorter is copied as it is.
    if (text[k] == '\\' && k + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[k + 1]))) {
      // "my\040disk" becomes "my disk": octal 040 is 32, a blank. The step of 3 and the loop's own
      // step pass all four characters.
      out += static_cast<char>(std::stoi(text.substr(k + 1, 3), nullptr, 8));
      k += 3;
    } else {
      out += text[k];
    }
  }
  return out;
}

class Disk {
 public:
  Disk(const std::string& sysRoot, const std::string& name) : sysRoot_(sysRoot), name_(name) {}

  // "" for the disk itself, "sda2" for one of its partitions,
  // nothing for a device that is neither.
  std::optional<std::string> Part(const std::string& device) const {
    if (device == name_) return "";
    std::error_code ec;
    if (!device.empty() && fs::exists(fs::path(sysRoot_) / "block" / name_ / device / "partition", ec))
      return device;
    return std::nullopt;
  }

  // The block/ or partition name of device "major:minor"; "" when unknown.
  std::string DeviceName(const std::string& majorMinor) const {
    unsigned major = 0, minor = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2) return "";
    return SysfsDeviceName(sysRoot_, major, minor);
  }

  // The disk itself and its partitions, by name.
  std::vector<std::string> Members() const {
    std::vector<std::string> members{name_};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(sysRoot_) / "block" / name_, ec))
      if (fs::exists(entry.path() / "partition", ec)) members.push_back(entry.path().filename().string());
    return members;
  }

  // Partition folders lie inside the disk's: block/sda/sda2, not block/sda2.
  fs::path Folder(const std::string& member) const {
    const fs::path disk = fs::path(sysRoot_) / "block" / name_;
    return member == name_ ? disk : disk / member;
  }

  const std::string& SysRoot() const { return sysRoot_; }

 private:
  std::string sysRoot_, name_;
};

DiskUse Mounted(const Disk& disk, const std::string& procRoot) {
  std::ifstream in(procRoot + "/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = Words(line);
    if (w.size() < 5) continue;
    std::optional<std::string> part = disk.Part(disk.DeviceName(w[2]));
    // File systems on several devices (btrfs) show a device number of 0:n;
    // their source names the device.
    if (!part && w[2].rfind("0:", 0) == 0) {
      for (size_t k = 5; k + 2 < w.size(); ++k)
        if (w[k] == "-" && w[k + 2].rfind("/dev/", 0) == 0) part = disk.Part(fs::path(w[k + 2]).filename().string());
    }
    if (part) return {DiskUse::Kind::Mounted, *part, Unescape(w[4])};
  }
  return {};
}

DiskUse Swap(const Disk& disk, const std::string& procRoot) {
  std::ifstream in(procRoot + "/swaps");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::optional<std::string> part = disk.Part(fs::path(Unescape(w[0])).filename().string());
    if (part) return {DiskUse::Kind::Swap, *part};
  }
  return {};
}

std::string LineOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// What a device stacked on a disk or partition makes of it, told by the
// holder's kind: an md array by its name, a device-mapper device by the
// subsystem prefix of its uuid.
DiskUse HolderUse(const std::string& sysRoot, const std::string& holder) {
  if (holder.rfind("md", 0) == 0) return {DiskUse::Kind::Raid, "", holder};
  const fs::path dm = fs::path(sysRoot) / "block" / holder / "dm";
  const std::string uuid = LineOf(dm / "uuid");
  const struct {
    const char* prefix;
    DiskUse::Kind kind;
  } kinds[] = {
      {"LVM-", DiskUse::Kind::Lvm},
      {"CRYPT-", DiskUse::Kind::Crypt},
      {"mpath-", DiskUse::Kind::Multipath},
  };
  DiskUse use{DiskUse::Kind::Held, "", holder, LineOf(dm / "name")};
  for (const auto& [prefix, kind] : kinds)
    if (uuid.rfind(prefix, 0) == 0) use.kind = kind;
  return use;
}

DiskUse Held(const Disk& disk) {
  for (const std::string& member : disk.Members()) {
    std::error_code ec;
    for (const auto& holder : fs::directory_iterator(disk.Folder(member) / "holders", ec)) {
      DiskUse use = HolderUse(disk.SysRoot(), holder.path().filename().string());
      use.partition = *disk.Part(member);
      return use;
    }
  }
  return {};
}

// The disks beneath block/ device `name`, added to `disks`; `depth` stops a
// tree that loops.
void AddDisksBeneath(const fs::path& sysRoot, const std::string& name, int depth, std::vector<std::string>& disks) {
  std::error_code ec;
  bool stacked = false;
  for (const auto& slave : fs::directory_iterator(sysRoot / "block" / name / "slaves", ec)) {
    const fs::path device = fs::canonical(slave.path(), ec);
    if (ec || depth > 8) continue;
    stacked = true;
    const fs::path disk = fs::exists(device / "partition", ec) ? device.parent_path() : device;
    AddDisksBeneath(sysRoot, disk.filename().string(), depth + 1, disks);
  }
  if (!stacked && std::find(disks.begin(), disks.end(), name) == disks.end()) disks.push_back(name);
}

}  // namespace

std::vector<std::string> DisksBeneath(const std::string& sysRoot, unsigned major, unsigned minor) {
  std::vector<std::string> disks;
  const std::string name = SysfsDiskName(sysRoot, major, minor);
  if (!name.empty()) AddDisksBeneath(sysRoot, name, 0, disks);
  std::sort(disks.begin(), disks.end());
  return disks;
}

DiskUse DiskInUse(const std::string& sysRoot, const std::string& procRoot, const std::string& name) {
  const Disk disk(sysRoot, name);
  DiskUse use = Mounted(disk, procRoot);
  if (use.kind == DiskUse::Kind::None) use = Swap(disk, procRoot);
  if (use.kind == DiskUse::Kind::None) use = Held(disk);
  return use;
}
