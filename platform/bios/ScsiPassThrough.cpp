#include <scsi/sg_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/bios/Bios.h"
#include "platform/bios/IoStatus.h"
#include "platform/bios/PassThrough.h"

namespace {

constexpr uint8_t kRead16 = 0x88;
constexpr uint8_t kWrite16 = 0x8A;
constexpr uint8_t kAtaPassThrough16 = 0x85;
constexpr uint8_t kSynchronizeCache10 = 0x35;
constexpr uint8_t kInquiry = 0x12;
constexpr int kSenseBytes = 32;

// Fills from the last byte backwards, shifting the value down each time: 0x1234 in 4 bytes becomes
// 00 00 12 34. Bits that do not fit are dropped.
void PutBigEndian(uint8_t* to, uint64_t value, int bytes) {
  for (int k = bytes - 1; k >= 0; --k, value >>= 8) to[k] = static_cast<uint8_t>(value);
}

// The header keeps only pointers to the command block, data and sense buffer, so all three must
// outlive the ioctl. Clearing it first also wipes the answer fields of an earlier attempt.
void Prepare(sg_io_hdr_t& io, uint8_t* cdb, int direction, void* data, unsigned bytes, uint8_t* sense,
             unsigned timeoutMs) {
  std::memset(&io, 0, sizeof io);
  io.interface_id = 'S';
  io.dxfer_direction = direction;
  io.cmd_len = 16;
  io.cmdp = cdb;
  io.dxferp = data;
  io.dxfer_len = bytes;
  io.mx_sb_len = kSenseBytes;
  io.sbp = sense;
  io.timeout = timeoutMs;
}

ScsiOutcome OutcomeOf(int rc, const sg_io_hdr_t& io, unsigned timeoutMs) {
  ScsiOutcome outcome;
  if (rc != 0) {
    // Needs errno cleared before the ioctl. A failure that sets none is reported as EIO, because 0
    // in ioctlErrno would mean that the ioctl worked.
    outcome.ioctlErrno = errno != 0 ? errno : EIO;
    return outcome;
  }
  outcome.status = io.status;
  outcome.hostStatus = io.host_status;
  outcome.driverStatus = io.driver_status;
  // Points into the caller's sense buffer, so the outcome must not be used after that buffer is
  // gone or cleared.
  outcome.sense = io.sbp;
  outcome.senseLength = io.sb_len_wr;
  outcome.shortTransfer = io.resid != 0;
  outcome.timeLimitReached = io.duration >= timeoutMs;
  return outcome;
}

bool IsUnitAttention(const ScsiOutcome& outcome) {
  // The mask drops bits 0 and 7, which are not part of the status code. Sense data counts only
  // when the ioctl and the host adapter both report no failure.
  return outcome.ioctlErrno == 0 && outcome.hostStatus == 0 && (outcome.status & 0x7E) == SAM_STAT_CHECK_CONDITION &&
         sg_get_sense_key(outcome.sense, outcome.senseLength) == SPC_SK_UNIT_ATTENTION;
}

// The sense data in words, for the operator's notes.
std::string SenseText(const ScsiOutcome& outcome) {
  sg_scsi_sense_hdr header;
  if (!sg_scsi_normalize_sense(outcome.sense, outcome.senseLength, &header)) return "no sense data";
  char key[80], asc[160];
  sg_get_sense_key_str(header.sense_key, sizeof key, key);
  sg_get_asc_ascq_str(header.asc, header.ascq, sizeof asc, asc);
  return std::string(key) + ": " + asc;
}

// The ATA command block of SMART WRITE LOG (B0h, feature D6h) of one sector
// to log E0h, the SCT command log. `returnRegisters`: the drive's answer
// registers come back in the sense data (CK_COND).
void SctErcCdb(uint8_t cdb[16], bool returnRegisters) {
  std::memset(cdb, 0, 16);
  cdb[0] = kAtaPassThrough16;
  cdb[1] = 5 << 1;                                 // protocol: PIO data-out
  cdb[2] = (returnRegisters ? 0x20 : 0) | 0x06;    // to the device, length in blocks in the count field
  cdb[4] = 0xD6;                                   // feature: SMART WRITE LOG
  cdb[6] = 1;                                      // one sector
  cdb[8] = 0xE0;                                   // log address
  cdb[10] = 0x4F;
  cdb[12] = 0xC2;                                  // the SMART signature
  cdb[14] = 0xB0;                                  // SMART
}

// The SCT command: action 3 (error recovery control), function 1 (set) or
// 2 (return the current value), the timer, the value; 16-bit words, low byte
// first.
void SctErcData(uint8_t data[512], uint16_t function, ErcTimer timer, uint16_t tenths) {
  std::memset(data, 0, 512);
  // Setting the read timer to 7 seconds (tenths = 70) gives the bytes 3 0 1 0 1 0 70 0, and the
  // rest of the block stays zero.
  const uint16_t words[4] = {3, function, static_cast<uint16_t>(timer), tenths};
  for (int k = 0; k < 4; ++k) {
    data[2 * k] = static_cast<uint8_t>(words[k]);
    data[2 * k + 1] = static_cast<uint8_t>(words[k] >> 8);
  }
}

bool AtaCommandDone(int rc, const sg_io_hdr_t& io) {
  if (rc != 0 || io.host_status != 0) return false;
  if ((io.status & 0x7E) == SAM_STAT_GOOD) return true;
  // With CK_COND a good end comes as "ATA pass-through information available".
  sg_scsi_sense_hdr header;
  return (io.status & 0x7E) == SAM_STAT_CHECK_CONDITION && sg_scsi_normalize_sense(io.sbp, io.sb_len_wr, &header) &&
         header.sense_key == SPC_SK_RECOVERED_ERROR && header.asc == 0x00 && header.ascq == 0x1D;
}

// The count and LBA (7:0) registers of the drive's answer, from the ATA
// status return descriptor (descriptor sense) or the fixed-format fields.
bool AnswerRegisters(const sg_io_hdr_t& io, uint8_t& count, uint8_t& lbaLow) {
  const uint8_t* sense = io.sbp;
  const int length = io.sb_len_wr;
  // Byte 1 of a descriptor counts the bytes after it, so 0x0C guarantees that d[13], the last one
  // read here, is present.
  if (const uint8_t* d = sg_scsi_sense_desc_find(sense, length, 0x09); d && d[1] >= 0x0C) {
    if (d[13] & 0x01) return false;  // ERR
    count = d[5];
    lbaLow = d[7];
    return true;
  }
  // Fixed-format sense, current (70h) or deferred (71h), holds the same registers at other places;
  // the length check covers the highest index used, 9.
  if (length >= 12 && ((sense[0] & 0x7F) == 0x70 || (sense[0] & 0x7F) == 0x71)) {
    if (sense[4] & 0x01) return false;
    count = sense[6];
    lbaLow = sense[9];
    return true;
  }
  return false;
}

}  // namespace

