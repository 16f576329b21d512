// Scan engine: the scan loop, sector regeneration, delay detection and time
// estimates, the scan screen and the alarm screens. Its globals:
// state/ScanGlobals.h.
#pragma once

#include <cstdint>

#include "state/ScanGlobals.h"

// --- scan loop ------------------------------------------------------------------
// False: a new scan has been set up from inside the loop; true: the menus
// entered after the scan's end were backed out of.
bool ScanDrive();

// The menus the scan loop enters, which the program above it owns and
// registers at start: at a pause, the pause menu (its choice: 1 go on,
// 3 the range menus, 4 the mode menus, 5 leave); for choices 3 and 4 and
// after the last range, the menu chain from a level (false: a new scan has
// been set up; true: backed out). Without them a pause leaves and the scan's
// end returns true.
struct ScanMenus {
  uint8_t (*PauseMenu)() = nullptr;
  bool (*MenusFromLevel)(int Level, bool ReturnToScan) = nullptr;
};
void SetScanMenus(const ScanMenus& menus);

// Where the scan stands, for a front-end without screens: called before
// every block read with the current range and the block's first sector.
struct ScanPosition {
  MaxUnsignedType First;
  MaxUnsignedType Next;
  MaxUnsignedType Last;
};
void SetScanProgressHook(void (*hook)(const ScanPosition& position));

// --- regeneration -----------------------------------------------------------------
bool RegenerateOneSector(bool& WriteError, MaxUnsignedType i, bool ItIsBad, bool ItIsVeryBad, uint8_t* buffer1,
                         uint8_t* buffer2, uint8_t* buffer3, uint8_t* buffer4, uint8_t* buffer5,
                         bool DriveIsNotReadyCondition);
void RegenerateMultipleSectorsDOS(bool& WriteError, MaxUnsignedType i, uint16_t NumberOfSectorsToVerify,
                                  uint8_t* buffer1, uint8_t* buffer3, uint8_t* buffer4, uint8_t* buffer5,
                                  uint8_t* LargeBuffer, uint8_t* LargeBuffer3, uint8_t* LargeBuffer4,
                                  uint8_t* LargeBuffer5, bool DriveIsNotReadyCondition);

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
void ShowTimeElapsed(MaxUnsignedType StartSector, MaxUnsignedType EndSector, MaxUnsignedType CurrentSector,
                     MaxUnsignedType& LastSectorCurr, int32_t StartIndicatorTime, int32_t WaitIndicatorTime,
                     int32_t& LastTime, bool& LastArrowStatus, bool& RemainingTimeShown);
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
