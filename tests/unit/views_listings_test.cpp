// The range listings: sector lines 18 a page with their legends and
// attributes, the session's kinds refined by the cumulative log, the bad-zone
// distance, range blocks four a page, and ESC at a page prompt.
#include <string>
#include <vector>

#include "views_fixture.h"

namespace {

// Writes small session and cumulative logs, runs the range listings over them and reads the text
// screen back by row, column and attribute. The checks queued with Then run when the listing waits
// for a key, and then supply the key that lets it go on. The queued steps therefore also fix how
// many waits a listing may have: Run gives 0 once the listing has returned, and not when it still
// waits after the last step. Where ESC ends a listing, the screen is read once more after the
// return.
const std::string PagePrompt = "Press any key to scroll or ESC to return";

class ListingsTest : public ViewsTest {
 protected:
  // Searches the whole of row 24, so the answer doesn't depend on the column where the prompt is
  // centred. The end prompt stands on the same row with another text and gives false.
  static bool PromptShown() { return ScreenText(24).find(PagePrompt) != std::string::npos; }
};

TEST_F(ListingsTest, EighteenLinesFillOnePage) {
  // The number after the letter is a run length: B18 at 100 stands for sectors 100 to 117, which
  // take rows 4 to 21.
  WriteSession({"0=S1", "100=B18", "999=L1"});
  Then([&] {
    EXPECT_FALSE(PromptShown());
    EXPECT_EQ(Row(4), "    1. SECTOR 100 (0 Mb) - bad sector");
    EXPECT_EQ(Row(21), "    18. SECTOR 117 (0 Mb) - bad sector");
    EXPECT_EQ(Row(24, 31), U8(u8"请按任意键返回"));
    EXPECT_EQ(Row(2, 36), U8(u8"  扇区列表"));
    EXPECT_EQ(Row(23), "");  // the waiting text is gone
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowRanges(2); }), 0);
}

TEST_F(ListingsTest, NineteenthLineOpensAFreshPageAfterThePrompt) {
  // One sector more than a page holds: 100 to 118, so 118 is left for the second page.
  WriteSession({"0=S1", "100=B19", "999=L1"});
  Then([&] {
    EXPECT_TRUE(PromptShown());
    EXPECT_EQ(Row(21), "    18. SECTOR 117 (0 Mb) - bad sector");
    s.Keys(std::vector<int>{'x'});
  });
  Then([&] {
    EXPECT_FALSE(PromptShown());
    EXPECT_EQ(Row(4), "    19. SECTOR 118 (0 Mb) - bad sector");
    EXPECT_EQ(Row(5), "");
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowRanges(2); }), 0);
}

TEST_F(ListingsTest, EscAtThePagePromptLeavesAtOnce) {
  WriteSession({"0=S1", "100=B19", "999=L1"});
  Then([&] {
    EXPECT_TRUE(PromptShown());
    s.Keys(std::vector<int>{27});
  });
  // A single step is queued, so a second wait of any kind would keep Run from giving 0.
  EXPECT_EQ(s.Run([] { ShowRanges(2); }), 0);  // no end prompt waits after ESC
  // The page prompt is still on row 24, which shows that nothing was drawn or cleared after ESC.
  EXPECT_TRUE(PromptShown());
}

