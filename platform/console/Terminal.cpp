// The terminal front-end: the cell buffer shown through ncursesw, keys read
// into DOS codes.
//
// A drawing thread owns curses from start to RestoreTerminal. It reads the
// keyboard ahead into a queue (so kbhit is a load of a counter, no system
// call) and draws the changed cells of the last published screen at most
// every 50 ms, and at once when a key read is about to wait. The program's
// thread writes its own cells without locks and publishes a copy at its flush
// points: in kbhit once the drawing thread has asked for the next frame,
// before a key read waits, and where the program shows a screen before a long
// operation or a wait (ShowScreen), every drive command among them. A
// publication copies the rows written since the last one: a scan pays a few
// rows' copy per block for the terminal.
#include "platform/console/ConsoleInternal.h"
#include "platform/console/Signals.h"

// curses has a getch of its own: its declaration takes another name here.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS
#define getch curses_getch
#include <curses.h>
#undef getch
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <thread>

FrontendKind ActiveFrontend = FrontendKind::Headless;

namespace {

constexpr int FrameMs = 50;

// --- state shared with the program's thread ------------------------------------
std::thread drawer;
std::atomic<bool> stopDrawer{false};
int wakePipe[2] = {-1, -1};
std::atomic<uint64_t> drawRequests{0};  // a key read is about to wait: draw now

std::mutex keyMutex;
std::condition_variable keyArrived;
std::deque<int> keys;
std::atomic<int> keyCount{0};

// The published screen, under frameMutex.
struct Frame {
  Cell cells[ScreenRows][ScreenColumns];
  int cursorX, cursorY, cursorType;
};
std::mutex frameMutex;
Frame published;
bool publishedIsNew = false;
std::atomic<bool> frameWanted{false};  // the drawing thread waits for a frame

// For the signal handlers: what puts the terminal back without curses.
enum Taken { NotTaken, ScreensTaken, ModesTaken };
std::atomic<int> terminalTaken{NotTaken};
static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");
termios savedTermios;
char restoreSequence[256];
size_t restoreLength = 0;

// --- the drawing thread's own state ----------------------------------------------
enum class Colours { None, Eight, Sixteen };
Colours colours = Colours::None;
Frame frame;                            // the last frame taken from `published`
Cell front[ScreenRows][ScreenColumns];  // what the terminal shows
bool frontValid = false;
bool redrawWanted = false;
bool tooSmall = false;
bool sizeNoticeInChinese = true;
bool inputOpen = true;
int shownCursorType = -1;

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Wake() {
  char c = 0;
  [[maybe_unused]] ssize_t n = write(wakePipe[1], &c, 1);
}

// curses learns of a new terminal size in its SIGWINCH handler, which runs on
// the program's thread (the drawing thread blocks signals): after it, a byte
// in the wake pipe gets the drawing thread out of its wait to read KEY_RESIZE.
struct sigaction cursesWinch {};

void OnWinch(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  if (cursesWinch.sa_flags & SA_SIGINFO)
    cursesWinch.sa_sigaction(signal, info, context);
  else if (cursesWinch.sa_handler != SIG_DFL && cursesWinch.sa_handler != SIG_IGN)
    cursesWinch.sa_handler(signal);
  Wake();
  errno = savedErrno;
}

void ChainWinch() {
  struct sigaction action {};
  action.sa_sigaction = OnWinch;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGWINCH, &action, &cursesWinch);
}

bool LocaleIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// Only the character type: numbers and dates keep the C locale's form.
bool UseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return true;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8();
}

// --- colours ---------------------------------------------------------------------
constexpr short VgaToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int ForegroundCount() { return colours == Colours::Sixteen ? 16 : 8; }

void SetUpColours() {
  colours = Colours::None;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128)
    colours = Colours::Sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    colours = Colours::Eight;
  else
    return;
  // Pair fg + n * bg; pair 0 (black on black) is the terminal's default
  // and cannot be set, so such cells are drawn as blanks in pair 7.
  const int n = ForegroundCount();
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < n; ++fg)
      if (fg + n * bg > 0) init_pair(static_cast<short>(fg + n * bg), static_cast<short>(fg), static_cast<short>(bg));
}

struct Style {
  attr_t attrs;
  short pair;
  bool hidden;  // the text cannot be seen: draw a blank
};

Style StyleOf(uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  Style s{attr & 0x80 ? A_BLINK : A_NORMAL, 0, false};
  if (colours == Colours::None) {
    if (fg & 8) s.attrs |= A_BOLD;
    if (bg != 0) s.attrs |= A_REVERSE;
    return s;
  }
  int cfg = VgaToCurses[fg & 7];
  if (fg & 8) {
    if (colours == Colours::Sixteen)
      cfg += 8;
    else
      s.attrs |= A_BOLD;
  }
  const int pair = cfg + ForegroundCount() * VgaToCurses[bg];
  if (pair == 0) {
    s.pair = COLOR_WHITE;
    s.hidden = !(fg & 8);
  } else {
    s.pair = static_cast<short>(pair);
  }
  return s;
}

