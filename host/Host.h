// The Linux program around the system: sets up the PC (drives, boot medium,
// current drive, screen, signals), runs the program, and leaves the terminal
// readable when it ends.
#pragma once

#include <string>
#include <vector>

#include "host/Options.h"

// The boot medium's folder the options name, or the default one.
std::string HostBootFolder(const HostOptions& options);
// Maps the boot medium and the current drive (a fresh private work folder,
// removed at exit, when none is given); false with a message in English
// (kovrin scan's; the screens word theirs in their own language).
bool SetUpHostFolders(const HostOptions& options, std::string& error);
// What every run ends with: the undo journal closed, the closing notes on
// standard error, the private work folder (if SetUpHostFolders made one) removed.
void FinishHostRun();

// What runs around the screens: before the terminal is taken (the drives and
// folders set up) and once the program has ended and the terminal is given
// back.
struct ScreenHooks {
  void (*BeforeScreens)() = nullptr;
  void (*AfterScreens)() = nullptr;
};
void SetScreenHooks(const ScreenHooks& hooks);

// The whole program: returns the process exit code, 2 for a set-up refusal
// (a bad command line, a drive that cannot be had or is named twice, no
// terminal; after the screens: the work folder on the boot folder, no drive).
int RunHost(int argc, char** argv);
