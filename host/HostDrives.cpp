#include "host/HostDrives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "host/DemoDrive.h"
#include "host/Host.h"
#include "host/HostTexts.h"
#include "platform/bios/Bios.h"
#include "platform/bios/BlockDeviceDrive.h"
#include "platform/dos/Dos.h"

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsBlockDevice(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::unique_ptr<BiosDrive> OpenDrivePath(const std::string& path, std::string& error) {
  if (EndsWith(path, ".drive")) return OpenSimulatedDrive(path, error);
  if (IsBlockDevice(path)) return OpenBlockDevice(path, error);
  return OpenImageFile(path, error);
}

// The openers' messages begin with the path; the reason is what follows.
std::string WithoutPath(const std::string& message, const std::string& path) {
  if (message.rfind(path + ": ", 0) == 0) return message.substr(path.size() + 2);
  return message;
}

// The program that has a block device open for itself: an instance of ours
// holds a lock on it that names it.
PassedOverDisk HeldBy(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const int holder = fd < 0 ? -1 : LockHolder(fd);
  if (fd >= 0) close(fd);
  if (holder <= 0) return {path, PassedOverWhy::InUseByAnother};
  return {path, PassedOverWhy::InUseBy, ProcessName(holder)};
}

// Why a block device refuses the exclusive open that the disk set-up needs: what of the system holds it, another program, or the lack
// of rights; none for anything else, which the opener explains. A disk in
// use is named so even where the lack of rights would refuse it too: rights
// would not help. The disk that holds the boot folder (the stick kovrin was
// started from) says so beside its mounts.
std::optional<PassedOverDisk> WhyBlockDeviceRefused(const std::string& path, const HostOptions& options) {
  const DiskUse use = BlockDeviceInUse(path);
  if (const std::string boot = HostBootFolder(options); BlockDeviceHoldsFolder(path, boot))
    return PassedOverDisk{path, PassedOverWhy::StartedFrom, boot, use};
  if (use.kind != DiskUse::Kind::None) return PassedOverDisk{path, PassedOverWhy::InUse, "", use};
  const int fd = open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return std::nullopt;
  }
  const int err = errno;
  if (err == EBUSY) return HeldBy(path);
  if (err == EACCES || err == EPERM)
    return PassedOverDisk{path, geteuid() == 0 ? PassedOverWhy::NoPermissionAsRoot : PassedOverWhy::NoPermission};
  return std::nullopt;
}

// Passed over for what its opener said.
PassedOverDisk Told(const std::string& path, const std::string& message) {
  return {path, PassedOverWhy::Told, WithoutPath(message, path)};
}

// A file of the boot folder or of the work folder (a statistics file, a
// journal, a work file) is no drive: a repair would write the program's own
// files. The folders and the file are compared as the file system resolves
// them, through links and relative paths. A block device is never a file of
// a folder.
std::optional<PassedOverDisk> FolderItIsIn(const std::string& path, const HostOptions& options) {
  if (IsBlockDevice(path)) return std::nullopt;
  std::error_code ec;
  const fs::path file = fs::canonical(path, ec);
  if (ec) return std::nullopt;  // its open says why
  const struct {
    std::string folder;
    PassedOverWhy why;
  } folders[] = {{HostBootFolder(options), PassedOverWhy::FileOfBootFolder},
                 {options.workFolder, PassedOverWhy::FileOfWorkFolder}};
  for (const auto& [folder, why] : folders) {
    const fs::path real = folder.empty() ? fs::path() : fs::canonical(folder, ec);
    if (ec || real.empty()) continue;
    if (std::mismatch(real.begin(), real.end(), file.begin(), file.end()).first == real.end())
      return PassedOverDisk{path, why, real.string()};
  }
  return std::nullopt;
}

// One instance at a time on a drive: one that another instance works on
// (its image or device locked) is passed over before anything touches it, a
// put-back of a cut-off regeneration included. The lock lasts as long as the
// process.
void AddDrive(HostDrives& drives, const std::string& path, std::unique_ptr<BiosDrive> drive) {
  if (const int holder = LockForThisProcess(drive->LockFd()); holder != 0) {
    drives.passedOver.push_back({path, PassedOverWhy::InUseBy, ProcessName(holder)});
    return;
  }
  BiosAddDrive(std::move(drive));
  drives.paths.push_back(path);
}

void AddNamedDrives(const HostOptions& options, HostDrives& drives) {
  for (const std::string& path : options.drives) {
    if (std::optional<PassedOverDisk> folder = FolderItIsIn(path, options)) {
      drives.passedOver.push_back(*folder);
      continue;
    }
    std::string why;
    std::unique_ptr<BiosDrive> drive = OpenDrivePath(path, why);
    if (drive) {
      AddDrive(drives, path, std::move(drive));
      continue;
    }
    std::optional<PassedOverDisk> refused = IsBlockDevice(path) ? WhyBlockDeviceRefused(path, options) : std::nullopt;
    drives.passedOver.push_back(refused ? *refused : Told(path, why));
  }
}

