// A sysfs tree in a temporary folder, for the code that reads the kernel's.
#pragma once

#include <filesystem>
#include <string>

#include "support/TempFolder.h"

// A small sysfs: block/NAME links to its device folder as the kernel's does.
class FakeSysfs {
 public:
  // An empty devicePath leaves the disk without a "device" link. A name can be used once per tree:
  // create_symlink throws when block/NAME exists.
  void Disk(const std::string& name, const std::string& devicePath, const std::string& size = "1000") {
    const std::filesystem::path dir = root_ / "devices/virtual/block" / name;
    std::filesystem::create_directories(dir);
    WriteWholeFile((dir / "size").string(), size + "\n");
    if (!devicePath.empty()) {
      std::filesystem::create_directories(root_ / devicePath);
      std::filesystem::create_symlink(root_ / devicePath, dir / "device");
    }
    std::filesystem::create_directories(root_ / "block");
    std::filesystem::create_symlink(dir, root_ / "block" / name);
  }
  // The path must be relative, since root_ / "/x" is "/x", outside the temporary folder. The text
  // gets a newline, as in Disk.
  void File(const std::string& path, const std::string& text) {
    std::filesystem::create_directories((root_ / path).parent_path());
    WriteWholeFile((root_ / path).string(), text + "\n");
  }
  // The target is taken from the root, not from the link's own folder, and is created as a folder
  // so that the link resolves.
  void Link(const std::string& path, const std::string& target) {
    std::filesystem::create_directories((root_ / path).parent_path());
    std::filesystem::create_directories(root_ / target);
    std::filesystem::create_symlink(root_ / target, root_ / path);
  }
  void Folder(const std::string& path) { std::filesystem::create_directories(root_ / path); }
  std::string Root() const { return root_.string(); }

 private:
  TempFolder folder_;
  // Must stay declared after folder_, because members are initialised in declaration order and
  // this one reads folder_.
  std::filesystem::path root_ = folder_.Path();
};
