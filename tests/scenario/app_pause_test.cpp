// The pause menu and the menu chain entered from a running scan: every
// back-out returns to the paused scan as it was; completed changes start a
// new scan.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "platform/console/Signals.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "scenario/app_scenario.h"
#include "support/Scenario.h"

namespace {

using namespace app_scenario;

// Drive, prescan, from sector 0; the ESC waiting in the keyboard pauses the
// scan at its first block.
const std::vector<int> ToPausedPrescan = {Enter, '1', Enter, '1', Enter, Esc};

TEST(PauseMenuTest, Layout) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    {
      ASSERT_EQ(Current(s), Screen::PauseMenu);
      ExpectText(s, 25, 3, "   KOVRIN V2013 05 08");
      ExpectText(s, 63, 23, "扫描过程暂停中");
      EXPECT_EQ(s.Attr(63, 23), 0x8F);
      ExpectText(s, 6, 13, "选择如何处理这个 ");
      ExpectText(s, 23, 13, DriveStringToUse);
      ExpectText(s, 10, 15, "1. 继续处理        ");
      ExpectText(s, 10, 16, "2. 显示统计信息   ");
      ExpectText(s, 10, 17, "3. 改变 开始 / 结束 扇区   ");
      ExpectText(s, 10, 18, "4. 改变模式   ");
      ExpectText(s, 10, 19, "5. 退出程序    ");
      ExpectText(s, 6, 21, "  输入选择项 [ ]");
      EXPECT_EQ(s.Attr(10, 15), 0x07);
    }
  });
}

struct WrongKeyCase {
  const char* name;
  std::vector<int> keys;
};

class PauseWrongKeyTest : public ::testing::TestWithParam<WrongKeyCase> {};