// --- drawing -----------------------------------------------------------------------
void PutChar(int y, int x, wchar_t c, const Style& style) {
  wchar_t text[2] = {style.hidden ? L' ' : c, 0};
  cchar_t cc;
  setcchar(&cc, text, style.attrs, style.pair, nullptr);
  mvwadd_wch(stdscr, y, x, &cc);
}

// Draws columns from .. to (0-based) of row y from `row`. A GBK character
// always takes two columns: one that is a single column wide in Unicode
// (Greek, Cyrillic, pinyin, box drawing) gets a blank after it.
void DrawSpan(int y, int from, int to, const Cell* row) {
  for (int x = from; x <= to; ++x) {
    const Cell& c = row[x];
    const Style style = StyleOf(c.attr);
    if (c.kind == CellKind::GbkLead && x + 1 < ScreenColumns && row[x + 1].kind == CellKind::GbkTrail) {
      wchar_t w = static_cast<wchar_t>(GbkToUnicode(c.ch, row[x + 1].ch));
      int width = wcwidth(w);
      if (width == 2) {
        PutChar(y, x, w, style);
      } else {
        PutChar(y, x, width == 1 ? w : L'?', style);
        PutChar(y, x + 1, L' ', style);
      }
      ++x;
    } else if (c.kind == CellKind::Glyph) {
      wchar_t w = static_cast<wchar_t>(Cp437ToUnicode(c.ch));
      PutChar(y, x, wcwidth(w) == 1 ? w : L'?', style);
    } else {
      PutChar(y, x, L' ', style);
    }
  }
}

inline bool SameCell(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr && a.kind == b.kind; }

void DrawRow(int y) {
  const Cell* row = frame.cells[y];
  Cell* shown = front[y];
  int from = 0;
  while (from < ScreenColumns && SameCell(row[from], shown[from])) ++from;
  if (from == ScreenColumns) return;
  int to = ScreenColumns - 1;
  while (SameCell(row[to], shown[to])) --to;
  // A character is drawn whole: widen the span over pairs cut by its ends,
  // in the new cells or in those shown.
  if (from > 0 && (row[from].kind == CellKind::GbkTrail || shown[from].kind == CellKind::GbkTrail)) --from;
  if (to + 1 < ScreenColumns && (row[to].kind == CellKind::GbkLead || shown[to].kind == CellKind::GbkLead)) ++to;
  DrawSpan(y, from, to, row);
  std::memcpy(shown + from, row + from, sizeof(Cell) * (to - from + 1));
}

void ShowSizeNotice() {
  werase(stdscr);
  mvwprintw(stdscr, 0, 0, "kovrin needs a terminal of at least %d x %d characters;", ScreenColumns, ScreenRows);
  mvwprintw(stdscr, 1, 0, "this one has %d x %d. Please enlarge the window.", COLS, LINES);
  if (sizeNoticeInChinese)
    mvwaddstr(stdscr, 3, 0, reinterpret_cast<const char*>(u8"终端窗口太小，请放大到至少 80 x 25。"));
  curs_set(0);
  shownCursorType = -1;
  wrefresh(stdscr);
}

void Draw() {
  if (COLS < ScreenColumns || LINES < ScreenRows) {
    tooSmall = true;
    frontValid = false;
    ShowSizeNotice();
    return;
  }
  tooSmall = false;
  if (!frontValid) {
    werase(stdscr);
    std::memset(static_cast<void*>(front), 0xFF, sizeof front);  // matches no cell
    frontValid = true;
  }
  for (int y = 0; y < ScreenRows; ++y) DrawRow(y);
  const int type = frame.cursorType;
  if (type != shownCursorType) {
    curs_set(type == _NOCURSOR ? 0 : type == _SOLIDCURSOR ? 2 : 1);
    shownCursorType = type;
  }
  wmove(stdscr, frame.cursorY - 1, std::min(frame.cursorX, ScreenColumns) - 1);
  wrefresh(stdscr);
}

// --- keys --------------------------------------------------------------------------
void TakeKey(int key) {
  if (key == KEY_RESIZE) {
    frontValid = false;
    redrawWanted = true;
    return;
  }
  if (key == 3) {  // Ctrl-C where the terminal does not turn it into SIGINT
    RaisePendingSignal(SIGINT);
    return;
  }
  if (tooSmall) return;  // the operator cannot see what the key would answer
  std::vector<int> codes = DosKeysFromCurses(key);
  if (codes.empty()) return;
  {
    std::lock_guard lock(keyMutex);
    keys.insert(keys.end(), codes.begin(), codes.end());
    keyCount.store(static_cast<int>(keys.size()), std::memory_order_relaxed);
  }
  keyArrived.notify_all();
}

