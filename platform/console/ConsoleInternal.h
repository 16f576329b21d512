// Shared between the parts of the console: the cell buffer's writers, the
// character sets, the key script and the terminal front-end. Not for the
// program; tests include it for the pure functions.
#pragma once

#include <string>
#include <vector>

#include "platform/console/Console.h"

// --- the cell buffer ---------------------------------------------------------
// The program's thread alone reads and writes these. The terminal front-end
// draws from a copy that the program's thread publishes (PublishScreen).
extern Cell Screen[ScreenRows][ScreenColumns];
extern int CursorX;  // 1 .. 81 (81: past the right edge after a clipped write)
extern int CursorY;  // 1 .. 25
extern int CursorType;
// Written since the last publication: the cells or the cursor, and the rows
// whose cells (bit y - 1 for row y), so that a publication copies those only.
extern bool ScreenChanged;
extern uint32_t ChangedRows;
constexpr uint32_t AllRows = (1u << ScreenRows) - 1;
// Puts the whole console back to its start: blank 07h screen, cursor 1,1.
void ResetScreen();
// False while the front end shows no screen: the writers leave the cells
// and the cursor alone.
extern bool ScreenKept;

// --- keys --------------------------------------------------------------------
enum class FrontendKind { Headless, Terminal };
extern FrontendKind ActiveFrontend;
// The DOS key codes for one curses key code (0 and the scan code for an
// extended key); empty for a key the program never sees.
std::vector<int> DosKeysFromCurses(int key);
// The curses keys of one read-out of the terminal without the escape
// sequences curses did not know: for those it hands over ESC and the bytes
// that follow (ESC [ ... final byte, ESC O byte), and the ESC would read as
// the operator's ESC. A sequence cut off at the end of the batch is dropped.
std::vector<int> DropUnknownEscapeSequences(const std::vector<int>& batch);
int TerminalKbhit();
// Copies the cells and the cursor for the drawing thread, when they changed
// since the last copy.
void PublishScreen();
int TerminalGetch();
// Async-signal-safe: puts the terminal modes back and leaves the alternate
// screen, without curses (for the crash handlers).
void RestoreTerminalInSignalHandler();
// Async-signal-safe: gets the drawing thread out of its wait, so that a key
// read waiting on the program's thread learns of the signal.
void WakeTerminalInSignalHandler();
