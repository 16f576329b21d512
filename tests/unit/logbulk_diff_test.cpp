// The bulk log work against the per-sector reference (support/PerSectorLogs):
// random pairs of logs on random drives, merged and compacted by both, must
// give the same bytes, the same AllowRegenerateDelays, the same map, counters
// and zone flags, and the same pages of the three listings. Ten shards of 10^4 pairs each; a failure prints
// the drive and both inputs. The pairs' files lie in memory where the system
// has a memory file system: on a disk, opening, renaming and removing them
// would take ten times as long as the logs' work.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Keys.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "support/PerSectorLogs.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"
#include "views/Views.h"

namespace {

constexpr uint64_t LastNumber = UINT64_MAX;  // MAXSECTORNUMBER: never a record's sector
constexpr int PairsPerShard = 10000;

struct Pair {
  uint64_t sectors;
  int bytesPerSector;
  bool saveAllowed;
  std::string session, cumulative;
};

std::string Line(uint64_t sector, char letter, uint64_t count) {
  return std::to_string(sector) + "=" + letter + std::to_string(count) + "\r\n";
}

const char EndBlock[] = "\r\nHDD 1: KV DIFF\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=Mon Dec 01 03:16:14 2025";

class Generator {
 public:
  explicit Generator(uint64_t seed) : rnd(seed) {}

  Pair Next() {
    Pair pair;
    pair.sectors = DriveSize();
    pair.bytesPerSector = Pick(4) == 0 ? 4096 : 512;
    pair.saveAllowed = Pick(2) == 0;
    const uint64_t Step = MapCellOf(pair.sectors, 65024 / pair.bytesPerSector);
    std::vector<uint64_t> bases;
    for (int k = 1 + Pick(3); k > 0; k--) bases.push_back(Base(pair.sectors, Step));
    // No session at all, as at a load, or one of its own.
    pair.session = Pick(6) == 0 ? std::string() : Log(pair.sectors, bases);
    pair.cumulative = Pick(8) == 0 ? std::string() : Log(pair.sectors, bases);
    return pair;
  }

  // The drive's map step and map cell as the drive choice works them out.
  static uint64_t MapStepOf(uint64_t sectors) {
    const unsigned __int128 t = sectors;
    return static_cast<uint64_t>(t % 520 == 0 ? t / 520 : (t + 520 - t % 520) / 520);
  }
  static uint64_t MapCellOf(uint64_t sectors, uint64_t block) {
    const uint64_t step = MapStepOf(sectors);
    if (step % block == 0) return step;
    const uint64_t normalized = step + (block - step % block);
    return block * (normalized - step) > step ? step : normalized;
  }

 private:
  std::mt19937_64 rnd;

  uint64_t Pick(uint64_t n) { return rnd() % n; }
  uint64_t Upto(uint64_t n) { return n ? rnd() % n : 0; }

  uint64_t DriveSize() {
    switch (Pick(10)) {
      case 0:
      case 1:
      case 2: return 1 + Pick(3000);
      case 3:
      case 4: return 100000 + Pick(10000000000ULL);
      case 5: return 7814037168ULL;
      case 6:
      case 7: return 1 + Pick(LastNumber);
      case 8: return LastNumber - Pick(3);
      default: return (1ULL << (33 + Pick(31))) + Pick(1000) - 500;
    }
  }

  // Where a cluster of records lies: the drive's start or end, a cell or
  // block border, anywhere, past the drive's end or below the last number.
  uint64_t Base(uint64_t sectors, uint64_t step) {
    auto below = [](uint64_t at, uint64_t by) { return at > by ? at - by : 0; };
    switch (Pick(7)) {
      case 0: return Pick(50);
      case 1: return below(sectors, Pick(3000));
      case 2: {
        const unsigned __int128 border = static_cast<unsigned __int128>(step) * (1 + Pick(521));
        return border > LastNumber - 1 ? below(LastNumber - 1, Pick(2000)) : below(static_cast<uint64_t>(border), Pick(300));
      }
      case 3: return Upto(sectors);
      case 4: return sectors + Pick(1000) < sectors ? sectors : sectors + Pick(1000);
      case 5: return below(LastNumber - 1, Pick(3000));
      default: return below(sectors, Pick(sectors / 2 + 1));
    }
  }

  uint64_t Count() {
    switch (Pick(20)) {
      case 0: return 0;
      case 1:
      case 2: return 21 + Pick(400);
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
      case 8: return 2 + Pick(19);
      default: return 1;
    }
  }

