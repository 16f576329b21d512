// Durations, the regeneration judgement, the percentage and the time
// estimates of the scan screen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/App.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "scan/Scan.h"
#include "support/ProgramGlobals.h"
#include "support/Text.h"

namespace {


class ScanTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramGlobals();
    StartHeadlessFrontend();
    ForgetShownTimes();
    UseFakeClock(0);
    option = 3;
  }
  void TearDown() override { UseRealClock(); }

  static std::string Percent() { return ScreenText(17, 8, 7); }
};

TEST_F(ScanTimingTest, DifferenceIsInHundredthsTruncated) {
  struct Case {
    int32_t a, b, expected;
  };
  const Case cases[] = {
      {1230, 1000, 23}, {1009, 1000, 0}, {1010, 1000, 1},   {1200, 1000, 20},
      {1210, 1000, 21}, {1000, 1230, -23}, {0, 0, 0}, {5000500, 500, 500000},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDifferenceMs(c.a, c.b), c.expected) << c.a << " - " << c.b;
}

TEST_F(ScanTimingTest, PercentageCutsAfterTwoDecimalsButRoundsANine) {
  struct Case {
    long double first, current, last;
    const char* text;
  };
  const Case cases[] = {
      {0, 1234, 9999, "12.34% "},
      {0, 9999, 9999, "100.00%"},
      {0, 24679, 200000, "12.34% "},   // 12.3395: the third decimal is 9, the second goes up
      {0, 24670, 200000, "12.33% "},   // 12.335: cut
      {0, 19999, 200000, "10.00% "},   // 9.9995: the carry runs through every digit
      {1000, 1500, 2000, "50.00% "},
      {5, 5, 5, "100.00%"},            // a one-sector range is done at its sector
  };
  for (const Case& c : cases) {
    StartHeadlessFrontend();
    MaxUnsignedType old = 0;
    MaxUnsignedType step = (MaxUnsignedType(c.last) - c.first - 1) / 10000;
    if (step == 0) step = 1;
    CalculatePercent(c.first, c.current, c.last, old, step);
    EXPECT_EQ(Percent(), c.text) << c.current << " of " << c.first << ".." << c.last;
  }
}

TEST_F(ScanTimingTest, PercentageIsDrawnOncePerStep) {
  MaxUnsignedType old = 0;
  CalculatePercent(0, 1234, 9999, old, 1);
  EXPECT_EQ(old, MaxUnsignedType(1234));
  StartHeadlessFrontend();  // a blank screen shows what the next calls draw
  CalculatePercent(0, 1234, 9999, old, 1);  // same sector: nothing drawn
  EXPECT_EQ(Percent(), "       ");
  CalculatePercent(0, 1235, 9999, old, 1);
  EXPECT_EQ(Percent(), "12.35% ");

  // With a step of 20 sectors the text follows only every 20 sectors, and
  // the tracker is rounded down to the step.
  old = 0;
  CalculatePercent(0, 45, 200000, old, 20);
  EXPECT_EQ(old, MaxUnsignedType(40));
  StartHeadlessFrontend();
  CalculatePercent(0, 59, 200000, old, 20);
  EXPECT_EQ(Percent(), "       ");
  CalculatePercent(0, 60, 200000, old, 20);
  EXPECT_EQ(Percent(), "0.03%  ");
}

TEST_F(ScanTimingTest, PrintTimeFormats) {
  struct Case {
    int32_t seconds;
    int level;
    bool wide;
    int column;  // where the text starts
    const char* text;
  };
  const Case cases[] = {
      {3661, 3, true, 66, " 01 : 01 : 01 "},
      {3661, 3, false, 66, " 01:01:01 "},
      {59, 1, false, 66, " 00:00 "},              // seconds are dropped, not rounded
      {960, 1, false, 66, " 00:16 "},
      {360000, 3, false, 65, " 100:00:00 "},       // a three-digit hour grows to the left
      {3596400, 3, true, 65, " 999 : 00 : 00 "},   // exactly 999 hours
      {3596401, 3, true, 66, " -- : -- : -- "},
      {3596401, 3, false, 66, " --:--:-- "},
      {3596401, 1, false, 66, " --:-- "},
  };
  for (const Case& c : cases) {
    StartHeadlessFrontend();
    textattr(0x7F);
    PrintTime(c.seconds, c.level, 66, 1, c.wide);
    const int width = static_cast<int>(std::string(c.text).size());
    EXPECT_EQ(ScreenText(1, c.column, width), c.text) << c.seconds;
    EXPECT_EQ(ScreenCell(c.column, 1).attr, 0x7F);
    EXPECT_EQ(ScreenText(1, c.column + width, 1), " ");
    if (c.column == 66) {
      EXPECT_EQ(ScreenCell(65, 1).attr, 0x07) << c.seconds;
    }
  }
}

