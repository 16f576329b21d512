// The notes the host prints on the terminal before the screens and after
// them: the disks passed over and why, how each drive is driven, its error
// recovery control, the SMART snapshots and side files; by name. %1, %2... stand for the values each note names.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/bios/BlockDeviceDrive.h"
#include "platform/console/Console.h"
#include "state/AppGlobals.h"

enum class HostText {
  NoDisks,
  NoDiskOffered,
  PassedOver,          // path, why
  DriveRefused,        // path, why
  NamedTwice,          // path
  InUseBy,             // process
  InUseByAnother,
  StartedFrom,         // boot folder
  AlsoStartedFrom,     // what holds the disk, boot folder
  NoPermissionAsRoot,
  NoPermission,
  FileOfBootFolder,    // folder
  FileOfWorkFolder,    // folder
  CannotBeUsed,
  WorkIsBoot,          // work folder, boot folder
  RefusedCommands,     // count
  BlockLayerAsked,     // device
  NoPassThrough,       // device, why
  PassThrough,         // device, commands, seconds
  PassThroughRaised,   // device, commands, seconds
  NvmeCommands,
  ScsiCommands,
  ThroughFileSystem,   // file
  ErcNotOffered,       // device
  ErcNotRead,          // device, why
  ErcRefused,          // device
  ErcRefusedNotPutBack,  // device
  ErcSet,              // device, new times, old times
  ErcPutBack,          // device, old times
  ErcNotPutBack,       // device, old times
  NoLimit,
  Seconds,             // seconds with their tenth
  ForReadsAndWrites,   // time
  ForReadsForWrites,   // read time, write time
  UseMounted,          // mount point
  PartitionMounted,    // partition, mount point
  PartitionIs,         // partition, its use
  UseSwap,
  UseRaid,             // array
  UseLvm,              // holder
  UseCrypt,            // holder
  UseMultipath,        // holder
  UseHeld,             // holder
  UseHeldNamed,        // holder, its name
  HolderNamed,         // holder, its name
  SmartctlNotRun,      // why
  SmartctlNoAnswer,    // device, seconds
  SideNotWritten,      // side file, why
  SideFolderIsLink,    // folder
  SideInTheWay,        // file
  LoopDevice,
  RamDisk,
  Zram,
  DeviceMapper,
  SoftwareRaid,
  OpticalDrive,
  FloppyDrive,
  NoMedium,
  NotATerminal,
  NoUtf8Locale,
  UnknownTerminal,     // terminal type
  NoPipe,              // why
  FolderNotUsable,     // folder
  FolderNotUsableWhy,  // folder, why
  WorkFolderNotMade,   // the temporary folder, why
  WorkFolderNotLocked, // folder, why
  WorkLockNotWritten,  // folder, why
  Count,
};

// The text of `name` in `language` with its values (host paths, the
// system's own words), in UTF-8.
std::string HostNote(Language language, HostText name, std::initializer_list<std::string> values = {});

// A drive's note worded in `language`, without the program's name.
std::string DriveNoteText(const DriveNote& note, Language language);
// What holds a disk, worded in `language`; "" for nothing.
std::string DiskUseText(const DiskUse& use, Language language);
// Why a device is never offered, worded in `language`; "" for No.
std::string NeverOfferedText(NeverOffered why, Language language);
// Why the terminal could not be taken, worded in `language`.
std::string TerminalRefusalText(const TerminalRefusal& refusal, Language language);
