// Key input for both front-ends, and the headless key script.
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/clock/Clock.h"
#include "platform/console/ConsoleInternal.h"
#include "platform/console/Signals.h"

namespace {

// A script item is a key code, or (delay >= 0) a pause of program time.
struct ScriptItem {
  int key;
  int64_t delay;
};
std::deque<ScriptItem> script;
void (*exhaustedHook)() = nullptr;
void (*signalAction)() = nullptr;

// A program waiting for time to pass by polling kbhit would spin for ever on
// a fake clock that nothing advances: after this many polls without a key and
// without the clock moving, the script counts as exhausted.
constexpr long MaxIdlePolls = 20'000'000;
long idlePolls = 0;
int32_t idleSince = 0;

[[noreturn]] void DumpAndAbort(const char* why) {
  std::fprintf(stderr, "kovrin headless console: %s\n%s", why, ScreenDump().c_str());
  std::abort();
}

// Called when the program wants a key the script does not have. The hook may
// push keys or record a signal; otherwise there is no way on.
void ScriptExhausted() {
  if (exhaustedHook) exhaustedHook();
  if (script.empty() && PendingSignal() == 0) DumpAndAbort("the key script is exhausted");
}

int HeadlessKbhit() {
  if (!script.empty() && script.front().delay >= 0) {
    SpendTime(script.front().delay);
    script.pop_front();
    return 0;  // the pause passes before the next key is there
  }
  if (!script.empty()) return 1;
  if (FakeClockInUse()) {
    int32_t now = ClockMs();
    if (now != idleSince) {
      idleSince = now;
      idlePolls = 0;
    } else if (++idlePolls >= MaxIdlePolls) {
      idlePolls = 0;
      ScriptExhausted();
      return !script.empty() && script.front().delay < 0;
    }
  }
  return 0;
}

int HeadlessGetch() {
  for (;;) {
    if (PendingSignal() != 0 && (script.empty() || script.front().delay >= 0)) return -1;
    if (script.empty()) {
      ScriptExhausted();
      continue;
    }
    ScriptItem item = script.front();
    script.pop_front();
    if (item.delay >= 0)
      SpendTime(item.delay);
    else
      return item.key;
  }
}

}  // namespace

int kbhit() { return ActiveFrontend == FrontendKind::Terminal ? TerminalKbhit() : HeadlessKbhit(); }
void SetSignalAction(void (*action)()) { signalAction = action; }

int GetWholeKey() {
  int key = getch();
  return key == 0 ? ExtendedKeyFlag | getch() : key;
}

int getch() {
  int key = ActiveFrontend == FrontendKind::Terminal ? TerminalGetch() : HeadlessGetch();
  if (key == -1 && signalAction) signalAction();
  return key;
}

void ShowScreen() {
  if (ActiveFrontend == FrontendKind::Terminal) PublishScreen();
}

void delay(unsigned ms) {
  ShowScreen();
  SpendTime(ms);
}

void StartHeadlessFrontend() {
  RestoreTerminal();
  ActiveFrontend = FrontendKind::Headless;
  script.clear();
  exhaustedHook = nullptr;
  idlePolls = 0;
  ScreenKept = true;
  ResetScreen();
}

void StartScreenlessFrontend() {
  StartHeadlessFrontend();
  ScreenKept = false;
}

bool ScreenShown() { return ScreenKept; }

void PushKeys(const std::vector<int>& keys) {
  for (int k : keys) script.push_back({k, -1});
}

void PushKeys(const std::string& keys) {
  for (unsigned char c : keys) script.push_back({c == '\n' ? 13 : c, -1});
}

void PushDelay(int64_t ms) { script.push_back({0, ms < 0 ? 0 : ms}); }

void SetScriptExhaustedHook(void (*hook)()) { exhaustedHook = hook; }
