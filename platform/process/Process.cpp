/*
 * Starts child processes, collects their output through pipes and reads keys without waiting.
 * StartChild returns the pid and the read ends of two pipes, one for progress and one for standard
 * error, which the caller then owns. WaitReadable tells which have something, ReadAvailable takes
 * it, and ChildEnded gives the exit code. RawKeyboard changes the terminal modes for its lifetime.
 */
#include "platform/process/Process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console/Signals.h"

extern char** environ;

namespace {

// A pipe whose ends stay out of every child but the one they are given to.
bool MakePipe(int ends[2], std::string& error) {
  if (pipe2(ends, O_CLOEXEC) == 0) return true;
  error = std::string("no pipe: ") + std::strerror(errno);
  return false;
}

// The descriptor moved above `below`, so that a dup2 onto a low number in
// the child always makes a fresh descriptor (dup2 of a number onto itself
// would keep its close-on-exec).
int Above(int fd, int below) {
  // With below = 3, descriptor 3 is copied to the lowest free number from 4 up and closed;
  // descriptor 5 stays.
  if (fd > below) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, below + 1);
  close(fd);
  return moved;
}

}  // namespace

std::string OwnExecutable() {
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// argv needs at least one entry, and its first must be a path, since posix_spawn does not search
// PATH. progressFd must be above 2, or it would replace a standard stream set up for the child.
std::optional<ChildProcess> StartChild(const std::vector<std::string>& argv, int progressFd, std::string& error) {
  int progress[2], errors[2];
  if (!MakePipe(progress, error)) return std::nullopt;
  if (!MakePipe(errors, error)) {
    close(progress[0]);
    close(progress[1]);
    return std::nullopt;
  }
  progress[1] = Above(progress[1], progressFd);
  errors[1] = Above(errors[1], progressFd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // dup2 clears close-on-exec on the copy, so the child keeps 2 and progressFd while the original
  // pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  posix_spawn_file_actions_adddup2(&actions, progress[1], progressFd);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // In a group of its own the child gets no Ctrl-C from the terminal; signals reach it through
  // SignalChild.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, reading the pipe would never come to its end.
  close(progress[1]);
  close(errors[1]);
  if (failed != 0) {
    close(progress[0]);
    close(errors[0]);
    // posix_spawn returns the error number instead of setting errno.
    error = argv[0] + ": " + std::strerror(failed);
    return std::nullopt;
  }
  return ChildProcess{pid, progress[0], errors[0]};
}

void SignalChild(int pid, int signal) {
  // To kill, 0 and negative pids mean whole groups of processes.
  if (pid > 0) kill(pid, signal);
}

std::optional<int> ChildEnded(int pid) {
  int status = 0;
  pid_t ended;
  do ended = waitpid(pid, &status, WNOHANG);
  while (ended < 0 && errno == EINTR);
  // Nothing is returned while the child runs. The wait also reaps it, so the code is given only
  // once.
  if (ended != pid) return std::nullopt;
  // As shells do it: a child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

std::vector<int> WaitReadable(const std::vector<int>& fds, int timeoutMs) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  std::vector<int> ready;
  if (poll(polled.data(), polled.size(), timeoutMs) <= 0) return ready;
  for (const pollfd& p : polled)
    if (p.revents != 0) ready.push_back(p.fd);
  return ready;
}

bool ReadAvailable(int fd, std::string& into) {
  char buffer[4096];
  // One read per call, as a second could block on an emptied pipe. False means the end or a real
  // error.
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) into.append(buffer, static_cast<size_t>(n));
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

void CloseDescriptor(int fd) {
  if (fd >= 0) close(fd);
}

bool WriteDescriptor(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void FollowSupervisor() {
  // Writing to a closed pipe then fails with EPIPE, which WriteDescriptor returns as false,
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_PDEATHSIG, SIGINT);
}

RawKeyboard::RawKeyboard() {
  termios settings;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &settings) != 0) return;
  // The untouched settings, kept as raw bytes for the destructor to put back.
  saved_.assign(reinterpret_cast<unsigned char*>(&settings), reinterpret_cast<unsigned char*>(&settings + 1));
  // Ctrl-C stays a signal: it quits every drive's scan, as q does.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With both at 0 a read returns at once, with 0 when no key waits, which ends the loop in Typed.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  KeepTerminalModes();
  active_ = tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
  if (!active_) ForgetTerminalModes();
}

RawKeyboard::~RawKeyboard() {
  if (!active_) return;
  tcsetattr(STDIN_FILENO, TCSANOW, reinterpret_cast<const termios*>(saved_.data()));
  ForgetTerminalModes();
}

std::string RawKeyboard::Typed() {
  std::string keys;
  if (!active_) return keys;
  char buffer[64];
  ssize_t n;
  while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) keys.append(buffer, static_cast<size_t>(n));
  return keys;
}
