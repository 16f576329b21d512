// The scan's counters and times.
//
// Globals written here:
//   bad, recovered, delayed, AllowRegenerateDelays (cleared by failed reads),
//   StatisticsIsShown (cleared per iteration)            - scan/ScanLoop.cpp
//   TimeElapsedGlobal, SectorsScannedGlobal,
//   LastTimeElapsedGlobal, LastSectorsScannedGlobal      - scan/ScanLoop.cpp, scan/Timing.cpp
//   SmartSquareShown                                     - scan/ScanScreen.cpp (cleared by HideSquare)
//   SidePanelPaced                                       - the scan without screens (cli/HeadlessScan.cpp)
//   RerunCommand                                         - the host
//   ReadLatency                                          - scan/ScanLoop.cpp
//   ScanTemperature                                      - scan/Temperature.cpp
#pragma once

#include <cstdint>
#include <optional>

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
// The side panel slides in and out at a pace the eye can follow; a scan that
// nobody watches draws its steps without the waits.
extern bool SidePanelPaced;
// How the operator starts this program again, named in the hint that
// CloseMapping prints (ASCII or GBK text); set by the host.
extern char RerunCommand[4096];

// Side data, kept beside the statistics and never in a log: the block reads
// of one scan by time class, under 3, 10, 50, 150 and 500 ms, and 500 ms or
// more; failed reads count apart, in no class, and among them those the
// drive did not answer (status 80h, time-out, or 40h, seek failure).
// A time-out (80h) or a seek failure (40h): the drive did not answer.
constexpr bool NotAnsweredStatus(uint8_t Status) { return Status == 0x80 || Status == 0x40; }

struct ReadLatencyHistogram {
  static constexpr int Classes = 6;
  static constexpr int32_t ClassLimitMs[Classes - 1] = {3, 10, 50, 150, 500};
  uint64_t Reads[Classes] = {};
  uint64_t Errors = 0;
  uint64_t NotAnswered = 0;
  uint64_t SumMs = 0;  // the time of the reads that succeeded

  // `Status`: the BIOS status of the read, 0 for success.
  void Count(int32_t Ms, uint8_t Status) {
    if (Status != 0) {
      Errors++;
      if (NotAnsweredStatus(Status)) NotAnswered++;
      return;
    }
    int k = 0;
    while (k < Classes - 1 && Ms >= ClassLimitMs[k]) k++;
    Reads[k]++;
    if (Ms > 0) SumMs += static_cast<uint64_t>(Ms);
  }
  uint64_t Total() const {
    uint64_t total = Errors;
    for (uint64_t n : Reads) total += n;
    return total;
  }
};
// The current scan's, or the last one's once it has ended; cleared when a scan starts.
extern ReadLatencyHistogram ReadLatency;
// The times the current scan (or the last one) found the drive not answering
// for a while: its gone test failed, or a read it did not answer read when
// tried again; cleared when a scan starts.
extern uint32_t DriveLapses;

// Side data too: the drive's temperature during one scan, as read between
// blocks, the limit it was held to and how often the scan waited at it.
struct TemperatureRecord {
  std::optional<int> Least, Most, Last;
  std::optional<int> Limit;
  unsigned Pauses = 0;

  void Count(int Celsius) {
    Last = Celsius;
    if (!Least || Celsius < *Least) Least = Celsius;
    if (!Most || Celsius > *Most) Most = Celsius;
  }
};
// The current scan's, or the last one's once it has ended; cleared when a scan starts.
extern TemperatureRecord ScanTemperature;
