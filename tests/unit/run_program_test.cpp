// Other programs run under a time limit: what they wrote, how they ended,
// a program that does not end in time killed, one that cannot be started.
#include "host/RunProgram.h"

#include <gtest/gtest.h>

#include <time.h>

namespace {

using Outcome = ProgramRun::Outcome;

double MonotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

TEST(RunProgram, OutcomesOutputAndExitStatus) {
  const struct {
    const char* what;
    std::vector<std::string> argv;
    int64_t limitMs;
    Outcome outcome;
    int exitStatus;
    const char* output;
  } cases[] = {
      {"standard output kept, standard error dropped, exit code",
       {"sh", "-c", "printf 'out\\nmore'; echo noise >&2; exit 3"}, 10000, Outcome::Finished, 3, "out\nmore"},
      {"ended by a signal", {"sh", "-c", "kill -TERM $$"}, 10000, Outcome::Finished, 128 + 15, ""},
      // What came before the kill is kept; exec so that no orphan holds on.
      {"killed at the limit", {"sh", "-c", "printf early; exec sleep 5"}, 100, Outcome::TimedOut, 128 + 9, "early"},
      {"no such program", {"kovrin-test-no-such-program", "--json"}, 10000, Outcome::NotStarted, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double start = MonotonicSeconds();
    const ProgramRun run = RunProgram(c.argv, c.limitMs);
    EXPECT_LT(MonotonicSeconds() - start, 3.0);  // never the 5 s of the sleep
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.whyNotStarted.empty(), c.outcome != Outcome::NotStarted) << run.whyNotStarted;
  }
}

}  // namespace
