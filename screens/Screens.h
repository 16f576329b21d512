// What every layer of the program shows or ends with: the title and waiting
// screens, and the program's way out.
#pragma once

#include <cstdint>

#include "state/ScanGlobals.h"

// The title screen: the program's name and what it does, the title line.
void refresh();
// A blank screen with "please wait" at 63, 23, handed to the terminal at
// once: what the operator sees during a long file or disk operation.
void PleaseWaitScreen();

// One block buffer of LargeBufferSize bytes, aligned for direct transfers;
// nullptr when the memory cannot be had. Given back by FreeLargeBuffers.
uint8_t* AllocateLargeBuffer();
void FreeLargeBuffers(uint8_t* LargeBuffer, uint8_t* LargeBuffer3, uint8_t* LargeBuffer4, uint8_t* LargeBuffer5);
// Ends the program: work files removed, terminal restored, the re-run hint
// printed, exit code 0. Never returns.
[[noreturn]] void CloseMapping(uint8_t NewStatus, uint8_t* LargeBuffer = nullptr, uint8_t* LargeBuffer3 = nullptr,
                               uint8_t* LargeBuffer4 = nullptr, uint8_t* LargeBuffer5 = nullptr);

// Ends the program through CloseMapping when a termination signal is pending:
// what a key read outside the scan loop does first.
void EndIfSignalPending();

// The input of the four menus (main, mode, pause, what to scan), whose
// prompt line "[ ]" stands at 19, 21. Digits 1 to maxKey are echoed in the
// brackets and become the pending choice; only Enter takes it. Returns the
// choice, or 0 for ESC when escAllowed (otherwise ESC is a wrong key).
// `refusedItem` (0: none) is listed but not available: its digit shows
// `refuse`, and Enter on it does nothing.
int ReadMenuChoice(int maxKey, bool escAllowed, int refusedItem = 0, void (*refuse)() = nullptr);
