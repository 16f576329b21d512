// The commands the pass-through layer may send, per purpose. The kernel's
// own filter of SG_IO commands does not apply to root, so this list is what
// keeps a scan that only reads from ever writing: a command not on it is
// refused before it reaches the kernel. A new purpose or command is a line
// of a table.
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/bios/DeviceControl.h"

namespace {

constexpr int kAny = -1;

// SCSI commands by operation code (and service action, for the commands of
// the SERVICE ACTION IN (16) group).
struct ScsiRule {
  Purpose purpose;
  uint8_t opcode;
  int serviceAction = kAny;
};
constexpr ScsiRule kScsiRules[] = {
    {Purpose::Read, 0x88},            // READ(16)
    {Purpose::Identify, 0x12},        // INQUIRY
    {Purpose::Capacity, 0x25},        // READ CAPACITY(10)
    {Purpose::Capacity, 0x9E, 0x10},  // READ CAPACITY(16)
    {Purpose::SmartRead, 0x4D},       // LOG SENSE
    {Purpose::LogRead, 0x4D},
    {Purpose::Write, 0x8A},           // WRITE(16)
    {Purpose::Flush, 0x35},           // SYNCHRONIZE CACHE(10)
};

// ATA commands inside ATA PASS-THROUGH (12) and (16), by command, feature
// (the SMART subcommand) and LBA (7:0) (the log address).
struct AtaRule {
  Purpose purpose;
  uint8_t command;
  int feature = kAny;
  int log = kAny;
};
constexpr AtaRule kAtaRules[] = {
    {Purpose::Identify, 0xEC},                // IDENTIFY DEVICE
    {Purpose::SmartRead, 0xB0, 0xD0},         // SMART READ DATA
    {Purpose::SmartRead, 0xB0, 0xD1},         // SMART READ THRESHOLDS
    {Purpose::SmartRead, 0xB0, 0xDA},         // SMART RETURN STATUS
    {Purpose::LogRead, 0xB0, 0xD5},           // SMART READ LOG
    {Purpose::LogRead, 0x2F},                 // READ LOG EXT
    {Purpose::LogRead, 0x47},                 // READ LOG DMA EXT
    {Purpose::RecoveryControl, 0xB0, 0xD6, 0xE0},  // SMART WRITE LOG of an SCT command
    {Purpose::Monitoring, 0xB0, 0xD5, 0xE0},       // SMART READ LOG of the SCT status
};
// Of the SCT commands written to log E0h only error recovery control (action
// code 3) passes: others write sectors (LBA segment access) or features.
constexpr uint16_t kSctErrorRecoveryControl = 3;

struct NvmeRule {
  Purpose purpose;
  uint8_t opcode;
  int detail = kAny;  // Identify: the CNS; Get Log Page: the log identifier
};
constexpr NvmeRule kNvmeIoRules[] = {
    {Purpose::Read, 0x02},
    {Purpose::Write, 0x01},
    {Purpose::Flush, 0x00},
};
constexpr NvmeRule kNvmeAdminRules[] = {
    {Purpose::Identify, 0x06, 0x01},  // IDENTIFY controller: the serial
    {Purpose::Identify, 0x06, 0x00},  // IDENTIFY namespace: its EUI-64 and NGUID
    {Purpose::Capacity, 0x06, 0x00},  // IDENTIFY namespace
    {Purpose::SmartRead, 0x02, 0x02}, // GET LOG PAGE: SMART / health information
    {Purpose::LogRead, 0x02},
    {Purpose::Monitoring, 0x02, 0x02}, // GET LOG PAGE: SMART / health information
    {Purpose::Monitoring, 0x06, 0x01}, // IDENTIFY controller: the critical temperature
};

bool Matches(int rule, unsigned value) { return rule == kAny || static_cast<unsigned>(rule) == value; }

bool AtaCommandAllowed(Purpose purpose, const sg_io_hdr_t& io) {
  const uint8_t* cdb = io.cmdp;
  const bool sixteen = cdb[0] == 0x85;
  if (io.cmd_len < (sixteen ? 16 : 12)) return false;
  const uint8_t command = sixteen ? cdb[14] : cdb[9];
  const uint8_t feature = sixteen ? cdb[4] : cdb[3];
  const uint8_t log = sixteen ? cdb[8] : cdb[5];
  for (const AtaRule& rule : kAtaRules) {
    if (rule.purpose != purpose || rule.command != command || !Matches(rule.feature, feature) ||
        !Matches(rule.log, log))
      continue;
    if (purpose != Purpose::RecoveryControl) return io.dxfer_direction != SG_DXFER_TO_DEV;
    const auto* data = static_cast<const uint8_t*>(io.dxferp);
    return io.dxfer_direction == SG_DXFER_TO_DEV && data && io.dxfer_len >= 2 &&
           (data[0] | data[1] << 8) == kSctErrorRecoveryControl;
  }
  return false;
}

template <size_t N>
bool NvmeAllowed(const NvmeRule (&rules)[N], Purpose purpose, uint8_t opcode, unsigned detail) {
  for (const NvmeRule& rule : rules)
    if (rule.purpose == purpose && rule.opcode == opcode && Matches(rule.detail, detail)) return true;
  return false;
}

std::atomic<unsigned> Refused{0};

}  // namespace

