// Range selection: the range table operations, the what-to-scan menu and the
// start and end editors, driven through the headless console with the fake
// clock on a drive described by the globals alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "support/ProgramGlobals.h"
#include "support/Scenario.h"
#include "support/TempFolder.h"

namespace {

using Pair = std::pair<long double, long double>;
using Pairs = std::vector<Pair>;

// Key codes as the script feeds them. An arrow key takes two codes, a 0 and then the scan code, so
// each arrow is a vector and must be pushed whole.
constexpr int Enter = 13, Esc = 27, Backspace = 8;
const std::vector<int> Up = {0, 0x48}, Down = {0, 0x50}, Left = {0, 0x4B}, Right = {0, 0x4D};

// Thrown from inside the key wait to unwind the program's own input loop, which would otherwise
// have no way to end without a key. Run catches it and reports a test failure.
struct KeysExhausted {};

// Screen text comes back as UTF-8; the sources' plain literals are GBK.

// Steps run, in order, when the program waits for a key the script does not
// have; with none left the wait ends the call under test.
std::vector<std::function<void()>> Steps;
// Index of the next step to run. It is a global like Steps, so SetUp resets both, or one test's
// leftovers would run in the next.
size_t NextStep = 0;

// Runs one step per call. The index moves on before the step's body starts, so a wait reached
// later gets the following step. The steps in these tests end by pushing keys, which lets the
// interrupted wait finish.
void OnScriptExhausted() {
  if (NextStep >= Steps.size()) throw KeysExhausted{};
  Steps[NextStep++]();
}

// Repeats whole key presses, not single codes: Repeat(Down, 8) gives 16 codes, eight pairs of 0
// and 0x50.
std::vector<int> Repeat(const std::vector<int>& key, int times) {
  std::vector<int> keys;
  for (int i = 0; i < times; i++) keys.insert(keys.end(), key.begin(), key.end());
  return keys;
}

std::vector<int> Join(const std::vector<std::vector<int>>& parts) {
  std::vector<int> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// One key code per character, so control characters in a literal act as keys: "\r" is Enter (13),
// "\b" is Backspace (8) and "\x1b" is Esc (27).
std::vector<int> Chars(const std::string& text) { return std::vector<int>(text.begin(), text.end()); }

// Reads a table up to its first sentinel pair or its end. A completely full table has no sentinel
// pair, so the index bound is what stops the loop there, and it must be tested before the pair is
// looked at.
Pairs TablePairs(const MaxUnsignedType* Table) {
  Pairs pairs;
  for (int k = 0; k < RangeTableEntries && !IsSentinelPair(Table, k); k += 2)
    pairs.emplace_back(Table[k].MainDoubleValue, Table[k + 1].MainDoubleValue);
  return pairs;
}

// Turns pairs into text so that a failed comparison prints readable ranges: {300, 599} becomes
// "300-599 ". The cast drops fractions, which is fine for whole sector numbers.
std::string PairsText(const Pairs& pairs) {
  std::string text;
  for (const auto& [first, last] : pairs)
    text += std::to_string(static_cast<long long>(first)) + "-" + std::to_string(static_cast<long long>(last)) + " ";
  return text;
}

// The map has 65 zones per row from column 9 and row 4. Zone 519 is the last of 520: 519 % 65 = 64
// gives column 73 and 519 / 65 = 7 gives row 11, the corner used in the gettext calls below.
int CellX(int zone) { return 9 + zone % 65; }
int CellY(int zone) { return 4 + zone / 65; }

class RangeSelection : public ::testing::Test {
 protected:
  TempFolder work{"kovrin-ranges"};
  // The table the editors work on, kept apart from the global `start`, which the what-to-scan menu
  // fills.
  MaxUnsignedType WorkingStart[RangeTableEntries];
  // The saved picture of the map. The overlay tests fill it with gettext; in the editor tests it
  // is handed to the start editor first and then, unchanged, to the end editor.
  char BufferMap[BufferMapSize] = {};
  // Set by the start editor on confirmation: 0 for a plain range, 1 for a "B" zone table, 2 for an
  // "E" zone table.
  int RangeSectorsMode = 0;

  void SetUp() override {
    // Comes first, because the lines below set some of the same globals to the test drive's
    // values.
    ResetProgramGlobals();
    StartHeadlessFrontend();
    SetScriptExhaustedHook(OnScriptExhausted);
    Steps.clear();
    NextStep = 0;
    // With the fake clock the tests can compare waiting times to the millisecond without really
    // waiting.
    UseFakeClock(100000);
    DosUnmapAll();
    // Drive D: stands for the temp folder and becomes the current drive, so the relative name
    // "result.log" used by the program and by DosRemove means the file that WriteLog writes.
    DosMapDrive('D', work.Path());
    DosSetDrive('D');
    std::strcpy(PathResult, "result.log");
    std::strcpy(PathSession, "session.log");
    std::strcpy(DriveStringToUse, "HDD 1: 25 Mb");
    // 51950 sectors in zones of 100 make 519.5 zones, so the map has 520 and the last one, 51900
    // to 51949, is only half filled.
    UseDrive(51950, 100);
    // The termination point arrays are indexed with option - 1, which is why the tests set element
    // [1].
    option = 2;
    FillWithSentinel(start, 0);
    FillWithSentinel(WorkingStart, 0);
  }

  // Runs before the fixture's members are destroyed, so the drive mapping is gone by the time the
  // temp folder is.
  void TearDown() override {
    SetScriptExhaustedHook(nullptr);
    DosUnmapAll();
  }

  // 512-byte sectors, blocks of 127 sectors, `step` sectors per map zone.
  void UseDrive(long double sectors, long double step) {
    TotalNumberOfSectors = sectors;
    MapStep = step;
    MapStepNormalized = step;
    BytesPerSector = 512;
    MaxNumberOfSectors = 127;
  }

  // The cumulative log's body: the given record lines, then the end block's empty line.
  void WriteLog(const std::string& records) { WriteWholeFile(work.File("result.log"), records + "\r\n"); }

  // One record of `letter` at the first sector of each zone; with `others`,
  // those of `otherLetter` too, all in sector order as a log holds them.
  static std::string Marks(char letter, const std::vector<int>& zones, long double step,
                           char otherLetter = 0, const std::vector<int>& others = {}) {
    std::vector<std::pair<int, char>> marks;
    for (int zone : zones) marks.push_back({zone, letter});
    for (int zone : others) marks.push_back({zone, otherLetter});
    // Sorts by zone number first, which interleaves the two letters. With zone 65 as 'B' and zone
    // 64 as 'R' at 100 sectors per zone, the log reads 6400=R1 and then 6500=B1.
    std::sort(marks.begin(), marks.end());
    std::string records;
    for (const auto& [zone, mark] : marks)
      records += std::to_string(static_cast<long long>(zone * step)) + "=" + mark + "1\r\n";
    return records;
  }

  // Runs `call`, which must come back before the key script (and the steps) run out.
  void Run(const std::function<void()>& call) {
    try {
      call();
    } catch (const KeysExhausted&) {
      // ADD_FAILURE does not end the test, so the caller goes on with whatever its result variable
      // held before the call. The screen dump shows where the program got stuck.
      ADD_FAILURE() << "still waiting for a key\n" << ScreenDump();
    }
  }

  // Queues a step for the next unanswered key wait. Steps often capture locals by reference, so
  // they have to run while those locals are still alive.
  void Then(std::function<void()> step) { Steps.push_back(std::move(step)); }

  bool StartEditor(const std::vector<int>& keys) {
    PushKeys(keys);
    // Becomes true when the editor is left with Esc. It stays false on Enter, and also when the
    // script runs out, a case Run has already reported.
    bool backedOut = false;
    Run([&] { backedOut = SelectRangeToScan(WorkingStart, RangeSectorsMode, BufferMap); });
    return backedOut;
  }

  // The end editor after a start editor that drew the map and chose `first`.
  bool EndEditor(long double first, const std::vector<int>& keys) {
    StartEditor(Chars("\r"));
    // Replaces the start that the first editor chose, so a test can give any start without typing
    // it. The end begins at the drive's last sector.
    SetSingleRange(WorkingStart, first, TotalNumberOfSectors - 1);
    PushKeys(keys);
    bool backedOut = false;
    Run([&] { backedOut = SelectEndSector(WorkingStart, BufferMap); });
    return backedOut;
  }

  unsigned char WhatToScanWith(const std::vector<int>& keys) {
    PushKeys(keys);
    // A value the menu tests do not expect, so a call that never returned cannot pass for a
    // result. They expect 0 for a chosen range, 1 for Esc and 2 for a request to open the editors.
    unsigned char result = 255;
    Run([&] { result = WhatToScan(); });
    return result;
  }
};

// --- the range table -----------------------------------------------------------------------

TEST_F(RangeSelection, ResetStartSectorContinuesAfterTheTerminationPointOfTheMode) {
  // The scan goes on one sector after the termination point: 41 gives 42, and N - 2 gives the last
  // sector, 51949. With the point at 0, at the last sector or beyond it there is nothing to
  // continue, and the start is 0.
  const long double N = 51950;
  struct {
    int option;
    long double point;
    long double first;
  } cases[] = {
      {2, 0, 0}, {2, 41, 42}, {2, N - 2, N - 1}, {2, N - 1, 0}, {2, N + 100, 0}, {3, 500, 501},
  };
  for (const auto& c : cases) {
    option = c.option;
    // A decoy for the option 3 case: element [1] keeps 7777 there, so reading the wrong element
    // would give 7778 instead of 501. For option 2 the next line overwrites it.
    TerminationPointSector[1] = 7777;
    TerminationPointSector[c.option - 1] = c.point;
    // The X's fill columns 20 to 27, across the entry field's first column, 24. The four in front
    // of it must survive and the four from it on must be blanked.
    gotoxy(20, 14);
    cputs("XXXXXXXX");
    bool MapChanged = false, ShowSelectedSector = false;
    int CurrentCursorPosition = 0, mode = 3;
    MaxUnsignedType CurrentVal = 77;
    // A leftover entry behind the first pair. The reset has to turn it back into a sentinel, or
    // the table would seem to go on after the plain range.
    WorkingStart[4] = 5;
    ResetStartSector(WorkingStart, MapChanged, CurrentCursorPosition, mode, CurrentVal, ShowSelectedSector);
    EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{c.first, N - 1}})) << "termination point " << c.point;
    EXPECT_EQ(WorkingStart[4], MAXSECTORNUMBER);
    EXPECT_TRUE(MapChanged && ShowSelectedSector);
    EXPECT_EQ(CurrentCursorPosition, 24);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(CurrentVal, 0);
    EXPECT_EQ(ScreenText(14, 20, 8), "XXXX    ") << "the typed number from column 24 on is cleared";
  }
}