// A disk that cannot be opened, or is held, is not offered.
void AddHostDisks(const HostOptions& options, HostDrives& drives) {
  for (const HostDisk& disk : ListHostDisks()) {
    if (disk.neverOffered != NeverOffered::No) {
      drives.passedOver.push_back({disk.path, PassedOverWhy::Told, "", {}, disk.neverOffered});
      continue;
    }
    if (std::optional<PassedOverDisk> refused = WhyBlockDeviceRefused(disk.path, options)) {
      drives.passedOver.push_back(*refused);
      continue;
    }
    std::string why;
    if (std::unique_ptr<BiosDrive> drive = OpenBlockDevice(disk.path, why))
      AddDrive(drives, disk.path, std::move(drive));
    else
      drives.passedOver.push_back(Told(disk.path, why));
  }
}

}  // namespace

HostDrives GatherDrives(const HostOptions& options) {
  BiosClearDrives();
  BlockIo = {options.ioTimeoutSeconds, options.blockLayerOnly, options.ercTenths};
  MaxTemperature = options.maxTemp;
  HostDrives drives;
  if (options.demo) {
    std::string error;
    std::unique_ptr<BiosDrive> demo = OpenSimulatedDriveText(DemoDriveJson, "demo.drive", ".", error);
    if (demo)
      AddDrive(drives, "(the built-in demo drive)", std::move(demo));
    else
      drives.passedOver.push_back(Told("demo.drive", error));
  } else if (!options.drives.empty()) {
    AddNamedDrives(options, drives);
  } else {
    AddHostDisks(options, drives);
  }
  return drives;
}

std::string DriveNamedTwice(const std::vector<std::string>& paths) {
  std::vector<struct stat> seen;
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;  // its open will say why
    for (const struct stat& earlier : seen) {
      const bool sameDevice = S_ISBLK(st.st_mode) && S_ISBLK(earlier.st_mode) && st.st_rdev == earlier.st_rdev;
      const bool sameFile = st.st_dev == earlier.st_dev && st.st_ino == earlier.st_ino;
      if (sameDevice || sameFile) return path;
    }
    seen.push_back(st);
  }
  return "";
}

std::string ReasonText(const PassedOverDisk& disk, Language language) {
  const auto text = [&](HostText name, std::initializer_list<std::string> values) {
    return HostNote(language, name, values);
  };
  if (disk.neverOffered != NeverOffered::No) return NeverOfferedText(disk.neverOffered, language);
  switch (disk.why) {
    case PassedOverWhy::Told: return disk.detail.empty() ? text(HostText::CannotBeUsed, {}) : disk.detail;
    case PassedOverWhy::InUseBy: return text(HostText::InUseBy, {disk.detail});
    case PassedOverWhy::InUseByAnother: return text(HostText::InUseByAnother, {});
    case PassedOverWhy::InUse: return DiskUseText(disk.use, language);
    case PassedOverWhy::StartedFrom:
      if (disk.use.kind == DiskUse::Kind::None) return text(HostText::StartedFrom, {disk.detail});
      return text(HostText::AlsoStartedFrom, {DiskUseText(disk.use, language), disk.detail});
    case PassedOverWhy::NoPermissionAsRoot: return text(HostText::NoPermissionAsRoot, {});
    case PassedOverWhy::NoPermission: return text(HostText::NoPermission, {});
    case PassedOverWhy::FileOfBootFolder: return text(HostText::FileOfBootFolder, {disk.detail});
    case PassedOverWhy::FileOfWorkFolder: return text(HostText::FileOfWorkFolder, {disk.detail});
  }
  return "";
}

bool SetUpDrives(const HostOptions& options, HostDrives& drives, std::string& error, Language language) {
  const std::string twice = DriveNamedTwice(options.drives);
  if (!twice.empty()) {
    error = HostNote(language, HostText::NamedTwice, {twice});
    return false;
  }
  drives = GatherDrives(options);
  if ((options.demo || !options.drives.empty()) && !drives.passedOver.empty()) {
    const PassedOverDisk& first = drives.passedOver.front();
    error = HostNote(language, HostText::DriveRefused, {first.path, ReasonText(first, language)});
    return false;
  }
  return true;
}

std::vector<std::string> PassedOverNotes(const HostDrives& drives, Language language) {
  std::vector<std::string> notes;
  const bool none = drives.paths.empty();
  if (none) notes.push_back(HostNote(language, drives.passedOver.empty() ? HostText::NoDisks : HostText::NoDiskOffered));
  for (const PassedOverDisk& disk : drives.passedOver)
    if (none || disk.neverOffered == NeverOffered::No)
      notes.push_back(HostNote(language, HostText::PassedOver, {disk.path, ReasonText(disk, language)}));
  return notes;
}
