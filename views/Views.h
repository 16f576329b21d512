// Drive map and statistics views: the 520-cell map and the counters built
// from the logs, the progress bar, the statistics screens and the range
// listings.
//
// Nothing here writes a global of another subsystem except
// ClearDriveMapStatistics, which clears the termination points.
#pragma once

#include <cstdint>

#include "sectors/MaxUnsignedType.h"

constexpr int MapCells = 520;
constexpr int BarCells = 50;
// Bar cell k (from 0) stands at column ProgressBarLeft + k of row ProgressBarRow.
constexpr int ProgressBarLeft = 15;
constexpr int ProgressBarRow = 17;

// Counters of one view.
struct SectorsCount {
  bool BadZones;
  uint32_t BadSectors;
  uint32_t RecoveredSectors;
  uint32_t NewSectors;
  bool NewZones;
  uint32_t ApearedAgainSectors;
  uint32_t Delays;
  uint32_t NumberOfPasses;
  MaxUnsignedType SectorsScanned;
};

// Map cell codes besides the letters "B", "R", "N", "A", "Y", "Z".
constexpr uint8_t MapNeverScanned = 0xB0;
constexpr uint8_t MapScannedBefore = 0xDB;
constexpr uint8_t MapScannedNow = 0xDD;

// --- drive map --------------------------------------------------------------------
void InitializeSectorsCount(SectorsCount& SessionSectors);
void FillDriveMap(SectorsCount& CurrentSessionSectors, SectorsCount& TotalSectors, uint8_t* MapArray);
// The map of FillDriveMap without the counts, as the range editor shows it;
// it spares the walk that refines the session's letters, which only the counts need.
void FillMapAlone(uint8_t* MapArray);
void FillTotalSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray);
void FillCurrentSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray);
void ShowDriveMap(uint8_t* MapArray);
void FormProgressBar(uint8_t* ProgressBar);
void GetArrays(bool* BadZoneArray, bool* GoodZoneArray, bool& BadGoodFound);
// The BadGoodFound of GetArrays: the log is read only up to the first flagged cell.
bool HasZoneFlags();

// --- statistics screens -------------------------------------------------------------
bool ShowStatistics(int StatisticsMode, bool AllowSpace);
uint8_t ShowStatistics2(int StatisticsMode, bool AllowSpace, bool& IsSpace);
void ShowSpeedInfo();
void CoutSectorsNumber(int x, int y, SectorsCount CurrentSessionSectors, SectorsCount TotalSectors,
                       bool ShowReappeared);
uint8_t GetStatisticsChoice(int StatisticsMode);
void ClearDriveMapStatistics();

// --- range listings --------------------------------------------------------------------
void ShowStartRangeMessage(int Mode);
void ShowRanges(int Mode);
void ShowSectorsRanges(SectorsCount TmpTotalSectors);
bool ShowNextRange(MaxUnsignedType StartSector, MaxUnsignedType EndSector, SectorsCount SectorsToShow, long& pos,
                   bool CurrentSession);
