// The Linux program around the system: sets up the PC (drives, boot medium,
// current drive, screen, signals), runs the program, and leaves the terminal
// readable when it ends.
#pragma once

#include <string>
#include <vector>

#include "host/Options.h"

// Builds the BIOS drive table from the options; false with a message for the
// first drive that cannot be had. `notes` collects what the operator should
// read after the program ends (disks skipped for lack of rights or in use).
bool SetUpDrives(const HostOptions& options, std::vector<std::string>& notes, std::string& error);

// The whole program: returns the process exit code (2 for a bad command line
// or drive file, before the screen is taken).
int RunHost(int argc, char** argv);
