// The drive map, its counters, the progress bar and the zone flags, built
// from small logs. The drive has 52000 sectors, 100 per map cell.
#include <algorithm>
#include <array>
#include <vector>

#include "views_fixture.h"

namespace {

// Keeps the map and both counts as members, so a test can write logs, call Fill() and then inspect
// or draw the result, several times if needed.
class DriveMapTest : public ViewsTest {
 protected:
  std::array<uint8_t, MapCells> map{};
  SectorsCount session{}, total{};

  // Only the counts are reset here. FillDriveMap sets the map cells itself, so a second Fill() in
  // one test keeps nothing from the first.
  void Fill() {
    InitializeSectorsCount(session);
    InitializeSectorsCount(total);
    FillDriveMap(session, total, map.data());
  }
};

struct PrecedenceCase {
  const char* name;
  std::vector<const char*> records;  // all inside cell 0
  // The stored code and the drawn glyph are separate: a C record is stored as 'A' but drawn as
  // 'R', and a slow cell is stored as 'Y' but drawn as 'D'.
  uint8_t code;
  uint8_t glyph;
  uint8_t attr;
};

TEST_F(DriveMapTest, CellShowsTheHighestLetterFoundInIt) {
  // Taken together the pairs give the order A, Z, N, R, B, Y from highest to lowest. Some put the
  // higher letter first and some last, so neither the first nor the last record simply wins.
  const PrecedenceCase cases[] = {
      {"B then Y stays B", {"10=B1", "20=Y1"}, 'B', 'B', 0x0C},
      {"Y then B becomes B", {"10=Y1", "20=B1"}, 'B', 'B', 0x0C},
      {"R then B stays R", {"10=R1", "20=B1"}, 'R', 'R', 0x03},
      {"B then N becomes N", {"10=B1", "20=N1"}, 'N', 'N', 0x05},
      {"C is a red R", {"10=C1"}, 'A', 'R', 0x04},
      {"A above Z", {"10=Z1", "20=A1"}, 'A', 'R', 0x04},
      {"Z above N", {"10=N1", "20=Z1"}, 'Z', 'X', 0x48},
      {"N stays above a later R", {"10=N1", "20=R1"}, 'N', 'N', 0x05},
      {"D and E count as new", {"10=D1", "20=B1"}, 'N', 'N', 0x05},
      {"E", {"10=E1"}, 'N', 'N', 0x05},
      {"F is bad", {"10=F1", "20=Y1"}, 'B', 'B', 0x0C},
      {"slow only", {"10=Y1"}, 'Y', 'D', 0x0F},
      {"unknown letter keeps the scanned cell", {"10=Q1"}, MapScannedBefore, 0xDB, 0x07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> lines = {"0=S1"};
    lines.insert(lines.end(), c.records.begin(), c.records.end());
    lines.push_back("99=L1");
    std::string body;
    for (const char* line : lines) body += std::string(line) + "\r\n";
    WriteWholeFile(s.WorkFile("result.log"), body + "\r\n");
    Fill();
    EXPECT_EQ(map[0], c.code);
    // Clears the glyph of the previous case, which could otherwise satisfy the check if this cell
    // were not drawn.
    clrscr();
    ShowDriveMap(map.data());
    // Cell 0 is drawn at column 9, row 4, and a row holds 65 cells.
    EXPECT_EQ(ScreenCell(9, 4).ch, c.glyph);
    EXPECT_EQ(ScreenCell(9, 4).attr, c.attr);
  }
}

// A cell counts as scanned as soon as a range touches it, even in part. The sector count stays
// exact and does not follow the cells.
TEST_F(DriveMapTest, ScannedRangesMarkTheCellsTheyOverlap) {
  WriteResult({"0=S1", "250=L1", "1000=S1", "1000=L1"});
  Fill();
  EXPECT_EQ(map[0], MapScannedBefore);
  EXPECT_EQ(map[2], MapScannedBefore);  // 200 .. 299 overlaps 0 .. 250
  EXPECT_EQ(map[3], MapNeverScanned);
  EXPECT_EQ(map[10], MapScannedBefore);  // a range of one sector
  EXPECT_EQ(map[11], MapNeverScanned);
  // Both ends belong to a range: 0 .. 250 is 251 sectors and 1000 .. 1000 is one, together 252.
  EXPECT_EQ(total.SectorsScanned, MaxUnsignedType(252));
  // Cells 0, 1, 2 and 10.
  EXPECT_EQ(std::count(map.begin(), map.end(), MapScannedBefore), 4);

  ShowDriveMap(map.data());
  EXPECT_EQ(ScreenCell(9 + 10, 4).ch, 0xDB);
  EXPECT_EQ(ScreenCell(9 + 11, 4).ch, 0xB0);
  EXPECT_EQ(ScreenCell(9 + 11, 4).attr, 0x07);
  // Cell 519 is the last of row 11.
  EXPECT_EQ(ScreenCell(73, 11).ch, 0xB0);
  // Eight rows of 65 cells end at column 9 + 64 = 73, so nothing may be drawn to the right of it.
  EXPECT_EQ(ScreenCell(74, 11).ch, ' ');
}

TEST_F(DriveMapTest, RangeEndBeyondTheLastCellStartMarksTheLastCell) {
  // Cells of 101 sectors over a drive counted in steps of 100: the drive ends
  // in cell 514, and a range ending past 519 x 100 marks cell 519 as well.
  SetDrive(52000, 100, 101);
  // 51950 / 101 and 51999 / 101 both give cell 514. The end 51999 also lies past 519 x 100 =
  // 51900, so cell 519 is marked while 515 between them is not.
  WriteResult({"51950=S1", "51999=L1"});
  Fill();
  EXPECT_EQ(map[514], MapScannedBefore);
  EXPECT_EQ(map[515], MapNeverScanned);
  EXPECT_EQ(map[519], MapScannedBefore);
}

// Session ranges recolour only cells that carry no letter. Cell 1 keeps its B, and cell 2 turns
// white although the session covered just 200 to 250 of it.
TEST_F(DriveMapTest, CurrentSessionCellsAreWhiteAndLettersStay) {
  WriteResult({"0=S1", "150=B1", "299=L1"});
  WriteSession({"100=S1", "150=B1", "250=L1"});
  Fill();
  EXPECT_EQ(map[0], MapScannedBefore);
  EXPECT_EQ(map[1], 'B');
  EXPECT_EQ(map[2], MapScannedNow);
  EXPECT_EQ(map[3], MapNeverScanned);
  // 100 to 250 with both ends is 151 sectors.
  EXPECT_EQ(session.SectorsScanned, MaxUnsignedType(151));
  EXPECT_EQ(session.BadSectors, 1u);
  EXPECT_EQ(total.SectorsScanned, MaxUnsignedType(300));
  EXPECT_EQ(total.BadSectors, 1u);

  ShowDriveMap(map.data());
  EXPECT_EQ(ScreenCell(9, 4).attr, 0x07);
  EXPECT_EQ(ScreenCell(11, 4).ch, 0xDB);
  EXPECT_EQ(ScreenCell(11, 4).attr, 0x0F);
}

TEST_F(DriveMapTest, SessionCellsNeedTheCumulativeLogFirst) {
  // The session's findings show as letters only once merged; a session
  // range the cumulative log does not hold marks nothing.
  WriteSession({"0=S1", "50=B1", "99=L1"});
  Fill();
  EXPECT_EQ(std::count(map.begin(), map.end(), MapNeverScanned), MapCells);
  // The counts do not depend on the merge: the session's B is counted from its own log even though
  // the map stays empty.
  EXPECT_EQ(session.BadSectors, 1u);
  EXPECT_EQ(total.BadSectors, 0u);
}

// Each session record is looked up by sector in the cumulative log. The session's letter decides
// between bad and recovered, and the cumulative letter adds to the new or reappeared count, so one
// sector can raise two counts.
TEST_F(DriveMapTest, SessionLettersAreRefinedByTheCumulativeLog) {
  WriteResult({"0=S1", "10=A1", "20=N1", "30=C1", "40=D1", "50=E1", "60=B1", "70=R1", "99=L1"});
  WriteSession({"0=S1", "10=B1", "20=B1", "30=R1", "40=R1", "50=F1", "60=B1", "70=R1", "99=L1"});
  Fill();
  EXPECT_EQ(session.BadSectors, 4u);           // 10, 20, 50, 60
  EXPECT_EQ(session.RecoveredSectors, 3u);     // 30, 40, 70
  EXPECT_EQ(session.ApearedAgainSectors, 2u);  // A at 10, C at 30
  EXPECT_EQ(session.NewSectors, 3u);           // N at 20, D at 40, E at 50
  EXPECT_TRUE(session.BadZones);
  EXPECT_TRUE(session.NewZones);
  // The cumulative log's own letters give the same four bad sectors: A at 10, N at 20, E at 50 and
  // B at 60.
  EXPECT_EQ(total.BadSectors, 4u);
  EXPECT_EQ(total.ApearedAgainSectors, 2u);
}

TEST_F(DriveMapTest, RefinementLooksPastRangeAndPassRecords) {
  // The cumulative range starts at the bad sector itself: its S record comes
  // first at that sector, and the kind is in the record after it.
  WriteResult({"0=S1", "0=N1", "5=L1"});
  WriteSession({"0=S1", "0=B1", "5=L1"});
  Fill();
  EXPECT_EQ(session.NewSectors, 1u);

  // The pass record's items carry pass indexes 0, 1, 2 in the sector field.
  WriteResult({"0=X3", "1=A1", "2=D1"});
  // The sectors 1 and 2 match the two items after the pass record, so B is refined by A and R by
  // D.
  WriteSession({"0=S1", "1=B1", "2=R1", "9=L1"});
  Fill();
  EXPECT_EQ(session.ApearedAgainSectors, 1u);
  EXPECT_EQ(session.NewSectors, 1u);
  // The number after X is the pass count itself.
  EXPECT_EQ(total.NumberOfPasses, 3u);
}

// A session range adds a pass only if it covers the whole drive, 0 to 51999. Ending one sector
// earlier gives none. The cumulative log has the same full range but no X record, so its pass
// count stays 0.
TEST_F(DriveMapTest, WholeDriveSessionAddsAPass) {
  WriteResult({"0=S1", "51999=L1"});
  WriteSession({"0=S1", "51999=L1"});
  Fill();
  EXPECT_EQ(session.NumberOfPasses, 1u);
  EXPECT_EQ(total.NumberOfPasses, 0u);
  EXPECT_EQ(std::count(map.begin(), map.end(), MapScannedNow), MapCells);

  WriteSession({"0=S1", "51998=L1"});
  Fill();
  EXPECT_EQ(session.NumberOfPasses, 0u);
}

// The B at 99999999 would fall into cell 999999 of a map with 520 cells. The lone L must add
// nothing to the scanned amount, since the start of its range is unknown.
TEST_F(DriveMapTest, DamagedLogsNeitherCorruptCountsNorWriteOutsideTheMap) {
  // An L without its S, and a sector far beyond the drive (no record: the
  // body ends there).
  std::array<uint8_t, MapCells + 64> guarded;
  // The 64 extra bytes behind the map hold a known pattern, so a write past the end changes them
  // and is noticed without crashing the test.
  guarded.fill(0x5A);
  WriteResult({"500=L1", "99999999=B1"});
  InitializeSectorsCount(session);
  InitializeSectorsCount(total);
  FillDriveMap(session, total, guarded.data());
  EXPECT_EQ(total.SectorsScanned, MaxUnsignedType(0));
  EXPECT_EQ(total.BadSectors, 0u);
  EXPECT_EQ(std::count(guarded.begin(), guarded.begin() + MapCells, MapNeverScanned), MapCells);
  EXPECT_TRUE(std::all_of(guarded.begin() + MapCells, guarded.end(), [](uint8_t b) { return b == 0x5A; }));
}

// A drive without any log is the normal first use, so the map and the counts must still be set up.
TEST_F(DriveMapTest, MissingLogsGiveAnEmptyMapAndZeroCounts) {
  Fill();
  EXPECT_EQ(std::count(map.begin(), map.end(), MapNeverScanned), MapCells);
  EXPECT_EQ(total.SectorsScanned, MaxUnsignedType(0));
  EXPECT_EQ(session.NumberOfPasses, 0u);
  EXPECT_EQ(total.BadSectors + total.Delays + session.BadSectors, 0u);
}

TEST_F(DriveMapTest, ProgressBarDrawsKnownCodesOnly) {
  std::array<uint8_t, BarCells> bar{};
  const uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6};
  std::copy(std::begin(codes), std::end(codes), bar.begin());
  // Places a marker where bar code 6 would be drawn. The code is unknown to FormProgressBar, so
  // the character and its attribute must survive the drawing.
  gotoxy(15 + 6, 17);
  textattr(0x1E);
  putch('Q');
  FormProgressBar(bar.data());
  const struct {
    uint8_t ch, attr;
  } expected[] = {{0xB0, 0x07}, {0xDB, 0x0F}, {'D', 0x0F}, {'X', 0x48}, {'B', 0x0C}, {'R', 0x03}, {'Q', 0x1E}};
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ScreenCell(15 + i, 17).ch, expected[i].ch);
    EXPECT_EQ(ScreenCell(15 + i, 17).attr, expected[i].attr);
  }
  // The remaining cells hold 0 and are drawn as empty. The bar runs from column 15 to 64 and
  // leaves column 65 alone.
  EXPECT_EQ(ScreenCell(64, 17).ch, 0xB0);
  EXPECT_EQ(ScreenCell(65, 17).ch, ' ');
}