TEST_F(ListingsTest, EveryListedLetterHasItsLegendAndAttribute) {
  // Map cells of 2000 sectors keep both zones short: E at 2048 runs to 3999, which is 1951
  // sectors, and F at 4096 runs to 5999, which is 1903. Both are below the 2048 sectors of one Mb
  // and show as 0 Mb.
  SetDrive(52000, 2000, 2000);
  // Positions are divided by 2048 and cut, not rounded: 6000 gives 2 Mb and 8000 gives 3 Mb. The
  // first four records have letters that must be passed over without using up a number.
  WriteResult({"0=X1", "5=S1", "6=L1", "7=Q1", "100=A1", "200=B1", "300=C1", "400=D1", "2048=E1", "4096=F1",
               "5000=N1", "6000=R1", "7000=Y1", "8000=Z1"});
  const struct {
    const char* line;
    uint8_t attr;
  } expected[] = {
      {"1. SECTOR 100 (0 Mb) - bad sector reappear", 0x04},
      {"2. SECTOR 200 (0 Mb) - bad sector", 0x0C},
      {"3. SECTOR 300 (0 Mb) - recovered sector reappear", 0x04},
      {"4. SECTOR 400 (0 Mb) - new appeared bad sector recovered", 0x05},
      {"5. SECTOR 2048 (1 Mb) - new bad sectors in next 0 Mb", 0x05},
      {"6. SECTOR 4096 (2 Mb) - some bad sectors in next 0 Mb", 0x0C},
      {"7. SECTOR 5000 (2 Mb) - new bad sector appear", 0x05},
      {"8. SECTOR 6000 (2 Mb) - recovered sector", 0x03},
      {"9. SECTOR 7000 (3 Mb) - delay", 0x0F},
      {"10. SECTOR 8000 (3 Mb) - connection loss", 0x48},
  };
  Then([&] {
    // X, S, L and the unknown Q take no line and no number.
    for (int i = 0; i < 10; i++) {
      SCOPED_TRACE(expected[i].line);
      // Reading from column 5 skips the four blanks that indent a line.
      EXPECT_EQ(Row(4 + i, 5), expected[i].line);
      EXPECT_EQ(ScreenCell(5, 4 + i).attr, expected[i].attr);
    }
    // Ten lines fill rows 4 to 13, so text on row 14 would mean that one of the skipped letters
    // was listed.
    EXPECT_EQ(Row(14), "");
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowRanges(3); }), 0);
}

TEST_F(ListingsTest, SessionKindsAreRefinedByTheCumulativeLog) {
  // The two logs name the same sectors with different letters. A session B turns into the
  // cumulative A or N, a session R into C or D, and a session F into E. At 30 both logs say B and
  // the plain legend stays.
  WriteResult({"0=S1", "10=A1", "20=N1", "30=B1", "40=C1", "50=D1", "60=E1", "99=L1"});
  WriteSession({"0=S1", "10=B1", "20=B1", "30=B1", "40=R1", "50=R1", "60=F1", "99=L1"});
  const struct {
    const char* legend;
    uint8_t attr;
  } expected[] = {
      {" - bad sector reappear", 0x04},
      {" - new bad sector appear", 0x05},
      {" - bad sector", 0x0C},
      {" - recovered sector reappear", 0x04},
      {" - new appeared bad sector recovered", 0x05},
      {" - new bad sectors in next 0 Mb", 0x05},
  };
  Then([&] {
    for (int i = 0; i < 6; i++) {
      SCOPED_TRACE(expected[i].legend);
      std::string line = Row(4 + i, 5);
      // Drops the number, sector and Mb position, which end at the bracket, so that the legend
      // alone is compared. Without a bracket the find result plus one wraps to 0 and the whole
      // line is compared, which then fails.
      EXPECT_EQ(line.substr(line.find(')') + 1), expected[i].legend);
      EXPECT_EQ(ScreenCell(5, 4 + i).attr, expected[i].attr);
    }
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowRanges(2); }), 0);

  // The cumulative listing shows its letters as stored.
  Then([&] {
    // Sector 30 comes third because A at 10 and N at 20 are listed before it, while the S record
    // takes no line.
    EXPECT_EQ(Row(6, 5), "3. SECTOR 30 (0 Mb) - bad sector");
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowRanges(3); }), 0);
}

