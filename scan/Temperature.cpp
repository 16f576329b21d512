/*
 * Holds the scan while the drive is too hot. Start clears the shared ScanTemperature record and
 * must run before the first BetweenBlocks. When a reading is due, BetweenBlocks calls Read, which
 * updates that record, and at the limit enters WaitToCool. That loop reports to the front end and
 * returns the time spent.
 */
#include "scan/Temperature.h"

#include <cstdio>

#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "scan/ScanTexts.h"
#include "state/AppGlobals.h"
#include "state/ScanGlobals.h"

TemperatureLimitChoice MaxTemperature;

namespace {

// While the scan waits, the keys and signals are looked at this often.
constexpr int32_t WaitStepMs = 1000;

// Off outranks a given limit, which outranks the drive's own; an empty result means no limit is
// known.
std::optional<int> LimitFor(const DriveTemperature& reading) {
  if (MaxTemperature.Off) return std::nullopt;
  return MaxTemperature.Celsius ? MaxTemperature.Celsius : reading.CriticalCelsius;
}

// Where the drive-not-ready note stands, as wide (29 columns).
void ShowHeatNote(int Celsius) {
  // Padding to six columns lets " 9 C" cover " 10 C"; with the 23 of DriveHot that makes 29.
  char degrees[16], padded[16];
  std::snprintf(degrees, sizeof degrees, " %d C", Celsius);
  std::snprintf(padded, sizeof padded, "%-6s", degrees);
  textattr(0x04 | TextMask);
  gotoxy(5, 20);
  cputs(TextFor(ScanText::DriveHot));
  cputs(padded);
  textattr(0x07);
}

}  // namespace

void TemperatureWatch::Start() {
  ScanTemperature = TemperatureRecord{};
  nextMs_ = ClockMs();
}

std::optional<int> TemperatureWatch::Read(uint8_t drv) {
  const std::optional<DriveTemperature> reading = BiosTemperature(static_cast<uint8_t>(0x80 + drv));
  NoteWait();  // a drive command
  if (!reading) return std::nullopt;
  ScanTemperature.Count(reading->Celsius);
  // A reading without a limit keeps the earlier one.
  if (const std::optional<int> limit = LimitFor(*reading)) ScanTemperature.Limit = limit;
  return reading->Celsius;
}

HeatWait TemperatureWatch::BetweenBlocks(uint8_t drv, bool DriveAnswered, ScanFrontEnd& FrontEnd, int32_t NowMs) {
  if (!DriveAnswered || NowMs - nextMs_ < 0) return {};
  nextMs_ = NowMs + TemperatureEveryMs;
  const std::optional<int> celsius = Read(drv);
  if (!celsius || !ScanTemperature.Limit || *celsius < *ScanTemperature.Limit) return {};
  return WaitToCool(drv, *celsius, *ScanTemperature.Limit, FrontEnd);
}

HeatWait TemperatureWatch::WaitToCool(uint8_t drv, int Celsius, int Limit, ScanFrontEnd& FrontEnd) {
  ScanTemperature.Pauses++;
  ShowHeatNote(Celsius);
  FrontEnd.Heat({HeatEvent::Hot, Celsius, Limit});
  HeatWait wait;
  const int32_t from = ClockMs();
  while (!wait.PauseWanted && !PendingSignal()) {
    for (int32_t waited = 0; waited < TemperatureEveryMs && !wait.PauseWanted && !PendingSignal();
         waited += WaitStepMs) {
      SpendTime(WaitStepMs);
      wait.PauseWanted = FrontEnd.PauseWanted(ClockMs());
    }
    if (wait.PauseWanted || PendingSignal()) break;
    const std::optional<int> now = Read(drv);
    if (!now) {
      FrontEnd.Heat({HeatEvent::Unreadable, 0, Limit});
      break;
    }
    ShowHeatNote(*now);
    // With a limit of 60 the scan stops at 60, still waits at 59 and goes on at 58, so it doesn't
    // flutter around the limit.
    if (*now <= Limit - TemperatureHysteresis) {
      FrontEnd.Heat({HeatEvent::Cooled, *now, Limit});
      break;
    }
  }
  textattr(0x07);
  EraseDriveNote();
  // A wait cut short is taken up again at the next block, once the pause is over.
  const bool cutShort = wait.PauseWanted || PendingSignal();
  nextMs_ = cutShort ? ClockMs() : ClockMs() + TemperatureEveryMs;
  wait.WaitedMs = ClockMs() - from;
  return wait;
}
