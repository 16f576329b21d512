// The range table to scan and the per-mode resume points.
//
// Globals written here:
//   start                    - app/Startup.cpp (all sentinel), ranges/WhatToScan.cpp, the menu
//                              layer (copies the editor's table)
//   TerminationPointSector,
//   TerminationPointMode     - app/Startup.cpp, logs/LogFormat.cpp,
//                              the menu layer, WhatToScan, views/StatisticsScreens.cpp
#pragma once

#include "sectors/MaxUnsignedType.h"

constexpr int RangeTableEntries = 520;  // 260 pairs of first and last sector

extern MaxUnsignedType start[RangeTableEntries];
extern MaxUnsignedType TerminationPointSector[4];
extern int TerminationPointMode[4];  // 0 plain table, 1 "B" zone table, 2 "E" zone table
