// The statistics screens in the whole program: after a scan, after loading a
// drive's statistics file, and the erase of the statistics followed by a new
// scan that writes the file anew.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/Disk.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "support/Scenario.h"

namespace {

constexpr int Enter = 13;
constexpr int Esc = 27;

// 52000 sectors: map cells of 100 sectors. A bad sector in cell 50.
const char* const DefectiveDrive = R"({"sectors": 52000, "interface": "ATA", "model": "KV VIEWS TEST",
  "defects": [{"first": 5000, "kind": "bad"}]})";

// One drive (any key takes it), normal scan, scan without repair, from sector 0.
const std::vector<int> ScanWithoutRepairFromZero = {Enter, '2', Enter, '2', Enter, '1', Enter};


std::string Row(int y, int x = 1) {
  std::string text = ScreenText(y, x, ScreenColumns - x + 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int CellsShowing(uint8_t glyph) {
  int n = 0;
  for (int cell = 0; cell < 520; cell++) n += ScreenCell(9 + cell % 65, 4 + cell / 65).ch == glyph;
  return n;
}

TEST(StatisticsScenarioTest, EndOfScanEraseAndTheNextScanSavesAnew) {
  RunScenario([](Scenario& s) {
    int steps = 0;  // every step must have run
    s.AddDrive(DefectiveDrive);
    s.Keys(ScanWithoutRepairFromZero);
    const std::string statisticsFile = s.BootFile("HDDSTAT/HDD1.log");

    s.Then([&] {
      steps++;  // the end of the scan
      EXPECT_EQ(Row(23, 60), U8(u8"   扫描过程已完成"));
      EXPECT_EQ(Row(25, 29), U8(u8"返回主菜单请按'SPACE'空格键"));
      EXPECT_EQ(ScreenCell(9 + 50, 4).ch, 'B');
      EXPECT_EQ(ScreenCell(9, 4).ch, 0xDB);
      EXPECT_EQ(ScreenCell(9, 4).attr, 0x0F);  // scanned in this session
      EXPECT_EQ(Row(15, 44), U8(u8"已扫描  25 Mb (52000   扇区）"));
      EXPECT_EQ(Row(17, 44), U8(u8"D - 0 检测超时扇区"));
      EXPECT_EQ(Row(18, 44), U8(u8"B - 1 无法修复的坏扇区"));
      EXPECT_TRUE(std::filesystem::exists(statisticsFile));
      s.Keys(std::vector<int>{'4', Enter, 'y', ' '});
    });
    s.Then([&] {
      steps++;  // rebuilt after the erase
      EXPECT_FALSE(std::filesystem::exists(statisticsFile));
      EXPECT_FALSE(std::filesystem::exists(s.WorkFile("result.log")));
      EXPECT_EQ(CellsShowing(0xB0), 520);
      EXPECT_EQ(Row(15, 44), U8(u8"已扫描  0 Mb (0   扇区）"));
      EXPECT_EQ(Row(20, 44), U8(u8"N - 0 新的坏扇区出现了"));
      EXPECT_EQ(Row(21, 44), U8(u8"R - 0 坏扇区再现"));
      s.Keys(std::vector<int>{' '});  // to the main menu
      s.Keys(std::vector<int>{'2', Enter, '2', Enter, '1', Enter});
    });
    s.Then([&] {
      steps++;  // the end of the second scan
      ASSERT_TRUE(std::filesystem::exists(statisticsFile));
      std::string saved;
      {
        std::FILE* f = std::fopen(statisticsFile.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        saved.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
      }
      EXPECT_EQ(saved.rfind("0=S1\r\n5000=B1\r\n51999=L1\r\n", 0), 0u) << saved;
      EXPECT_EQ(ScreenCell(9 + 50, 4).ch, 'B');
      EXPECT_EQ(Row(18, 44), U8(u8"B - 1 无法修复的坏扇区"));
      s.Keys(std::vector<int>{Esc});
    });
    EXPECT_EQ(s.Run(), 0) << s.Dump();
    EXPECT_EQ(steps, 3);
  });
}

// The statistics file of a drive of 52000 sectors scanned twice, with a
// sector repaired again.
void WriteStatisticsFile(Scenario& s) {
  std::filesystem::create_directory(s.BootFile("HDDSTAT"));
  std::string file = "0=X2\r\n3000=C1\r\n\r\n" + Gbk(U8(u8"HDD 1: 25 Mb 在 52000 扇区   ")) +
                     "\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=Mon Dec 01 03:16:14 2025";
  std::FILE* f = std::fopen(s.BootFile("HDDSTAT/HDD1.log").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

TEST(StatisticsScenarioTest, LoadedStatisticsShowThePassesAndTheirListing) {
  RunScenario([](Scenario& s) {
    int steps = 0;  // every step must have run
    s.AddDrive(R"({"sectors": 52000, "interface": "ATA", "model": "KV VIEWS TEST"})");
    WriteStatisticsFile(s);

    s.Keys(std::vector<int>{Enter, '4', Enter});
    s.Then([&] {
      steps++;  // the statistics from the main menu
      EXPECT_EQ(Row(15, 44), U8(u8" 完整扫描已经完成  : 2"));
      EXPECT_EQ(ScreenCell(46, 15).attr, 0x0A);
      EXPECT_EQ(Row(19, 44), U8(u8"R - 1 已经修复的坏扇区"));
      EXPECT_EQ(Row(24, 34), U8(u8"按 ESC 键返回"));
      EXPECT_EQ(ScreenCell(9 + 30, 4).ch, 'R');  // a recovered sector: the merge of the load folds C to R
      s.Keys(std::vector<int>{'1', Enter});
    });
    s.Then([&] {
      steps++;  // the range listing: the whole-drive block only
      EXPECT_EQ(Row(5, 5), U8(u8"整个磁盘的全面数据统计"));
      EXPECT_EQ(Row(6, 5), U8(u8"已扫描  2 times..."));
      EXPECT_EQ(Row(10, 5), U8(u8"R - 1 已经修复的坏扇区"));
      EXPECT_EQ(Row(5, 44), "");
      s.Keys(std::vector<int>{' '});
    });
    s.Then([&] {
      steps++;  // the statistics again, then back to the main menu and out
      EXPECT_EQ(Row(15, 44), U8(u8" 完整扫描已经完成  : 2"));
      s.Keys(std::vector<int>{Esc, Esc});
    });
    EXPECT_EQ(s.Run(), 0) << s.Dump();
    EXPECT_EQ(steps, 3);
  });
}

TEST(StatisticsScenarioTest, TerminationSignalAtTheStatisticsMenuEndsTheProgram) {
  RunScenario([](Scenario& s) {
    int steps = 0;
    s.AddDrive(R"({"sectors": 52000, "interface": "ATA", "model": "KV VIEWS TEST"})");
    WriteStatisticsFile(s);
    s.Keys(std::vector<int>{Enter, '4', Enter});
    s.Then([&] {
      steps++;
      EXPECT_EQ(ScreenText(21, 6, 16), U8(u8"  输入选择项 [ ]"));
      EXPECT_TRUE(std::filesystem::exists(s.WorkFile("result.log")));
      RaisePendingSignal(SIGTERM);
    });
    EXPECT_EQ(s.Run(), 0);
    EXPECT_EQ(steps, 1);
    // The way out removed the work files and left the re-run hint.
    EXPECT_FALSE(std::filesystem::exists(s.WorkFile("result.log")));
    EXPECT_NE(Row(1).find(U8(u8"如果你要重新运行KOVRIN")), std::string::npos) << s.Dump();
    EXPECT_TRUE(std::filesystem::exists(s.BootFile("HDDSTAT/HDD1.log")));
  });
}

}  // namespace
