// Start-up: the globals' start values, the boot medium and the CD mark, the
// refusal to run with the boot drive current.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/console/Console.h"
#include "ranges/Ranges.h"
#include "scenario/app_scenario.h"
#include "support/Scenario.h"

namespace {

using app_scenario::TestDrive;

// One row of the refusal table: `name` becomes the test's suffix, `floppy` picks the boot medium.
// The expected result is the same for both rows.
struct RefusalCase {
  const char* name;
  bool floppy;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, BootDriveCurrentEndsAtOnceWithTheMessage) {
  const RefusalCase c = GetParam();
  RunScenario([c](Scenario& s) {
    s.AddDrive(TestDrive);
    if (c.floppy) s.BootFromFloppyDisk();
    s.WorkOnBootDrive();
    // No key is given and no step: a wait for a key would stop the run as
    // Waiting instead of ending it.
    EXPECT_EQ(s.Run(), 0);
    // Ten double-width characters and two spaces fill columns 1 to 22, so the 58 blanks from
    // column 23 end exactly at column 80. With rows 2 to 25 blank as well, nothing but the message
    // may be on the screen.
    app_scenario::ExpectText(s, 1, 1, "错误：不正确的路径！  ");
    app_scenario::ExpectBlank(s, 23, 1, 58);
    for (int y = 2; y <= 25; y++) app_scenario::ExpectBlank(s, 1, y, 80);
  });
}

// gtest builds test names from these strings, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(BootMedia, RefusalTest,
                         ::testing::Values(RefusalCase{"HardDisk", false}, RefusalCase{"Floppy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class CdFile { None, Writable, ReadOnly };

struct BootCase {
  const char* name;
  bool floppy;
  CdFile cd;
  // From here on the values expected at the first key read; the fields above set up the run.
  bool isCd;
  char bootLetter;
};

class BootMediumTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootMediumTest, LetterAndCdMark) {
  const BootCase c = GetParam();
  RunScenario([c](Scenario& s) {
    s.AddDrive(TestDrive);
    if (c.floppy) s.BootFromFloppyDisk();
    if (c.cd != CdFile::None) s.StartFromCd();
    if (c.cd == CdFile::ReadOnly) {
      // The mode can be changed only once the file is there, so this follows StartFromCd. ASSERT
      // leaves the body on failure, as the case would otherwise run with the file still writable.
      ASSERT_EQ(chmod(s.WorkFile("cd").c_str(), 0444), 0);
    }
    // The step runs inside Run, when the program first reads a key, so start-up is over by then.
    // Its references to `s` and `c` hold because Run returns before the body does.
    s.Then([&] {
      EXPECT_EQ(IsCD, c.isCd);
      EXPECT_EQ(BootDriveLetter, c.bootLetter);
      s.Keys(std::vector<int>{27});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

// A writable CD file turns the letter to A even from the hard disk; a read-only one gives the same
// result as no CD, C and no mark.
INSTANTIATE_TEST_SUITE_P(
    Media, BootMediumTest,
    ::testing::Values(BootCase{"HardDisk", false, CdFile::None, false, 'C'},
                      BootCase{"Floppy", true, CdFile::None, false, 'A'},
                      BootCase{"CdFromHardDisk", false, CdFile::Writable, true, 'A'},
                      BootCase{"CdFromFloppy", true, CdFile::Writable, true, 'A'},
                      BootCase{"ReadOnlyCdFile", false, CdFile::ReadOnly, false, 'C'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupTest, GlobalsHoldTheirStartValuesAtTheFirstScreen) {
  RunScenario([](Scenario& s) {
    s.AddDrive(TestDrive);
    s.Then([&] {
      EXPECT_EQ(MAXSECTORNUMBER.GetLow(), 0xFFFFFFFFu);
      EXPECT_EQ(MAXSECTORNUMBER.GetHigh(), 0xFFFFFFFFu);
      char text[32];
      MaxUnsignedTypeToString(MAXSECTORNUMBER, text);
      EXPECT_STREQ(text, "18446744073709551615");
      // ASSERT stops at the first wrong entry instead of reporting the whole table; it also leaves
      // the step before ESC is given.
      for (int k = 0; k < RangeTableEntries; k++) ASSERT_EQ(start[k], MAXSECTORNUMBER) << "entry " << k;
      for (int k = 0; k < 4; k++) {
        EXPECT_EQ(TerminationPointSector[k], MaxUnsignedType(0)) << k;
        EXPECT_EQ(TerminationPointMode[k], 0) << k;
      }
      EXPECT_EQ(option, 0);
      EXPECT_FALSE(StatisticsLoaded);
      EXPECT_STREQ(DriveMapFilePath, "");
      EXPECT_EQ(TextMask, 0x80);
      EXPECT_TRUE(ExclusiveAccess);
      EXPECT_TRUE(AllowShowDelays);
      EXPECT_EQ(CursorShape(), _NOCURSOR);
      // The drive choice stands on the title screen.
      app_scenario::ExpectText(s, 25, 3, "   KOVRIN V2013 05 08");
      s.Keys(std::vector<int>{27});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

}  // namespace