uint8_t ScsiTransfer(DeviceControl& control, bool write, uint64_t lba, uint16_t count, uint32_t sectorSize,
                     void* buffer, unsigned timeoutMs) {
  uint8_t cdb[16] = {};
  cdb[0] = write ? kWrite16 : kRead16;
  PutBigEndian(cdb + 2, lba, 8);
  PutBigEndian(cdb + 10, count, 4);
  uint8_t sense[kSenseBytes];
  sg_io_hdr_t io;
  ScsiOutcome outcome;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::memset(sense, 0, sizeof sense);
    Prepare(io, cdb, write ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV, buffer, count * sectorSize, sense, timeoutMs);
    errno = 0;
    outcome = OutcomeOf(control.SgIo(write ? Purpose::Write : Purpose::Read, io), io, timeoutMs);
    if (!IsUnitAttention(outcome)) break;
  }
  return BiosStatusFromScsi(outcome);
}

// The 10-byte form, as the kernel's own disk driver sends it: USB bridges
// that know no other take it. A device that refuses it as an illegal request
// has no cache to flush.
uint8_t ScsiSynchronizeCache(DeviceControl& control, unsigned timeoutMs) {
  uint8_t cdb[16] = {kSynchronizeCache10};  // LBA 0 and 0 blocks: the whole device
  uint8_t sense[kSenseBytes];
  sg_io_hdr_t io;
  ScsiOutcome outcome;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::memset(sense, 0, sizeof sense);
    Prepare(io, cdb, SG_DXFER_NONE, nullptr, 0, sense, timeoutMs);
    io.cmd_len = 10;
    errno = 0;
    outcome = OutcomeOf(control.SgIo(Purpose::Flush, io), io, timeoutMs);
    if (!IsUnitAttention(outcome)) break;
  }
  if (outcome.ioctlErrno == 0 && (outcome.status & 0x7E) == SAM_STAT_CHECK_CONDITION &&
      sg_get_sense_key(outcome.sense, outcome.senseLength) == SPC_SK_ILLEGAL_REQUEST)
    return BIOS_OK;
  return BiosStatusFromScsi(outcome);
}

