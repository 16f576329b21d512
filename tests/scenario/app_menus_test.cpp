// The menu chain outside a scan: main menu, mode menu with the mode 4
// confirmation, the what-to-scan and range levels, the version screen, and
// the ways out.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/console/Signals.h"
#include "ranges/Ranges.h"
#include "scenario/app_scenario.h"
#include "support/Scenario.h"

namespace {

using namespace app_scenario;

// From the drive choice (one drive: any key) to the main menu.
const std::vector<int> ToMainMenu = {Enter};

// Coordinates are column first, then row, in text and attribute checks alike. Run gives Waiting
// when the scripted keys are used up and the program asks for another, so the checks see the menu
// as it stands at that key read.
TEST(MainMenuTest, Layout) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToMainMenu);
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    {
      // Asserted before the texts, so that a wrong screen is reported once instead of as a string
      // of text mismatches.
      ASSERT_EQ(Current(s), Screen::MainMenu);
      ExpectText(s, 7, 13, "选择如何处理这个 ");
      ExpectText(s, 24, 13, DriveStringToUse);
      ExpectText(s, 10, 15, "1. 预扫描 （仅显示坏扇区） ");
      ExpectText(s, 10, 16, "2. 正常扫描（修复 / 不修复）          ");
      ExpectText(s, 10, 17, "3. 版本信息    ");
      ExpectText(s, 10, 18, "4. 显示统计       ");
      ExpectText(s, 6, 21, "  输入选择项 [ ]");
      EXPECT_EQ(s.Attr(10, 15), 0x07);
      EXPECT_EQ(s.Attr(10, 17), 0x07);
      EXPECT_EQ(s.Attr(10, 18), 0x08) << "item 4 without statistics is greyed";
      EXPECT_EQ(s.Attr(6, 21), 0x07);
      ExpectText(s, 25, 3, "   KOVRIN V2013 05 08");
      // Row 24 is where the error line appears; a menu just opened must show none.
      ExpectBlank(s, 5, 24, 28);
    }
  });
}

// A key path and the screen it leads to.
struct PathCase {
  const char* name;
  std::vector<int> keys;
  Screen next;
  int option;  // the mode afterwards; -1: not checked
};

std::string CaseName(const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; }

// The prefix brings the program to the menu under test and the case's own keys follow without a
// pause, so only the final screen is looked at. No text is compared, just the screen and the mode,
// which is why one case can serve both languages.
void RunPath(const PathCase& c, const std::vector<int>& prefix) {
  RunInBothLanguages([&](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(prefix);
    s.Keys(c.keys);
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    EXPECT_EQ(Current(s), c.next) << s.Dump();
    if (c.option >= 0) {
      EXPECT_EQ(option, c.option);
    }
  });
}

class MainMenuPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(MainMenuPathTest, LeadsTo) { RunPath(GetParam(), ToMainMenu); }

// The last number is `option` after the keys: 0 until item 1 or 2 is confirmed, 1 for a prescan,
// and 2 as soon as the normal scan opens the mode menu, before anything is chosen there.
INSTANTIATE_TEST_SUITE_P(
    Items, MainMenuPathTest,
    ::testing::Values(
        // A prescan goes straight on to what to scan; the mode menu is never shown.
        PathCase{"Prescan", {'1', Enter}, Screen::WhatToScan, 1},
        PathCase{"NormalScan", {'2', Enter}, Screen::ModeMenu, 2},
        PathCase{"Version", {'3', Enter}, Screen::Version, 0},
        // A digit only marks its item; another digit replaces it.
        PathCase{"LastDigitCounts", {'2', '1', Enter}, Screen::WhatToScan, 1},
        PathCase{"DigitAloneDoesNothing", {'1'}, Screen::MainMenu, 0},
        // After the version screen any key, an extended one too, brings the menu back.
        PathCase{"VersionThenKey", {'3', Enter, 'x'}, Screen::MainMenu, 0},
        PathCase{"VersionThenExtendedKey", {'3', Enter, 0, 0x3B}, Screen::MainMenu, 0},
        PathCase{"VersionThenMenuAgain", {'3', Enter, 'x', '1', Enter}, Screen::WhatToScan, 1}),
    CaseName);