  char DataLetter() {
    static const char Letters[] = "BBBBRRRYYYFFFFZZNACDEEQ";
    return Letters[Pick(sizeof Letters - 1)];
  }

  uint64_t RangeCount() { return Pick(10) == 0 ? 2 + Pick(4) : 1; }

  // Records of one cluster in ascending order, mostly inside S .. L ranges.
  void Cluster(uint64_t at, std::vector<std::string>& lines) {
    uint64_t pos = at + Pick(40);
    for (int ranges = 1 + Pick(3); ranges > 0; ranges--) {
      const bool open = Pick(6) != 0;
      if (open) lines.push_back(Line(pos, 'S', RangeCount()));
      for (int k = Pick(8); k > 0 && pos < LastNumber - 1000; k--) {
        pos += Pick(4) == 0 ? 0 : Pick(40);
        const uint64_t count = Count();
        lines.push_back(Line(pos, DataLetter(), count));
        pos += count;
      }
      if (pos >= LastNumber - 1000) pos = LastNumber - 1 - Pick(3);
      pos += Pick(30);
      if (pos >= LastNumber) pos = LastNumber - 1;
      if (open || Pick(4) == 0) lines.push_back(Line(pos, 'L', RangeCount()));
      pos += Pick(3) == 0 ? 1 : Pick(100);
      if (pos >= LastNumber - 1) return;
    }
  }

  std::string Log(uint64_t sectors, const std::vector<uint64_t>& bases) {
    std::vector<std::string> lines;
    if (Pick(7) == 0) lines.push_back(Line(0, 'X', 1 + Pick(3)));
    const bool wholeDrive = Pick(8) == 0;
    if (wholeDrive) lines.push_back(Line(0, 'S', 1));
    std::vector<uint64_t> sorted = bases;
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t base : sorted)
      if (Pick(4) != 0) Cluster(base, lines);
    if (wholeDrive) lines.push_back(Line(sectors - 1, 'L', 1));
    if (Pick(12) == 0) lines.push_back(Line(Pick(100), 'X', 1 + Pick(2)));
    if (lines.size() > 1 && Pick(15) == 0) std::swap(lines[Pick(lines.size())], lines[Pick(lines.size())]);
    std::string body;
    for (const std::string& line : lines) body += line;
    if (Pick(10) == 0 && !body.empty()) return body.substr(0, Pick(body.size()));  // cut off mid-line
    if (Pick(25) == 0) body += "garbage=\r\n" + Line(5, 'B', 3);
    return Pick(5) == 0 ? body : body + EndBlock;
  }
};

std::string Describe(const Pair& pair) {
  return "drive of " + std::to_string(pair.sectors) + " sectors of " + std::to_string(pair.bytesPerSector) +
         " bytes, SaveAllowed " + (pair.saveAllowed ? "true" : "false") + "\n--- session:\n" + pair.session +
         "\n--- cumulative:\n" + pair.cumulative;
}

// A screen: character, attribute and kind of every cell.
struct Page {
  std::string cells;
  bool operator==(const Page&) const = default;
};

// What one implementation leaves: the merged log, the flag, and what the
// map and the statistics read from it and the session.
struct Outcome {
  std::string result;
  bool allowRegenerateDelays;
  std::vector<uint8_t> map;
  std::string counts;
  std::vector<uint8_t> driveMap;  // both fills in one, as the statistics screen takes them
  std::string driveCounts;
  std::vector<uint8_t> mapAlone;  // the same map without the counts, as the range editor takes it
  std::vector<bool> badZones, goodZones;
  bool badGoodFound;
  std::vector<Page> listings;

  bool operator==(const Outcome&) const = default;
};

// The pages of the listings: the screen at each key they wait for; a space
// turns the page, ESC leaves after the sixth.
std::vector<Page>* Pages = nullptr;
constexpr size_t MaxPages = 6;

void TakePage() {
  Page page;
  page.cells.reserve(3 * ScreenRows * ScreenColumns);
  for (int y = 1; y <= ScreenRows; y++)
    for (int x = 1; x <= ScreenColumns; x++) {
      const Cell& cell = ScreenCell(x, y);
      page.cells += {static_cast<char>(cell.ch), static_cast<char>(cell.attr), static_cast<char>(cell.kind)};
    }
  Pages->push_back(std::move(page));
  PushKeys({Pages->size() < MaxPages ? ' ' : KeyEsc});
}