TEST_F(RangeSelection, ResetEndSectorKeepsTheStartAndEndsAtTheLastSector) {
  // The start, 1234, must be kept. The end, 5, lies before it and must be replaced, and the second
  // pair, 9 to 10, must disappear.
  WorkingStart[0] = 1234;
  WorkingStart[1] = 5;
  WorkingStart[2] = 9;
  WorkingStart[3] = 10;
  // The end field begins four columns in, at column 22, so here too the first four X's stay and
  // the rest are cleared.
  gotoxy(18, 14);
  cputs("XXXXXXXX");
  bool MapChanged = false, ShowSelectedSector = false;
  int CurrentCursorPosition = 0, mode = 2;
  MaxUnsignedType CurrentVal = 77;
  ResetEndSector(WorkingStart, MapChanged, CurrentCursorPosition, mode, CurrentVal, ShowSelectedSector);
  EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{1234, 51949}}));
  EXPECT_EQ(WorkingStart[2], MAXSECTORNUMBER);
  EXPECT_EQ(CurrentCursorPosition, 22);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(CurrentVal, 0);
  EXPECT_EQ(ScreenText(14, 18, 8), "XXXX    ");
}

// "B" collects the zones with bad or recovered sectors, "E" all zones without bad ones; lower case
// works alike. Neighbouring zones merge: 3, 4, 5 and 10 become 300-599 and 1000-1099. A pair's end
// is cut at the drive's last sector, so zone 519 ends at 51949 and not 51999.
TEST_F(RangeSelection, ZoneTablesHaveOnePairPerRunOfChosenZonesWithinTheDrive) {
  struct {
    long double sectors, step;
    char letter;
    std::vector<int> bad, recovered;
    Pairs expected;
    int mode;
  } cases[] = {
      {51950, 100, 'B', {3, 4, 5, 10}, {}, {{300, 599}, {1000, 1099}}, 3},
      {51950, 100, 'B', {65}, {64}, {{6400, 6599}}, 3},  // end of one map row, start of the next
      {51950, 100, 'B', {0, 519}, {}, {{0, 99}, {51900, 51949}}, 3},
      {51950, 100, 'b', {3}, {}, {{300, 399}}, 3},
      {51950, 100, 'E', {}, {7}, {{0, 51949}}, 4},  // recovered zones are scanned too
      {51950, 100, 'E', {519}, {}, {{0, 51899}}, 4},
      {51950, 100, 'e', {0, 2}, {}, {{100, 199}, {300, 51949}}, 4},
      // 1000 sectors in 500 zones of 2: zones 500 to 519 lie beyond the drive.
      {1000, 2, 'E', {}, {}, {{0, 999}}, 4},
      {1000, 2, 'E', {499}, {}, {{0, 997}}, 4},  // no pair for the zones beyond the end
      // 1001 sectors: the last zone holds sector 1000 only.
      {1001, 2, 'B', {500}, {}, {{1000, 1000}}, 3},
  };
  for (const auto& c : cases) {
    UseDrive(c.sectors, c.step);
    WriteLog(Marks('B', c.bad, c.step, 'R', c.recovered));
    // The flags start out opposite to what is expected afterwards, so a function that left them
    // alone would fail the checks.
    bool MapChanged = false, ShowSelectedSector = true;
    int CurrentCursorPosition = 24, mode = 0;
    MaxUnsignedType CurrentVal = 5;
    FormCustomStartArray(WorkingStart, c.letter, ShowSelectedSector, MapChanged, CurrentCursorPosition, mode,
                         CurrentVal);
    const std::string label = std::string(1, c.letter) + " on " + std::to_string(static_cast<int>(c.sectors));
    EXPECT_EQ(PairsText(TablePairs(WorkingStart)), PairsText(c.expected)) << label;
    // The table is not refilled between the cases, so this also shows that longer results of
    // earlier cases leave nothing directly behind the new last pair.
    EXPECT_EQ(WorkingStart[2 * c.expected.size()], MAXSECTORNUMBER) << label;
    EXPECT_EQ(mode, c.mode) << label;
    EXPECT_FALSE(ShowSelectedSector) << label;
    EXPECT_EQ(CurrentCursorPosition, 0) << label;
    EXPECT_EQ(ScreenCell(24, 14).ch, std::toupper(c.letter)) << label;
  }
}