TEST_F(DriveMapTest, ZoneFlagsFromTheCumulativeLog) {
  WriteResult({"0=S1", "10=A1", "150=Y1", "250=R1", "330=Z1", "440=D1", "450=N1", "999=L1"});
  std::array<bool, MapCells> bad, good;
  // Both arrays start as true, so a cell can read false afterwards only if GetArrays cleared it.
  bad.fill(true);
  good.fill(true);
  bool found = false;
  GetArrays(bad.data(), good.data(), found);
  EXPECT_TRUE(found);
  for (int cell = 0; cell < MapCells; cell++) {
    SCOPED_TRACE(cell);
    // A, Z and N flag a cell as bad; Y, R and D flag it as good. Cell 4 holds a D at 440 and an N
    // at 450 and so appears in both arrays.
    EXPECT_EQ(bad[cell], cell == 0 || cell == 3 || cell == 4);
    EXPECT_EQ(good[cell], cell == 1 || cell == 2 || cell == 4);
  }

  WriteResult({"0=S1", "999=L1"});
  found = false;
  // The arrays still hold the flags of the first call. A log with ranges but no findings has to
  // clear them and leave found false.
  GetArrays(bad.data(), good.data(), found);
  EXPECT_FALSE(found);
  EXPECT_EQ(std::count(bad.begin(), bad.end(), true) + std::count(good.begin(), good.end(), true), 0);
}

}  // namespace
