// The statistics screen: count lines, scanned amount or passes, speed line,
// footers, the menu's keys, and the erase of the drive's statistics.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include "views_fixture.h"

namespace {

// Draws the statistics screen and its parts from known counts, logs and globals, then compares
// texts and attributes at fixed columns and rows. Key scripts drive the menu: keys given before a
// run are used first, and steps queued with Then check the screen at later waits and supply
// further keys. The tests of the erase start from logs, a saved statistics file and termination
// points, and follow them through refusal, removal and the next save. Much of this state is
// global, so the cases set what they depend on before they draw.
SectorsCount Counts(uint32_t delays, uint32_t bad, bool zones, uint32_t recovered) {
  SectorsCount c;
  InitializeSectorsCount(c);
  c.Delays = delays;
  c.BadSectors = bad;
  c.BadZones = zones;
  c.RecoveredSectors = recovered;
  return c;
}

// Most tests here end the screen with ESC, whose drawing stays in place after the return, and read
// it then.
class StatisticsTest : public ViewsTest {
 protected:
  // Runs `body` with the key script `keys`; true when it returned, false when
  // it stopped waiting for a key after the last step.
  bool RunWithKeys(const std::vector<int>& keys, const std::function<void()>& body) {
    // The script is queued before the run, so its keys are taken ahead of steps that were queued
    // with Then.
    s.Keys(keys);
    return s.Run(body) == 0;
  }
};

TEST_F(StatisticsTest, CountLinesShowTheSessionBesideTheTotal) {
  // A line shows the session's count with a differing total in brackets. A session count of zero
  // gives way to the total alone. The plus for bad zones is part of what is compared: 5 against 5
  // with zones differs and gives "5 (5+)".
  const struct {
    const char* name;
    SectorsCount session, total;
    const char8_t* lines[3];
  } cases[] = {
      {"no session delays: the total",
       Counts(0, 0, false, 0),
       Counts(7, 0, false, 0),
       {u8"D - 7 检测超时扇区", u8"B - 0 无法修复的坏扇区", u8"R - 0 已经修复的坏扇区"}},
      {"equal counts: no bracket",
       Counts(3, 5, true, 2),
       Counts(3, 5, true, 2),
       {u8"D - 3 检测超时扇区", u8"B - 5+ 无法修复的坏扇区", u8"R - 2 已经修复的坏扇区"}},
      {"greater totals in brackets",
       Counts(3, 1, false, 1),
       Counts(10, 4, false, 9),
       {u8"D - 3 (10) 检测超时扇区", u8"B - 1 (4) 无法修复的坏扇区", u8"R - 1 (9) 已经修复的坏扇区"}},
      {"bad zones only in the total",
       Counts(0, 5, false, 0),
       Counts(0, 5, true, 0),
       {u8"D - 0 检测超时扇区", u8"B - 5 (5+) 无法修复的坏扇区", u8"R - 0 已经修复的坏扇区"}},
      {"no session bad sectors, total zones",
       Counts(0, 0, false, 0),
       Counts(0, 4, true, 0),
       {u8"D - 0 检测超时扇区", u8"B - 4+ 无法修复的坏扇区", u8"R - 0 已经修复的坏扇区"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a blank screen, so that nothing drawn for the case before can be read as part of
    // this one.
    clrscr();
    CoutSectorsNumber(44, 17, c.session, c.total, false);
    for (int i = 0; i < 3; i++) EXPECT_EQ(Row(17 + i, 44), U8(c.lines[i]));
    // The last argument is false, so the lines for new and reappeared sectors must not follow on
    // rows 20 and 21.
    EXPECT_EQ(Row(20), "");
  }
}

TEST_F(StatisticsTest, CountLinesColoursAndReappearedLines) {
  // The session counts passed below are zero, so these totals are shown without brackets.
  SectorsCount total = Counts(1, 2, false, 3);
  total.NewSectors = 4;
  total.ApearedAgainSectors = 2;
  CoutSectorsNumber(44, 17, Counts(0, 0, false, 0), total, true);
  EXPECT_EQ(Row(20, 44), U8(u8"N - 4 新的坏扇区出现了"));
  EXPECT_EQ(Row(21, 44), U8(u8"R - 2 坏扇区再现"));
  // In the order of the rows: D, B, R, N and the second R. Both R lines start with the same letter
  // and differ in colour, 0x03 for recovered and 0x04 for reappeared.
  const uint8_t letterAttrs[] = {0x0F, 0x0C, 0x03, 0x05, 0x04};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ScreenCell(44, 17 + i).attr, letterAttrs[i]);
    // Column 46 is the dash after the letter: the colour covers the letter and not the rest of the
    // line.
    EXPECT_EQ(ScreenCell(46, 17 + i).attr, 0x07);
  }
}

TEST_F(StatisticsTest, ScannedAmountOrCompletePasses) {
  SetDrive(4294967296.0L, 8259553, 8259553);
  // The unit changes just above a round value. 8388608 sectors are 4096 Mb and stay in Mb; 8390656
  // are 4097 Mb and become 4 Gb; 2147485696 are 1048577 Mb and become 1 Tb. A pass record alone
  // gives the number of passes, but once a range follows it, the amount of that range is shown
  // instead.
  const struct {
    std::vector<const char*> records;
    int mode;
    const char8_t* text;
    uint8_t attr;
  } cases[] = {
      {{"0=S1", "8388607=L1"}, 1, u8"已扫描  4096 Mb (8388608   扇区）", 0x07},
      {{"0=S1", "8390655=L1"}, 1, u8"已扫描  4 Gb (8390656   扇区）", 0x07},
      {{"0=S1", "2147485695=L1"}, 1, u8"已扫描  1 Tb (2147485696   扇区）", 0x07},
      {{"0=X1"}, 1, u8" 完整扫描已经完成  : 1", 0x0A},
      {{"0=X2"}, 3, u8" 完整扫描已经完成  : 2", 0x0E},
      {{"0=S1", "4294967295=L1"}, 1, u8"已扫描  2 Tb (4294967296   扇区）", 0x07},
      {{"0=X1", "0=S1", "99=L1"}, 1, u8"已扫描  0 Mb (100   扇区）", 0x07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    std::string body;
    for (const char* line : c.records) body += std::string(line) + "\r\n";
    WriteWholeFile(s.WorkFile("result.log"), body + "\r\n");
    // If the screen didn't return on ESC, the checks below would read an unfinished state, so the
    // test stops here.
    ASSERT_TRUE(RunWithKeys({27}, [&] { ShowStatistics(c.mode, false); }));
    EXPECT_EQ(Row(15, 44), U8(c.text));
    EXPECT_EQ(ScreenCell(46, 15).attr, c.attr);
  }
}

TEST_F(StatisticsTest, SpeedLineIsCentredOnColumn42) {
  // Amounts and times of both parts are added before dividing: 5400 + 5400 Mb in 1800 + 1800 s is
  // 3 Mb/s, the lowest rate here that is shown as a number. 7200 Mb in 3600 s is 2 Mb/s and gets
  // the words for the slowest speed. The last line is four columns wider than the one before it,
  // so it begins two columns further left.
  const struct {
    double sectors, lastSectors;
    int32_t seconds, lastSeconds;
    int column;
    const char8_t* text;
  } cases[] = {
      // 600 Mb in 3599 s: below 3 Mb/s, and 0 hours 59 minutes.
      {1228800, 0, 3599, 0, 14, u8" 上次会话：   600 Mb  已检测于  最慢速度  在 0 时59 分"},
      {7200.0 * 2048, 0, 3600, 0, 14, u8" 上次会话：   7200 Mb  已检测于  最慢速度  在 1 时00 分"},
      {5400.0 * 2048, 5400.0 * 2048, 1800, 1800, 14, u8" 上次会话：   10800 Mb  已检测于  3 Mb/秒  在 1 时00 分"},
      {1000000.0 * 2048, 0, 3661, 0, 12, u8" 上次会话：   1000000 Mb  已检测于  273 Mb/秒  在 1 时01 分"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.text));
    SectorsScannedGlobal = c.sectors;
    LastSectorsScannedGlobal = c.lastSectors;
    TimeElapsedGlobal = c.seconds;
    LastTimeElapsedGlobal = c.lastSeconds;
    clrscr();
    ShowSpeedInfo();
    EXPECT_EQ(Row(2, c.column), U8(c.text));
    EXPECT_EQ(Row(2, 1, c.column - 1), "");
    // The text begins with a blank, so its first visible character is one column further on.
    EXPECT_EQ(ScreenCell(c.column + 1, 2).attr, 0x0F);
  }
}

TEST_F(StatisticsTest, SpeedLineNeedsBothTimeAndAmount) {
  // An amount without a time gives no rate, so row 2 keeps the plain title until the time is set
  // as well.
  SectorsScannedGlobal = 2048000;
  ASSERT_TRUE(RunWithKeys({27}, [] { ShowStatistics(1, false); }));
  EXPECT_EQ(Row(2, 38), U8(u8"磁盘图示"));
  EXPECT_EQ(Row(2, 1, 37), "");
  TimeElapsedGlobal = 100;
  ASSERT_TRUE(RunWithKeys({27}, [] { ShowStatistics(1, false); }));
  // Looks for the words anywhere on the row, because the line's starting column depends on its
  // width.
  EXPECT_NE(Row(2).find(U8(u8"上次会话")), std::string::npos);
}

TEST_F(StatisticsTest, ScreenLayoutAndFootersByMode) {
  WriteResult({"0=S1", "150=B1", "999=L1"});
  const struct {
    int mode;
    bool allowSpace;
    // An empty text stands for a row that is blank from that column on.
    std::vector<std::tuple<int, int, const char8_t*, uint8_t>> texts;  // column, row, text, attribute
  } cases[] = {
      {1, false, {{34, 24, u8"按 ESC 键返回", 0x07}, {63, 23, u8"", 0x07}}},
      {2, false, {{63, 23, u8"扫描过程暂停中", 0x8F}, {34, 24, u8"按 ESC 键返回", 0x07}}},
      {3,
       true,
       {{60, 23, u8"   扫描过程已完成", 0x0A},
        {34, 23, u8"按 ESC 键退出", 0x0F},
        {29, 25, u8"返回主菜单请按'SPACE'空格键", 0x07}}},
      {3, false, {{60, 23, u8"   扫描过程已完成", 0x0A}, {35, 24, u8"按 ESC 键退出", 0x07}, {29, 25, u8"", 0x07}}},
  };
  for (const auto& c : cases) {
    // Packs both parameters into one number for the trace: mode 3 gives 31 with the space key
    // allowed and 30 without.
    SCOPED_TRACE(c.mode * 10 + c.allowSpace);
    ASSERT_TRUE(RunWithKeys({27}, [&] { EXPECT_FALSE(ShowStatistics(c.mode, c.allowSpace)); }));
    for (const auto& [x, y, text, attr] : c.texts) {
      SCOPED_TRACE(U8(text));
      std::string shown = Row(y, x);
      // Compares just the start, since other text may follow on the same row. An empty text would
      // match anything this way, which is why it gets its own check.
      EXPECT_EQ(shown.substr(0, U8(text).size()), U8(text));
      if (U8(text).empty()) {
        EXPECT_EQ(shown, "");
      }
      // Some footers begin with three blanks, so the attribute is read three columns in, on the
      // first visible character: column 63 for a text placed at 60.
      EXPECT_EQ(ScreenCell(x + 3, y).attr, attr);
    }
    EXPECT_EQ(Row(13, 5), U8(u8"           总统计于 HDD 1: test drive"));
    EXPECT_EQ(Row(15, 10, 30), U8(u8"1. 列表已扫描的扇区"));
    EXPECT_EQ(Row(18, 10, 30), U8(u8"4. 清除磁盘图示所有统计结果"));
    EXPECT_EQ(Row(21, 1, 40), U8(u8"       输入选择项 [ ]"));
    // Map cells start at column 9 of row 4, which puts cell 1 at column 10.
    EXPECT_EQ(ScreenCell(10, 4).ch, 'B');  // the map, sector 150 in cell 1
    EXPECT_EQ(Row(18, 44), U8(u8"B - 1 无法修复的坏扇区"));
  }
}

TEST_F(StatisticsTest, SpaceLeavesForTheMainMenuOnlyAtTheEndOfAScan) {
  bool isSpace = false;
  ASSERT_TRUE(RunWithKeys({' '}, [&] { isSpace = ShowStatistics(3, true); }));
  EXPECT_TRUE(isSpace);
  // SPACE leaves mode 3 with the flag false too; the flag changes the footers and not the key.
  ASSERT_TRUE(RunWithKeys({' '}, [&] { isSpace = ShowStatistics(3, false); }));
  EXPECT_TRUE(isSpace);
  // In mode 1 SPACE counts as a wrong key and the menu waits on, so ESC is needed to end the run.
  ASSERT_TRUE(RunWithKeys({' ', 27}, [&] { isSpace = ShowStatistics(1, false); }));
  EXPECT_FALSE(isSpace);
  // The width of 26 stops at column 30, before the ESC footer that shares row 24 from column 34.
  EXPECT_EQ(Row(24, 5, 26), U8(u8"   输入错误,请重新输入 1-4"));
}

TEST_F(StatisticsTest, MenuKeys) {
  // The result is the chosen number, 0 for ESC or 32 for SPACE in mode 3. An extended key arrives
  // as 0 and a second value, here 0x31, the code of '1'. Were that value read as a digit, Enter
  // would confirm choice 1 instead of being refused.
  const struct {
    const char* name;
    int mode;
    std::vector<int> keys;
    int result;
    bool wrongInputShown;
  } cases[] = {
      {"choice confirmed by Enter", 1, {'2', 13}, 2, false},
      {"ESC leaves", 1, {27}, 0, false},
      {"SPACE in mode 3", 3, {' '}, 32, false},
      {"SPACE in mode 2 is wrong", 2, {' ', 27}, 0, true},
      {"Enter without a choice is wrong", 1, {13, 27}, 0, true},
      {"a wrong key drops the pending choice", 1, {'3', '9', 13, 27}, 0, true},
      {"a digit clears the wrong-input line", 1, {'5', '4', 13}, 4, false},
      {"an extended key is one wrong key", 1, {0, 0x31, 13, 27}, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the wrong-input line of the case before, which would otherwise be taken for this
    // one's.
    clrscr();
    // No case expects -1, so a result that was never assigned can't pass.
    int result = -1;
    ASSERT_TRUE(RunWithKeys(c.keys, [&] { result = GetStatisticsChoice(c.mode); }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Row(24, 5), c.wrongInputShown ? U8(u8"   输入错误,请重新输入 1-4") : "");
  }
  // The chosen digit stands in the brackets; a wrong key empties them.
  ASSERT_TRUE(RunWithKeys({'4', 13}, [] { GetStatisticsChoice(1); }));
  // Columns 19 to 21 of row 21 hold the brackets and the digit between them.
  EXPECT_EQ(ScreenText(21, 19, 3), "[4]");
  ASSERT_TRUE(RunWithKeys({'4', 'x', 27}, [] { GetStatisticsChoice(1); }));
  EXPECT_EQ(ScreenText(21, 19, 3), "[ ]");
}

TEST_F(StatisticsTest, ListingChoicesOpenTheirListingAndRebuildTheScreen) {
  // The logs list different sectors, 7 here and 5 in the session, so the first line shows which
  // log a choice opened.
  WriteResult({"0=S1", "7=Y1", "99=L1"});
  WriteSession({"0=S1", "5=B1", "99=L1"});
  const struct {
    int choice;
    const char8_t* title;
    const char8_t* firstLine;
  } cases[] = {
      {'1', u8"扇区扫描", u8"0 Mb - 0 Mb (0 Mb)"},
      {'2', u8"扇区列表", u8"1. SECTOR 5 (0 Mb) - bad sector"},
      {'3', u8"扇区列表", u8"1. SECTOR 7 (0 Mb) - delay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    Then([&] {  // the listing's end prompt
      EXPECT_EQ(Row(2).find(U8(c.title)), Row(2).find_first_not_of(' '));
      // Range blocks begin on row 5, sector lines on row 4.
      EXPECT_NE(Row(c.choice == '1' ? 5 : 4).find(U8(c.firstLine)), std::string::npos);
      s.Keys(std::vector<int>{' '});
    });
    Then([&] {  // the statistics menu again
      EXPECT_EQ(Row(21, 1, 40), U8(u8"       输入选择项 [ ]"));
      s.Keys(std::vector<int>{27});
    });
    // The choice and Enter are used up by the menu; the two steps then serve the listing's end
    // prompt and the rebuilt menu.
    ASSERT_TRUE(RunWithKeys({c.choice, 13}, [] { ShowStatistics(1, false); }));
  }
}

// Places statistics wherever the erase has to reach: two logs in the work folder, the saved file
// in the boot folder and the termination points in memory.
class EraseTest : public StatisticsTest {
 protected:
  void SetUp() override {
    // The base has to run first, because the lines below already use the folders of s.
    StatisticsTest::SetUp();
    WriteResult({"0=S1", "5000=B1", "9999=L1"});
    WriteWholeFile(s.WorkFile("kovrin.log"), LogFile({"0=S1", "9999=L1"}));
    std::filesystem::create_directory(s.BootFile("HDDSTAT"));
    WriteWholeFile(s.BootFile("HDDSTAT/HDD1.log"), LogFile({"0=S1", "5000=B1", "9999=L1"}));
    // The program's own path for the file written above; the C: root stands for the boot folder.
    std::strcpy(DriveMapFilePath, "C:\\HDDSTAT\\HDD1.log");
    StatisticsLoaded = true;
    Drive = 0;
    // The two arrays are marked at different indexes, so clearing a single slot for both would
    // leave one mark behind.
    TerminationPointSector[1] = 9999;
    TerminationPointMode[2] = 1;
  }
  // True when nothing at all was erased; a single missing file or cleared mark makes it false.
  bool StatisticsKept() {
    return std::filesystem::exists(s.WorkFile("result.log")) && std::filesystem::exists(s.WorkFile("kovrin.log")) &&
           std::filesystem::exists(s.BootFile("HDDSTAT/HDD1.log")) && TerminationPointSector[1] == 9999 &&
           TerminationPointMode[2] == 1;
  }
};

TEST_F(EraseTest, AnythingButYesKeepsTheStatistics) {
  // Neither x nor Enter may count as a yes, so the question is still open when n answers it.
  ASSERT_TRUE(RunWithKeys({'x', 13, 'n'}, [] { ClearDriveMapStatistics(); }));
  EXPECT_TRUE(StatisticsKept());
  ASSERT_TRUE(RunWithKeys({27}, [] { ClearDriveMapStatistics(); }));
  EXPECT_TRUE(StatisticsKept());
  // The question is wiped from row 1 after a refusal.
  EXPECT_EQ(Row(1), "");
}

TEST_F(EraseTest, YesRemovesTheLogsAndTheStatisticsFile) {
  WriteSession({"0=S1", "99=L1"});
  Then([&] {  // the confirmation, and under it what it erases
    EXPECT_EQ(Row(1), U8(u8"你确定？[y/n]"));
    EXPECT_EQ(Row(3), U8(u8"将清除以下硬盘的统计记录：磁盘图示、发现的扇区和续扫点"));
    EXPECT_EQ(Row(4), "HDD 1: test drive");
    EXPECT_EQ(Row(5), U8(u8"统计文件：") + s.BootFile("HDDSTAT/HDD1.log"));
    s.Keys(std::vector<int>{'y'});
  });
  Then([&] {  // erased: press any key
    EXPECT_EQ(Row(1), U8(u8"磁盘图示数据已经清除"));
    EXPECT_EQ(Row(24, 36), U8(u8" 请按任意键"));
    // Row 24 holds the key prompt alone, with no rest of an older footer to its left.
    EXPECT_EQ(Row(24, 1, 35), "");
    EXPECT_EQ(Row(23), "");
    s.Keys(std::vector<int>{' '});
  });
  ASSERT_TRUE(s.Run([] { ClearDriveMapStatistics(); }) == 0);
  EXPECT_FALSE(std::filesystem::exists(s.WorkFile("result.log")));
  EXPECT_FALSE(std::filesystem::exists(s.WorkFile("kovrin.log")));
  EXPECT_FALSE(std::filesystem::exists(s.BootFile("HDDSTAT/HDD1.log")));
  EXPECT_TRUE(std::filesystem::exists(s.WorkFile("session.log")));  // the running session's own log
  // Every slot is reset, not just the two that SetUp marked.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(TerminationPointSector[i], MaxUnsignedType(0));
    EXPECT_EQ(TerminationPointMode[i], 0);
  }
  // The path outlives the file, because the next save needs it to write under the same name.
  EXPECT_STREQ(DriveMapFilePath, "C:\\HDDSTAT\\HDD1.log");
}

TEST_F(EraseTest, ScreenIsRebuiltEmptyAndTheNextSaveWritesTheFileAnew) {
  // Before the erase, sector 5000 stands in cell 50, at column 59 of the first map row.
  Then([&] {
    EXPECT_EQ(ScreenCell(9 + 50, 4).ch, 'B');
    EXPECT_EQ(Row(18, 44), U8(u8"B - 1 无法修复的坏扇区"));
    // The choice and Enter, a capital Y for the confirmation, and a last key for the prompt after
    // the erase. The next wait is the rebuilt menu.
    s.Keys(std::vector<int>{'4', 13, 'Y', ' '});
  });
  Then([&] {
    // The map has 65 cells a row: cell 130 is at column 9 of row 6. The check stops at the first
    // cell that isn't empty and names it.
    for (int cell = 0; cell < MapCells; cell++) ASSERT_EQ(ScreenCell(9 + cell % 65, 4 + cell / 65).ch, 0xB0) << cell;
    EXPECT_EQ(Row(15, 44), U8(u8"已扫描  0 Mb (0   扇区）"));
    EXPECT_EQ(Row(18, 44), U8(u8"B - 0 无法修复的坏扇区"));
    s.Keys(std::vector<int>{27});
  });
  ASSERT_TRUE(s.Run([] { ShowStatistics(1, false); }) == 0);

  // The next merge leaves a new cumulative log; its save takes the old name.
  std::string merged = LogFile({"0=S1", "42=R1", "99=L1"});
  WriteWholeFile(s.WorkFile("result.log"), merged);
  // The first character of the kept path is the drive letter, C here.
  EXPECT_EQ(SaveStatisticsToFile(DriveMapFilePath[0], false), SaveResult::Settled);
  // The saved file equals the new log in full, so nothing of the erased range 0 to 9999 has come
  // back.
  EXPECT_EQ(ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log")), merged);
}

}  // namespace
