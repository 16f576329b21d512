// Scan engine: the scan loop, sector regeneration, delay detection and time
// estimates, the scan screen and the alarm screens. Its globals:
// state/ScanGlobals.h.
#pragma once

#include <cstdint>

#include "platform/clock/Clock.h"
#include "state/ScanGlobals.h"

struct SaveOutcome;  // logs/Logs.h

// --- scan loop ------------------------------------------------------------------
// False: a new scan has been set up from inside the loop; true: the menus
// entered after the scan's end were backed out of.
bool ScanDrive();

// Where the scan stands: the current range and the first sector of the
// block about to be read, and the time (ClockMs) as the scan last read it.
struct ScanPosition {
  uint64_t First;
  uint64_t Next;
  uint64_t Last;
  int32_t Ms;
};

// A record the scan writes to the session log: at most one a block.
enum class FindingKind : uint8_t { Recovered, Break, Bad, Slow, BadZone };
struct ScanFinding {
  FindingKind Kind;
  MaxUnsignedType Sector;  // the block's first sector (a break: its sector)
  uint16_t Sectors;        // the block's sectors
  // A break: the sectors counted bad that its one record stands for (the
  // run of bad sectors read since the drive last answered, or itself).
  uint32_t CountedBad = 1;
};

// Why a run of the scan ended. Done: the last range scanned (the front end's
// AtEnd follows); Left: the pause's "leave"; Break: the drive stopped
// answering (within a run of bad sectors, or an error that ends the scan);
// DriveNotReady: a prescan stopped by a time-out or a seek failure;
// Signal: a termination signal; NoMemory: no block buffers; NewScan: the
// menus at a pause set up another scan.
// NoJournal: a writing mode without its undo journal, stopped before any
// further pattern.
enum class RunEnd : uint8_t { Done, Left, Break, DriveNotReady, Signal, NoMemory, NoJournal, NewScan };
struct ScanEnding {
  RunEnd Kind;
  // The break sector; else the last sector the session log covers.
  MaxUnsignedType Sector;
  int Signal;  // the termination signal pending at the end, 0 if none
};

// The drive reached its temperature limit and the scan waits (Hot), it is
// cool enough again and the scan goes on (Cooled), or its temperature can no
// longer be read while the scan waited and it goes on (Unreadable).
enum class HeatEvent : uint8_t { Hot, Cooled, Unreadable };
struct HeatNotice {
  HeatEvent Event;
  int Celsius;  // the reading (Hot, Cooled)
  int Limit;
};

// The pause menu's choices.
constexpr uint8_t PauseGoOn = 1, PauseRanges = 3, PauseModes = 4, PauseLeave = 5;

// What drives a run of the scan from above: the screens, the command line,
// the tests. The scan asks it instead of reading keys, and tells it what
// happens. Every save of the statistics while it is registered is told to
// it too.
class ScanFrontEnd {
 public:
  virtual ~ScanFrontEnd() = default;
  // Asked before every block, with the program's clock (ClockMs) as the scan
  // last read it: the operator wants a pause.
  virtual bool PauseWanted(int32_t nowMs) = 0;
  // At a pause, the session log closed: one of the Pause... choices.
  virtual uint8_t AtPause() = 0;
  // For choices 3 and 4 and after the last range, the menu chain from a
  // level: false when a new scan has been set up, true when backed out.
  virtual bool MenusFromLevel(int Level, bool ReturnToScan) = 0;
  // The last range scanned and saved: true goes on to the menus, false ends
  // the program.
  virtual bool AtEnd() = 0;
  // The run ends so: told before the program ends with it, before AtEnd
  // when Done, and before ScanDrive returns when NewScan.
  virtual void Ended(const ScanEnding& ending) = 0;
  // Before every block read.
  virtual void Progress(const ScanPosition&) {}
  // As each record is written to the session log.
  virtual void Finding(const ScanFinding&) {}
  // After every save of the statistics.
  virtual void Saved(const SaveOutcome&) {}
  // As the scan waits for the drive to cool and goes on again.
  virtual void Heat(const HeatNotice&) {}
};

// The scan's own screens: ESC pauses, a pause leaves, the statistics at the
// end and at a break, the failed-save note. The front end until another is
// registered; the program's adds its menus.
class ScanScreens : public ScanFrontEnd {
 public:
  bool PauseWanted(int32_t nowMs) override;
  uint8_t AtPause() override { return PauseLeave; }
  bool MenusFromLevel(int, bool) override { return true; }
  bool AtEnd() override;
  void Ended(const ScanEnding& ending) override;
  void Saved(const SaveOutcome& outcome) override;
};

