#include "platform/bios/IoStatus.h"

#include <scsi/sg_lib.h>
#include <scsi/sg_io_linux.h>

#include <cerrno>

#include "platform/bios/Bios.h"

// The block layer:
//   EIO, EILSEQ, ENODATA, EBADMSG, EREMOTEIO -> 10h  the medium failed: an ordinary bad sector
//   ETIMEDOUT, ENODEV, ENXIO, ENOMEDIUM      -> 80h  time-out: the drive stopped answering or is gone
//   EROFS, EACCES, EPERM                     -> 03h  write protected
//   EINVAL                                   -> 01h  bad command (a request the device refuses)
//   anything else                            -> BBh  undefined error
uint8_t BiosStatusFromErrno(int err) {
  switch (err) {
    case 0: return BIOS_OK;
    case EIO:
    case EILSEQ:
    case ENODATA:
    case EBADMSG:
    case EREMOTEIO: return BIOS_DATA_ERROR;
    case ETIMEDOUT:
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM: return BIOS_TIMEOUT;
    case EROFS:
    case EACCES:
    case EPERM: return BIOS_WRITE_PROTECTED;
    case EINVAL: return BIOS_BAD_COMMAND;
    default: return BIOS_UNDEFINED_ERROR;
  }
}

// A pass-through ioctl fails only when the command never reached the drive
// or was taken back by the kernel: the device went away (ENODEV, ENXIO,
// ENOMEDIUM), or the kernel cancelled it after its time limit (ETIMEDOUT,
// and EINTR from the NVMe driver, whose waits no signal interrupts).
uint8_t BiosStatusFromPassThroughErrno(int err) {
  switch (err) {
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ETIMEDOUT:
    case EINTR: return BIOS_TIMEOUT;
    case EROFS:
    case EACCES:
    case EPERM: return BIOS_WRITE_PROTECTED;
    default: return BIOS_UNDEFINED_ERROR;
  }
}

namespace {

// The sense data of a command that ended in CHECK CONDITION:
//   medium error, or an unrecovered read error (ASC 11h) under any key -> 10h
//   LBA out of range (21h), ID / record not found (14h)                -> 04h
//   data protect, write protected (27h)                                -> 03h
//   not ready, medium not present (3Ah)                                -> 80h
//   recovered error: the data moved after all                          -> 00h
//   anything else                                                      -> BBh
uint8_t StatusFromSense(const uint8_t* sense, int length) {
  sg_scsi_sense_hdr header;
  if (!sense || length <= 0 || !sg_scsi_normalize_sense(sense, length, &header)) return BIOS_UNDEFINED_ERROR;
  if (header.sense_key == SPC_SK_MEDIUM_ERROR || header.asc == 0x11) return BIOS_DATA_ERROR;
  if (header.asc == 0x21 || header.asc == 0x14) return BIOS_SECTOR_NOT_FOUND;
  if (header.sense_key == SPC_SK_DATA_PROTECT || header.asc == 0x27) return BIOS_WRITE_PROTECTED;
  if (header.sense_key == SPC_SK_NOT_READY || header.asc == 0x3A) return BIOS_TIMEOUT;
  if (header.sense_key == SPC_SK_RECOVERED_ERROR) return BIOS_OK;
  return BIOS_UNDEFINED_ERROR;
}

// The host adapter's word: the command timed out, or the device is not
// connected, not there or cut off from the host -> 80h. 0: no word.
uint8_t StatusFromHost(uint16_t hostStatus) {
  switch (hostStatus) {
    case DID_OK: return BIOS_OK;
    case DID_TIME_OUT:
    case DID_NO_CONNECT:
    case DID_BAD_TARGET:
    case DID_TRANSPORT_DISRUPTED:
    case DID_TRANSPORT_FAILFAST: return BIOS_TIMEOUT;
    default: return BIOS_UNDEFINED_ERROR;
  }
}

constexpr uint16_t kDriverTimeout = 0x06;  // DRIVER_TIMEOUT

uint8_t ClassifyScsi(const ScsiOutcome& outcome) {
  if (outcome.ioctlErrno != 0) return BiosStatusFromPassThroughErrno(outcome.ioctlErrno);
  if (const uint8_t host = StatusFromHost(outcome.hostStatus); host != BIOS_OK) return host;
  if ((outcome.driverStatus & 0x0F) == kDriverTimeout) return BIOS_TIMEOUT;
  switch (outcome.status & 0x7E) {
    case SAM_STAT_GOOD:
    case SAM_STAT_CONDITION_MET: return outcome.shortTransfer ? BIOS_UNDEFINED_ERROR : BIOS_OK;
    case SAM_STAT_CHECK_CONDITION: return StatusFromSense(outcome.sense, outcome.senseLength);
    default: return BIOS_UNDEFINED_ERROR;
  }
}

}  // namespace

// A command the kernel cut off at the time limit may come back with any
// word of its error handling (an abort, a reset, a busy drive): what is not
// a definite answer of the drive is then the time-out it was.
uint8_t BiosStatusFromScsi(const ScsiOutcome& outcome) {
  const uint8_t status = ClassifyScsi(outcome);
  if (status == BIOS_UNDEFINED_ERROR && outcome.timeLimitReached) return BIOS_TIMEOUT;
  return status;
}

// NVMe status field: bits 10-8 the status code type, 7-0 the status code.
//   generic: LBA out of range, capacity exceeded                 -> 04h
//   generic: namespace not ready, command aborted (by the host
//     at its time limit, by queue deletion or power loss)        -> 80h
//   generic: namespace write protected                           -> 03h
//   media and data integrity errors (unrecovered read, write
//     fault, end-to-end check, unwritten block)                  -> 10h
//   media: access denied                                         -> 03h
//   path related (the host aborted it, the path is gone)         -> 80h
//   anything else                                                -> BBh
uint8_t BiosStatusFromNvme(int result, int err) {
  if (result < 0) return BiosStatusFromPassThroughErrno(err);
  if (result == 0) return BIOS_OK;
  const int type = (result >> 8) & 0x7;
  const int code = result & 0xFF;
  switch (type) {
    case 0:
      switch (code) {
        case 0x80:
        case 0x81: return BIOS_SECTOR_NOT_FOUND;
        case 0x82:
        case 0x05:
        case 0x07:
        case 0x08: return BIOS_TIMEOUT;
        case 0x20: return BIOS_WRITE_PROTECTED;
        default: return BIOS_UNDEFINED_ERROR;
      }
    case 2: return code == 0x86 ? BIOS_WRITE_PROTECTED : BIOS_DATA_ERROR;
    case 3: return BIOS_TIMEOUT;
    default: return BIOS_UNDEFINED_ERROR;
  }
}
