// The drive's temperature during a scan: read between two blocks, at most
// every TemperatureEveryMs and only while the drive answers, so that the
// reading never stands in a transfer's way; at the limit the scan waits
// until the drive is TemperatureHysteresis degrees cooler.
#pragma once

#include <cstdint>
#include <optional>

#include "scan/Scan.h"

constexpr int32_t TemperatureEveryMs = 30000;
constexpr int TemperatureHysteresis = 2;

// The limit the host sets (--max-temp): degrees given, none at all, or by
// default the drive's own critical trip point where it gives one.
struct TemperatureLimitChoice {
  bool Off = false;
  std::optional<int> Celsius;
};
extern TemperatureLimitChoice MaxTemperature;

struct HeatWait {
  int32_t WaitedMs = 0;      // the time the scan stood still for the drive to cool
  bool PauseWanted = false;  // the front end asked for a pause meanwhile
};

class TemperatureWatch {
 public:
  // A scan begins: its record cleared, the first reading due at once.
  void Start();
  // Between two blocks of drive `drv` (BIOS drive 80h + drv), at `NowMs`
  // (ClockMs). `DriveAnswered`: the last read had the drive's own answer (it
  // read, or named a bad sector).
  HeatWait BetweenBlocks(uint8_t drv, bool DriveAnswered, ScanFrontEnd& FrontEnd, int32_t NowMs);

 private:
  std::optional<int> Read(uint8_t drv);
  HeatWait WaitToCool(uint8_t drv, int Celsius, int Limit, ScanFrontEnd& FrontEnd);

  int32_t nextMs_ = 0;
};