std::string FirstDifference(const std::vector<Page>& reference, const std::vector<Page>& bulk) {
  size_t k = 0;
  while (k < reference.size() && k < bulk.size() && reference[k] == bulk[k]) k++;
  auto text = [k](const std::vector<Page>& pages) {
    if (k >= pages.size()) return std::string("(no page)\n");
    std::string rows;
    for (int y = 0; y < ScreenRows; y++) {
      std::string row;
      for (int x = 0; x < ScreenColumns; x++) row += pages[k].cells[3 * (y * ScreenColumns + x)];
      rows += GbkTextToUtf8(row) + "\n";
    }
    return rows;
  };
  return "page " + std::to_string(k) + " of the reference:\n" + text(reference) + "of the bulk code:\n" + text(bulk);
}

std::string CountsText(const SectorsCount& c) {
  char number[32];
  MaxUnsignedTypeToString(c.SectorsScanned, number);
  return std::to_string(c.BadZones) + " " + std::to_string(c.BadSectors) + " " + std::to_string(c.RecoveredSectors) +
         " " + std::to_string(c.NewSectors) + " " + std::to_string(c.NewZones) + " " +
         std::to_string(c.ApearedAgainSectors) + " " + std::to_string(c.Delays) + " " +
         std::to_string(c.NumberOfPasses) + " " + number;
}

// The reference has the two fills only; the program's FillDriveMap takes both in one walk.
void ReferenceDriveMap(SectorsCount& session, SectorsCount& totals, uint8_t* map) {
  persector::FillTotalSessionMap(totals, map);
  persector::FillCurrentSessionMap(session, map);
}

void ReferenceMapAlone(uint8_t* map) {
  SectorsCount session{}, totals{};
  ReferenceDriveMap(session, totals, map);
}

class LogBulkDiff : public ::testing::TestWithParam<int> {
 protected:
  TempFolder work{"kovrin-bulk-diff", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : ""};

  void SetUp() override {
    ResetProgramGlobals();
    StartHeadlessFrontend();
    SetScriptExhaustedHook(TakePage);
    UseFakeClock();
    DosUnmapAll();
    DosMapDrive('D', work.Path());
    DosSetDrive('D');
    std::strcpy(FullDriveString, "HDD 1: KV DIFF");
    std::strcpy(PathResult, "result.log");
    std::strcpy(PathTempResult, "result.tmp");
    std::strcpy(PathSession, "session.log");
    std::strcpy(PathKovrin, "kovrin.log");
  }
  void TearDown() override { DosUnmapAll(); }

  void UseDrive(const Pair& pair) {
    TotalNumberOfSectors = static_cast<long double>(pair.sectors);
    BytesPerSector = pair.bytesPerSector;
    MaxNumberOfSectors = 65024 / pair.bytesPerSector;
    MapStepNormalized = static_cast<long double>(Generator::MapCellOf(pair.sectors, 65024 / pair.bytesPerSector));
    MapStep = static_cast<long double>(Generator::MapStepOf(pair.sectors));
  }

  template <typename Merge, typename Total, typename Current, typename Both, typename Alone, typename Zones,
            typename Sectors, typename Ranges>
  Outcome Run(const Pair& pair, Merge merge, Total total, Current current, Both both, Alone alone, Zones zones,
              Sectors sectors, Ranges ranges) {
    WriteWholeFile(work.File("session.log"), pair.session);
    WriteWholeFile(work.File("kovrin.log"), pair.cumulative);
    merge("session.log", "kovrin.log", pair.saveAllowed);
    Outcome outcome;
    outcome.result = ReadWholeFile(work.File("result.log"));
    outcome.allowRegenerateDelays = AllowRegenerateDelays;
    uint8_t map[MapCells];
    SectorsCount totals{}, session{};
    total(totals, map);
    current(session, map);
    outcome.map.assign(map, map + MapCells);
    outcome.counts = CountsText(totals) + " / " + CountsText(session);
    SectorsCount driveTotals{}, driveSession{};
    both(driveSession, driveTotals, map);
    outcome.driveMap.assign(map, map + MapCells);
    outcome.driveCounts = CountsText(driveTotals) + " / " + CountsText(driveSession);
    alone(map);
    outcome.mapAlone.assign(map, map + MapCells);
    bool bad[MapCells], good[MapCells];
    outcome.badGoodFound = false;
    zones(bad, good, outcome.badGoodFound);
    outcome.badZones.assign(bad, bad + MapCells);
    outcome.goodZones.assign(good, good + MapCells);
    Pages = &outcome.listings;
    clrscr();
    sectors(totals);
    for (int mode : {2, 3}) {
      clrscr();
      ranges(mode);
    }
    return outcome;
  }
};

