// Another program run to its end under a time limit, its standard output
// collected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramRun {
  enum class Outcome { Finished, TimedOut, NotStarted };
  Outcome outcome = Outcome::NotStarted;
  int exitStatus = 0;         // Finished: its exit code, or 128 + the signal that ended it
  std::string output;         // its standard output (up to the kill when it timed out)
  std::string whyNotStarted;  // NotStarted: the system's reason
};

// Runs `argv` (argv[0], the program, looked up on PATH) with the standard input shared
// and the standard error dropped. A program that has not closed its
// standard output within `limitMs` milliseconds is killed and waited for.
ProgramRun RunProgram(const std::vector<std::string>& argv, int64_t limitMs);
