// The PC text screen and keyboard: an 80x25 cell buffer with the conio calls
// the program uses, shown by a front-end (ncursesw terminal or headless).
// Positions are column, row from 1. Narrow strings are GBK bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/charset/Charset.h"
#include "platform/console/Keys.h"

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// --- conio calls -----------------------------------------------------------
void gotoxy(int x, int y);
int wherex();
int wherey();
void textattr(int attr);
// Writes at the cursor in the current attribute; GBK pairs take two cells,
// other bytes (control bytes too) are code page 437 glyphs. Clipped at the
// right edge, no wrap: a character that would need column 81 leaves a blank
// in column 80, and the cursor stops at column 81, where further writes are
// dropped.
void cputs(const char* text);
// One code page 437 glyph at the cursor in the current attribute.
void putch(int c);
// cputs at column x, row y; with `attr`, that attribute set first (it stays).
void WriteAt(int x, int y, const char* text);
void WriteAt(int x, int y, const std::string& text);
void WriteAt(int x, int y, int attr, const std::string& text);
void clreol();
void clrscr();
// Save and restore a screen rectangle: 2 bytes per cell (char, attribute), as
// the PC video memory holds them. puttext takes a lead byte followed by a
// trail byte in the same row as one GBK character and every other byte as a
// glyph, and blanks the other halves of the characters the rectangle's edges
// cut. Return 1, or 0 for a rectangle off the screen.
int gettext(int left, int top, int right, int bottom, void* dest);
int puttext(int left, int top, int right, int bottom, const void* source);
enum { _NOCURSOR = 0, _SOLIDCURSOR = 1, _NORMALCURSOR = 2 };
void _setcursortype(int type);
// Key available / read key. Keys are DOS codes (Keys.h); an extended key
// reads as 0 followed by its scan code.
// A key already typed is delivered first. Otherwise, while a termination
// signal is pending (PendingSignal() in Signals.h), getch does not wait: a
// key read is a safe point, so it runs the signal action (SetSignalAction,
// the program's way out) and, when there is none or it returns, gives -1.
// kbhit costs no system call: the terminal front-end reads keys ahead.
int kbhit();
int getch();
// One whole key: a plain key's code, or ExtendedKeyFlag | scan code for an
// extended key, so that a scan code is never taken for a key of its own.
// -1 as getch gives it.
int GetWholeKey();

// --- writes through the standard output ------------------------------------
// DOS teletype output: writes at the cursor and keeps each cell's attribute;
// CR, LF (written as CR LF, as a text-mode stream does), BS and TAB (blanks
// up to the next stop, every 8 columns) move the cursor; BEL is dropped.
// Writing past column 80 continues on the next row (a GBK character moves
// whole), and the screen scrolls up when a line passes row 25.
void StdoutWrite(const char* text);

// --- the cell buffer, for front-ends and tests -----------------------------
enum class CellKind : uint8_t { Glyph, GbkLead, GbkTrail };
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  CellKind kind = CellKind::Glyph;
};
const Cell& ScreenCell(int x, int y);
int CursorShape();
// The text of one row (or of columns x .. x + width - 1) converted to UTF-8,
// GBK characters as one character each, code page 437 glyphs as Unicode.
std::string ScreenText(int y, int x = 1, int width = ScreenColumns);
// The whole screen as UTF-8 text, one line per row (for failure dumps).
std::string ScreenDump();

// --- front-ends --------------------------------------------------------------
// The terminal: ncursesw, taken on the first call, given back by
// RestoreTerminal (also at exit and on crash signals). A thread of its own
// reads keys ahead and draws the changed cells at most every 50 ms, from the
// copy of the screen that kbhit hands over once a frame is due, that getch
// hands over before it waits, and that ShowScreen hands over. While the terminal is smaller than
// 80x25 it shows a notice instead and takes no keys. Installs the signal
// handlers (Signals.h) and sets LC_CTYPE only. Returns false with the
// reason in `refusal` when there is no usable terminal.
struct TerminalRefusal {
  enum class Kind { NotATerminal, NoUtf8Locale, UnknownTerminal, NoPipe };
  Kind kind = Kind::NotATerminal;
  std::string detail = {};  // the terminal type, or the system's error
};
bool StartTerminalFrontend(TerminalRefusal& refusal);
// The notice of a terminal too small is in English with a line in Chinese
// below; English screens go without that line. Set before the start.
void SetSizeNoticeInChinese(bool chinese);
// Leaves full-screen mode; safe to call more than once or when never started.
void RestoreTerminal();
// Line output beside the screens: whether a standard stream is a terminal,
// and the columns of the terminal it is (0 when it is not one).
enum class StandardStream { Input, Output, Error };
bool IsTerminal(StandardStream stream);
int TerminalColumns(StandardStream stream);
// Headless: keys come from a script; reading a key when the script is empty
// calls the script-exhausted hook (tests fail there with the screen dumped).
// A reset: blank screen in 07h, cursor at 1,1, empty script, no hook.
void StartHeadlessFrontend();
// Headless without a screen, for a program that shows none (the scan
// command): the key script as above, and every write to the cell buffer
// dropped. ScreenShown tells whether writes reach the cell buffer, so that
// what would only be drawn need not be worked out.
void StartScreenlessFrontend();
bool ScreenShown();
void PushKeys(const std::vector<int>& keys);
inline void PushKeys(std::initializer_list<int> keys) { PushKeys(std::vector<int>(keys)); }  // PushKeys({0, 0x48})
void PushKeys(const std::string& keys);  // plain characters, '\n' as Enter (13)
// A pause in the script: when kbhit or getch reaches it, `ms` of program time
// pass (SpendTime) and kbhit reports no key, as when the operator waits.
void PushDelay(int64_t ms);
// Without a hook, or when the hook neither pushes keys nor records a signal,
// the screen is printed to stderr and the process aborts.
void SetScriptExhaustedHook(void (*hook)());
// Hands the screen as written so far to the terminal's drawing thread without
// waiting for it: what a screen shown before a long operation needs, a drive
// command too (key reads and kbhit do it themselves). No-op headless.
void ShowScreen();
// ShowScreen, then `ms` of program time pass (SpendTime).
void delay(unsigned ms);