TEST_F(ListingsTest, BadZoneDistanceRunsToTheEndOfTheSkippedCell) {
  // The distance is the last sector of the cell, or of the drive if that comes first, minus the
  // record's sector, in whole Mb. For the cell past the drive's end that is 1999999 - 1000000 =
  // 999999 sectors, or 488 Mb. From 2539873 to 2539999 it is 126 sectors, or 0 Mb.
  const struct {
    const char* name;
    double sectors, mapStep;
    const char* record;
    const char* line;
  } cases[] = {
      // 1000 lies in the cell 1000 .. 1499: 499 sectors, 0 Mb.
      {"small cells", 52000, 500, "1000=F1", "1. SECTOR 1000 (0 Mb) - some bad sectors in next 0 Mb"},
      // Cells of 20000 blocks of 127 sectors: 2539999 sectors from the start.
      {"first block of a cell", 1320800000, 2540000, "0=F1", "1. SECTOR 0 (0 Mb) - some bad sectors in next 1240 Mb"},
      // The last block of a cell: the prescan goes on at the next cell, so
      // only the rest of this block is named, not the next cell as well.
      {"last block of a cell", 1320800000, 2540000, "2539873=F1",
       "1. SECTOR 2539873 (1240 Mb) - some bad sectors in next 0 Mb"},
      // The drive ends inside the cell.
      {"cell past the drive's end", 2000000, 2540000, "1000000=E1",
       "1. SECTOR 1000000 (488 Mb) - new bad sectors in next 488 Mb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The geometry has to be set before the listing runs, since the same record gives another
    // distance with another cell size.
    SetDrive(c.sectors, c.mapStep, c.mapStep);
    WriteResult({c.record});
    Then([&] {
      EXPECT_EQ(Row(4, 5), c.line);
      s.Keys(std::vector<int>{' '});
    });
    EXPECT_EQ(s.Run([] { ShowRanges(3); }), 0);
  }
}

// A listing with no line to show says so above the end prompt, in the
// screens' language: logs that are missing, or that hold no listed kind.
TEST_F(ListingsTest, EmptyListingsSaySo) {
  // The case that writes a log stands last: nothing here removes that log again, and the cases
  // before it need both logs missing.
  const struct {
    const char* what;
    bool rangeOnly;  // the cumulative log: one range, no sector in it
    int mode;        // of ShowRanges; 1 for the range blocks
    Language language;
    const char8_t* note;
  } cases[] = {
      {"no logs, the session's sectors", false, 2, Language::Chinese, u8"没有任何可以列出的记录！"},
      {"no logs, the ranges", false, 1, Language::English, u8"There is nothing to list"},
      {"a range without a listed sector", true, 3, Language::English, u8"There is nothing to list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This is a global that outlives the loop, so it is put back to Chinese after the last case.
    ScreenLanguage = c.language;
    if (c.rangeOnly) WriteResult({"0=S1", "99=L1"});
    Then([&] {
      // Row 4, where the first sector line would stand, stays blank, and the note goes one row
      // lower in both kinds of listing.
      EXPECT_EQ(Row(4), "");
      EXPECT_EQ(Row(5, 5), U8(c.note));
      s.Keys(std::vector<int>{' '});
    });
    const int mode = c.mode;
    EXPECT_EQ(s.Run([mode] {
      SectorsCount none;
      // With zero passes there is no whole-drive block, which would otherwise give the range
      // listing something to show.
      InitializeSectorsCount(none);
      mode == 1 ? ShowSectorsRanges(none) : ShowRanges(mode);
    }), 0);
  }
  ScreenLanguage = Language::Chinese;
}

// Adds logs with many ranges and a drive total. Blocks fill a page in the order top left (5, 5),
// top right (44, 5), bottom left (5, 14), bottom right (44, 14).
class RangeBlocksTest : public ListingsTest {
 protected:
  // A pass count of 0 leaves the whole-drive block out. The 3 bad sectors are in no log of these
  // tests, so a "B - 3" line can have come from this total alone.
  static SectorsCount Passes(uint32_t passes) {
    SectorsCount total;
    InitializeSectorsCount(total);
    total.NumberOfPasses = passes;
    total.BadSectors = 3;
    return total;
  }
  // A session log of `count` ranges of 100 sectors, 1000 apart, each with a
  // slow sector.
  void WriteSessionRanges(int count) {
    std::string body;
    for (int i = 0; i < count; i++) {
      body += std::to_string(i * 1000) + "=S1\r\n" + std::to_string(i * 1000 + 50) + "=Y1\r\n" +
              std::to_string(i * 1000 + 99) + "=L1\r\n";
    }
    // An empty line closes the log. With a count of 2 the ranges are 0 - 99 and 1000 - 1099, with
    // slow sectors at 50 and 1050.
    WriteWholeFile(s.WorkFile("session.log"), body + "\r\n");
  }
};

TEST_F(RangeBlocksTest, OneSessionRangeWithoutTheWholeDriveBlock) {
  // The two Y records give the D count of 2 and the single B record gives 1. R has no record and
  // still gets its line, with 0.
  WriteSession({"0=S1", "5=B1", "7=Y1", "8=Y1", "99=L1"});
  Then([&] {
    EXPECT_EQ(Row(5, 5), "0 Mb - 0 Mb (0 Mb)");
    EXPECT_EQ(Row(6, 5), U8(u8"扇 区   0 - 99"));
    EXPECT_EQ(Row(7, 5), U8(u8"本次会话......"));
    EXPECT_EQ(ScreenCell(5, 7).attr, 0x0F);
    EXPECT_EQ(Row(8, 5), U8(u8"D - 2 检测超时扇区"));
    EXPECT_EQ(Row(9, 5), U8(u8"B - 1 无法修复的坏扇区"));
    EXPECT_EQ(Row(10, 5), U8(u8"R - 0 已经修复的坏扇区"));
    EXPECT_EQ(Row(11, 5), "");
    EXPECT_EQ(Row(2, 34), U8(u8"    扇区扫描"));
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowSectorsRanges(Passes(0)); }), 0);
}

TEST_F(RangeBlocksTest, WholeDriveBlockTakesTheFirstPlace) {
  // A single pass is shown without a number; from the 3 passes of the second case the count is
  // written out.
  const struct {
    uint32_t passes;
    const char8_t* scanned;
  } cases[] = {{1, u8"已扫描 ..."}, {3, u8"已扫描  3 times..."}};
  WriteSessionRanges(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.passes);
    Then([&] {
      // A width of 39 covers columns 5 to 43 and stops just before the right-hand block at column
      // 44.
      EXPECT_EQ(Row(5, 5, 39), U8(u8"整个磁盘的全面数据统计"));
      EXPECT_EQ(ScreenCell(5, 5).attr, 0x0F);
      EXPECT_EQ(Row(6, 5, 39), U8(c.scanned));
      EXPECT_EQ(Row(7, 5, 39), U8(u8"总数统计："));
      EXPECT_EQ(ScreenCell(5, 7).attr, 0x08);
      EXPECT_EQ(Row(9, 5, 39), U8(u8"B - 3 无法修复的坏扇区"));
      EXPECT_EQ(Row(5, 44), "0 Mb - 0 Mb (0 Mb)");  // the first range, top right
      EXPECT_EQ(Row(8, 44), U8(u8"D - 1 检测超时扇区"));
      s.Keys(std::vector<int>{' '});
    });
    EXPECT_EQ(s.Run([&] { ShowSectorsRanges(Passes(c.passes)); }), 0);
  }
}

