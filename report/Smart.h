// The SMART counts a report compares before and after a scan, read from
// the JSON that `smartctl --json` writes.
#pragma once

#include <cstdint>
#include <string>

struct SmartCounts {
  enum class Kind { None, Ata, Nvme, Other };
  Kind kind = Kind::None;
  std::string Note;  // Kind::None: why there is no SMART (smartctl's words)
  std::string Model;
  std::string Serial;
  std::string Device;  // the device smartctl read, as it was named
  std::string Wwn;     // "0x" and 16 hex digits
  // ATA attributes 5, 197 and 198 (raw values); NVMe health log fields.
  // -1 where the drive does not report the value.
  int64_t Reallocated = -1;
  int64_t Pending = -1;
  int64_t OfflineUncorrectable = -1;
  int64_t MediaErrors = -1;
  int64_t AvailableSpare = -1;           // percent
  int64_t AvailableSpareThreshold = -1;  // percent
};

// Never fails: output that is not smartctl's JSON gives Kind::None with a note.
SmartCounts ParseSmartctlJson(const std::string& text);
