// The BIOS drive table the host builds from its options, and the disks it
// passed over with the reason for each.
#pragma once

#include <string>
#include <vector>

#include "host/Options.h"
#include "platform/bios/DiskUse.h"
#include "platform/bios/Sysfs.h"
#include "state/AppGlobals.h"

// Why a disk was passed over, for the notes to word.
enum class PassedOverWhy {
  Told,                // `detail`: the opener's or the system's own words
  InUseBy,             // `detail`: the process
  InUseByAnother,      // a program we cannot name
  InUse,               // `use`: what of the system holds it
  StartedFrom,         // `detail`: the boot folder; `use`: what else holds it, if anything
  NoPermissionAsRoot,
  NoPermission,
  FileOfBootFolder,    // `detail`: the folder
  FileOfWorkFolder,    // `detail`: the folder
};

struct PassedOverDisk {
  std::string path;
  PassedOverWhy why = PassedOverWhy::Told;
  std::string detail = {};
  DiskUse use = {};
  NeverOffered neverOffered = NeverOffered::No;  // a kind of device the host's disks never include
};

// Why `disk` was passed over, worded in `language`.
std::string ReasonText(const PassedOverDisk& disk, Language language);

struct HostDrives {
  std::vector<std::string> paths;  // of the BIOS table's drives, 80h first
  std::vector<PassedOverDisk> passedOver;
};

// Fills the BIOS table: the demo drive, the --drive paths in order, or the
// host's whole disks that can be opened. A drive that cannot be had goes
// into `passedOver` and the others still come.
HostDrives GatherDrives(const HostOptions& options);

// The first of `paths` that names the same file or device as an earlier one
// (under any name); "" when there is none.
std::string DriveNamedTwice(const std::vector<std::string>& paths);

// For the screens: as GatherDrives, but a drive named twice or a --drive
// that cannot be had is a refusal, with a message in `error` in `language`.
bool SetUpDrives(const HostOptions& options, HostDrives& drives, std::string& error, Language language);

// What the operator reads after the program, in `language`: the disks that
// were tried and refused; every passed-over disk with its reason when none
// was left.
std::vector<std::string> PassedOverNotes(const HostDrives& drives, Language language);
