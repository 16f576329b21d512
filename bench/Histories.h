// Histories of a 4 TB drive (7.8 x 10^9 sectors) that the merge and the
// waiting-point benchmarks share: log bodies as the program writes them, and
// the drive's globals as the drive choice leaves them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "logs/Logs.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/LogsGlobals.h"

namespace bench {

constexpr uint64_t Drive4TB = 7814037168ULL;

inline std::string Line(uint64_t sector, char letter, uint64_t count) {
  return std::to_string(sector) + "=" + letter + std::to_string(count) + "\r\n";
}

inline std::string EndBlock() {
  return std::string("\r\n") + FullDriveString +
         "\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=Mon Dec 01 03:16:14 2025";
}

// The globals of a drive of `sectors` sectors of 512 bytes, its map cells
// rounded up to whole scan blocks as the drive choice does.
inline void UseDrive(uint64_t sectors) {
  TotalNumberOfSectors = static_cast<long double>(sectors);
  BytesPerSector = 512;
  MaxNumberOfSectors = 127;
  const uint64_t step = (sectors + 519) / 520;
  MapStep = static_cast<long double>(step);
  MapStepNormalized = static_cast<long double>(step % 127 == 0 ? step : step + (127 - step % 127));
  BarStep = static_cast<long double>((sectors + 49) / 50);
  std::snprintf(FullDriveString, sizeof FullDriveString, "HDD 1: 4000 Gb 共 %llu 扇区     KV BENCH",
                static_cast<unsigned long long>(sectors));
  std::strcpy(PathResult, "result.log");
  std::strcpy(PathTempResult, "result.tmp");
  std::strcpy(PathSession, "session.log");
  std::strcpy(PathKovrin, "kovrin.log");
}

struct History {
  const char* name;
  std::string session, cumulative;  // bodies, each with its end block
  uint64_t sectors;                 // sectors the records of both cover
  uint64_t records;                 // record lines of both
};

// A first half of the drive scanned, with one bad run of `run` sectors; the
// session scanned the same half again and found the run shifted by half its
// length: old bad sectors gone, new ones, and the overlap bad again.
inline History HalfPassWithBadRun(const char* name, uint64_t run) {
  const uint64_t half = Drive4TB / 2 - 1;
  History h{name,
            Line(0, 'S', 1) + Line(1000 + run / 2, 'B', run) + Line(half, 'L', 1) + EndBlock(),
            Line(0, 'S', 1) + Line(1000, 'B', run) + Line(half, 'L', 1) + EndBlock(), 2 * run + 4, 6};
  return h;
}

// The whole drive scanned in one range; the session scanned its last tenth.
inline History WholePass() {
  History h{"4 TB whole pass", Line(Drive4TB / 10 * 9, 'S', 1) + Line(Drive4TB - 1, 'L', 1) + EndBlock(),
            Line(0, 'S', 1) + Line(Drive4TB - 1, 'L', 1) + EndBlock(), 4, 4};
  return h;
}

// `records` runs of up to 2000 sectors spread over the whole scanned drive,
// of every letter the statistics hold; the session rescanned the drive and
// found every other one again, some repaired, some slow.
inline History Scattered(const char* name, uint64_t records) {
  static const char Letters[] = {'B', 'Y', 'R', 'F', 'N', 'A', 'Z', 'C', 'D', 'E'};
  History h{name, Line(0, 'S', 1), Line(0, 'S', 1), 0, 4};
  const uint64_t spacing = Drive4TB / (records + 1);
  for (uint64_t i = 0; i < records; i++) {
    const uint64_t sector = 1000 + i * spacing;
    const uint64_t run = 1 + (i * 7919) % 2000;
    h.cumulative += Line(sector, Letters[i % 10], run);
    h.sectors += run;
    h.records++;
    if (i % 2 == 0) {
      h.session += Line(sector + run / 3, "BRYF"[i / 2 % 4], run);
      h.sectors += run;
      h.records++;
    }
  }
  h.session += Line(Drive4TB - 1, 'L', 1) + EndBlock();
  h.cumulative += Line(Drive4TB - 1, 'L', 1) + EndBlock();
  return h;
}

inline std::vector<History> Histories4TB() {
  return {HalfPassWithBadRun("4 TB half, 1e9 bad run", 1000000000), WholePass(), Scattered("4 TB 1e4 records", 10000),
          Scattered("4 TB 1e6 records", 1000000)};
}

}  // namespace bench