// With nothing marked, the function falls back to the result of ResetStartSector: termination
// point 41 gives 42 to 51949, mode 0 and the cursor at column 24.
TEST_F(RangeSelection, ZoneTableBWithoutMarkedZonesGivesThePlainTableAndANote) {
  const std::string logs[] = {"", "0=S1\r\n51949=L1\r\n"};  // missing, and without bad or recovered sectors
  for (const std::string& log : logs) {
    DosRemove("result.log");
    if (!log.empty()) WriteLog(log);
    TerminationPointSector[1] = 41;
    bool MapChanged = false, ShowSelectedSector = false;
    int CurrentCursorPosition = 0, mode = 3;
    MaxUnsignedType CurrentVal = 5;
    const int32_t before = ClockMs();
    FormCustomStartArray(WorkingStart, 'B', ShowSelectedSector, MapChanged, CurrentCursorPosition, mode, CurrentVal);
    EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{42, 51949}}));
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(ShowSelectedSector);
    EXPECT_EQ(CurrentCursorPosition, 24);
    EXPECT_EQ(ClockMs() - before, 1000) << "the note stands for one second";
    EXPECT_EQ(ScreenText(22, 10, 36), U8(u8"输入 B 重新扫描坏扇区/仅仅已修复区域"));
    EXPECT_EQ(ScreenCell(10, 22).attr, 0x0F);
  }
}

