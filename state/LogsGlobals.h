// The statistics file of the chosen drive.
//
// Globals written here:
//   DriveMapFilePath, StatisticsLoaded   - logs/StatisticsStore.cpp (cleared by start-up)
#pragma once

extern char DriveMapFilePath[255];  // the chosen drive's statistics file; empty while none is known
extern bool StatisticsLoaded;       // loaded or written in this run