// ShowTimeElapsed over a range of 1000 sectors from sector 0.
class ShowTimeElapsedTest : public ScanTimingTest {
 protected:
  MaxUnsignedType LastSectorCurr = 0;
  int32_t LastTime = 0;
  bool LastArrowStatus = false;
  bool RemainingTimeShown = false;

  void Show(long double current, int32_t waited = 0) {
    ShowTimeElapsed(0, 1000, current, LastSectorCurr, 0, waited, LastTime, LastArrowStatus, RemainingTimeShown);
  }
  static std::string Remaining() { return ScreenText(2, 66, 14); }
};

TEST_F(ShowTimeElapsedTest, ElapsedTimeLeavesPausesOut) {
  AdvanceFakeClock(3723000);  // 1 h 2 min 3 s, of which 60 s paused
  Show(100, 60000);
  EXPECT_EQ(ScreenText(1, 66, 14), " 01 : 01 : 03 ");
  EXPECT_EQ(TimeElapsedGlobal, 3663);
  EXPECT_EQ(SectorsScannedGlobal, MaxUnsignedType(100));
}

TEST_F(ShowTimeElapsedTest, NoEstimateInTheFirstTenSeconds) {
  AdvanceFakeClock(10001);  // past the 10-second tick, but only 9 s of scanning
  Show(400, 1000);
  EXPECT_FALSE(RemainingTimeShown);
  EXPECT_EQ(Remaining(), "              ");
  EXPECT_EQ(LastTime, 0);
}

TEST_F(ShowTimeElapsedTest, EstimateFromTheAverageSpeed) {
  AdvanceFakeClock(600000);  // 40 % after 600 s: 900 s to go, shown with a minute more
  Show(400);
  EXPECT_TRUE(RemainingTimeShown);
  EXPECT_EQ(Remaining(), U8(u8" 需时:  00:16 "));
  EXPECT_EQ(ScreenCell(66, 2).attr, 0x70);
  EXPECT_EQ(LastTime, 600000);
  EXPECT_EQ(LastSectorCurr, MaxUnsignedType(400));
}

TEST_F(ShowTimeElapsedTest, RecentSpeedWinsOnlyWhenItSavesMoreThanTwoMinutes) {
  struct Case {
    long double lastSector;
    const char8_t* text;
  };
  // At 500 s the last estimate stood at `lastSector`; at 600 s 400 sectors
  // are done. From the average: 900 s to go.
  const Case cases[] = {
      {300, u8" 需时:  00:11 "},  // 100 sectors in 100 s: 600 s to go, recent speed wins
      {350, u8" 需时:  00:16 "},  // 50 sectors in 100 s: 1200 s, the average stays
  };
  for (const Case& c : cases) {
    UseFakeClock(600000);
    StartHeadlessFrontend();
    ForgetShownTimes();
    LastTime = 500000;
    LastSectorCurr = c.lastSector;
    Show(400);
    EXPECT_EQ(Remaining(), U8(c.text)) << c.lastSector;
  }
}

TEST_F(ShowTimeElapsedTest, OneSectorRangeGetsNoEstimate) {
  AdvanceFakeClock(600000);
  ShowTimeElapsed(7, 7, 7, LastSectorCurr, 0, 0, LastTime, LastArrowStatus, RemainingTimeShown);
  EXPECT_FALSE(RemainingTimeShown);
  EXPECT_EQ(ScreenText(1, 66, 14), " 00 : 10 : 00 ");
}