// A key sequence whose last key the main menu must refuse.
struct WrongKeyCase {
  const char* name;
  std::vector<int> keys;
};

class MainMenuWrongKeyTest : public ::testing::TestWithParam<WrongKeyCase> {};

// Checks twice: after the case's keys, and again after one more Enter. The second check matters
// for DigitThenWrongKey: had the 1 survived the x, Enter would lead to the what-to-scan screen
// instead of staying in the main menu.
TEST_P(MainMenuWrongKeyTest, ShowsTheErrorLineAndClearsThePendingItem) {
  const WrongKeyCase c = GetParam();
  RunScenario([&](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToMainMenu);
    s.Keys(c.keys);
    // A Then step runs once the keys queued before it are used up, and the keys it queues carry
    // the program on to the next step or to the end of Run.
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::MainMenu);
      ExpectText(s, 5, 24, "   输入错误,请重新输入 1-4");
      ExpectText(s, 19, 21, "[ ]");
      // Nothing is pending any more: Enter is a wrong key too.
      s.Keys(KeyList{Enter});
    });
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    EXPECT_EQ(Current(s), Screen::MainMenu);
    ExpectText(s, 5, 24, "   输入错误,请重新输入 1-4");
  });
}

INSTANTIATE_TEST_SUITE_P(Keys, MainMenuWrongKeyTest,
                         ::testing::Values(WrongKeyCase{"Letter", {'x'}}, WrongKeyCase{"Zero", {'0'}},
                                           WrongKeyCase{"BeyondTheItems", {'5'}}, WrongKeyCase{"Space", {' '}},
                                           WrongKeyCase{"EnterWithNothingPending", {Enter}},
                                           WrongKeyCase{"DigitThenWrongKey", {'1', 'x'}},
                                           // Alt-M is 0, 32h: its scan code is not the digit 2.
                                           WrongKeyCase{"ExtendedKeyWithDigitScanCode", {0, 0x32}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MainMenuTest, ADigitErasesTheErrorLineAndIsEchoed) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToMainMenu);
    // The x brings up the error line and the 2 must wipe it. Both are queued together, so the step
    // below sees only the state after the second key.
    s.Keys(KeyList{'x', '2'});
    s.Then([&] {
      ExpectBlank(s, 5, 24, 28);
      ExpectText(s, 19, 21, "[2]");
      s.Keys(KeyList{Enter});
    });
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    EXPECT_EQ(Current(s), Screen::ModeMenu);
  });
}

// Three steps: note the time and press 4, check the menu after the notice has gone, then show that
// the menu still works. The refusal differs from a wrong key in two ways: it shows no error line,
// and the Enter after it is silently ignored.
TEST(MainMenuTest, StatisticsItemWithoutStatisticsIsRefusedForASecond) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    // Shared by two steps, so it must live outside both; the steps hold a reference to it and run
    // inside Run, while it still exists.
    int32_t before = 0;
    s.Keys(ToMainMenu);
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::MainMenu);
      before = ClockMs();
      s.Keys(KeyList{'4'});
    });
    s.Then([&] {
      EXPECT_GE(ClockMs() - before, 1000) << "the notice stands for a second";
      // The long run of spaces checks that the notice was wiped to its end, not just covered by
      // the shorter item text. Column 30 lies beyond that text, so its attribute shows that the
      // cleared part is greyed as well.
      ExpectText(s, 10, 18, "4. 显示统计                                               ");
      EXPECT_EQ(s.Attr(10, 18), 0x08);
      EXPECT_EQ(s.Attr(30, 18), 0x08);
      ExpectText(s, 19, 21, "[ ]");
      ExpectBlank(s, 5, 24, 28);
      // The refused item stays pending: Enter does nothing at all.
      s.Keys(KeyList{Enter});
    });
    s.Then([&] {
      EXPECT_EQ(Current(s), Screen::MainMenu);
      ExpectBlank(s, 5, 24, 28);
      // A new digit replaces the refused item, so the menu is not stuck after the refusal.
      s.Keys(KeyList{'1', Enter});
    });
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    EXPECT_EQ(Current(s), Screen::WhatToScan);
  });
}