TEST_F(RangeSelection, AFullTableOf260PairsIsReadNoFurtherThanItsLastEntry) {
  std::vector<int> everySecondZone;
  // No two chosen zones touch, so none merge: 260 zones give 260 pairs, which take up all 520
  // entries and leave no room for a sentinel.
  for (int zone = 0; zone < 520; zone += 2) everySecondZone.push_back(zone);
  WriteLog(Marks('B', everySecondZone, 100));
  // The entries behind the table would cover the whole drive if read as a pair.
  struct {
    MaxUnsignedType table[RangeTableEntries];
    MaxUnsignedType behind[2];
  } full;
  // This bait relies on the struct's layout, `behind` following `table`. Read as one more pair, 0
  // to 51949 would make every zone visible, and the blank odd zones checked below would fail.
  full.behind[0] = 0;
  full.behind[1] = 51949;
  bool MapChanged = false, ShowSelectedSector = true;
  int CurrentCursorPosition = 24, mode = 0;
  MaxUnsignedType CurrentVal = 0;
  FormCustomStartArray(full.table, 'B', ShowSelectedSector, MapChanged, CurrentCursorPosition, mode, CurrentVal);
  const Pairs pairs = TablePairs(full.table);
  ASSERT_EQ(pairs.size(), 260u);
  EXPECT_EQ(pairs[0], (Pair{0, 99}));
  EXPECT_EQ(pairs[259], (Pair{51800, 51899}));

  // Every zone gets a mark before the picture is saved, so a zone that shows 'x' afterwards was
  // restored from the buffer and a blank one was masked.
  for (int zone = 0; zone < 520; zone++) {
    gotoxy(CellX(zone), CellY(zone));
    putch('x');
  }
  gettext(9, 4, 73, 11, BufferMap);
  int LastSelectedSectorPosition = 50;
  ShowMapWithRanges(full.table, MapChanged, 0, false, LastSelectedSectorPosition, true, BufferMap);
  for (int zone : {0, 258, 516, 518}) EXPECT_EQ(ScreenCell(CellX(zone), CellY(zone)).ch, 'x') << zone;
  for (int zone : {1, 259, 517, 519}) EXPECT_EQ(ScreenCell(CellX(zone), CellY(zone)).ch, ' ') << zone;
}

// --- the map overlay ---------------------------------------------------------------------------

class MapOverlay : public RangeSelection {
 protected:
  void SetUp() override {
    RangeSelection::SetUp();
    // Zones get alternating characters in a colour other than the default, so the tests can tell
    // by character and attribute that a cell came back from the saved map. The default colour is
    // set again before the screen is saved.
    textattr(0x0C);
    for (int zone = 0; zone < 520; zone++) {
      gotoxy(CellX(zone), CellY(zone));
      putch(zone % 2 ? 0xDB : 0xB0);
    }
    textattr(0x07);
    gettext(9, 4, 73, 11, BufferMap);
  }
};

TEST_F(MapOverlay, OnlyZonesInsideTheRangesStayVisible) {
  // A zone is shown as soon as a range touches it: 150 to 349 covers zones 1 and 3 only in part,
  // yet zones 1 to 3 stay. The reversed pair 500 to 400 shows nothing and does not end the table,
  // as the pairs after it still count.
  const long double table[] = {150, 349, 500, 400, 700, 700, 51900, 51949};  // the second covers nothing
  for (int k = 0; k < 8; k++) WorkingStart[k] = table[k];
  bool MapChanged = true;
  int LastSelectedSectorPosition = 50;
  ShowMapWithRanges(WorkingStart, MapChanged, 150, true, LastSelectedSectorPosition, true, BufferMap);
  EXPECT_FALSE(MapChanged);
  for (int zone = 0; zone < 520; zone++) {
    const bool shown = (zone >= 1 && zone <= 3) || zone == 7 || zone == 519;
    const Cell& cell = ScreenCell(CellX(zone), CellY(zone));
    if (shown) {
      EXPECT_EQ(cell.ch, zone % 2 ? 0xDB : 0xB0) << zone;
      EXPECT_EQ(cell.attr, 0x0C) << zone;
      EXPECT_EQ(cell.kind, CellKind::Glyph) << zone;
    } else {
      EXPECT_EQ(cell.ch, ' ') << zone;
      EXPECT_EQ(cell.attr, 0x07) << zone;
    }
  }
}

