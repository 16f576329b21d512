// Every screen the program shows, reached by the same keys in Chinese and in
// English: in English it is plain ASCII (and the drawings' glyphs), each
// cell coloured as in Chinese, and the keys lead to the same screen.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "scenario/app_scenario.h"
#include "platform/dos/Dos.h"
#include "scan/ScanTexts.h"
#include "support/EnglishScreen.h"
#include "support/Scenario.h"
#include "support/Text.h"

namespace {

using namespace app_scenario;

// Bad, weak and slow sectors: a scan finds them, a repair scan repairs the weak.
const char* const DefectiveDrive = R"({"sectors": 52000, "interface": "ATA", "model": "KV ENGLISH TEST",
  "defects": [{"first": 5000, "kind": "bad"}, {"first": 9000, "count": 3, "kind": "weak"},
              {"first": 20000, "kind": "slow", "ms": 400}]})";
const char* const SataDrive = R"({"sectors": 52000, "interface": "SATA", "model": "KV ENGLISH SATA"})";
const char* const HangingDrive =
    R"({"sectors": 52000, "interface": "ATA", "defects": [{"first": 500, "kind": "timeout"}]})";

const KeyList Prescan = {Enter, '1', Enter, '1', Enter};
const KeyList RepairScan = {Enter, '2', Enter, '1', Enter, '1', Enter};

// Keys typed during a scan are the scan's: what follows it is typed at the
// next key read, one list of keys per read.
using KeySteps = std::vector<KeyList>;