bool ScsiProbe(DeviceControl& control, unsigned timeoutMs, std::string& why) {
  uint8_t cdb[16] = {kRead16};
  uint8_t sense[kSenseBytes] = {};
  sg_io_hdr_t io;
  Prepare(io, cdb, SG_DXFER_NONE, nullptr, 0, sense, timeoutMs);
  errno = 0;
  const ScsiOutcome outcome = OutcomeOf(control.SgIo(Purpose::Read, io), io, timeoutMs);
  if (outcome.ioctlErrno != 0) {
    why = std::string("SG_IO: ") + std::strerror(outcome.ioctlErrno);
    return false;
  }
  if ((outcome.status & 0x7E) == SAM_STAT_CHECK_CONDITION &&
      sg_get_sense_key(outcome.sense, outcome.senseLength) == SPC_SK_ILLEGAL_REQUEST) {
    why = "READ(16) refused: " + SenseText(outcome);
    return false;
  }
  return true;
}

bool AtaIdentify(DeviceControl& control, unsigned timeoutMs, uint16_t words[256]) {
  uint8_t cdb[16] = {};
  cdb[0] = kAtaPassThrough16;
  cdb[1] = 4 << 1;       // protocol: PIO data-in
  cdb[2] = 0x0E;         // T_DIR from the device, BYT_BLOK, length in the sector count field
  cdb[6] = 1;            // one sector
  cdb[14] = 0xEC;        // IDENTIFY DEVICE
  uint8_t data[512] = {};
  uint8_t sense[kSenseBytes] = {};
  sg_io_hdr_t io;
  Prepare(io, cdb, SG_DXFER_FROM_DEV, data, sizeof data, sense, timeoutMs);
  if (control.SgIo(Purpose::Identify, io) != 0) return false;
  if (io.status != 0 || io.host_status != 0 || io.driver_status != 0 || io.resid != 0) return false;
  for (int i = 0; i < 256; ++i) words[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
  return (words[0] & 0x8000) == 0;  // an ATA device, not a packet (ATAPI) one
}

bool ScsiInquiryVpd(DeviceControl& control, uint8_t page, unsigned timeoutMs, uint8_t data[255], size_t& length) {
  uint8_t cdb[16] = {kInquiry, 0x01, page, 0, 255};  // EVPD; the allocation length fits one byte for old devices
  uint8_t sense[kSenseBytes] = {};
  sg_io_hdr_t io;
  std::memset(data, 0, 255);
  Prepare(io, cdb, SG_DXFER_FROM_DEV, data, 255, sense, timeoutMs);
  io.cmd_len = 6;
  errno = 0;
  const ScsiOutcome outcome = OutcomeOf(control.SgIo(Purpose::Identify, io), io, timeoutMs);
  if (outcome.ioctlErrno != 0 || outcome.hostStatus != 0 || (outcome.status & 0x7E) != SAM_STAT_GOOD) return false;
  length = 255 - static_cast<size_t>(std::max(io.resid, 0));
  return length >= 4 && data[1] == page;
}

bool SctErcGet(DeviceControl& control, ErcTimer timer, unsigned timeoutMs, uint16_t& tenths, std::string& why) {
  uint8_t cdb[16], sense[kSenseBytes] = {};
  alignas(512) uint8_t data[512];
  SctErcCdb(cdb, true);
  SctErcData(data, 2, timer, 0);
  sg_io_hdr_t io;
  Prepare(io, cdb, SG_DXFER_TO_DEV, data, sizeof data, sense, timeoutMs);
  errno = 0;
  const int rc = control.SgIo(Purpose::RecoveryControl, io);
  uint8_t count = 0, lbaLow = 0;
  if (!AtaCommandDone(rc, io) || !AnswerRegisters(io, count, lbaLow)) {
    why = rc != 0 ? std::string("SG_IO: ") + std::strerror(errno)
                  : "the drive refused the SCT command (" + SenseText(OutcomeOf(rc, io, timeoutMs)) + ")";
    return false;
  }
  tenths = static_cast<uint16_t>(count | lbaLow << 8);
  return true;
}

bool SctErcSet(DeviceControl& control, ErcTimer timer, unsigned timeoutMs, uint16_t tenths) {
  uint8_t cdb[16], sense[kSenseBytes] = {};
  alignas(512) uint8_t data[512];
  SctErcCdb(cdb, false);
  SctErcData(data, 1, timer, tenths);
  sg_io_hdr_t io;
  Prepare(io, cdb, SG_DXFER_TO_DEV, data, sizeof data, sense, timeoutMs);
  return AtaCommandDone(control.SgIo(Purpose::RecoveryControl, io), io);
}

// Both bits must be set: bit 0 for SCT itself and bit 3 for error recovery control.
bool SupportsSctErc(const uint16_t identify[256]) { return (identify[206] & 0x0009) == 0x0009; }
