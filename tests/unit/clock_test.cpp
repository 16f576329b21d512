#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { UseRealClock(); }
};

TEST_F(ClockTest, FakeClockMovesOnlyWhenTold) {
  UseFakeClock(1000, 1764558974);
  ASSERT_TRUE(FakeClockInUse());
  EXPECT_EQ(ClockMs(), 1000);
  EXPECT_EQ(ClockMs(), 1000);
  AdvanceFakeClock(250);
  EXPECT_EQ(ClockMs(), 1250);
  SpendTime(3500);  // advances instead of waiting
  EXPECT_EQ(ClockMs(), 4750);
  AdvanceFakeClock(-100);  // time never runs backwards
  EXPECT_EQ(ClockMs(), 4750);
}

TEST_F(ClockTest, FakeCalendarFollowsSpentTime) {
  UseFakeClock(0, 1764558974);
  EXPECT_EQ(CalendarTime(), 1764558974);
  AdvanceFakeClock(2999);
  EXPECT_EQ(CalendarTime(), 1764558974 + 2);
  SpendTime(60000);
  EXPECT_EQ(CalendarTime(), 1764558974 + 62);
  UseFakeClock(500, 1000);  // a new fake clock starts its own calendar
  EXPECT_EQ(CalendarTime(), 1000);
}

TEST_F(ClockTest, RealClockIsMonotonicAndSpendsRealTime) {
  const int32_t fakeMs = 2000000000;  // 23 days: no test process is that old
  UseFakeClock(fakeMs);
  UseRealClock();
  EXPECT_FALSE(FakeClockInUse());
  const int32_t before = ClockMs();
  EXPECT_GE(before, 0);
  EXPECT_LT(before, fakeMs);  // counts from the program's start, not the fake value
  SpendTime(30);
  EXPECT_GE(ClockMs() - before, 30);
  const std::time_t earlier = std::time(nullptr);
  const std::time_t calendar = CalendarTime();
  EXPECT_GE(calendar, earlier);
  EXPECT_LE(calendar, std::time(nullptr));
}

}  // namespace

// Whatever may have waited is counted, so that a reading taken before it is
// read again; computing alone leaves the count and the reading standing.
TEST_F(ClockTest, WaitsAreCountedAndAReadingStandsUntilOne) {
  const struct {
    const char* name;
    void (*wait)();
  } waits[] = {
      {"a real wait", [] { SpendTime(0); }},
      {"a fake wait", [] { UseFakeClock(0); SpendTime(5); }},
      {"a move of the fake clock", [] { UseFakeClock(0); AdvanceFakeClock(5); }},
      {"a new fake clock", [] { UseFakeClock(7); }},
      {"the real clock again", [] { UseRealClock(); }},
      {"output that may have blocked", [] { NoteWait(); }},
  };
  for (const auto& w : waits) {
    UseRealClock();
    const uint32_t before = ClockWaits();
    w.wait();
    EXPECT_NE(ClockWaits(), before) << w.name;
  }
  UseFakeClock(1000);
  ClockStamp stamp;
  EXPECT_EQ(stamp.Read(), 1000);
  const uint32_t before = ClockWaits();
  EXPECT_EQ(stamp.Ms(), 1000);
  EXPECT_EQ(ClockWaits(), before);
  AdvanceFakeClock(250);
  EXPECT_EQ(stamp.Ms(), 1250);  // read again after the move
}