TEST_F(MapOverlay, TheSelectedSectorLabelEndsAtColumn72) {
  // The start lies beyond the drive on purpose: six digits make a wide label. 123456 sectors of
  // 512 bytes are 60.28 megabytes, shown as 60, and 13 columns from column 60 end at column 72.
  SetSingleRange(WorkingStart, 123456, 51949);
  bool MapChanged = true;
  int LastSelectedSectorPosition = 50;
  ShowMapWithRanges(WorkingStart, MapChanged, 123456, true, LastSelectedSectorPosition, false, BufferMap);
  // " 扇区  123456" is 13 columns wide, "60 兆字节   " 12.
  EXPECT_EQ(LastSelectedSectorPosition, 60);
  EXPECT_EQ(ScreenText(16, 60, 13), U8(u8" 扇区  123456"));
  EXPECT_EQ(ScreenText(18, 60, 12), U8(u8"60 兆字节   "));
  EXPECT_EQ(ScreenCell(61, 16).attr, 0x0E);

  // A zone table has no selected sector: the label goes, the map is redrawn.
  MapChanged = true;
  ShowMapWithRanges(WorkingStart, MapChanged, 0, false, LastSelectedSectorPosition, true, BufferMap);
  EXPECT_EQ(ScreenText(16, 50), std::string(31, ' '));
  EXPECT_EQ(ScreenText(18, 50), std::string(31, ' '));

  // Nothing changed: nothing is drawn.
  gotoxy(CellX(0), CellY(0));
  // The call before has reset MapChanged, so the next one must leave the screen alone. The '?'
  // would be overwritten by a redraw, and the label must stay away although a selected sector is
  // asked for.
  putch('?');
  ShowMapWithRanges(WorkingStart, MapChanged, 0, true, LastSelectedSectorPosition, true, BufferMap);
  EXPECT_EQ(ScreenCell(CellX(0), CellY(0)).ch, '?');
  EXPECT_EQ(ScreenText(16, 50), std::string(31, ' '));
}

// --- the what-to-scan menu ---------------------------------------------------------------------

class WhatToScanMenu : public RangeSelection {
 protected:
  void SetUp() override {
    RangeSelection::SetUp();
    UseDrive(1000, 2);
  }
};

// The zone table is rebuilt from the log and then cut at the termination point. The records mark
// 100-199, 400-499 and 800-899. Point 450 drops the first pair and starts the second at 451; point
// 499 finishes that pair as well. Point 300 lies in no pair and leaves the table whole.
TEST_F(WhatToScanMenu, ContinuingAZoneTableSkipsWhatTheInterruptedRunFinished) {
  struct {
    long double point;
    Pairs expected;
    bool cleared;
  } cases[] = {
      {450, {{451, 499}, {800, 899}}, false},
      {499, {{800, 899}}, false},
      {899, {{0, 999}}, true},  // nothing left: the whole drive, the continuation forgotten
      {300, {{100, 199}, {400, 499}, {800, 899}}, false},  // in a gap
  };
  for (const auto& c : cases) {
    WriteLog("100=B100\r\n400=B100\r\n800=B100\r\n");
    TerminationPointSector[1] = c.point;
    TerminationPointMode[1] = 1;
    EXPECT_EQ(WhatToScanWith(Chars("2\r")), 0) << c.point;
    EXPECT_EQ(PairsText(TablePairs(start)), PairsText(c.expected)) << c.point;
    EXPECT_EQ(TerminationPointSector[1], c.cleared ? 0 : c.point) << c.point;
    EXPECT_EQ(TerminationPointMode[1], c.cleared ? 0 : 1) << c.point;
  }
}

// A termination point of 0 means that nothing has been finished yet, so the table must start at 0
// and not at 1.
TEST_F(WhatToScanMenu, AZoneTableFromSector0KeepsItsFirstSector) {
  WriteLog("0=B10\r\n");
  TerminationPointMode[1] = 1;
  EXPECT_EQ(WhatToScanWith(Chars("2\r")), 0);
  EXPECT_EQ(TablePairs(start), (Pairs{{0, 9}}));
}

// Pair i covers zone 2i, from 200i to 200i + 99. Point 1050 drops pairs 0 to 4 and cuts pair 5 to
// 1051-1099, leaving 255 of 260 pairs.
TEST_F(WhatToScanMenu, SkippingIntoAFullTableLeavesNoCopiesOfItsLastPairs) {
  UseDrive(51950, 100);
  std::string records;
  for (int zone = 0; zone < 520; zone += 2) records += std::to_string(zone * 100) + "=B1\r\n";
  WriteLog(records);
  TerminationPointSector[1] = 1050;  // inside pair 5, 1000-1099
  TerminationPointMode[1] = 1;
  EXPECT_EQ(WhatToScanWith(Chars("2\r")), 0);
  const Pairs pairs = TablePairs(start);
  ASSERT_EQ(pairs.size(), 255u);
  EXPECT_EQ(pairs[0], (Pair{1051, 1099}));
  EXPECT_EQ(pairs[1], (Pair{1200, 1299}));
  EXPECT_EQ(pairs[254], (Pair{51800, 51899}));
  // Moving 255 pairs to the front fills entries 0 to 509. The ten entries behind them held the old
  // last five pairs and must be sentinels, or those ranges would be scanned twice.
  for (int entry = 510; entry < RangeTableEntries; entry++) EXPECT_EQ(start[entry], MAXSECTORNUMBER) << entry;
}

