// The one place where what the host answers to a transfer becomes a BIOS
// status: an errno of the block layer, the outcome of a SCSI command sent
// through SG_IO, the status of an NVMe command. (BiosStatusFromErrno is
// declared in Bios.h.)
#pragma once

#include <cstdint>

// What SG_IO tells of one SCSI command.
struct ScsiOutcome {
  int ioctlErrno = 0;        // the ioctl itself failed with this errno; the rest does not count
  uint8_t status = 0;        // SCSI status byte
  uint16_t hostStatus = 0;   // the host adapter's word (DID_*)
  uint16_t driverStatus = 0; // the driver's word (DRIVER_*)
  const uint8_t* sense = nullptr;
  int senseLength = 0;       // bytes of sense data the device wrote
  bool shortTransfer = false;     // GOOD, but fewer bytes moved than asked
  bool timeLimitReached = false;  // the command took the whole time limit
};
uint8_t BiosStatusFromScsi(const ScsiOutcome& outcome);

// The result of the NVMe passthrough ioctl: -1 with `err`, else the
// command's status field (0 for success).
uint8_t BiosStatusFromNvme(int result, int err);

// An errno of a pass-through ioctl (not of a transfer through the block
// layer, where EIO is the medium's failure).
uint8_t BiosStatusFromPassThroughErrno(int err);
