// The cost of the terminal front-end during a scan: the same loop of screen
// writes, key polls and the hand-over of the screen before the block's read,
// as the scan loop makes them every block, run with the
// headless console and with the terminal front-end on a pseudo-terminal.
// Prints the cost per iteration of each and their ratio; asserts nothing.
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/HostTexts.h"
#include "platform/console/Console.h"

namespace {

double NowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Some work between the screen calls, as a block's classification would do.
unsigned Work(unsigned seed) {
  static unsigned char block[4096];
  unsigned sum = seed;
  for (unsigned char& b : block) sum = sum * 31 + (b ^= static_cast<unsigned char>(sum));
  return sum;
}

// Nanoseconds per iteration of a scan-like loop; `work` adds the block work.
double ScanLoop(long iterations, bool work) {
  unsigned sum = 0;
  char number[32];
  const double start = NowSeconds();
  for (long i = 0; i < iterations; ++i) {
    if (kbhit()) getch();
    std::snprintf(number, sizeof number, "%ld", i);
    textattr(0x1E);
    gotoxy(20, 8);
    cputs(number);
    gotoxy(15 + static_cast<int>(i / 64 % 50), 12);
    putch(0xDB);
    textattr(0x07);
    gotoxy(5, 14);
    cputs("扇区 ");
    ShowScreen();  // as each block's drive command hands the screen over
    if (work) sum += Work(sum);
  }
  const double elapsed = NowSeconds() - start;
  if (sum == 1) std::puts("");  // keeps the work
  return elapsed * 1e9 / iterations;
}

struct Costs {
  double bare, withWork;
};

Costs Measure(long iterations) { return {ScanLoop(iterations, false), ScanLoop(iterations / 10, true)}; }

void KeepBest(Costs& best, const Costs& c) {
  best.bare = std::min(best.bare, c.bare);
  best.withWork = std::min(best.withWork, c.withWork);
}

}  // namespace

// The front-ends take turns, and each keeps its best round, so that a
// warm-up or a busy moment of the machine does not count against one of them.
int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 2'000'000;
  constexpr int Rounds = 3;
  Costs headless{1e300, 1e300}, terminal{1e300, 1e300};

  // The terminal front-end runs on a pseudo-terminal whose output is read and dropped.
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    return 1;
  }
  const int savedIn = dup(STDIN_FILENO), savedOut = dup(STDOUT_FILENO);
  std::thread drain([master] {
    char buffer[65536];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  });
  setenv("TERM", "xterm-256color", 1);
  TerminalRefusal refusal;
  bool started = true;
  StartHeadlessFrontend();
  ScanLoop(iterations / 10, true);  // warm-up
  for (int round = 0; round < Rounds && started; ++round) {
    StartHeadlessFrontend();
    KeepBest(headless, Measure(iterations));
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    started = StartTerminalFrontend(refusal);
    if (started) KeepBest(terminal, Measure(iterations));
    RestoreTerminal();
    dup2(savedIn, STDIN_FILENO);
    dup2(savedOut, STDOUT_FILENO);
  }
  close(slave);  // the last slave: the drain's read ends
  drain.join();
  close(master);
  if (!started) {
    std::fprintf(stderr, "terminal front-end: %s\n", TerminalRefusalText(refusal, Language::English).c_str());
    return 1;
  }

  std::printf("scan-loop screen calls per iteration (ns)   headless  terminal  ratio\n");
  std::printf("  screen calls only                          %8.1f  %8.1f  %5.2f\n", headless.bare, terminal.bare,
              terminal.bare / headless.bare);
  std::printf("  with 4 KiB of work per iteration           %8.1f  %8.1f  %5.2f\n", headless.withWork,
              terminal.withWork, terminal.withWork / headless.withWork);
  return 0;
}