// Item 2 is normal (0x07) when there is something to continue and dimmed (0x08) when not. For a
// plain run the point must leave a sector on the drive: 998 still offers 999, while 0, 999 and
// 5000 offer nothing. In a zone mode, point 0 is enough if the log yields zones.
TEST_F(WhatToScanMenu, Item2ShowsHowTheRunWouldContinue) {
  struct {
    long double point;
    int zoneMode;
    std::string log;
    std::string text;
    unsigned char attr;
    int zoneModeAfter;
  } cases[] = {
      {41, 0, "", U8(u8"2. 开始扇区     42 (继续上一次修复过程 )"), 0x07, 0},
      {998, 0, "", U8(u8"2. 开始扇区     999 (继续上一次修复过程 )"), 0x07, 0},
      {0, 0, "", U8(u8"2. 继续上一次修复过程"), 0x08, 0},
      {999, 0, "", U8(u8"2. 继续上一次修复过程"), 0x08, 0},
      {5000, 0, "", U8(u8"2. 继续上一次修复过程"), 0x08, 0},
      {0, 1, "100=B1\r\n", U8(u8"2. 继续上一次修复过程 ( 检查坏道 / 仅仅修复 )"), 0x07, 1},
      {41, 2, "100=R1\r\n", U8(u8"2. 继续上一次修复过程(扫描未标记坏道的扇区)"), 0x07, 2},
      // A zone mode whose log has no zones left is dropped, even on ESC.
      {41, 1, "0=S1\r\n999=L1\r\n", U8(u8"2. 开始扇区     42 (继续上一次修复过程 )"), 0x07, 0},
      {0, 2, "", U8(u8"2. 继续上一次修复过程"), 0x08, 0},
  };
  for (const auto& c : cases) {
    DosRemove("result.log");
    if (!c.log.empty()) WriteLog(c.log);
    TerminationPointSector[1] = c.point;
    TerminationPointMode[1] = c.zoneMode;
    Then([&] {
      // The width is taken from the GBK form, in which a Chinese character has two bytes, matching
      // the two columns it takes on the screen. The UTF-8 length would be too large.
      EXPECT_EQ(ScreenText(16, 10, static_cast<int>(Gbk(c.text).size())), c.text) << c.point;
      EXPECT_EQ(ScreenCell(10, 16).attr, c.attr) << c.text;
      PushKeys({Esc});
    });
    // With no keys pushed, the first wait runs the step at once, while the freshly drawn menu is
    // on the screen.
    EXPECT_EQ(WhatToScanWith({}), 1);
    EXPECT_EQ(TerminationPointMode[1], c.zoneModeAfter) << c.text;
  }
}

TEST_F(WhatToScanMenu, AWithdrawnItem2IsExplainedForOneSecondOnItsKeyAndOnEnterAndNeverTaken) {
  // Setting IsCD must make no difference to how the dimmed item behaves.
  for (bool cd : {false, true}) {
    IsCD = cd;
    const int32_t before = ClockMs();
    Then([&] {
      EXPECT_EQ(ClockMs() - before, 1000);
      EXPECT_EQ(ScreenText(21, 19, 3), "[ ]");
      // The item's text is 21 columns wide and 41 blanks follow, 62 in all, so nothing of the
      // explanation may remain behind it.
      EXPECT_EQ(ScreenText(16, 10, 62), U8(u8"2. 继续上一次修复过程") + std::string(41, ' '));
      EXPECT_EQ(ScreenCell(10, 16).attr, 0x08);
      PushKeys(Chars("\r"));
    });
    Then([&] {
      EXPECT_EQ(ClockMs() - before, 2000) << "Enter on it explains it again";
      EXPECT_EQ(ScreenCell(10, 16).attr, 0x08);
      PushKeys(Chars("1\r"));  // item 1 is taken
    });
    EXPECT_EQ(WhatToScanWith(Chars("2")), 0);
    EXPECT_FALSE(kbhit()) << "every key was read";
    EXPECT_EQ(TablePairs(start), (Pairs{{0, 999}}));
  }
}

TEST_F(WhatToScanMenu, Item1ScansTheWholeDriveAndForgetsTheContinuation) {
  const long double earlier[] = {100, 199, 400, 499, 800, 899};
  // Leftovers of an earlier run: a table, a termination point inside its second pair and a zone
  // mode with a matching log. Item 1 has to override them all.
  for (int k = 0; k < 6; k++) start[k] = earlier[k];
  TerminationPointSector[1] = 450;
  TerminationPointMode[1] = 1;
  WriteLog("100=B100\r\n");
  EXPECT_EQ(WhatToScanWith(Chars("1\r")), 0);
  EXPECT_EQ(TablePairs(start), (Pairs{{0, 999}}));
  EXPECT_EQ(TerminationPointSector[1], 0);
  EXPECT_EQ(TerminationPointMode[1], 0);
}

TEST_F(WhatToScanMenu, Item3OpensTheEditorsAndEscGoesBack) {
  TerminationPointSector[1] = 41;
  EXPECT_EQ(WhatToScanWith(Chars("3\r")), 2);
  // The menu has already put the default range into the table, starting one sector after the
  // termination point.
  EXPECT_EQ(TablePairs(start), (Pairs{{42, 999}}));
  EXPECT_EQ(WhatToScanWith({Esc}), 1);
}

TEST_F(WhatToScanMenu, WrongKeysShowTheErrorLineAndClearThePendingItem) {
  // Runs once Enter has been refused. The error line must be there and the box empty, and "3" with
  // Enter must then still work.
  Then([] {
    EXPECT_EQ(ScreenText(24, 5, 26), U8(u8"   输入错误,请重新输入 1-3"));
    EXPECT_EQ(ScreenText(21, 19, 3), "[ ]");
    PushKeys(Chars("3\r"));
  });
  // "1" and then an extended key whose second code is "1": Enter finds nothing pending.
  EXPECT_EQ(WhatToScanWith(Join({Chars("1"), {0, '1'}, Chars("\r")})), 2);
}

