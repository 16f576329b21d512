// The test helpers that other tests' verdicts rest on.
#include <gtest/gtest.h>

#include <cstring>

#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/RangesGlobals.h"
#include "state/ScanGlobals.h"
#include "support/LogText.h"
#include "support/ProgramGlobals.h"

namespace {

// Compares the log text helpers with literal strings, then checks that the globals reset undoes
// changes made by hand. An empty line alone does not end a body: the end block begins at the empty
// line before the drive line, so a leading extra one stays in the body.
TEST(LogText, BodyOfStopsAtTheEndBlockOnly) {
  const struct {
    const char* log;
    const char* body;
  } cases[] = {
      {"0=S1\r\n9=L1\r\n\r\nHDD 1: x\r\nTermination:\r\n", "0=S1\r\n9=L1\r\n"},
      {"0=S1\r\n9=L1\r\n", "0=S1\r\n9=L1\r\n"},  // cut off before its end block
      {"0=S1\r\n9=L1", "0=S1\r\n9=L1"},
      {"", ""},
      {"\r\n\r\nHDD 1: x\r\n", "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(BodyOf(c.log), c.body) << c.log;
}

TEST(LogText, LogBodyAndMaskedCreationTime) {
  // Two blanks between records must not produce an empty line, which would look like the start of
  // an end block.
  EXPECT_EQ(LogBody("0=S1 500=B3  999=L1"), "0=S1\r\n500=B3\r\n999=L1\r\n");
  EXPECT_EQ(MaskCreationTime("0=S1\r\n\r\nLog Created=Mon Dec 01 03:16:14 2025"), "0=S1\r\n\r\nLog Created=*");
  EXPECT_EQ(MaskCreationTime("0=S1\r\n"), "0=S1\r\n");
}

TEST(ProgramGlobals, ResetPutsBackWhatTheProgramStartsWith) {
  // Start values are read before anything is changed, so the reset is compared with the program's
  // own defaults.
  const char boot = BootDriveLetter;
  const MaxUnsignedType none = MAXSECTORNUMBER;
  const std::string rerun = RerunCommand;
  option = 4;
  IsCD = !IsCD;
  BootDriveLetter = 'A';
  MAXSECTORNUMBER = 7;
  TotalNumberOfSectors = 1000;
  std::strcpy(RerunCommand, "changed");
  TerminationPointSector[3] = 99;
  ResetProgramGlobals();
  EXPECT_EQ(option, 0);
  EXPECT_FALSE(IsCD);
  EXPECT_EQ(BootDriveLetter, boot);
  EXPECT_TRUE(MAXSECTORNUMBER == none);
  EXPECT_TRUE(MAXSECTORNUMBER == 18446744073709551615.0L);
  EXPECT_TRUE(TotalNumberOfSectors == 0);
  EXPECT_EQ(RerunCommand, rerun);
  EXPECT_TRUE(TerminationPointSector[3] == 0);
}

}  // namespace