TEST_F(RangeBlocksTest, PagePromptComesBeforeTheFifthBlock) {
  // The whole-drive block uses one of the four places: with 0 passes the first page takes 4
  // ranges, with 2 passes it takes 3.
  const struct {
    uint32_t passes;
    int ranges;  // ranges on the first page
  } cases[] = {{0, 4}, {2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.passes);
    // One range more than fits, so that the prompt must come.
    WriteSessionRanges(c.ranges + 1);
    Then([&] {
      EXPECT_TRUE(PromptShown());
      EXPECT_EQ(Row(2, 34), U8(u8"    扇区扫描"));
      // The last range of the page stands bottom right: 3000 - 3099 without the whole-drive block,
      // 2000 - 2099 with it.
      EXPECT_EQ(Row(15, 44), U8(u8"扇 区   ") + std::to_string((c.ranges - 1) * 1000) + " - " +
                                 std::to_string((c.ranges - 1) * 1000 + 99));
      s.Keys(std::vector<int>{' '});
    });
    Then([&] {
      EXPECT_FALSE(PromptShown());
      EXPECT_EQ(Row(2, 34), U8(u8"    扇区扫描"));
      // The range that didn't fit opens the new page top left, and the place to its right is
      // empty. The whole-drive block isn't repeated here.
      EXPECT_EQ(Row(6, 5), U8(u8"扇 区   ") + std::to_string(c.ranges * 1000) + " - " +
                               std::to_string(c.ranges * 1000 + 99));
      EXPECT_EQ(Row(5, 44), "");
      s.Keys(std::vector<int>{' '});
    });
    EXPECT_EQ(s.Run([&] { ShowSectorsRanges(Passes(c.passes)); }), 0);
  }
}

