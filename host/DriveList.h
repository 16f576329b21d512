// kovrin --list: the drives as the drive choice screen numbers them, and
// the disks passed over with the reason for each, on standard output.
#pragma once

#include "host/Options.h"

// Returns the exit code: 0, or 2 when a drive is named twice.
int ListDrives(const HostOptions& options);
