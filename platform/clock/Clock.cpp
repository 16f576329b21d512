#include "platform/clock/Clock.h"

#include <time.h>

#include <cerrno>
#include <ctime>

namespace {

int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const int64_t ProgramStartMs = MonotonicMs();

bool fakeInUse = false;
int64_t fakeMs = 0;
int64_t fakeStartMs = 0;
std::time_t fakeCalendarAtStart = 0;

bool (*stopWaiting)() = nullptr;

bool StopWaiting() { return stopWaiting && stopWaiting(); }

// Sleeps `ms`, resuming after a signal unless it is one that ends waits: the
// program then acts on it at its next safe point without waiting longer.
void SleepRealMs(int64_t ms) {
  if (ms <= 0 || StopWaiting()) return;
  timespec left{static_cast<std::time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !StopWaiting()) {
  }
}

}  // namespace

uint32_t ClockDetail::Waits = 0;

int32_t ClockMs() {
  if (fakeInUse) return static_cast<int32_t>(fakeMs);
  return static_cast<int32_t>(MonotonicMs() - ProgramStartMs);
}

void NoteWait() { ClockDetail::Waits++; }

void SpendTime(int64_t ms) {
  ClockDetail::Waits++;
  if (fakeInUse)
    AdvanceFakeClock(ms);
  else
    SleepRealMs(ms);
}

// The fake calendar moves with the fake milliseconds, so that times written
// by the program (log dates) follow the time it spent.
std::time_t CalendarTime() {
  if (fakeInUse) return fakeCalendarAtStart + static_cast<std::time_t>((fakeMs - fakeStartMs) / 1000);
  return std::time(nullptr);
}

void EndWaitsWhen(bool (*stop)()) { stopWaiting = stop; }

void UseFakeClock(int32_t startMs, std::time_t calendar) {
  ClockDetail::Waits++;
  fakeInUse = true;
  fakeMs = startMs;
  fakeStartMs = startMs;
  fakeCalendarAtStart = calendar;
}

void UseRealClock() {
  ClockDetail::Waits++;
  fakeInUse = false;
}

void AdvanceFakeClock(int64_t ms) {
  ClockDetail::Waits++;
  if (ms > 0) fakeMs += ms;
}

bool FakeClockInUse() { return fakeInUse; }

int32_t GetDifferenceMs(int32_t a, int32_t b) {
  // The product is a 32-bit one (it wraps only for gaps of many hours);
  // integer division truncates toward zero as the floating one would.
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) - b) * 100u);
  return product / 1000;
}

std::tm LocalCalendarTime() {
  const std::time_t now = CalendarTime();
  std::tm local = {};
  localtime_r(&now, &local);
  return local;
}