// CorrectDelaysCount after a good block's regeneration.
class CorrectDelaysCountTest : public ScanTimingTest {
 protected:
  uint8_t ProgressBar[50] = {};
  MaxUnsignedType LastSectorVerified1 = 0, LastSectorVerified2 = 0;
  bool ForceRegenerate1Sector = false;
  bool ItIsDelayed = false;
  uint16_t N = 127;

  void SetUp() override {
    ScanTimingTest::SetUp();
    LastSectorVerified1 = LastSectorVerified2 = 18446744073709551615.0L;
    option = 4;
  }
  void Judge(int32_t hundredths, bool writeError, int16_t status = 0) {
    CorrectDelaysCount(0, hundredths, ItIsDelayed, status, 3, ProgressBar, LastSectorVerified1,
                       ForceRegenerate1Sector, N, LastSectorVerified2, 1270, writeError, false);
  }
};

TEST_F(CorrectDelaysCountTest, HalfASecondMakesTheBlockSlow) {
  Judge(49, false);
  EXPECT_FALSE(ItIsDelayed);
  EXPECT_EQ(delayed, 0u);
  EXPECT_EQ(ProgressBar[3], 0);

  Judge(50, false);
  EXPECT_TRUE(ItIsDelayed);
  EXPECT_EQ(delayed, 1u);
  EXPECT_EQ(ProgressBar[3], 2);
  EXPECT_EQ(ScreenText(17, 18, 1), "D");
  EXPECT_EQ(ScreenCell(18, 17).attr, 0x0E);
  EXPECT_EQ(ScreenText(24, 5, 3), "D -");
  // Without AllowRegenerateDelays nothing is rewritten sector by sector.
  EXPECT_EQ(N, 127);
  EXPECT_FALSE(ForceRegenerate1Sector);

  Judge(80, false);  // already slow: counted once
  EXPECT_EQ(delayed, 1u);
}

TEST_F(CorrectDelaysCountTest, SlowRegenerationStartsTheStretchesWhenDelaysAreRegenerated) {
  AllowRegenerateDelays = true;
  Judge(50, false);
  EXPECT_EQ(N, 1);
  EXPECT_TRUE(ForceRegenerate1Sector);
  EXPECT_EQ(LastSectorVerified1, MaxUnsignedType(1270));
  EXPECT_EQ(LastSectorVerified2, MaxUnsignedType(1270));
}

TEST_F(CorrectDelaysCountTest, FailedWriteMarksWAndStartsTheStretchesEvenWhenFast) {
  Judge(1, true);
  EXPECT_EQ(ScreenText(17, 18, 1), "W");
  EXPECT_EQ(ScreenCell(18, 17).attr, 0x0C);
  EXPECT_EQ(ProgressBar[3], 0);  // the cell's code stays
  EXPECT_FALSE(ItIsDelayed);
  EXPECT_EQ(delayed, 0u);
  EXPECT_EQ(N, 1);
  EXPECT_TRUE(ForceRegenerate1Sector);
  EXPECT_EQ(LastSectorVerified1, MaxUnsignedType(1270));

  // A recovered cell keeps its R.
  StartHeadlessFrontend();
  Judge(1, true, 2);
  EXPECT_EQ(ScreenText(17, 18, 1), " ");
}

TEST_F(CorrectDelaysCountTest, RegenerationNoteStaysInModeFourAndDuringAForcedStretch) {
  struct Case {
    int mode;
    bool forced;
    bool erased;
  };
  const Case cases[] = {{4, false, false}, {2, true, false}, {2, false, true}, {3, false, true}};
  for (const Case& c : cases) {
    StartHeadlessFrontend();
    option = c.mode;
    ForceRegenerate1Sector = c.forced;
    gotoxy(5, 20);
    cputs("note");
    Judge(1, false);
    EXPECT_EQ(ScreenText(20, 5, 4), c.erased ? "    " : "note") << c.mode << " " << c.forced;
  }
}

}  // namespace