// Takes every key waiting: the bytes of one escape sequence arrive together
// (curses waits the escape delay for them), so one read-out holds them all.
void ReadKeys() {
  std::vector<int> batch;
  for (int key; (key = wgetch(stdscr)) != ERR;) batch.push_back(key);
  for (int key : DropUnknownEscapeSequences(batch)) TakeKey(key);
}

// True when the program's thread published a frame since the last call;
// otherwise it is asked for its next one, whose publish wakes this thread.
// Both under frameMutex, so that no publish falls between the look and the ask.
bool TakePublishedFrame() {
  std::lock_guard lock(frameMutex);
  if (!publishedIsNew) {
    frameWanted.store(true);
    return false;
  }
  frame = published;
  publishedIsNew = false;
  return true;
}

void DrawerLoop() {
  int64_t lastDraw = NowMs() - FrameMs;
  uint64_t served = drawRequests.load();
  while (!stopDrawer.load()) {
    // With nothing new to draw the thread sleeps until a key, a publish, a
    // draw request or a resize writes to one of its descriptors.
    int timeout = -1;
    if (!frameWanted.load() || redrawWanted)
      timeout = static_cast<int>(std::clamp<int64_t>(FrameMs - (NowMs() - lastDraw), 0, FrameMs));
    pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    poll(fds, inputOpen ? 2 : 1, timeout);
    if (fds[0].revents & POLLIN) {
      char buffer[64];
      while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
      }
    }
    if (inputOpen) ReadKeys();  // also notices a resize
    if (inputOpen && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The terminal is gone: end as on a hangup.
      inputOpen = false;
      RaisePendingSignal(SIGHUP);
    }
    if (PendingSignal() != 0) {
      // Under the mutex: a key read between its look at the signal and its wait is not missed.
      std::lock_guard lock(keyMutex);
      keyArrived.notify_all();
    }
    const uint64_t requested = drawRequests.load();
    const bool due = requested != served || NowMs() - lastDraw >= FrameMs;
    if (due) {
      if (TakePublishedFrame() || redrawWanted) {
        redrawWanted = false;
        Draw();
        lastDraw = NowMs();
      }
    }
    served = requested;
  }
}

void StartDrawer() {
  // Signals go to the program's thread; faults of this one still reach it.
  sigset_t all, old;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, s);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  stopDrawer = false;
  drawer = std::thread(DrawerLoop);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void AppendCapability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
  if (restoreLength + n > sizeof restoreSequence) return;
  std::memcpy(restoreSequence + restoreLength, s, n);
  restoreLength += n;
}

// Ctrl-Z would stop the program while the drawing thread holds the terminal:
// it reads as a key (26) instead. Ctrl-C stays a signal.
void DisableSuspendKey() {
  termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
  def_prog_mode();
}

}  // namespace

std::vector<int> DosKeysFromCurses(int key) {
  switch (key) {
    case '\r': case '\n': case KEY_ENTER: return {KeyEnter};
    case 8: case 127: case KEY_BACKSPACE: return {KeyBackspace};
    case KEY_UP: return {KeyExtended, ScanUp};
    case KEY_DOWN: return {KeyExtended, ScanDown};
    case KEY_LEFT: return {KeyExtended, ScanLeft};
    case KEY_RIGHT: return {KeyExtended, ScanRight};
    case KEY_HOME: case KEY_A1: return {KeyExtended, ScanHome};
    case KEY_END: case KEY_C1: return {KeyExtended, ScanEnd};
    case KEY_PPAGE: case KEY_A3: return {KeyExtended, ScanPageUp};
    case KEY_NPAGE: case KEY_C3: return {KeyExtended, ScanPageDown};
    case KEY_B2: return {KeyExtended, ScanCentre};
    case KEY_IC: return {KeyExtended, ScanInsert};
    case KEY_DC: return {KeyExtended, ScanDelete};
    case KEY_F(11): return {KeyExtended, ScanF11};
    case KEY_F(12): return {KeyExtended, ScanF12};
    default: break;
  }
  if (key >= KEY_F(1) && key <= KEY_F(10)) return {KeyExtended, ScanF1 + (key - KEY_F(1))};
  if (key >= 0 && key < 0x80) return {key};
  return {};  // other curses keys, and the bytes of non-ASCII input
}

