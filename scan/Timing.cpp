// Durations, the judgement of a regeneration's time, the percentage of the
// range and the elapsed and remaining times of the scan screen.
#include <charconv>
#include <cmath>

#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "scan/Scan.h"
#include "scan/ScanTexts.h"
#include "sectors/WholeNumbers.h"
#include "state/AppGlobals.h"
#include "views/Views.h"

namespace {

// A regeneration's time, in hundredths of a second (GetDifferenceMs): from
// SlowRegenerationHundredths on the sector counts as delayed; beyond the hang
// threshold the interface hung.
constexpr int32_t SlowRegenerationHundredths = 50;
constexpr int32_t HangAfterRegenerationHundredths = 12000;

}  // namespace

void CorrectDelaysCount(int8_t VerifyResult, int32_t DifferenceMs, bool& ItIsDelayed, int16_t status,
                        int16_t current, uint8_t* ProgressBar, MaxUnsignedType& LastSectorVerified1,
                        bool& ForceRegenerate1Sector, uint16_t& NumberOfSectorsToVerify,
                        MaxUnsignedType& LastSectorVerified2, MaxUnsignedType i, bool WriteError,
                        bool DriveIsNotReadyCondition) {
  // In mode 4, and during a forced stretch after a good read, the
  // regeneration note stays on.
  if (option != 4 && (!ForceRegenerate1Sector || VerifyResult != 0) && !DriveIsNotReadyCondition) EraseDriveNote();
  if (VerifyResult != 0) return;  // a bad sector's regeneration is not timed

  bool LowSpeed = false;
  if (WriteError) {
    if (status < 2) {
      textattr(0x0C);
      gotoxy(ProgressBarLeft + current, ProgressBarRow);
      cputs("W");
    }
    LowSpeed = true;
  } else {
    if (ItIsDelayed || !AllowShowDelays || !ExclusiveAccess || DifferenceMs < SlowRegenerationHundredths) return;
    if (DifferenceMs > HangAfterRegenerationHundredths) InterfaceHangupMessage();
    ItIsDelayed = true;
    delayed++;
    if (status == 0) {
      textattr(0x0E);
      ProgressBar[current] = 2;
      gotoxy(ProgressBarLeft + current, ProgressBarRow);
      cputs("D");
    }
    PrintBadString();
    if ((option == 4 || option == 2) && AllowRegenerateDelays) LowSpeed = true;
  }
  if (LowSpeed) {
    LastSectorVerified1 = i;
    ForceRegenerate1Sector = true;
    NumberOfSectorsToVerify = 1;
    LastSectorVerified2 = i;
  }
}

void DrawPercent(MaxUnsignedType StartSector, MaxUnsignedType CurrentSector, MaxUnsignedType EndSector,
                 MaxUnsignedType& OldSectorForPercent, MaxUnsignedType SectorsDifference001Percent) {
  // A one-sector range has nothing to divide: it is all done at its sector,
  // as any range is at its last sector.
  const long double val3 =
      EndSector == StartSector
          ? 100.0L
          : MaxUnsignedTypeToDouble(CurrentSector - StartSector) / MaxUnsignedTypeToDouble(EndSector - StartSector) *
                100.0L;
  const long double current = CurrentSector.MainDoubleValue;
  const long double step = SectorsDifference001Percent.MainDoubleValue;
  if (FitsWhole(current) && FitsWhole(step) && step >= 1)
    OldSectorForPercent = static_cast<long double>(Whole(current) / Whole(step) * Whole(step));
  else
    OldSectorForPercent = (CurrentSector / SectorsDifference001Percent) * SectorsDifference001Percent;

  // val3 lies from 0 to 100.
  int percent = static_cast<int>(WholePart(val3));
  const long double val4 = (val3 - percent) * 10;
  int percent1 = static_cast<int>(WholePart(val4));
  const long double PercentCorrection = (val4 - percent1) * 10;
  int percent2 = static_cast<int>(WholePart(PercentCorrection));
  // A third decimal of 9 rounds the second one up.
  if (WholePart(PercentCorrection + 0.1L) != percent2) {
    if (++percent2 == 10) {
      percent2 = 0;
      if (++percent1 == 10) {
        percent1 = 0;
        percent++;
      }
    }
  }
  char text[16];
  char* end = std::to_chars(text, text + 8, percent).ptr;
  *end++ = '.';
  *end++ = static_cast<char>('0' + percent1);
  *end++ = static_cast<char>('0' + percent2);
  *end++ = '%';
  *end = 0;
  gotoxy(8, 17);
  StdoutWrite(text);
}