// When started from a CD the item is left out rather than greyed. Its digit is then an ordinary
// wrong key: it gets the error line, which names 1-3 instead of 1-4, and no notice.
TEST(MainMenuTest, FromACdWithoutStatisticsItem4IsAbsent) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.StartFromCd();
    s.Keys(ToMainMenu);
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::MainMenu);
      ExpectBlank(s, 10, 18, 40);
      s.Keys(KeyList{'4'});
    });
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    ExpectText(s, 5, 24, "   输入错误,请重新输入 1-3");
    ExpectText(s, 19, 21, "[ ]");
  });
}

// The same item is followed through its whole life: a prescan fills the statistics, the item turns
// from grey to normal, and Enter opens them. ESC there goes back to the menu, and only a second
// ESC ends the program.
TEST(MainMenuTest, WithStatisticsItem4ShowsThemAndComesBack) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    // A finished prescan leaves statistics; SPACE leads to the main menu.
    s.Keys(ToMainMenu);
    // The first pair chooses the prescan, the second starts it from sector 0. The scan then runs
    // to its end without further keys.
    s.Keys(KeyList{'1', Enter, '1', Enter});
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::ScanEndStatistics);
      s.Keys(KeyList{' '});
    });
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::MainMenu);
      // Asserted because the item's colour and the path below depend on it; without loaded
      // statistics the 4 would be refused and the next step would look at the wrong screen.
      ASSERT_TRUE(StatisticsLoaded);
      ExpectText(s, 10, 18, "4. 显示统计       ");
      EXPECT_EQ(s.Attr(10, 18), 0x07);
      s.Keys(KeyList{'4', Enter});
    });
    s.Then([&] {
      EXPECT_EQ(Current(s), Screen::MenuStatistics);
      s.Keys(KeyList{Esc});
    });
    s.Then([&] {
      EXPECT_EQ(Current(s), Screen::MainMenu);
      // Outside a scan ESC in the main menu ends the program.
      s.Keys(KeyList{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

// An ended program gives 0 from Run; Waiting would mean that it still asked for a key.
TEST(MainMenuTest, EscOutsideAScanEndsTheProgram) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToMainMenu);
    s.Keys(KeyList{Esc});
    EXPECT_EQ(s.Run(), 0);
  });
}

// Enter takes the only drive, then 2 and Enter choose the normal scan.
const std::vector<int> ToModeMenu = {Enter, '2', Enter};

// This menu has three items, so row 18 is blank, 4 is a wrong key, and the error line names 1-3.
// The 4 is pressed in a step of its own, after the layout has been checked, because it changes the
// screen.
TEST(ModeMenuTest, Layout) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToModeMenu);
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::ModeMenu);
      ExpectText(s, 7, 13, "选择如何处理这个 ");
      ExpectText(s, 24, 13, DriveStringToUse);
      ExpectText(s, 10, 16, "2. 扫描但不修复（仅仅显示坏扇区）            ");
      ExpectText(s, 10, 17, "3. 再生一个范围内所有扇区（即使该扇区是好的）         ");
      ExpectBlank(s, 10, 18, 40);
      ExpectText(s, 6, 21, "  输入选择项 [ ]");
      s.Keys(KeyList{'4'});
    });
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    ExpectText(s, 5, 24, "   输入错误,请重新输入 1-3");
    ExpectText(s, 19, 21, "[ ]");
  });
}

class ModeMenuPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ModeMenuPathTest, LeadsTo) { RunPath(GetParam(), ToModeMenu); }

// The menu is entered with mode 2 already set, so the paths that choose nothing still end with 2.
// Item 2 changes it to 3. Item 3 leaves it at 2 for now, since mode 4 is set only by the
// confirmation. A prescan chosen after backing out sets it to 1.
INSTANTIATE_TEST_SUITE_P(
    Items, ModeMenuPathTest,
    ::testing::Values(PathCase{"ScanAndRepair", {'1', Enter}, Screen::WhatToScan, 2},
                      PathCase{"ScanWithoutRepair", {'2', Enter}, Screen::WhatToScan, 3},
                      PathCase{"RegenerateAsksFirst", {'3', Enter}, Screen::RegenerationConfirmation, 2},
                      // Outside a scan ESC leads back to the main menu.
                      PathCase{"Esc", {Esc}, Screen::MainMenu, 2},
                      PathCase{"EnterWithNothingPending", {Enter}, Screen::ModeMenu, 2},
                      PathCase{"EscThenPrescan", {Esc, '1', Enter}, Screen::WhatToScan, 1}),
    CaseName);

