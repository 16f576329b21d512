// Time for the program: milliseconds since start, waits and the calendar.
// Tests switch to a fake clock that moves only when told to (and when a
// simulated drive spends time).
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds since the program started (monotonic), as DOS clock() gave.
int32_t ClockMs();
// Hundredths of a second (not milliseconds, whatever the name) between two
// ClockMs() values a and b, a the later.
int32_t GetDifferenceMs(int32_t a, int32_t b);
// Waits `ms` milliseconds of program time (real, or advances the fake clock).
// A real wait ends early once the condition set by EndWaitsWhen holds.
void SpendTime(int64_t ms);
// `stop` is asked when a real wait begins and whenever a signal interrupts
// it (the signal handlers: a termination signal ends every wait).
void EndWaitsWhen(bool (*stop)());
// The calendar time in seconds since the epoch.
std::time_t CalendarTime();
// CalendarTime broken down in the host's time zone.
std::tm LocalCalendarTime();

// Waits so far: every SpendTime, every move or change of the fake clock and
// every NoteWait. While the count stays the same, the program has only
// computed since a clock reading, and that reading still stands for now.
namespace ClockDetail {
extern uint32_t Waits;
}
inline uint32_t ClockWaits() { return ClockDetail::Waits; }
// Something ran that may have blocked for a while (output to a pipe or a
// terminal, a drive command): readings taken before it no longer stand.
void NoteWait();

// One clock reading that serves everything that needs the time until the
// program may have waited (ClockWaits): reading the clock costs as much as
// a block's bookkeeping, so the scan reads it once a block.
class ClockStamp {
 public:
  // The clock, read now.
  int32_t Read() {
    ms_ = ClockMs();
    waits_ = ClockWaits();
    stands_ = true;
    return ms_;
  }
  // The last reading while it stands, else the clock read now.
  int32_t Ms() { return stands_ && waits_ == ClockWaits() ? ms_ : Read(); }
  // The caller did something that can take time: the next Ms reads the clock.
  void Drop() { stands_ = false; }

 private:
  int32_t ms_ = 0;
  uint32_t waits_ = 0;
  bool stands_ = false;
};

void UseFakeClock(int32_t startMs = 0, std::time_t calendar = 1764558974 /* Mon Dec 01 03:16:14 2025 UTC */);
void UseRealClock();
void AdvanceFakeClock(int64_t ms);
bool FakeClockInUse();
