// The scan's counters and times.
//
// Globals written here:
//   bad, recovered, delayed, AllowRegenerateDelays (cleared by failed reads),
//   StatisticsIsShown (cleared per iteration)            - scan/ScanLoop.cpp
//   TimeElapsedGlobal, SectorsScannedGlobal,
//   LastTimeElapsedGlobal, LastSectorsScannedGlobal      - scan/ScanLoop.cpp, scan/Timing.cpp
//   SmartSquareShown                                     - scan/ScanScreen.cpp (cleared by HideSquare)
//   RerunCommand                                         - the host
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
