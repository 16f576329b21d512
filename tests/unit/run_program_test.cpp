// Other programs run under a time limit: what they wrote, how they ended,
// a program that does not end in time killed, one that cannot be started.
#include "host/RunProgram.h"

#include <gtest/gtest.h>

namespace {

using Outcome = ProgramRun::Outcome;

// A program that ends is not waited for until its limit: those given an hour
// would otherwise keep the test past its timeout.
constexpr int64_t kHour = 3600000;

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
       {"sh", "-c", "printf 'out\\nmore'; echo noise >&2; exit 3"}, kHour, Outcome::Finished, 3, "out\nmore"},
      {"ended by a signal", {"sh", "-c", "kill -TERM $$"}, kHour, Outcome::Finished, 128 + 15, ""},
      // What came before the kill is kept; exec so that no orphan holds on. A
      // run that waited for the sleep would end it with status 0. The limit
      // leaves the shell ample time to print before it.
      {"killed at the limit", {"sh", "-c", "printf early; exec sleep 5"}, 1000, Outcome::TimedOut, 128 + 9, "early"},
      {"no such program", {"kovrin-test-no-such-program", "--json"}, kHour, Outcome::NotStarted, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = RunProgram(c.argv, c.limitMs);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.whyNotStarted.empty(), c.outcome != Outcome::NotStarted) << run.whyNotStarted;
  }
}

}  // namespace