// Whole seconds from an estimate, kept within what PrintTime can take.
static int32_t EstimateSeconds(long double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > 1e9L) return 1000000000;
  return static_cast<int32_t>(std::trunc(seconds));
}

void ShowTimeElapsed(MaxUnsignedType StartSector, MaxUnsignedType EndSector, MaxUnsignedType CurrentSector,
                     MaxUnsignedType& LastSectorCurr, int32_t StartIndicatorTime, int32_t WaitIndicatorTime,
                     int32_t& LastTime, bool& LastArrowStatus, bool& RemainingTimeShown, int32_t TimeCurrent) {
  const int Reminder = static_cast<int>((static_cast<int64_t>(TimeCurrent) * 2 / 1000) % 2);
  const bool PrintArrow = Reminder == 0 && !LastArrowStatus;
  const bool ClearArrow = Reminder == 1 && LastArrowStatus;
  bool AllowRemainingTimeRefresh = false;
  const int64_t TmpTime = static_cast<int64_t>(LastTime) + 10000;

  if (PrintArrow || ClearArrow || TimeCurrent > TmpTime) {
    AllowRemainingTimeRefresh = TimeCurrent > TmpTime;
    TimeElapsedGlobal = (TimeCurrent - StartIndicatorTime - WaitIndicatorTime) / 1000;
    SectorsScannedGlobal = CurrentSector - StartSector;
    textattr(0x7F);
    ShowElapsedSeconds(TimeElapsedGlobal);
  }
  if (TimeElapsedGlobal < 10) AllowRemainingTimeRefresh = false;
  if (!AllowRemainingTimeRefresh || EndSector == StartSector) return;

  const long double val3 = MaxUnsignedTypeToDouble(SectorsScannedGlobal) /
                           MaxUnsignedTypeToDouble(EndSector - StartSector) * 100.0L;
  const long double val3Curr =
      EndSector == LastSectorCurr ? 0.0L
                                  : MaxUnsignedTypeToDouble(CurrentSector - LastSectorCurr) /
                                        MaxUnsignedTypeToDouble(EndSector - LastSectorCurr) * 100.0L;
  if (!(val3 > 0.001L) || val3 == 100.0L) return;

  // From the average speed of the range; the speed since the last estimate
  // wins only when it promises more than two minutes less.
  int32_t TimeRemaining = EstimateSeconds(TimeElapsedGlobal * (100.0L - val3) / val3);
  if (val3Curr > 0.001L && val3Curr != 100.0L && LastTime > 0) {
    const int32_t TimeElapsedCurr = (TimeCurrent - LastTime) / 1000;
    const int32_t TimeRemainingCurr = EstimateSeconds(TimeElapsedCurr * (100.0L - val3Curr) / val3Curr);
    if (static_cast<int64_t>(TimeRemainingCurr) + 120 < TimeRemaining) TimeRemaining = TimeRemainingCurr;
  }
  LastTime = TimeCurrent;
  LastSectorCurr = CurrentSector;
  textattr(0x70);
  gotoxy(66, 2);
  cputs(TextFor(ScanText::TimeLeft));
  PrintTime(TimeRemaining + 60, 1, 73, 2, false);
  RemainingTimeShown = true;
}