// The attributes tell the three lines apart: bright white for the notice and the key hint, light
// red for the warning.
TEST(ModeMenuTest, RegenerationConfirmationScreen) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(ToModeMenu);
    s.Keys(KeyList{'3', Enter});
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::RegenerationConfirmation);
      ExpectText(s, 25, 3, "   KOVRIN V2013 05 08");
      ExpectText(s, 24, 14, "该模式需要长时间扫扫描！         ");
      ExpectText(s, 12, 17, "            不建议用于包含重要数据的硬盘驱动器            ");
      ExpectText(s, 22, 24, "按‘ C ’键继续或者按 ESC 键返回      ");
      EXPECT_EQ(s.Attr(24, 14), 0x0F);
      // The warning is written from column 12 but begins with twelve spaces, so column 24 holds
      // its first visible character.
      EXPECT_EQ(s.Attr(24, 17), 0x0C);
      EXPECT_EQ(s.Attr(22, 24), 0x0F);
      s.Keys(KeyList{'x'});  // ignored: the screen stays
    });
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    EXPECT_EQ(Current(s), Screen::RegenerationConfirmation);
  });
}

class ConfirmationPathTest : public ::testing::TestWithParam<PathCase> {};

// The prefix ends on the confirmation screen with mode 2 still set. A result of 4 therefore proves
// that C was accepted, and a 2 that it was not.
TEST_P(ConfirmationPathTest, LeadsTo) { RunPath(GetParam(), {Enter, '2', Enter, '3', Enter}); }

// The extended keys are chosen to catch a reader that drops the leading 0: 63h is the character
// code of "c", and 0, 2Eh is Alt-C, the C key itself. In IgnoredThenC the plain c must still work
// right after such a pair, so both of its bytes have to be consumed.
INSTANTIATE_TEST_SUITE_P(
    Keys, ConfirmationPathTest,
    ::testing::Values(PathCase{"LowerC", {'c'}, Screen::WhatToScan, 4}, PathCase{"UpperC", {'C'}, Screen::WhatToScan, 4},
                      // Outside a scan ESC goes back to the main menu, not to the mode menu.
                      PathCase{"Esc", {Esc}, Screen::MainMenu, 2},
                      // Every other key is ignored; Ctrl-F6 is 0, 63h: its scan code is not "c".
                      PathCase{"OtherKeysIgnored", {'x', Enter, '1', ' ', 0, 0x63, 0, 0x2E}, Screen::RegenerationConfirmation, 2},
                      PathCase{"IgnoredThenC", {'x', Enter, 0, 0x63, 'c'}, Screen::WhatToScan, 4}),
    CaseName);

// Levels 4 and 5 outside a scan: every back-out leads to the main menu.
class RangeLevelPathTest : public ::testing::TestWithParam<PathCase> {};

// The prefix chooses a prescan, so the mode is 1 in every case, backed out or not.
TEST_P(RangeLevelPathTest, LeadsTo) { RunPath(GetParam(), {Enter, '1', Enter}); }

// The digits 1, 2, 3 type the start sector 123, and Enter moves on to the end editor. From there
// ESC does not return to the start editor but leaves both. In a paused scan the way back is
// different: ESC in editors reached from what to scan shows what to scan again.
INSTANTIATE_TEST_SUITE_P(Keys, RangeLevelPathTest,
                         ::testing::Values(PathCase{"WhatToScanEsc", {Esc}, Screen::MainMenu, 1},
                                           PathCase{"ByHand", {'3', Enter}, Screen::StartEditor, 1},
                                           PathCase{"StartEditorEsc", {'3', Enter, Esc}, Screen::MainMenu, 1},
                                           PathCase{"EndEditor", {'3', Enter, '1', '2', '3', Enter}, Screen::EndEditor, 1},
                                           PathCase{"EndEditorEsc", {'3', Enter, '1', '2', '3', Enter, Esc}, Screen::MainMenu, 1}),
                         CaseName);