const char* PurposeName(Purpose p) {
  switch (p) {
    case Purpose::Read: return "read";
    case Purpose::Identify: return "identify";
    case Purpose::Capacity: return "capacity";
    case Purpose::SmartRead: return "SMART read";
    case Purpose::LogRead: return "log read";
    case Purpose::RecoveryControl: return "error recovery control";
    case Purpose::Monitoring: return "monitoring";
    case Purpose::Write: return "write";
    case Purpose::Flush: return "cache flush";
  }
  return "?";
}

bool ScsiCommandAllowed(Purpose purpose, const sg_io_hdr_t& io) {
  if (!io.cmdp || io.cmd_len == 0) return false;
  const uint8_t opcode = io.cmdp[0];
  if (opcode == 0x85 || opcode == 0xA1) return AtaCommandAllowed(purpose, io);
  const bool writes = io.dxfer_direction == SG_DXFER_TO_DEV || io.dxfer_direction == SG_DXFER_TO_FROM_DEV;
  if (writes != (purpose == Purpose::Write)) return false;
  const unsigned serviceAction = io.cmd_len > 1 ? io.cmdp[1] & 0x1Fu : 0u;
  for (const ScsiRule& rule : kScsiRules)
    if (rule.purpose == purpose && rule.opcode == opcode && Matches(rule.serviceAction, serviceAction)) return true;
  return false;
}

bool NvmeIoCommandAllowed(Purpose purpose, const nvme_passthru_cmd& cmd) {
  return NvmeAllowed(kNvmeIoRules, purpose, cmd.opcode, 0);
}

bool NvmeAdminCommandAllowed(Purpose purpose, const nvme_passthru_cmd& cmd) {
  // CNS is cdw10 (7:0) of IDENTIFY; the log identifier cdw10 (7:0) of GET LOG PAGE.
  return NvmeAllowed(kNvmeAdminRules, purpose, cmd.opcode, cmd.cdw10 & 0xFFu);
}

unsigned RefusedPassThroughCommands() { return Refused.load(); }

bool DeviceControl::Passes(Purpose purpose, bool onList) const {
  if (onList && (!Writes(purpose) || WritesAllowed())) return true;
  Refused.fetch_add(1);
  errno = EPERM;
  return false;
}

int DeviceControl::SgIo(Purpose purpose, sg_io_hdr_t& io) {
  if (!Passes(purpose, ScsiCommandAllowed(purpose, io))) return -1;
  return SendSgIo(io, Writes(purpose) ? writeFd_ : -1);
}

int DeviceControl::NvmeIo(Purpose purpose, nvme_passthru_cmd& cmd) {
  if (!Passes(purpose, NvmeIoCommandAllowed(purpose, cmd))) return -1;
  return SendNvmeIo(cmd, Writes(purpose) ? writeFd_ : -1);
}

int DeviceControl::NvmeAdmin(Purpose purpose, nvme_passthru_cmd& cmd) {
  if (!Passes(purpose, NvmeAdminCommandAllowed(purpose, cmd))) return -1;
  return SendNvmeAdmin(cmd);
}

void DeviceControl::AllowWrites(int writeFd) { writeFd_ = writeFd; }
