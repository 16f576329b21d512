// kovrin --list: the drives as the drive choice screen numbers them, and
// the disks passed over with the reason for each, on standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostDrives.h"
#include "host/Options.h"

// A drive as the list shows it.
struct OfferedDrive {
  std::string path;
  std::string model, serial;  // "" where the drive gives none
  std::string identity;       // as the list shows it: serial, WWN and by-id name where known
  std::string interface;      // as the BIOS reports it, without blanks
  uint16_t port = 0;
  uint64_t sectors = 0;
  uint32_t sectorSize = 0;
  std::string bay;            // the by-path name of its block device, "" for none
};
// The drives the options give, in the order the drive choice numbers them,
// and in `passedOver` the ones passed over; the BIOS table is left empty
// (every drive closed again).
std::vector<OfferedDrive> OfferedDrives(const HostOptions& options, std::vector<PassedOverDisk>& passedOver);

// Returns the exit code: 0, or 2 when a drive is named twice.
int ListDrives(const HostOptions& options);
