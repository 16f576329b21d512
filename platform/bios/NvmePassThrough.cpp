/*
 * Builds NVMe commands, hands them to DeviceControl with a purpose and a time limit, and turns the
 * outcome into a BIOS status or a yes or no. Transfers and the probe share IoCommand; the probe
 * uses it to read one sector at LBA 0. Each function clears errno before the call, because a
 * negative result carries its reason there and an old value would be mistaken for it.
 */
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/bios/Bios.h"
#include "platform/bios/IoStatus.h"
#include "platform/bios/PassThrough.h"

namespace {

constexpr uint8_t kNvmeFlush = 0x00;
constexpr uint8_t kNvmeWrite = 0x01;
constexpr uint8_t kNvmeRead = 0x02;
constexpr uint8_t kNvmeAdminIdentify = 0x06;

// The 64-bit LBA is split over two dwords: 0x123456789 gives cdw10 = 0x23456789 and cdw11 = 1.
// `count` must be at least 1, since the command holds one less.
nvme_passthru_cmd IoCommand(uint32_t nsid, bool write, uint64_t lba, uint16_t count, uint32_t sectorSize,
                            void* buffer, unsigned timeoutMs) {
  nvme_passthru_cmd cmd = {};
  cmd.opcode = write ? kNvmeWrite : kNvmeRead;
  cmd.nsid = nsid;
  cmd.addr = reinterpret_cast<uintptr_t>(buffer);
  cmd.data_len = count * sectorSize;
  cmd.cdw10 = static_cast<uint32_t>(lba);
  cmd.cdw11 = static_cast<uint32_t>(lba >> 32);
  cmd.cdw12 = count - 1u;  // the number of blocks counts from 0
  cmd.timeout_ms = timeoutMs;
  return cmd;
}

}  // namespace

uint8_t NvmeTransfer(DeviceControl& control, uint32_t nsid, bool write, uint64_t lba, uint16_t count,
                     uint32_t sectorSize, void* buffer, unsigned timeoutMs) {
  nvme_passthru_cmd cmd = IoCommand(nsid, write, lba, count, sectorSize, buffer, timeoutMs);
  errno = 0;
  const int result = control.NvmeIo(write ? Purpose::Write : Purpose::Read, cmd);
  // errno matters only for a negative result; a positive one is the drive's own status field.
  return BiosStatusFromNvme(result, errno);
}

uint8_t NvmeFlush(DeviceControl& control, uint32_t nsid, unsigned timeoutMs) {
  nvme_passthru_cmd cmd = {};
  cmd.opcode = kNvmeFlush;
  cmd.nsid = nsid;
  cmd.timeout_ms = timeoutMs;
  errno = 0;
  const int result = control.NvmeIo(Purpose::Flush, cmd);
  return BiosStatusFromNvme(result, errno);
}

bool NvmeProbe(DeviceControl& control, uint32_t nsid, uint32_t sectorSize, unsigned timeoutMs, std::string& why) {
  std::vector<uint8_t> sector(sectorSize);
  nvme_passthru_cmd cmd = IoCommand(nsid, false, 0, 1, sectorSize, sector.data(), timeoutMs);
  errno = 0;
  // Any answer of the drive, even an error, shows that the commands get through.
  if (control.NvmeIo(Purpose::Read, cmd) < 0 && errno != ENODEV && errno != ENXIO && errno != EINTR) {
    why = std::string("NVMe I/O command refused: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool NvmeIdentify(DeviceControl& control, NvmeIdentifyOf what, uint32_t nsid, unsigned timeoutMs,
                  uint8_t data[4096]) {
  nvme_passthru_cmd cmd = {};
  cmd.opcode = kNvmeAdminIdentify;
  // The controller's identity belongs to no single namespace, so that command carries namespace 0.
  cmd.nsid = what == NvmeIdentifyOf::Namespace ? nsid : 0;
  cmd.addr = reinterpret_cast<uintptr_t>(data);
  cmd.data_len = 4096;
  cmd.cdw10 = static_cast<uint32_t>(what);
  cmd.timeout_ms = timeoutMs;
  errno = 0;
  return control.NvmeAdmin(Purpose::Identify, cmd) == 0;
}
