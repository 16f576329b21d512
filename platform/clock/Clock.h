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

void UseFakeClock(int32_t startMs = 0, std::time_t calendar = 1764558974 /* Mon Dec 01 03:16:14 2025 UTC */);
void UseRealClock();
void AdvanceFakeClock(int64_t ms);
bool FakeClockInUse();