// The table holds pairs of first and last sector, and unused entries hold MAXSECTORNUMBER. Typing
// 123 and 5000 must leave exactly one pair; an older range left behind it would be scanned too,
// hence the check of the entries up to the table's end.
TEST(RangeLevelTest, ConfirmedEditorsReplaceTheRangeTable) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(KeyList{Enter, '1', Enter, '3', Enter, '1', '2', '3', Enter, '5', '0', '0', '0', Enter});
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    // The prescan of 123 .. 5000 has run.
    ASSERT_EQ(Current(s), Screen::ScanEndStatistics);
    EXPECT_EQ(start[0], MaxUnsignedType(123));
    EXPECT_EQ(start[1], MaxUnsignedType(5000));
    for (int k = 2; k < RangeTableEntries; k++) ASSERT_EQ(start[k], MAXSECTORNUMBER) << "entry " << k;
  });
}

// Two prescans run in turn. The first, over the whole drive, finds the bad sector 30000 and so
// provides the statistics from which the second gets its zones.
TEST(RangeLevelTest, AZoneTableFromTheStartEditorSkipsTheEndEditor) {
  RunScenario([](Scenario& s) {
    s.AddDrive(R"({"sectors": 52000, "interface": "ATA", "model": "KV MENU TEST",
                   "defects": [{"first": 30000, "kind": "bad"}]})");
    s.Keys(KeyList{Enter, '1', Enter, '1', Enter});
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::ScanEndStatistics);
      // Back to the main menu; a prescan over the zones with bad sectors.
      s.Keys(KeyList{' ', '1', Enter, '3', Enter, 'B', Enter});
    });
    // Had the end editor opened after B, the program would wait there for a key and the screen
    // would not be the end of a scan.
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    EXPECT_EQ(Current(s), Screen::ScanEndStatistics) << "the end editor was shown";
    // The table of zones with bad sectors: the zones around sector 30000 only.
    EXPECT_EQ(start[0] % MapStepNormalized, MaxUnsignedType(0));
    EXPECT_LE(start[0], MaxUnsignedType(30000));
    EXPECT_GE(start[1], MaxUnsignedType(30000));
    EXPECT_LT(start[1] - start[0], MaxUnsignedType(1000));
    EXPECT_EQ(start[2], MAXSECTORNUMBER);
  });
}

// A termination signal at a key read of any menu ends the program.
class SignalTest : public ::testing::TestWithParam<PathCase> {};

// The signal is raised inside a step, while the program is at a key read with no key left, so the
// signal alone can end it. The exit value is 0, the same as after ESC. No scan has run by then, so
// no result.log may exist.
TEST_P(SignalTest, AtTheKeyReadEndsTheProgram) {
  const PathCase c = GetParam();
  RunInBothLanguages([&](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Keys(c.keys);
    s.Then([&] {
      ASSERT_EQ(Current(s), c.next);
      RaisePendingSignal(SIGTERM);
    });
    EXPECT_EQ(s.Run(), 0);
    EXPECT_FALSE(FileExists(s.WorkFile("result.log")));
  });
}

// These keys start at the drive choice, with no prefix added, and `next` is the screen at which
// the signal comes, not one that follows it. The mode is not looked at, hence -1. The last case
// raises the signal after the refused item 4, when the menu has gone back to reading keys.
INSTANTIATE_TEST_SUITE_P(Menus, SignalTest,
                         ::testing::Values(PathCase{"MainMenu", {Enter}, Screen::MainMenu, -1},
                                           PathCase{"ModeMenu", {Enter, '2', Enter}, Screen::ModeMenu, -1},
                                           PathCase{"Confirmation", {Enter, '2', Enter, '3', Enter},
                                                    Screen::RegenerationConfirmation, -1},
                                           PathCase{"Version", {Enter, '3', Enter}, Screen::Version, -1},
                                           PathCase{"MainMenuAfterRefusal", {Enter, '4'}, Screen::MainMenu, -1}),
                         CaseName);

}  // namespace