TEST_F(RangeBlocksTest, EscAtARangePagePromptReturnsWithoutTheEndPrompt) {
  // Five ranges and no whole-drive block leave one range over after the first page; ESC must drop
  // it.
  WriteSessionRanges(5);
  Then([&] {
    EXPECT_TRUE(PromptShown());
    s.Keys(std::vector<int>{27});
  });
  EXPECT_EQ(s.Run([] { ShowSectorsRanges(Passes(0)); }), 0);
  EXPECT_TRUE(PromptShown());
}

TEST_F(RangeBlocksTest, SessionRangesThenCumulativeRanges) {
  // Both logs hold the range 0 - 99. It is shown once for each log, and the heading on the block's
  // third row tells which one it came from.
  WriteSession({"0=S1", "99=L1"});
  WriteResult({"0=S1", "99=L1", "100=S1", "150=Y1", "199=L1"});
  Then([&] {
    // The session's range at 5, 5, then the cumulative ones at 44, 5 and 5, 14.
    EXPECT_EQ(Row(7, 5, 39), U8(u8"本次会话......"));
    EXPECT_EQ(Row(6, 44), U8(u8"扇 区   0 - 99"));
    EXPECT_EQ(Row(7, 44), U8(u8"在一定范围的的统计数据："));
    EXPECT_EQ(ScreenCell(44, 7).attr, 0x08);
    EXPECT_EQ(Row(15, 5, 39), U8(u8"扇 区   100 - 199"));
    EXPECT_EQ(Row(17, 5, 39), U8(u8"D - 1 检测超时扇区"));
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowSectorsRanges(Passes(0)); }), 0);
}

TEST_F(RangeBlocksTest, RangeCountsComeFromBetweenItsStartAndEnd) {
  // Entries before a range belong to none: the B at 50 is not counted into
  // the range 100 .. 199.
  WriteResult({"0=X1", "50=B1", "100=S1", "150=Y1", "199=L1"});
  Then([&] {
    EXPECT_EQ(Row(6, 44), U8(u8"扇 区   100 - 199"));
    EXPECT_EQ(Row(8, 44), U8(u8"D - 1 检测超时扇区"));
    EXPECT_EQ(Row(9, 44), U8(u8"B - 0 无法修复的坏扇区"));
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowSectorsRanges(Passes(1)); }), 0);
}

TEST_F(RangeBlocksTest, PassRecordInTheSessionLogEndsTheListing) {
  // The X record comes before the range, so the listing ends with no block drawn and gives the
  // note for an empty one.
  WriteSession({"0=X1", "0=S1", "99=L1"});
  WriteResult({"0=S1", "99=L1"});
  Then([&] {
    EXPECT_EQ(Row(5, 5), U8(u8"没有任何可以列出的记录！"));  // not the cumulative range
    EXPECT_EQ(Row(6), "");
    EXPECT_EQ(Row(24, 31), U8(u8"请按任意键返回"));
    s.Keys(std::vector<int>{' '});
  });
  EXPECT_EQ(s.Run([] { ShowSectorsRanges(Passes(0)); }), 0);
}

TEST_F(RangeBlocksTest, RangeSizeInMegabytesBelow10240) {
  // A drive of 2 to the power of 32 sectors, large enough for ranges around the change from Mb to
  // Gb.
  SetDrive(4294967296.0L, 8259553, 8259553);
  // The size counts both end sectors: 0 to 20969471 is 20969472 sectors, or 10239 Mb, while 0 to
  // 20971519 is exactly 10240 Mb and is written as 10 Gb. The end position is cut to whole Mb, so
  // it shows one less than the size.
  const struct {
    const char* last;
    const char* first;
  } cases[] = {
      {"20969471=L1", "0 Mb - 10238 Mb (10239 Mb)"},
      {"20971519=L1", "0 Mb - 10239 Mb (10 Gb)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    WriteSession({"0=S1", c.last});
    Then([&] {
      EXPECT_EQ(Row(5, 5), c.first);
      s.Keys(std::vector<int>{' '});
    });
    EXPECT_EQ(s.Run([] { ShowSectorsRanges(Passes(0)); }), 0);
  }
}

}  // namespace
