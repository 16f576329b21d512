// The points where the operator waits for the history of a 4 TB drive: the
// load at the drive choice, the merge and verified save at a scan end,
// opening the statistics screen, opening the start editor, and the zone
// table of the what-to-scan menu. Each is timed from the call to its return
// (keys pushed beforehand for the screens), on the histories of merge_bench.
// Prints; asserts nothing.
//
//   waiting_bench [repeats] [part of a history's name]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "Histories.h"
#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "state/RangesGlobals.h"
#include "support/TempFolder.h"
#include "views/Views.h"

namespace {

constexpr int Esc = 27;

// <chrono> does not build with the GBK execution character set; timespec_get does.
double Now() {
  std::timespec now;
  std::timespec_get(&now, TIME_UTC);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best of `repeats`; `prepare` runs before each, untimed.
double Milliseconds(const std::function<void()>& prepare, const std::function<void()>& work, int repeats) {
  double best = 1e30;
  for (int r = 0; r < repeats; r++) {
    prepare();
    const double start = Now();
    work();
    best = std::min(best, Now() - start);
  }
  return best * 1e3;
}

void NoPreparation() {}

void Measure(const bench::History& history, const TempFolder& boot, const TempFolder& work, int repeats) {
  DosMkdir("C:\\HDDSTAT");
  WriteWholeFile(boot.File("HDDSTAT/HDD1.log"), history.cumulative);
  // The drive chosen afresh: nothing known of its statistics file yet.
  auto Choose = [] {
    DriveMapFilePath[0] = 0;
    StatisticsLoaded = false;
    DosRemove(PathKovrin);
  };
  const double load = Milliseconds(Choose, [] { LoadStatisticsFromFile('C'); }, repeats);

  // The scan ends: its session log merged into the loaded history and saved.
  const std::string loaded = ReadWholeFile(work.File("kovrin.log"));
  auto ScanEnded = [&] {
    WriteWholeFile(work.File("session.log"), history.session);
    WriteWholeFile(work.File("kovrin.log"), loaded);
  };
  const double scanEnd =
      Milliseconds(ScanEnded, [] { FormNewLogWithSaveAllowed(PathSession, PathKovrin, 'C', false); }, repeats);

  const double statistics = Milliseconds([] { PushKeys({Esc}); }, [] { ShowStatistics(1, false); }, repeats);

  MaxUnsignedType WorkingStart[RangeTableEntries];
  char BufferMap[BufferMapSize];
  int RangeSectorsMode = 0;
  const double editor = Milliseconds(
      [] { PushKeys({Esc}); }, [&] { SelectRangeToScan(WorkingStart, RangeSectorsMode, BufferMap); }, repeats);

  bool ShowSelectedSector = false, MapChanged = false;
  int CursorPosition = 0, Mode = 0;
  MaxUnsignedType CurrentVal;
  const double zoneTable = Milliseconds(
      NoPreparation,
      [&] { FormCustomStartArray(WorkingStart, 'B', ShowSelectedSector, MapChanged, CursorPosition, Mode, CurrentVal); },
      repeats);

  std::printf("%-24s %9.0f %12.0f %9.2f %9.2f %11.2f %9.2f %10.2f\n", history.name,
              static_cast<double>(history.records), static_cast<double>(history.sectors), load, scanEnd, statistics,
              editor, zoneTable);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string only = argc > 2 ? argv[2] : "";
  TempFolder boot("kovrin-wait-boot"), work("kovrin-wait-work");
  StartHeadlessFrontend();
  UseFakeClock();  // the one-second notes take no time
  DosUnmapAll();
  DosMapDrive('C', boot.Path());
  DosMapDrive('D', work.Path());
  DosSetDrive('D');
  BootDriveLetter = 'C';
  bench::UseDrive(bench::Drive4TB);
  option = 2;
  for (MaxUnsignedType& entry : start) entry = MAXSECTORNUMBER;

  std::printf("waiting points on a 4 TB drive (%llu sectors), ms, best of %d\n",
              static_cast<unsigned long long>(bench::Drive4TB), repeats);
  std::printf("%-24s %9s %12s %9s %9s %11s %9s %10s\n", "history", "records", "sectors", "load", "scan end",
              "statistics", "editor", "zone table");
  std::vector<bench::History> histories;
  for (uint64_t run : {100000ULL, 1000000ULL, 10000000ULL, 100000000ULL})
    histories.push_back(bench::HalfPassWithBadRun(run == 100000ULL    ? "4 TB half, 1e5 bad run"
                                                  : run == 1000000ULL ? "4 TB half, 1e6 bad run"
                                                  : run == 10000000ULL ? "4 TB half, 1e7 bad run"
                                                                       : "4 TB half, 1e8 bad run",
                                                  run));
  for (const bench::History& history : bench::Histories4TB()) histories.push_back(history);
  for (const bench::History& history : histories)
    if (only.empty() || std::string(history.name).find(only) != std::string::npos) Measure(history, boot, work, repeats);
  DosUnmapAll();
  return 0;
}