std::vector<int> DropUnknownEscapeSequences(const std::vector<int>& batch) {
  std::vector<int> kept;
  const size_t n = batch.size();
  for (size_t k = 0; k < n; ++k) {
    const bool introducer = batch[k] == 27 && k + 1 < n && (batch[k + 1] == '[' || batch[k + 1] == 'O');
    if (!introducer) {
      kept.push_back(batch[k]);
      continue;
    }
    size_t end = k + 2;
    if (batch[k + 1] == '[')  // parameter and intermediate bytes up to the final byte
      while (end < n && batch[end] >= 0x20 && batch[end] <= 0x3F) ++end;
    k = end < n && batch[end] >= 0x40 && batch[end] <= 0x7E ? end : end - 1;
  }
  return kept;
}

void SetSizeNoticeInChinese(bool chinese) { sizeNoticeInChinese = chinese; }

bool StartTerminalFrontend(TerminalRefusal& refusal) {
  if (ActiveFrontend == FrontendKind::Terminal) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    refusal = {TerminalRefusal::Kind::NotATerminal};
    return false;
  }
  if (!UseUtf8Locale()) {
    refusal = {TerminalRefusal::Kind::NoUtf8Locale};
    return false;
  }
  InstallSignalHandlers();  // before curses, so that it installs none of its own
  std::signal(SIGTSTP, SIG_IGN);
  tcgetattr(STDIN_FILENO, &savedTermios);
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    const char* term = std::getenv("TERM");
    refusal = {TerminalRefusal::Kind::UnknownTerminal, term ? term : ""};
    return false;
  }
  set_escdelay(25);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  DisableSuspendKey();
  SetUpColours();
  restoreLength = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendCapability(cap);
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    endwin();
    refusal = {TerminalRefusal::Kind::NoPipe, std::strerror(errno)};
    return false;
  }
  ChainWinch();
  frontValid = false;
  redrawWanted = false;
  publishedIsNew = false;
  frameWanted = false;
  inputOpen = true;
  shownCursorType = -1;
  {
    std::lock_guard lock(keyMutex);
    keys.clear();
    keyCount = 0;
  }
  ScreenChanged = true;
  ChangedRows = AllRows;  // the published copy starts anew
  terminalTaken = ScreensTaken;
  ActiveFrontend = FrontendKind::Terminal;
  ScreenKept = true;
  StartDrawer();
  static bool atExitInstalled = false;
  if (!atExitInstalled) {
    std::atexit(RestoreTerminal);
    atExitInstalled = true;
  }
  return true;
}

void RestoreTerminal() {
  if (ActiveFrontend != FrontendKind::Terminal) return;
  stopDrawer = true;
  Wake();
  if (drawer.joinable()) drawer.join();
  sigaction(SIGWINCH, &cursesWinch, nullptr);
  ActiveFrontend = FrontendKind::Headless;
  endwin();
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
  terminalTaken = NotTaken;
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}

void WakeTerminalInSignalHandler() {
  const int savedErrno = errno;
  if (wakePipe[1] >= 0) Wake();
  errno = savedErrno;
}

void RestoreTerminalInSignalHandler() {
  const int taken = terminalTaken.exchange(NotTaken);
  if (taken == NotTaken) return;
  if (taken == ScreensTaken) {
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, restoreSequence, restoreLength);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
}

void KeepTerminalModes() {
  if (terminalTaken != NotTaken || tcgetattr(STDIN_FILENO, &savedTermios) != 0) return;
  terminalTaken = ModesTaken;
}

void ForgetTerminalModes() {
  int taken = ModesTaken;
  terminalTaken.compare_exchange_strong(taken, NotTaken);
}

void PublishScreen() {
  if (!ScreenChanged) return;
  {
    std::lock_guard lock(frameMutex);
    for (uint32_t rows = ChangedRows; rows != 0; rows &= rows - 1) {
      const int y = std::countr_zero(rows);
      std::memcpy(published.cells[y], Screen[y], sizeof published.cells[y]);
    }
    published.cursorX = CursorX;
    published.cursorY = CursorY;
    published.cursorType = CursorType;
    publishedIsNew = true;
  }
  ScreenChanged = false;
  ChangedRows = 0;
  if (frameWanted.exchange(false)) Wake();
}

int TerminalKbhit() {
  if (ScreenChanged && frameWanted.load(std::memory_order_relaxed)) PublishScreen();
  return keyCount.load(std::memory_order_relaxed) > 0;
}

int TerminalGetch() {
  if (keyCount.load() == 0) {
    PublishScreen();
    drawRequests.fetch_add(1);
    Wake();
  }
  std::unique_lock lock(keyMutex);
  for (;;) {
    if (!keys.empty()) break;
    if (PendingSignal() != 0) return -1;
    keyArrived.wait(lock);
  }
  int key = keys.front();
  keys.pop_front();
  keyCount.store(static_cast<int>(keys.size()), std::memory_order_relaxed);
  return key;
}
