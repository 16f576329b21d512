/*
 * Starts a child with its standard output on a pipe, gathers that output until it is closed or the
 * deadline passes, then collects the exit status. One deadline, fixed before the start, covers the
 * launch and all reading.
 */
#include "host/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// The monotonic clock is not moved by changes to the system time, so a deadline keeps its length.
int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads the child's output until it closes it or the time is up.
bool ReadUntilClosed(int fd, int64_t deadlineMs, std::string& out) {
  char chunk[4096];
  for (;;) {
    // Worked out anew each round, so neither signals nor a steady trickle of output can extend the
    // limit.
    const int64_t left = deadlineMs - MonotonicMs();
    if (left <= 0) return false;
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out.append(chunk, static_cast<size_t>(n));
  }
}

// A child ended by SIGKILL, signal 9, gives 137.
int WaitForExit(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, int64_t limitMs) {
  ProgramRun run;
  int pipeFds[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copy made by dup2 onto
  // standard output lacks the flag and survives.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.whyNotStarted = std::strerror(errno);
    return run;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int64_t deadlineMs = MonotonicMs() + limitMs;
  const int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before reading, or the pipe would never report its end.
  close(pipeFds[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (failed != 0) {
    close(pipeFds[0]);
    run.whyNotStarted = std::strerror(failed);
    return run;
  }
  const bool complete = ReadUntilClosed(pipeFds[0], deadlineMs, run.output);
  close(pipeFds[0]);
  // The kill must precede the wait, which would otherwise last as long as the child runs.
  if (!complete) kill(child, SIGKILL);
  run.exitStatus = WaitForExit(child);
  run.outcome = complete ? ProgramRun::Outcome::Finished : ProgramRun::Outcome::TimedOut;
  return run;
}
