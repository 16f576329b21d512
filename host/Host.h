// The Linux program around the system: sets up the PC (drives, boot medium,
// current drive, screen, signals), runs the program, and leaves the terminal
// readable when it ends.
#pragma once

#include <string>
#include <vector>

#include "host/Options.h"

// The whole program: returns the process exit code, 2 for a set-up refusal
// (a bad command line, a drive that cannot be had or is named twice, no
// terminal; after the screens: the work folder on the boot folder, no drive).
int RunHost(int argc, char** argv);
