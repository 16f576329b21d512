// Cost of a log merge (FormNewLog with its compaction) against the log's size,
// side by side with a plain copy of the same bytes through the same file
// layer and with the per-sector reference merge of the tests; then the merge
// at a scan end and the load at the drive choice on 4 TB histories, per
// record, with the reference where it finishes (10^7 sectors at most).
// Prints; asserts nothing.
//
//   merge_bench [repeats]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "Histories.h"
#include "support/PerSectorLogs.h"
#include "support/TempFolder.h"

namespace {

constexpr long double DriveSectors = 1953525168.0L;  // a 1 TB drive

struct Logs {
  std::string session;
  std::string cumulative;
  double sectors;  // sectors delivered by both readers, one merge iteration each
};

using bench::EndBlock;
using bench::Line;

// `lines` single-sector records, alternately in either log, inside ranges
// that both cover: every cell of the merge tables is met many times.
Logs RecordLines(long long lines) {
  static const char Letters[] = {'B', 'Y', 'R', 'B', 'Z', 'Y', 'R', 'B'};
  const long long last = lines * 8 + 8;
  Logs logs{Line(0, 'S', 1), Line(0, 'S', 1), 0};
  for (long long i = 0; i < lines; i++) {
    const long long sector = 4 + i * 8 + (i % 3);
    std::string& target = (i % 2) ? logs.session : logs.cumulative;
    target += Line(sector, Letters[i % 8], 1);
  }
  logs.session += Line(last, 'L', 1) + EndBlock();
  logs.cumulative += Line(last, 'L', 1) + EndBlock();
  logs.sectors = static_cast<double>(lines + 4);
  return logs;
}

// One cumulative run of `sectors` bad sectors outside the session's range:
// every sector is read, folded, written and compacted one at a time.
Logs OneRun(long long sectors) {
  Logs logs{Line(0, 'S', 1) + Line(99, 'L', 1) + EndBlock(),
            Line(100, 'S', 1) + Line(1000, 'B', sectors) + Line(1000 + sectors, 'L', 1) + EndBlock(), 0};
  logs.sectors = static_cast<double>(sectors + 4);
  return logs;
}

// <chrono> does not build with the GBK execution character set; timespec_get does.
double Now() {
  std::timespec now;
  std::timespec_get(&now, TIME_UTC);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(const std::function<void()>& work, int repeats) {
  double best = 1e30;
  for (int r = 0; r < repeats; r++) {
    const double start = Now();
    work();
    best = std::min(best, Now() - start);
  }
  return best;
}

// The baseline: the same bytes copied through the DOS layer, 512 at a time.
void CopyBytes(const char* from, const char* to) {
  const int in = DosOpen(from, DOS_RDWR | DOS_BINARY);
  const int out = DosOpen(to, DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_TRUNC);
  char buffer[512];
  for (int n; (n = DosRead(in, buffer, sizeof buffer)) > 0;) DosWrite(out, buffer, static_cast<unsigned>(n));
  DosClose(in);
  DosClose(out);
}

constexpr double ReferenceSectorLimit = 2e7;

void Measure(const char* name, const Logs& logs, const TempFolder& work, int repeats) {
  WriteWholeFile(work.File("session.log"), logs.session);
  WriteWholeFile(work.File("kovrin.log"), logs.cumulative);
  const double merge = Seconds([] { FormNewLog("session.log", "kovrin.log", true); }, repeats);
  const double reference = Seconds([] { persector::FormNewLog("session.log", "kovrin.log", true); }, 1);
  const double copy = Seconds(
      [] {
        CopyBytes("session.log", "copy1.log");
        CopyBytes("kovrin.log", "copy2.log");
      },
      repeats);
  const double bytes = static_cast<double>(logs.session.size() + logs.cumulative.size());
  std::printf("%-22s %12.0f %12.0f %11.3f %11.3f %10.1f %12.1f %10.1f\n", name, bytes, logs.sectors, merge * 1e3,
              copy * 1e3, merge / copy, reference * 1e3, reference / merge);
  std::fflush(stdout);
}

// The merge at a scan end (the session into the history) and the load at the
// drive choice (the history into an empty log, passes counted).
void Measure4TB(const bench::History& history, const TempFolder& work, int repeats) {
  WriteWholeFile(work.File("session.log"), history.session);
  WriteWholeFile(work.File("kovrin.log"), history.cumulative);
  WriteWholeFile(work.File("empty.log"), "");
  const double merge = Seconds([] { FormNewLog("session.log", "kovrin.log", true); }, repeats);
  const double load = Seconds([] { FormNewLog("empty.log", "kovrin.log", false); }, repeats);
  const double records = static_cast<double>(history.records);
  std::printf("%-24s %9.0f %12.0f %10.3f %10.3f %11.3f", history.name, records, static_cast<double>(history.sectors),
              merge * 1e3, load * 1e3, (merge + load) * 1e6 / records);
  if (static_cast<double>(history.sectors) <= ReferenceSectorLimit) {
    const double reference = Seconds([] { persector::FormNewLog("session.log", "kovrin.log", true); }, 1) +
                             Seconds([] { persector::FormNewLog("empty.log", "kovrin.log", false); }, 1);
    std::printf(" %12.1f %10.0f", reference * 1e3, reference / (merge + load));
  } else {
    std::printf(" %12s %10s", "-", "-");
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TempFolder work("kovrin-merge-bench");
  StartHeadlessFrontend();
  DosUnmapAll();
  DosMapDrive('D', work.Path());
  DosSetDrive('D');
  TotalNumberOfSectors = DriveSectors;
  MapStepNormalized = MaxUnsignedType(DriveSectors) / 520;
  MaxNumberOfSectors = 127;
  BytesPerSector = 512;
  std::strcpy(FullDriveString, "HDD 1: 931 Gb 共 1953525168 扇区     KV BENCH");
  std::strcpy(PathResult, "result.log");
  std::strcpy(PathTempResult, "result.tmp");

  std::printf("log merge (merge + compaction) against a plain copy of the same bytes and the per-sector "
              "reference, best of %d\n",
              repeats);
  std::printf("%-22s %12s %12s %11s %11s %10s %12s %10s\n", "log", "bytes", "sectors", "merge ms", "copy ms",
              "merge/copy", "per-sector ms", "ps/merge");
  Measure("1e3 record lines", RecordLines(1000), work, repeats);
  Measure("1e5 record lines", RecordLines(100000), work, repeats);
  Measure("1e6 record lines", RecordLines(1000000), work, repeats);
  Measure("run of 1e6 sectors", OneRun(1000000), work, repeats);
  Measure("run of 1e7 sectors", OneRun(10000000), work, repeats);

  bench::UseDrive(bench::Drive4TB);
  std::printf("\n4 TB drive (%llu sectors): merge at a scan end and load at the drive choice, best of %d\n",
              static_cast<unsigned long long>(bench::Drive4TB), repeats);
  std::printf("%-24s %9s %12s %10s %10s %11s %12s %10s\n", "history", "records", "sectors", "merge ms", "load ms",
              "us/record", "per-sector ms", "ps/bulk");
  for (uint64_t run : {100000ULL, 1000000ULL, 10000000ULL})
    Measure4TB(bench::HalfPassWithBadRun(("4 TB half, bad run " + std::to_string(run)).c_str(), run), work, repeats);
  for (const bench::History& history : bench::Histories4TB()) Measure4TB(history, work, repeats);
  DosUnmapAll();
  return 0;
}
