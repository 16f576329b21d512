// The cost of a zone of bad sectors: simulated drives whose zone of 10^3,
// 10^4 and 10^5 bad sectors fails each read at once are scanned whole by the
// real ScanDrive in modes 3 and 2 (the undo journal on the boot folder), and
// so is the same drive without its zone. The difference over the zone's
// sectors is the cost of one zone sector, printed beside a single-sector
// read of a good sector of the same drive: a cost that stays flat as the
// zone grows is a time through the zone that grows linearly with it. The
// program time the scan spends (the pause before a failed sector is read
// again) passes on the fake clock, so the figures are the work. Asserts
// nothing.
//
//   bad_zone_bench [ROUNDS]   best of ROUNDS scans of each drive (default 3)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRuns.h"
#include "app/App.h"
#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "support/ChosenScan.h"
#include "support/TempFolder.h"

namespace {

using bench::NowSeconds;

constexpr uint64_t ZoneFirst = 100000;
constexpr uint64_t GoodAfterZone = 100000;

std::unique_ptr<BiosDrive> ZoneDrive(uint64_t zone, uint64_t sectors) {
  std::string json = R"({"sectors": )" + std::to_string(sectors) + R"(, "model": "KV BENCH", "mb_per_s": 1000000)";
  if (zone > 0)
    json += R"(, "defects": [{"first": )" + std::to_string(ZoneFirst) + R"(, "count": )" + std::to_string(zone) +
            R"(, "kind": "bad"}])";
  return bench::OpenBenchDrive(json + "}");
}

// Seconds of a whole ScanDrive in `mode` over a drive of `sectors` with a zone
// of `zone` bad sectors (none: 0) at ZoneFirst.
double ScanSeconds(int mode, uint64_t zone, uint64_t sectors) {
  BiosClearDrives();
  BiosAddDrive(ZoneDrive(zone, sectors));
  ChooseScan(mode, {{0, static_cast<long double>(sectors) - 1}});
  UseFakeClock();
  const double begin = NowSeconds();
  bench::RunScan();
  const double seconds = NowSeconds() - begin;
  UseRealClock();
  return seconds;
}

// Seconds of one single-sector read of a good sector of such a drive.
double SingleReadSeconds(uint64_t sectors) {
  std::unique_ptr<BiosDrive> drive = ZoneDrive(0, sectors);
  std::vector<uint8_t> buffer(512);
  constexpr int Reads = 200000;
  UseFakeClock();
  const double begin = NowSeconds();
  for (int k = 0; k < Reads; ++k) drive->Read(static_cast<uint64_t>(k) % sectors, 1, buffer.data());
  const double seconds = NowSeconds() - begin;
  UseRealClock();
  return seconds / Reads;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TempFolder boot("kovrin-bench-boot"), work("kovrin-bench-work");
  bench::MapProgramFolders(boot.Path(), work.Path());
  bench::UseHeadlessScreens();

  std::printf("a zone of bad sectors that fail at once, scanned through; best of %d\n", rounds);
  std::printf("  mode  zone sectors   scan without   scan with   per zone sector   single read   ratio\n");
  for (const int mode : {3, 2}) {
    for (const uint64_t zone : {1000ull, 10000ull, 100000ull}) {
      const uint64_t sectors = ZoneFirst + zone + GoodAfterZone;
      double without = 1e300, with = 1e300, single = 1e300;
      for (int round = 0; round < rounds; ++round) {
        without = std::min(without, ScanSeconds(mode, 0, sectors));
        with = std::min(with, ScanSeconds(mode, zone, sectors));
        single = std::min(single, SingleReadSeconds(sectors));
      }
      const double perSector = (with - without) / static_cast<double>(zone);
      std::printf("  %4d  %12llu   %10.3f s  %9.3f s   %12.2f us   %8.3f us   %6.1f\n", mode,
                  static_cast<unsigned long long>(zone), without, with, perSector * 1e6, single * 1e6,
                  perSector / single);
      std::fflush(stdout);
    }
  }
  SetExitHook(nullptr);
  BiosClearDrives();
  DosUnmapAll();
  return 0;
}