// Registers the front end (nullptr: the scan's own screens again); it must
// outlive the runs.
void SetScanFrontEnd(ScanFrontEnd* frontEnd);
// The front end registered, the scan's own screens unless another is.
ScanFrontEnd& RegisteredFrontEnd();
// The run ends for want of the undo journal, told to the front end; the
// program ends with status 2.
[[noreturn]] void EndRunWithoutJournal();

// --- regeneration -----------------------------------------------------------------
bool RegenerateOneSector(bool& WriteError, MaxUnsignedType i, bool ItIsBad, bool ItIsVeryBad, uint8_t* buffer1,
                         uint8_t* buffer2, uint8_t* buffer3, uint8_t* buffer4, uint8_t* buffer5,
                         bool DriveIsNotReadyCondition);
// The block of the range that ends at RangeEnd; returns the milliseconds
// its undo journal took, which are none of the block's.
int32_t RegenerateMultipleSectorsDOS(bool& WriteError, MaxUnsignedType i, uint16_t NumberOfSectorsToVerify,
                                     MaxUnsignedType RangeEnd, uint8_t* buffer1, uint8_t* buffer3, uint8_t* buffer4,
                                     uint8_t* buffer5, uint8_t* LargeBuffer, uint8_t* LargeBuffer3,
                                     uint8_t* LargeBuffer4, uint8_t* LargeBuffer5, bool DriveIsNotReadyCondition);

// --- delays, progress, time estimates ------------------------------------------------
void CorrectDelaysCount(int8_t VerifyResult, int32_t DifferenceMs, bool& ItIsDelayed, int16_t status,
                        int16_t current, uint8_t* ProgressBar, MaxUnsignedType& LastSectorVerified1,
                        bool& ForceRegenerate1Sector, uint16_t& NumberOfSectorsToVerify,
                        MaxUnsignedType& LastSectorVerified2, MaxUnsignedType i, bool WriteError,
                        bool DriveIsNotReadyCondition);
// Draws the percentage when the position has moved by a step since it was
// last drawn. Inline, as it is called on every block and draws rarely.
void DrawPercent(MaxUnsignedType StartSector, MaxUnsignedType CurrentSector, MaxUnsignedType EndSector,
                 MaxUnsignedType& OldSectorForPercent, MaxUnsignedType SectorsDifference001Percent);
inline void CalculatePercent(MaxUnsignedType StartSector, MaxUnsignedType CurrentSector, MaxUnsignedType EndSector,
                             MaxUnsignedType& OldSectorForPercent, MaxUnsignedType SectorsDifference001Percent) {
  if (CurrentSector - OldSectorForPercent < SectorsDifference001Percent) return;
  DrawPercent(StartSector, CurrentSector, EndSector, OldSectorForPercent, SectorsDifference001Percent);
}
// The elapsed time is written only when it differs from what the screen
// shows; ForgetShownTimes (called by FormScanScreen) has it written anew.
// `TimeCurrent`: the clock, as the caller last read it.
void ShowTimeElapsed(MaxUnsignedType StartSector, MaxUnsignedType EndSector, MaxUnsignedType CurrentSector,
                     MaxUnsignedType& LastSectorCurr, int32_t StartIndicatorTime, int32_t WaitIndicatorTime,
                     int32_t& LastTime, bool& LastArrowStatus, bool& RemainingTimeShown,
                     int32_t TimeCurrent = ClockMs());
void ForgetShownTimes();

// --- scan screen and alarm screens ------------------------------------------------------
void FormScanScreen(int16_t BadZoneFound, int16_t DelayedZoneDetected, uint8_t* ProgressBar, bool FirstStart,
                    int16_t& OldX1, int16_t& OldX2, MaxUnsignedType& OldX3, MaxUnsignedType& OldSectorForPercent);
void PrintBadString();
// 29 blanks at column 5, row 20: erases the drive-not-ready note and the
// regeneration note.
void EraseDriveNote();
void ShowSquareDOS(int Limit);
// Slides the side panel out (used when a session log is closed).
void HideSquare();
void PrintTime(int32_t AbsoluteTime, int level, int x, int y, bool WideSpace);
// The elapsed time at 66, 1 in the current attribute, written only when it
// differs from what the screen shows.
void ShowElapsedSeconds(int32_t Seconds);
void RebootRequeredScreen(MaxUnsignedType LastSector);
uint8_t ShowReadWriteErrorScreen();
void InterfaceHangupMessage();