TEST_P(LogBulkDiff, RandomPairsGiveTheBytesAndViewsOfThePerSectorReference) {
  Generator generator(0x6b6f7672696eULL + static_cast<uint64_t>(GetParam()));
  for (int n = 0; n < PairsPerShard; n++) {
    const Pair pair = generator.Next();
    UseDrive(pair);
    const Outcome reference =
        Run(pair, persector::FormNewLog, persector::FillTotalSessionMap, persector::FillCurrentSessionMap,
            ReferenceDriveMap, ReferenceMapAlone, persector::GetArrays, persector::ShowSectorsRanges,
            persector::ShowRanges);
    const Outcome bulk =
        Run(pair, FormNewLog, FillTotalSessionMap, FillCurrentSessionMap, FillDriveMap, FillMapAlone, GetArrays,
            ShowSectorsRanges, ShowRanges);
    ASSERT_EQ(reference.result, bulk.result) << "pair " << n << ": " << Describe(pair);
    ASSERT_EQ(reference.allowRegenerateDelays, bulk.allowRegenerateDelays) << "pair " << n << ": " << Describe(pair);
    ASSERT_EQ(reference.counts, bulk.counts) << "pair " << n << ": " << Describe(pair);
    ASSERT_EQ(reference.driveCounts, bulk.driveCounts) << "pair " << n << ": " << Describe(pair);
    ASSERT_TRUE(reference.listings == bulk.listings)
        << "listings differ, pair " << n << ": " << FirstDifference(reference.listings, bulk.listings)
        << Describe(pair);
    ASSERT_TRUE(reference == bulk) << "map or zone flags differ, pair " << n << ": " << Describe(pair);
    ASSERT_EQ(HasZoneFlags(), bulk.badGoodFound) << "pair " << n << ": " << Describe(pair);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, LogBulkDiff, ::testing::Range(0, 10));

}  // namespace

namespace {

// Runs of nearly 2^64 sectors on the largest drive, which the reference could
// not finish: merged, compacted, counted and listed by their records. On a
// drive of 3000 sectors the reference gives the same records with the
// drive's numbers (and the bulk code does, by the random pairs).
TEST_F(LogBulkDiff, RunsOfNearlyTwoToTheSixtyFourSectorsTakeTheirRecordsTime) {
  const std::string WholeDriveBad = "0=S1\r\n1=B18446744073709551612\r\n18446744073709551614=L1\r\n";
  const struct {
    const char* name;
    std::string session, cumulative, body, counts;
  } cases[] = {
      // The 32-bit counters wrap as if counted one by one: 2^64 - 4 bad is 2^32 - 4.
      {"a first scan finds the drive bad", WholeDriveBad, "", WholeDriveBad,
       "0 4294967292 0 0 0 0 0 0 18446744073709551615 / 0 4294967292 0 0 0 0 0 1 18446744073709551615"},
      {"a later scan repairs one sector and reads the next",
       "1000=S1\r\n1000=R1\r\n1001=L1\r\n", WholeDriveBad,
       "0=S1\r\n1=B999\r\n1000=R1\r\n1002=B18446744073709550611\r\n18446744073709551614=L1\r\n",
       "0 4294967290 1 0 0 0 0 0 18446744073709551615 / 0 0 1 0 0 0 0 0 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pair pair{LastNumber, 512, true, c.session + EndBlock, c.cumulative.empty() ? "" : c.cumulative + EndBlock};
    UseDrive(pair);
    const Outcome bulk =
        Run(pair, FormNewLog, FillTotalSessionMap, FillCurrentSessionMap, FillDriveMap, FillMapAlone, GetArrays,
            ShowSectorsRanges, ShowRanges);
    EXPECT_EQ(bulk.result.substr(0, bulk.result.find("\r\n\r\n") + 2), c.body);
    EXPECT_EQ(bulk.counts, c.counts);
    EXPECT_FALSE(bulk.listings.empty());
  }
}

}  // namespace
