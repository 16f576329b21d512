#include "platform/console/Signals.h"

#include <atomic>
#include <csignal>

#include "platform/clock/Clock.h"
#include "platform/console/ConsoleInternal.h"

namespace {

// Set by the handlers and by the terminal's drawing thread, read by the program.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set in signal handlers");
void (*volatile crashAction)() = nullptr;

void RecordSignal(int signal) {
  pendingSignal.store(signal);
  WakeTerminalInSignalHandler();
}

// Runs once (SA_RESETHAND): the terminal back to normal, then the signal's
// own action, so that a core dump or the shell's report still happens.
void OnCrash(int signal) {
  RestoreTerminalInSignalHandler();
  if (crashAction) crashAction();
  std::raise(signal);
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  // SA_RESTART: a disk or file call under way finishes; the signal is acted
  // on at the next safe point.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) Install(s, RecordSignal, SA_RESTART);
  EndWaitsWhen([] { return pendingSignal != 0; });
  // SIGQUIT (Ctrl-\) is the operator's way to stop at once; it gets the
  // terminal back like a crash.
  for (int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT})
    Install(s, OnCrash, SA_RESETHAND | SA_NODEFER);
}

void SetCrashAction(void (*action)()) { crashAction = action; }

int PendingSignal() { return pendingSignal.load(std::memory_order_relaxed); }

void RaisePendingSignal(int signal) { pendingSignal.store(signal); }
