// What of the running system holds a whole disk: a mounted file system, a
// swap area or a device stacked on it. `sysRoot` and `procRoot` are "/sys"
// and "/proc" except in tests, which build small trees of their own.
#pragma once

#include <string>

// "mounted on /", "partition sda2 mounted on /home", "partition sda3 is a
// swap area", "partition sda1 is held by dm-0 (vg-root)" ...; "" when none
// of these holds disk `name` (a block/ name).
std::string DiskInUse(const std::string& sysRoot, const std::string& procRoot, const std::string& name);