KeyList Joined(KeyList keys, const KeyList& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

struct ScreenCase {
  const char* name;
  std::vector<const char*> drives;
  KeySteps keys;
  Screen screen;  // Other: a screen the tests do not tell by a text
  bool exits;     // the keys end the program: the exit hint is left
};

class EnglishScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(EnglishScreenTest, SameKeysSameScreenSameCells) {
  const ScreenCase& c = GetParam();
  RunInBothLanguages([&](Scenario& s) {
    for (const char* drive : c.drives) s.AddDrive(drive);
    s.Keys(c.keys[0]);
    for (size_t k = 1; k < c.keys.size(); k++) s.Then([&, k] { s.Keys(c.keys[k]); });
    const int result = s.Run();
    EXPECT_EQ(result, c.exits ? 0 : Scenario::Waiting);
    EXPECT_EQ(Current(s), c.screen) << s.Dump();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Screens, EnglishScreenTest,
    ::testing::Values(
        ScreenCase{"OneDrive", {TestDrive}, {{}}, Screen::DriveChoice, false},
        ScreenCase{"SeveralDrives", {TestDrive, SataDrive}, {{}}, Screen::Other, false},
        ScreenCase{"NoDrives", {}, {{}}, Screen::Other, false},
        ScreenCase{"PagesOfDrives", {TestDrive, TestDrive, TestDrive, TestDrive, TestDrive, TestDrive}, {{0, 0x51}},
                   Screen::Other, false},
        ScreenCase{"SeveralDrivesWrongKey", {TestDrive, SataDrive}, {{'x'}}, Screen::Other, false},
        ScreenCase{"SataWarning", {SataDrive}, {{Enter}}, Screen::Other, false},
        ScreenCase{"MainMenuWrongKey", {TestDrive}, {{Enter, 'x'}}, Screen::MainMenu, false},
        ScreenCase{"NoStatisticsYet", {TestDrive}, {{Enter, '4'}}, Screen::MainMenu, false},
        ScreenCase{"Confirmation", {TestDrive}, {{Enter, '2', Enter, '3', Enter}}, Screen::RegenerationConfirmation,
                   false},
        ScreenCase{"NothingToContinue", {TestDrive}, {{Enter, '1', Enter, '2'}}, Screen::WhatToScan, false},
        ScreenCase{"StartEditorDigits", {TestDrive}, {{Enter, '1', Enter, '3', Enter, '1', '2'}}, Screen::StartEditor,
                   false},
        ScreenCase{"StartEditorZoneTableWithoutStatistics", {TestDrive}, {{Enter, '1', Enter, '3', Enter, 'B'}},
                   Screen::StartEditor, false},
        ScreenCase{"EndEditor", {TestDrive}, {{Enter, '1', Enter, '3', Enter, '7', Enter}}, Screen::EndEditor, false},
        ScreenCase{"Version", {TestDrive}, {{Enter, '3', Enter}}, Screen::Version, false},
        ScreenCase{"PrescanEnd", {DefectiveDrive}, {Prescan}, Screen::ScanEndStatistics, false},
        ScreenCase{"RepairScanEnd", {DefectiveDrive}, {RepairScan}, Screen::ScanEndStatistics, false},
        ScreenCase{"RegenerationEnd", {TestDrive}, {{Enter, '2', Enter, '3', Enter, 'c', '3', Enter, '1', '0', Enter,
                                                    '4', '0', '0', Enter}},
                   Screen::ScanEndStatistics, false},
        ScreenCase{"StatisticsWrongKey", {DefectiveDrive}, {RepairScan, {'x'}}, Screen::ScanEndStatistics, false},
        ScreenCase{"ListOfRanges", {DefectiveDrive}, {RepairScan, {'1', Enter}}, Screen::Other, false},
        ScreenCase{"ListOfTheSession", {DefectiveDrive}, {RepairScan, {'2', Enter}}, Screen::Other, false},
        ScreenCase{"ListOfAllSectors", {DefectiveDrive}, {RepairScan, {'3', Enter}}, Screen::Other, false},
        ScreenCase{"ClearTheMapAsks", {DefectiveDrive}, {RepairScan, {'4', Enter}}, Screen::Other, false},
        ScreenCase{"MapCleared", {DefectiveDrive}, {RepairScan, {'4', Enter, 'y'}}, Screen::Other, false},
        ScreenCase{"MenuStatistics", {DefectiveDrive}, {Prescan, {' ', '4', Enter}}, Screen::MenuStatistics, false},
        ScreenCase{"ContinueOffered", {DefectiveDrive}, {Prescan, {' ', '1', Enter}}, Screen::WhatToScan, false},
        ScreenCase{"ZoneTableStartEditor", {DefectiveDrive}, {Prescan, {' ', '1', Enter, '3', Enter, 'B'}},
                   Screen::StartEditor, false},
        ScreenCase{"PauseMenu", {TestDrive}, {Joined(Prescan, {Esc})}, Screen::PauseMenu, false},
        ScreenCase{"PauseMenuWrongKey", {TestDrive}, {Joined(Prescan, {Esc, '9'})}, Screen::PauseMenu, false},
        ScreenCase{"PauseStatistics", {TestDrive}, {Joined(Prescan, {Esc, '2', Enter})}, Screen::PauseStatistics,
                   false},
        ScreenCase{"ExitStatistics", {TestDrive}, {Joined(Prescan, {Esc, '5', Enter})}, Screen::ExitStatistics, false},
        ScreenCase{"DriveNotReady", {HangingDrive}, {Prescan}, Screen::Other, false},
        ScreenCase{"ExitHint", {TestDrive}, {{Enter, Esc}}, Screen::Other, true},
        ScreenCase{"ExitHintAfterAScan", {DefectiveDrive}, {Prescan, {Esc}}, Screen::Other, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnglishScreenTest, TheWrongPathRefusal) {
  RunInBothLanguages([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.WorkOnBootDrive();
    EXPECT_EQ(s.Run(), 0);
    EXPECT_TRUE(ShowsText(s, 1, 1, TextFor(AppText::WrongPath)));
  });
}

// A repair whose undo journal cannot be had (the boot medium is full) says
// why in the screens' language, its long note wrapped between words or
// characters.
TEST(EnglishScreenTest, TheRepairWithoutItsUndoJournal) {
  for (Language language : {Language::Chinese, Language::English}) {
    SCOPED_TRACE(language == Language::English ? "in English" : "in Chinese");
    RunScenario([&](Scenario& s) {
      ScreenLanguage = language;
      s.AddDrive(DefectiveDrive);
      s.Then([&] {
        DosSetFreeSpace('C', 4096);
        s.Keys(RepairScan);
      });
      s.Then([&] {
        EXPECT_TRUE(ShowsText(s, 2, 11, TextFor(ScanText::NoJournal))) << s.Dump();
        std::string note;  // its rows joined, their blanks around them dropped
        for (int y = 13; y <= 15; y++) {
          const std::string row = s.Text(y);
          note += row.substr(0, row.find_last_not_of(' ') + 1).substr(y == 13 ? 0 : row.find_first_not_of(' ') - 1);
        }
        if (language == Language::English) {
          EXPECT_TRUE(PlainEnglishScreen());
          EXPECT_EQ(note.find("kovrin: the undo journal "), 1u) << note;
          EXPECT_NE(note.find("could not be written"), std::string::npos) << note;
        } else {
          EXPECT_EQ(note.find(U8(u8"kovrin: 撤销日志 ")), 1u) << note;
          EXPECT_NE(note.find(U8(u8"无法写入（")), std::string::npos) << note;
          EXPECT_NE(note.find(U8(u8"未向驱动器写入任何数据")), std::string::npos) << note;
          EXPECT_TRUE(NoHalfCharacter(11, 22));
        }
        s.Keys(KeyList{Enter});
      });
      EXPECT_EQ(s.Run(), 2) << s.Dump();
    });
  }
}

// The numbers of the statistics screen's count lines (rows 17 to 21 from
// column 44), in order.
std::vector<long> CountLineNumbers(const Scenario& s) {
  std::vector<long> numbers;
  for (int y = 17; y <= 21; y++) {
    const std::string row = s.Text(y, 44, 37);
    for (size_t k = 0; k < row.size();) {
      if (!std::isdigit(static_cast<unsigned char>(row[k]))) {
        k++;
        continue;
      }
      size_t end = k;
      while (end < row.size() && std::isdigit(static_cast<unsigned char>(row[end]))) end++;
      numbers.push_back(std::stol(row.substr(k, end - k)));
      k = end;
    }
  }
  return numbers;
}

// The letters on the map (bad, repaired, slow ...), cell by cell; the
// glyphs of scanned and unscanned cells are left out.
std::string MapLetters(const Scenario& s) {
  std::string letters;
  for (int cell = 0; cell < 520; cell++) {
    const unsigned char ch = s.Char(9 + cell % 65, 4 + cell / 65);
    letters += ch < 0x80 ? static_cast<char>(ch) : '.';
  }
  return letters;
}

// The files do not change with the language: the statistics file that an
// English run writes is read by a Chinese run, which shows the same counts.
TEST(EnglishStatisticsFile, WrittenInEnglishAndReadInChineseShowsTheSameCounts) {
  RunScenario([](Scenario& s) {
    s.AddDrive(DefectiveDrive);
    ScreenLanguage = Language::English;
    std::vector<long> english;
    std::string englishMap;
    s.Keys(RepairScan);
    s.Then([&] {
      ASSERT_EQ(Current(s), Screen::ScanEndStatistics);
      english = CountLineNumbers(s);
      englishMap = MapLetters(s);
      s.Keys(KeyList{Esc});
    });
    ASSERT_EQ(s.Run(), 0);
    ASSERT_EQ(english.size(), 5u) << "D, B, R, N and R again";
    EXPECT_GT(english[1], 0) << "a bad sector";
    EXPECT_GT(english[2], 0) << "repaired sectors";
    ASSERT_NE(englishMap.find('B'), std::string::npos);

    ScreenLanguage = Language::Chinese;
    s.Keys(KeyList{Enter, '4', Enter});
    ASSERT_EQ(s.Run(), Scenario::Waiting);
    ASSERT_EQ(Current(s), Screen::MenuStatistics);
    EXPECT_EQ(CountLineNumbers(s), english) << s.Dump();
    EXPECT_EQ(MapLetters(s), englishMap);
  });
}

// The statistics file and the session log of the same scan are the same
// bytes whichever language the screens were in.
TEST(EnglishStatisticsFile, IsTheSameBytesAsTheChineseOne) {
  TempFolder kept;
  for (Language language : {Language::Chinese, Language::English}) {
    RunScenario([&](Scenario& s) {
      ScreenLanguage = language;
      s.AddDrive(DefectiveDrive);
      s.Keys(RepairScan);
      std::string session;
      s.Then([&] {
        session = ReadWholeFile(s.WorkFile("session.log"));
        s.Keys(KeyList{Esc});
      });
      ASSERT_EQ(s.Run(), 0);
      const std::string statistics = ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log"));
      ASSERT_FALSE(statistics.empty());
      ASSERT_FALSE(session.empty());
      if (language == Language::Chinese) {
        WriteWholeFile(kept.File("statistics"), statistics);
        WriteWholeFile(kept.File("session"), session);
        return;
      }
      EXPECT_EQ(statistics, ReadWholeFile(kept.File("statistics")));
      EXPECT_EQ(session, ReadWholeFile(kept.File("session")));
    });
  }
}

}  // namespace
