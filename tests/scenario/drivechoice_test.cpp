// The drive choice screen: layouts for one, a few and many drives, labels,
// the error line, and leaving with ESC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/Disk.h"
#include "scenario/app_scenario.h"
#include "support/Scenario.h"

namespace {

using app_scenario::Enter;
using app_scenario::Esc;
using app_scenario::ExpectBlank;
using app_scenario::ExpectText;
using app_scenario::KeyList;

// Drive k (from 0) has k + 1 megabytes, so every line tells its drive.
// ListedLine is the listed text of one of the first nine.
void AddDrives(Scenario& s, int count) {
  for (int k = 0; k < count; ++k) s.AddDrive("{\"sectors\": " + std::to_string(2048 * (k + 1)) + "}");
}

std::string ListedLine(char label, int k) {
  const std::string sectors = std::to_string(2048 * (k + 1));
  return std::string(1, label) + ". " + std::to_string(k + 1) + " Mb 在 " + sectors + " 扇区   ";
}

// After the choice the main menu waits; the chosen drive is set up.
void ExpectChosen(Scenario& s, int index) {
  s.Then([&s, index] {
    EXPECT_EQ(Drive, index);
    EXPECT_EQ(TotalNumberOfSectors, MaxUnsignedType(2048.0L * (index + 1)));
    EXPECT_EQ(std::string(DriveStringToUse).substr(0, 4), "HDD ");
    ExpectBlank(s, 5, 24, 28);
    s.Keys(KeyList{Esc});
  });
}

TEST(DriveChoice, FiveDrivesAreListedWithDigitsAndEnterTakesThePendingOne) {
  RunScenario([](Scenario& s) {
    AddDrives(s, 5);
    s.Then([&] {
      ExpectText(s, 7, 13, "请选择要检测的磁盘驱动器: ");
      for (int k = 0; k < 5; ++k) ExpectText(s, 10, 15 + k, ListedLine(static_cast<char>('1' + k), k));
      ExpectBlank(s, 1, 20, 80);
      ExpectText(s, 6, 21, "  输入选择项 [ ]");
      s.Keys("2");
    });
    s.Then([&] {
      ExpectText(s, 19, 21, "[2]");
      s.Keys("4");  // a label only makes the choice pending: another replaces it
    });
    s.Then([&] {
      ExpectText(s, 19, 21, "[4]");
      s.Keys(KeyList{Enter});
    });
    ExpectChosen(s, 3);
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(DriveChoice, WrongKeysShowTheErrorLineAndClearTheChoice) {
  RunScenario([](Scenario& s) {
    AddDrives(s, 3);
    s.Keys(KeyList{Enter});  // nothing pending yet
    s.Then([&] {
      ExpectText(s, 5, 24, "   输入错误,请重新输入 1-3");
      s.Keys("2");
    });
    s.Then([&] {
      ExpectBlank(s, 5, 24, 28);
      ExpectText(s, 19, 21, "[2]");
      s.Keys("4");  // no fourth drive
    });
    s.Then([&] {
      ExpectText(s, 5, 24, "   输入错误,请重新输入 1-3");
      ExpectText(s, 19, 21, "[ ]");
      s.Keys(KeyList{Enter});
    });
    s.Then([&] {
      ExpectText(s, 5, 24, "   输入错误,请重新输入 1-3");
      EXPECT_EQ(Drive, 0) << "Enter after a wrong key chose nothing";
      s.Keys(KeyList{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(DriveChoice, SixDrivesFirstShowTheirCountThenLetters) {
  RunScenario([](Scenario& s) {
    AddDrives(s, 6);
    s.Then([&] {
      ExpectText(s, 30, 14, "6 hard drives found");
      EXPECT_EQ(s.Attr(30, 14), 0x0F);
      ExpectText(s, 27, 24, "Press any key to continue");
      s.Keys(KeyList{0, 0x50});  // an extended key counts as one key
    });
    s.Then([&] {
      ExpectText(s, 6, 2, "请选择要检测的磁盘驱动器: ");
      for (int k = 0; k < 6; ++k) ExpectText(s, 10, 4 + k, ListedLine(static_cast<char>('A' + k), k));
      ExpectBlank(s, 1, 10, 80);
      ExpectText(s, 6, 21, "  输入选择项 [ ]");
      ExpectBlank(s, 5, 24, 28);
      s.Keys("g");
    });
    s.Then([&] {
      ExpectText(s, 5, 24, "   输入错误,请重新输入 A-F");
      s.Keys("f");
    });
    s.Then([&] {
      ExpectText(s, 19, 21, "[F]");
      s.Keys(KeyList{Enter});
    });
    ExpectChosen(s, 5);
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(DriveChoice, TenDrivesAndMoreListTheBlankAfterTheLongerPrefix) {
  RunScenario([](Scenario& s) {
    AddDrives(s, 12);
    s.Keys("x");
    s.Then([&] {
      ExpectText(s, 10, 12, ListedLine('I', 8));
      ExpectText(s, 10, 13, "J.  10 Mb 在 20480 扇区   ");
      ExpectText(s, 10, 15, "L.  12 Mb 在 24576 扇区   ");
      // The scan code of an arrow key is no label (48h would be H).
      s.Keys(KeyList{0, 0x48});
    });
    s.Then([&] {
      ExpectText(s, 5, 24, "   输入错误,请重新输入 A-L");
      ExpectText(s, 19, 21, "[ ]");
      s.Keys(KeyList{'H', Enter});
    });
    ExpectChosen(s, 7);
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(DriveChoice, MoreThanSeventeenDrivesAreShownInPagesOfSeventeen) {
  RunScenario([](Scenario& s) {
    AddDrives(s, 20);
    s.Then([&] {
      ExpectText(s, 30, 14, "20 hard drives found");
      s.Keys("x");
    });
    s.Then([&] {
      for (int k = 0; k < 9; ++k) ExpectText(s, 10, 4 + k, ListedLine(static_cast<char>('A' + k), k));
      ExpectText(s, 10, 20, "Q.  17 Mb 在 34816 扇区   ");
      ExpectText(s, 6, 21, "  输入选择项 [ ]");
      ExpectText(s, 10, 22, "Page 1/2");
      s.Keys("r");  // the 18th drive is on the next page
    });
    s.Then([&] {
      ExpectText(s, 5, 24, "   输入错误,请重新输入 A-Q");
      s.Keys("c");
    });
    s.Then([&] {
      ExpectText(s, 19, 21, "[C]");
      s.Keys(KeyList{0, 0x51});  // PgDn
    });
    s.Then([&] {
      ExpectText(s, 10, 22, "Page 2/2");
      ExpectText(s, 19, 21, "[ ]");
      ExpectBlank(s, 5, 24, 28);
      ExpectText(s, 10, 4, "A.  18 Mb 在 36864 扇区   ");
      ExpectText(s, 10, 6, "C.  20 Mb 在 40960 扇区   ");
      for (int y = 7; y <= 20; ++y) ExpectBlank(s, 1, y, 80);
      s.Keys(KeyList{Enter});  // the page turn cleared the pending choice
    });
    s.Then([&] {
      ExpectText(s, 5, 24, "   输入错误,请重新输入 A-C");
      s.Keys(KeyList{0, 0x51});  // no page after the last
    });
    s.Then([&] {
      ExpectText(s, 10, 22, "Page 2/2");
      s.Keys("b");
      s.Keys(KeyList{Enter});
    });
    ExpectChosen(s, 18);
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(DriveChoice, PagesTurnBackAndEveryDriveStaysChoosable) {
  RunScenario([](Scenario& s) {
    AddDrives(s, 127);
    s.Then([&] {
      ExpectText(s, 30, 14, "127 hard drives found");
      s.Keys("x");
      for (int k = 0; k < 7; ++k) s.Keys(KeyList{0, 0x51});
    });
    s.Then([&] {
      ExpectText(s, 10, 22, "Page 8/8");
      // Seven characters of "HDD 120: " are dropped, as for every entry.
      ExpectText(s, 10, 4, "A. : 120 Mb 在 245760 扇区   ");
      ExpectText(s, 10, 11, "H. : 127 Mb 在 260096 扇区   ");
      ExpectBlank(s, 1, 12, 80);
      s.Keys(KeyList{0, 0x49});  // PgUp
    });
    s.Then([&] {
      ExpectText(s, 10, 22, "Page 7/8");
      ExpectText(s, 10, 20, "Q. : 119 Mb 在 243712 扇区   ");
      s.Keys("q");
      s.Keys(KeyList{Enter});
    });
    ExpectChosen(s, 118);
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(DriveChoice, OneDriveIsTakenByAnyKeyButEsc) {
  RunScenario([](Scenario& s) {
    AddDrives(s, 1);
    s.Then([&] {
      ExpectText(s, 7, 13, "请选择要检测的磁盘驱动器: ");
      ExpectText(s, 10, 15, ListedLine('1', 0));
      ExpectText(s, 30, 17, "  仅仅发现一个磁盘  ");
      EXPECT_EQ(s.Attr(30, 17), 0x0F);
      ExpectText(s, 21, 24, "  按任意键继续或者按 ESC 键退出本程序!  ");
      ExpectBlank(s, 6, 21, 16);
      s.Keys(KeyList{0, 0x48});  // an arrow key: its scan code must not reach the next screen
    });
    ExpectChosen(s, 0);
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(DriveChoice, EscLeavesTheProgram) {
  for (int drives : {1, 3, 6}) {
    RunScenario([drives](Scenario& s) {
      AddDrives(s, drives);
      if (drives > 5) s.Keys("x");
      s.Keys(KeyList{Esc});
      // Leaving removes the work files and ends with exit code 0.
      EXPECT_EQ(s.Run(), 0) << drives;
    });
  }
}

TEST(DriveChoice, NoDriveEndsTheProgramAfterAKey) {
  RunScenario([](Scenario& s) {
    s.Then([&] {
      ExpectText(s, 32, 15, "No drives found");
      EXPECT_EQ(s.Attr(32, 15), 0x0F);
      ExpectText(s, 29, 24, "Press any key to exit");
      s.Keys("x");
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

// Drives of one model and size would list the same line: each is named by
// its serial beside it; a drive no other looks like keeps its line alone.
TEST(DriveChoice, TwinsAreToldApartByTheirSerials) {
  RunScenario([](Scenario& s) {
    const char* const twin = R"({"sectors": 4096, "interface": "ATA", "model": "KV TWIN", "serial": ")";
    s.AddDrive(std::string(twin) + R"(TWIN-A"})");
    s.AddDrive(std::string(twin) + R"(TWIN-B-0123456789ABC"})");
    s.AddDrive(R"({"sectors": 8192, "interface": "ATA", "model": "KV TWIN", "serial": "LONER"})");
    s.AddDrive(std::string(twin) + R"(TWIN-C"})");
    s.Then([&] {
      ExpectText(s, 62, 15, "TWIN-A");
      ExpectText(s, 62, 16, "TWIN-B-0123456789A");  // cut short of the last column
      ExpectBlank(s, 62, 17, 19);
      ExpectText(s, 62, 18, "TWIN-C");
      s.Keys(KeyList{Esc});
    });
    s.Run();
  });
}

}  // namespace