TEST_P(PauseWrongKeyTest, ShowsTheErrorLine) {
  const WrongKeyCase c = GetParam();
  RunScenario([&](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    s.Keys(c.keys);
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    ASSERT_EQ(Current(s), Screen::PauseMenu);
    ExpectText(s, 5, 24, "   输入错误,请重新输入 1-5");
    ExpectText(s, 19, 21, "[ ]");
  });
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseWrongKeyTest,
                         // The scan waits behind the menu: ESC is no way out of it.
                         ::testing::Values(WrongKeyCase{"Esc", {Esc}}, WrongKeyCase{"DigitThenEsc", {'1', Esc}},
                                           WrongKeyCase{"Six", {'6'}}, WrongKeyCase{"Zero", {'0'}},
                                           WrongKeyCase{"EnterWithNothingPending", {Enter}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A walk through screens from the pause menu: keys, then the screen they lead to.
struct Step {
  std::vector<int> keys;
  Screen next;
};

struct WalkCase {
  const char* name;
  std::vector<Step> steps;
};

class PauseWalkTest : public ::testing::TestWithParam<WalkCase> {};

// Each walk ends back in the pause menu of the same scan: the mode and the
// range table are those the scan was started with.
TEST_P(PauseWalkTest, BackOutReturnsToThePausedScan) {
  const WalkCase c = GetParam();
  RunInBothLanguages([&](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    std::vector<MaxUnsignedType> startAtPause;
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::PauseMenu);
      startAtPause.assign(start, start + RangeTableEntries);
      s.Keys(c.steps[0].keys);
    });
    for (size_t k = 0; k + 1 < c.steps.size(); k++) {
      s.Then([&, k] {
        ASSERT_EQ(Current(s), c.steps[k].next) << "after step " << k;
        s.Keys(c.steps[k + 1].keys);
      });
    }
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    ASSERT_EQ(Current(s), c.steps.back().next);
    ASSERT_EQ(Current(s), Screen::PauseMenu);
    EXPECT_EQ(option, 1);
    for (int k = 0; k < RangeTableEntries; k++) ASSERT_EQ(start[k], startAtPause[k]) << "entry " << k;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Walks, PauseWalkTest,
    ::testing::Values(
        WalkCase{"Statistics", {{{'2', Enter}, Screen::PauseStatistics}, {{Esc}, Screen::PauseMenu}}},
        WalkCase{"RangeEditorEsc", {{{'3', Enter}, Screen::StartEditor}, {{Esc}, Screen::PauseMenu}}},
        WalkCase{"EndEditorEsc",
                 {{{'3', Enter}, Screen::StartEditor}, {{'5', Enter}, Screen::EndEditor}, {{Esc}, Screen::PauseMenu}}},
        WalkCase{"MainMenuEsc", {{{'4', Enter}, Screen::MainMenu}, {{Esc}, Screen::PauseMenu}}},
        WalkCase{"ModeMenuEsc", {{{'4', Enter, '2', Enter}, Screen::ModeMenu}, {{Esc}, Screen::PauseMenu}}},
        WalkCase{"ConfirmationEsc",
                 {{{'4', Enter, '2', Enter, '3', Enter}, Screen::RegenerationConfirmation}, {{Esc}, Screen::PauseMenu}}},
        // What to scan sends ESC to the main menu even in a scan; ESC there resumes.
        WalkCase{"WhatToScanEsc",
                 {{{'4', Enter, '1', Enter}, Screen::WhatToScan}, {{Esc}, Screen::MainMenu}, {{Esc}, Screen::PauseMenu}}},
        // ESC at the range editors, reached from what to scan, shows what to scan again.
        WalkCase{"EditorsBackToWhatToScan",
                 {{{'4', Enter, '1', Enter, '3', Enter}, Screen::StartEditor},
                  {{Esc}, Screen::WhatToScan},
                  {{'3', Enter, '7', Enter}, Screen::EndEditor},
                  {{Esc}, Screen::WhatToScan},
                  {{Esc}, Screen::MainMenu},
                  {{Esc}, Screen::PauseMenu}}},
        // A mode chosen and then abandoned must not change the paused scan's mode.
        WalkCase{"ModeChosenThenAbandoned",
                 {{{'4', Enter, '2', Enter, '2', Enter}, Screen::WhatToScan},
                  {{Esc}, Screen::MainMenu},
                  {{Esc}, Screen::PauseMenu}}},
        WalkCase{"RegenerationConfirmedThenAbandoned",
                 {{{'4', Enter, '2', Enter, '3', Enter, 'c'}, Screen::WhatToScan},
                  {{Esc}, Screen::MainMenu},
                  {{Esc}, Screen::PauseMenu}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PauseMenuTest, StatisticsFromThePauseAreMarkedAsShown) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    s.Keys(KeyList{'2', Enter});
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::PauseStatistics);
      EXPECT_TRUE(StatisticsIsShown);
      s.Keys(KeyList{Esc, '5', Enter});
    });
    // Seen from this pause, the statistics are not shown again on the way out.
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(PauseMenuTest, LeavingShowsTheStatisticsOnceThenEnds) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    s.Keys(KeyList{'5', Enter});
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::ExitStatistics);
      s.Keys(KeyList{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(PauseMenuTest, ContinueFinishesTheScan) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    s.Keys(KeyList{'1', Enter});
    s.Then([&] {
      EXPECT_EQ(Current(s), Screen::ScanEndStatistics);
      EXPECT_EQ(option, 1);
      // SPACE: the main menu, now outside a scan: ESC there ends the program.
      s.Keys(KeyList{' '});
    });
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::MainMenu);
      s.Keys(KeyList{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(PauseMenuTest, ANewModeStartsANewScan) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    // Change mode: scan without repair, from sector 0.
    s.Keys(KeyList{'4', Enter, '2', Enter, '2', Enter, '1', Enter});
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    EXPECT_EQ(Current(s), Screen::ScanEndStatistics);
    EXPECT_EQ(option, 3);
  });
}

TEST(PauseMenuTest, ANewRangeStartsANewScan) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    s.Keys(KeyList{'3', Enter, '1', '0', '0', Enter, '2', '0', '0', '0', Enter});
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    EXPECT_EQ(Current(s), Screen::ScanEndStatistics);
    EXPECT_EQ(option, 1);
    EXPECT_EQ(start[0], MaxUnsignedType(100));
    EXPECT_EQ(start[1], MaxUnsignedType(2000));
    EXPECT_EQ(start[2], MAXSECTORNUMBER);
  });
}

// A scan over a range set by hand, paused; the what-to-scan menu builds its
// continuation table into the shared table before the operator turns back.
TEST(PauseMenuTest, AbandonedRangeChoiceKeepsTheRunningTable) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(KeyList{Enter, '1', Enter, '3', Enter, '1', '0', '0', Enter, '5', '0', '0', '0', Enter, Esc});
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::PauseMenu);
      ASSERT_EQ(start[0], MaxUnsignedType(100));
      ASSERT_EQ(start[1], MaxUnsignedType(5000));
      s.Keys(KeyList{'4', Enter, '1', Enter, '3', Enter});
    });
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::StartEditor);
      s.Keys(KeyList{Esc, Esc, Esc});  // editor, what to scan, main menu
    });
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    ASSERT_EQ(Current(s), Screen::PauseMenu);
    EXPECT_EQ(start[0], MaxUnsignedType(100));
    EXPECT_EQ(start[1], MaxUnsignedType(5000));
    EXPECT_EQ(start[2], MAXSECTORNUMBER);
  });
}

TEST(PauseMenuTest, SignalAtThePauseMenuEndsTheProgram) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToPausedPrescan);
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::PauseMenu);
      RaisePendingSignal(SIGTERM);
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

}  // namespace