// --- the start and end editors ---------------------------------------------------------------

TEST_F(RangeSelection, TypedDigitsGiveTheStartSector) {
  struct {
    std::string keys;
    long double first;
    std::string row14;  // columns 24 to 34
  } cases[] = {
      {"123\r", 123, "123        "},
      {"07\r", 7, U8(u8"7 (请按 M )")},  // a leading 0 is replaced
      {"51949\r", 51949, "51949      "},
      {"519499\r", 51949, "51949      "},  // a digit that would pass the drive's end is ignored
      {"51950\r", 5195, "5195       "},
      {"12\b\r", 1, U8(u8"1 (请按 M )")},
      {"1\b\r", 0, "           "},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(StartEditor(Chars(c.keys))) << c.keys;
    EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{c.first, 51949}})) << c.keys;
    EXPECT_EQ(ScreenText(14, 24, 11), c.row14) << c.keys;
    EXPECT_EQ(RangeSectorsMode, 0);
  }
}

TEST_F(RangeSelection, TheMapAndTheLabelFollowTheTypedStart) {
  EXPECT_FALSE(StartEditor(Chars("123\r")));
  // Sector 123 lies in zone 1, so zone 0 is blanked while zone 1 and the zones up to 519 stay
  // visible.
  EXPECT_EQ(ScreenCell(CellX(0), CellY(0)).ch, ' ');
  EXPECT_EQ(ScreenCell(CellX(1), CellY(1)).ch, 0xB0);
  EXPECT_EQ(ScreenCell(CellX(519), CellY(519)).ch, 0xB0);
  EXPECT_EQ(ScreenText(16, 62, 10), U8(u8" 扇区  123"));
  EXPECT_EQ(ScreenCell(62, 16).attr, 0x0A);
}

TEST_F(RangeSelection, MTakesTheNumberAsMegabytesUntilBackspace) {
  Then([&] {
    // 5 megabytes are 5 * 2048 = 10240 sectors of 512 bytes. Backspace then takes back the unit
    // and not the digit, so the start becomes sector 5.
    EXPECT_EQ(WorkingStart[0], 10240);
    EXPECT_EQ(ScreenText(14, 24, 6), "5 Mb  ");
    PushKeys({Backspace});
  });
  Then([&] {
    EXPECT_EQ(WorkingStart[0], 5);
    EXPECT_EQ(ScreenText(14, 24, 6), "5     ");
    PushKeys(Chars("\r"));
  });
  EXPECT_FALSE(StartEditor(Chars("5M9")));  // the 9 after M is ignored
  EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{5, 51949}}));
}

TEST_F(RangeSelection, MIsRefusedForANumberBeyondTheDrive) {
  // The drive holds 25 megabytes.
  EXPECT_FALSE(StartEditor(Chars("25M\r")));
  // The refused M leaves the number as a sector: the start is 25, not 25 * 2048 = 51200.
  EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{25, 51949}}));
}

TEST_F(RangeSelection, ArrowKeysMoveTheStartOverTheMapAndStopAtItsEdges) {
  // Left and Right move by one zone and go on into the neighbouring row; Up and Down move by 65
  // zones. Eight times Down stops in the last row, at 7 * 65 = 455, sector 45500. On the small
  // drive the row is the same, sector 910, and Right stops at zone 499, sector 998, where the
  // drive ends.
  struct {
    long double sectors, step;
    std::vector<int> keys;
    long double first;
  } cases[] = {
      {51950, 100, Left, 0},
      {51950, 100, Up, 0},
      {51950, 100, Right, 100},
      {51950, 100, Down, 6500},
      {51950, 100, Repeat(Down, 8), 45500},  // the last row
      {51950, 100, Join({Repeat(Down, 7), Repeat(Right, 65)}), 51900},  // zone 519
      {51950, 100, Join({Repeat(Right, 64), Up}), 6400},  // the first row
      {51950, 100, Join({Repeat(Right, 65), Up}), 0},
      {51950, 100, Join({Chars("300"), Right}), 400},  // from the typed start's zone
      // 1000 sectors in zones of 2: the drive ends in zone 499.
      {1000, 2, Repeat(Down, 8), 910},
      {1000, 2, Join({Repeat(Down, 7), Repeat(Right, 60)}), 998},
  };
  for (const auto& c : cases) {
    UseDrive(c.sectors, c.step);
    EXPECT_FALSE(StartEditor(Join({c.keys, {Enter}})));
    EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{c.first, c.sectors - 1}})) << c.first;
  }
}

TEST_F(RangeSelection, TheCursorComesBackAtTheEntryColumnOnlyAfterTheArrowKeysStop) {
  // The arrow key starts a pause. The step runs when the editor next waits for a key, so by then
  // at least 810 ms must have passed and the cursor must be back at column 24 of row 14.
  const int32_t before = ClockMs();
  Then([&] {
    EXPECT_GE(ClockMs() - before, 810);
    EXPECT_EQ(CursorShape(), _NORMALCURSOR);
    EXPECT_EQ(wherex(), 24);
    EXPECT_EQ(wherey(), 14);
    PushKeys({Esc});
  });
  EXPECT_TRUE(StartEditor(Right));
}

TEST_F(RangeSelection, ADigitTypedWithinTheArrowKeyPauseIsTakenOnce) {
  PushKeys(Right);
  // The digit arrives 300 ms after the arrow, inside the pause. Taken twice, it would give a start
  // of 55.
  PushDelay(300);
  EXPECT_FALSE(StartEditor(Chars("5\r")));
  EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{5, 51949}}));
}

