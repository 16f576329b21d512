// Scan engine: the scan loop, sector regeneration, delay detection and time
// estimates, the scan screen and the alarm screens, and the program's one way
// out (CloseMapping).
//
// Globals written here:
//   bad, recovered, delayed, AllowRegenerateDelays (cleared by failed reads),
//   StatisticsIsShown (cleared per iteration)            - ScanLoop.cpp
//   TimeElapsedGlobal, SectorsScannedGlobal,
//   LastTimeElapsedGlobal, LastSectorsScannedGlobal      - ScanLoop.cpp, Timing.cpp
//   SmartSquareShown                                     - ScanScreen.cpp (cleared by CloseFileHandle)
#pragma once

#include <cstdint>

#include "sectors/MaxUnsignedType.h"

constexpr unsigned LargeBufferSize = 65024;  // one block transfer: FE00h bytes
constexpr unsigned SectorBufferSize = 4096;  // one sector of the largest size

extern uint32_t bad;
extern uint32_t recovered;
extern uint32_t delayed;
extern int32_t TimeElapsedGlobal;        // seconds
extern MaxUnsignedType SectorsScannedGlobal;
extern int32_t LastTimeElapsedGlobal;    // seconds
extern MaxUnsignedType LastSectorsScannedGlobal;
extern bool AllowRegenerateDelays;
extern bool StatisticsIsShown;
extern bool SmartSquareShown;
// How the operator starts this program again, named in the hint that
// CloseMapping prints (ASCII or GBK text); set by the host.
extern char RerunCommand[4096];

// --- scan loop ------------------------------------------------------------------
// False: a new scan has been set up from inside the loop; true: the menus
// entered after the scan's end were backed out of.
bool ScanDrive();

// --- regeneration -----------------------------------------------------------------
bool RegenerateOneSector(bool& WriteError, MaxUnsignedType i, bool ItIsBad, bool ItIsVeryBad, uint8_t* buffer1,
                         uint8_t* buffer2, uint8_t* buffer3, uint8_t* buffer4, uint8_t* buffer5,
                         bool DriveIsNotReadyCondition);
void RegenerateMultipleSectorsDOS(bool& WriteError, MaxUnsignedType i, uint16_t NumberOfSectorsToVerify,
                                  uint8_t* buffer1, uint8_t* buffer3, uint8_t* buffer4, uint8_t* buffer5,
                                  uint8_t* LargeBuffer, uint8_t* LargeBuffer3, uint8_t* LargeBuffer4,
                                  uint8_t* LargeBuffer5, bool DriveIsNotReadyCondition);

// --- delays, progress, time estimates ------------------------------------------------
// Hundredths of a second between two ClockMs() values.
int32_t GetDifferenceMs(int32_t a, int32_t b);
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
void RebootRequeredScreen(MaxUnsignedType LastSector);
uint8_t ShowReadWriteErrorScreen();
void InterfaceHangupMessage();
// One block buffer of LargeBufferSize bytes, aligned for direct transfers;
// nullptr when the memory cannot be had. Given back by FreeLargeBuffers.
uint8_t* AllocateLargeBuffer();
void FreeLargeBuffers(uint8_t* LargeBuffer, uint8_t* LargeBuffer3, uint8_t* LargeBuffer4, uint8_t* LargeBuffer5);
// Ends the program: work files removed, terminal restored, the re-run hint
// printed, exit code 0. Never returns.
[[noreturn]] void CloseMapping(uint8_t NewStatus, uint8_t* LargeBuffer = nullptr, uint8_t* LargeBuffer3 = nullptr,
                               uint8_t* LargeBuffer4 = nullptr, uint8_t* LargeBuffer5 = nullptr);
