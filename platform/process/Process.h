// Child processes, pipes and the raw keyboard for a supervisor that runs
// one program per drive: started with a progress pipe and a pipe for what
// it says, watched without blocking, asked to stop by signal, reaped.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The running program's own executable, as the kernel names it.
std::string OwnExecutable();

// A started child: its process id, the read ends of the pipe it writes its
// progress lines to (at descriptor `progressFd` in the child) and of its
// standard error. Its standard input and output are /dev/null.
struct ChildProcess {
  int pid = -1;
  int progress = -1;
  int errors = -1;
};
// Starts argv[0] with argv; the child's descriptor `progressFd` (from 3) is
// the progress pipe. The child is a process group of its own: the
// terminal's Ctrl-C reaches only the supervisor, which tells each child when
// it can stop safely. Nothing with a message in `error` when it cannot start.
std::optional<ChildProcess> StartChild(const std::vector<std::string>& argv, int progressFd, std::string& error);

// Sends a signal (SIGINT, SIGTERM, SIGKILL by number) to a child.
void SignalChild(int pid, int signal);
// The child's end once it has ended, as a shell gives it: its exit code, or
// 128 + n when signal n killed it; nothing while it runs.
std::optional<int> ChildEnded(int pid);

// Waits up to `timeoutMs` until one of `fds` can be read (or has reached
// its end); the ones that can, in the order given. A signal cuts the wait
// short with none.
std::vector<int> WaitReadable(const std::vector<int>& fds, int timeoutMs);
// Appends what can be read from `fd` now to `into`; false once the writer
// has closed it and everything was read.
bool ReadAvailable(int fd, std::string& into);
void CloseDescriptor(int fd);
// Writes all of `text` to `fd`; false when the reader has gone.
bool WriteDescriptor(int fd, const std::string& text);
// For a child of a supervisor: a write to a pipe whose reader has gone
// fails instead of ending the process, and the supervisor's end sends it
// SIGINT, so that a scan whose supervisor died stops and saves what it found.
void FollowSupervisor();

// Standard input in raw mode while it lives (no echo, no line buffering,
// keys as they are typed), restored when it goes; nothing is changed when
// standard input is no terminal.
class RawKeyboard {
 public:
  RawKeyboard();
  ~RawKeyboard();
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;
  bool Active() const { return active_; }
  // The bytes typed since the last call, without waiting.
  std::string Typed();

 private:
  bool active_ = false;
  std::vector<unsigned char> saved_;  // the terminal's settings before
};