TEST_F(RangeSelection, ZoneTablesAreConfirmedWithoutTheEndEditor) {
  WriteLog(Marks('B', {3}, 100));
  EXPECT_FALSE(StartEditor(Chars("B\r")));
  EXPECT_EQ(RangeSectorsMode, 1);
  EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{300, 399}}));

  // Set back by hand, so that the value checked next must come from this confirmation and not from
  // the one before.
  RangeSectorsMode = 0;
  EXPECT_FALSE(StartEditor(Chars("e\r")));
  EXPECT_EQ(RangeSectorsMode, 2);
  EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{0, 299}, {400, 51949}}));

  RangeSectorsMode = 0;
  EXPECT_FALSE(StartEditor(Chars("B7\r")));  // a digit returns to a plain start
  EXPECT_EQ(RangeSectorsMode, 0);
  EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{7, 51949}}));
}

TEST_F(RangeSelection, TheEditorOpensWithTheZoneTableOfTheInterruptedRun) {
  WriteLog(Marks('B', {3}, 100));
  // Mode 2 stands for the "E" table, which the editor must build and show before any key is
  // pressed; Enter alone then confirms it.
  TerminationPointMode[1] = 2;
  Then([&] {
    EXPECT_EQ(ScreenCell(24, 14).ch, 'E');
    EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{0, 299}, {400, 51949}}));
    PushKeys({Enter});
  });
  EXPECT_FALSE(StartEditor({}));
  EXPECT_EQ(RangeSectorsMode, 2);
}

TEST_F(RangeSelection, AZoneTableWithoutPairsCannotBeConfirmed) {
  UseDrive(1000, 2);
  const struct {
    std::string log;
    char letter;
    const char8_t* note;  // row 22
  } cases[] = {
      {"0=B1000\r\n", 'E', u8"按 B 键重新扫描坏扇区"},  // every zone bad: no zone for "E"
      // A record beyond the drive's end ends the body: nothing bad is known.
      {"1030=B1\r\n", 'B', u8"输入 B 重新扫描坏扇区"},
  };
  for (const auto& c : cases) {
    WriteLog(c.log);
    const int32_t before = ClockMs();
    // The letter yields no pairs, so the editor shows its note and returns to the plain range.
    // Enter then confirms that range, with mode 0, and not an empty table.
    EXPECT_FALSE(StartEditor({c.letter, Enter})) << c.letter;
    EXPECT_EQ(RangeSectorsMode, 0) << c.letter;
    EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{0, 999}})) << c.letter;
    EXPECT_GE(ClockMs() - before, 1000) << "the note stands for one second";
    EXPECT_EQ(ScreenText(22, 10, 21), U8(c.note)) << c.letter;
  }
}

TEST_F(RangeSelection, EscLeavesTheSharedTableUntouched) {
  // A recognisable pair in the global table. Both editors are left with Esc after a number was
  // typed, and neither may have changed it.
  start[0] = 17;
  start[1] = 18;
  EXPECT_TRUE(StartEditor(Chars("123\x1b")));
  EXPECT_EQ(TablePairs(start), (Pairs{{17, 18}}));
  EXPECT_TRUE(EndEditor(1000, Chars("1500\x1b")));
  EXPECT_EQ(TablePairs(start), (Pairs{{17, 18}}));
}

// A typed end is taken over only when it lies beyond the start: while 1500 is typed after start
// 1000, the steps 1, 15 and 150 change nothing. Arrow keys pick whole zones and set the end to the
// zone's last sector: Left from zone 519 gives 51899, and seven rows up is zone 64, ending at
// 6499.
TEST_F(RangeSelection, TheEndEditorPicksTheEndBeyondTheStart) {
  struct {
    long double first;
    std::vector<int> keys;
    long double last;
  } cases[] = {
      {1000, Chars("1500"), 1500},
      {1000, Chars("900"), 51949},  // not beyond the start: the end stays
      {1000, Chars("1050\b"), 1050},  // 105 lies before the start: the end stays
      {1000, Chars("1M"), 2048},
      {5000, Chars("2M"), 51949},  // 2 Mb lie before the start
      {1000, Right, 51949},  // the last zone ends at the drive's last sector
      {1000, Left, 51899},
      {1000, Join({Chars("1050"), Left}), 1099},  // the start's zone: the end stays in it
      {1000, Repeat(Up, 8), 6499},  // never above the start's zone
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(EndEditor(c.first, Join({c.keys, {Enter}})));
    EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{c.first, c.last}})) << c.last;
  }
}

TEST_F(RangeSelection, BackspaceInTheEndEditorKeepsAnEndThatWouldFallBeforeTheStart) {
  Then([&] {
    EXPECT_EQ(WorkingStart[1], 1500);
    PushKeys({Backspace});
  });
  Then([&] {
    // Field and table differ here: 150 is shown, but the end stays 1500. Enter confirms the
    // table's value, not the number on the screen.
    EXPECT_EQ(ScreenText(14, 22, 4), "150 ");
    EXPECT_EQ(WorkingStart[1], 1500);
    PushKeys({Enter});
  });
  EXPECT_FALSE(EndEditor(1000, Chars("1500")));
  EXPECT_EQ(TablePairs(WorkingStart), (Pairs{{1000, 1500}}));
}

}  // namespace
