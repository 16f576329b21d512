#include "platform/bios/DriveTemperature.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kNvmeGetLogPage = 0x02;
constexpr uint8_t kNvmeIdentify = 0x06;
constexpr uint8_t kSmartHealthLog = 0x02;
constexpr int kZeroCelsiusInKelvins = 273;

// A hwmon value in millidegrees.
std::optional<int> MilliCelsius(const fs::path& file) {
  std::ifstream in(file);
  long long milli = 0;
  if (!(in >> milli)) return std::nullopt;
  // Rounded to the nearest degree, below zero too.
  return static_cast<int>((milli + (milli < 0 ? -500 : 500)) / 1000);
}

std::optional<int> Kelvins(const uint8_t* low) {
  const int kelvins = low[0] | low[1] << 8;
  if (kelvins == 0) return std::nullopt;
  return kelvins - kZeroCelsiusInKelvins;
}

}  // namespace

// drivetemp hangs its sensor under the SCSI device (device/hwmon/hwmonN);
// nvme under the controller, which a namespace's device is (device/hwmonN).
std::optional<DriveTemperature> ReadHwmonTemperature(const std::string& sysRoot, const std::string& name) {
  if (name.empty()) return std::nullopt;
  const fs::path device = fs::path(sysRoot) / "block" / name / "device";
  for (const fs::path& parent : {device / "hwmon", device}) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, ec)) {
      if (entry.path().filename().string().rfind("hwmon", 0) != 0) continue;
      const std::optional<int> celsius = MilliCelsius(entry.path() / "temp1_input");
      if (!celsius) continue;
      return DriveTemperature{*celsius, MilliCelsius(entry.path() / "temp1_crit")};
    }
  }
  return std::nullopt;
}

std::optional<int> NvmeSmartLogCelsius(const uint8_t log[512]) { return Kelvins(log + 1); }

std::optional<int> NvmeCriticalCelsius(const uint8_t identify[4096]) { return Kelvins(identify + 268); }

std::optional<int> SctStatusCelsius(const uint8_t status[512]) {
  const int format = status[0] | status[1] << 8;
  if (format < 2 || status[200] == 0x80) return std::nullopt;
  return static_cast<int8_t>(status[200]);
}

bool NvmeReadSmartLog(DeviceControl& control, unsigned timeoutMs, uint8_t log[512]) {
  nvme_passthru_cmd cmd = {};
  cmd.opcode = kNvmeGetLogPage;
  cmd.nsid = 0xFFFFFFFF;  // the controller's, not one namespace's
  cmd.addr = reinterpret_cast<uintptr_t>(log);
  cmd.data_len = 512;
  cmd.cdw10 = kSmartHealthLog | (512 / 4 - 1) << 16;  // the dwords to read, counted from 0
  cmd.timeout_ms = timeoutMs;
  errno = 0;
  return control.NvmeAdmin(Purpose::Monitoring, cmd) == 0;
}

bool NvmeReadIdentifyController(DeviceControl& control, unsigned timeoutMs, uint8_t identify[4096]) {
  nvme_passthru_cmd cmd = {};
  cmd.opcode = kNvmeIdentify;
  cmd.addr = reinterpret_cast<uintptr_t>(identify);
  cmd.data_len = 4096;
  cmd.cdw10 = 1;  // CNS 1: the controller
  cmd.timeout_ms = timeoutMs;
  errno = 0;
  return control.NvmeAdmin(Purpose::Monitoring, cmd) == 0;
}

bool SctReadStatus(DeviceControl& control, unsigned timeoutMs, uint8_t status[512]) {
  uint8_t cdb[16] = {};
  cdb[0] = 0x85;         // ATA PASS-THROUGH (16)
  cdb[1] = 4 << 1;       // protocol: PIO data-in
  cdb[2] = 0x0E;         // from the device, length in blocks in the count field
  cdb[4] = 0xD5;         // feature: SMART READ LOG
  cdb[6] = 1;            // one sector
  cdb[8] = 0xE0;         // log address: SCT command / status
  cdb[10] = 0x4F;
  cdb[12] = 0xC2;        // the SMART signature
  cdb[14] = 0xB0;        // SMART
  uint8_t sense[32] = {};
  sg_io_hdr_t io = {};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = sizeof cdb;
  io.cmdp = cdb;
  io.dxferp = status;
  io.dxfer_len = 512;
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = timeoutMs;
  errno = 0;
  if (control.SgIo(Purpose::Monitoring, io) != 0) return false;
  return (io.status & 0x7E) == 0 && io.host_status == 0 && io.resid == 0;
}

bool SupportsSct(const uint16_t identify[256]) { return (identify[206] & 0x0001) != 0; }
