// Program flow: start-up, the outer loop, the menu levels and the pause
// menu. Its globals: state/AppGlobals.h.
#pragma once

#include <array>
#include <cstdint>

#include "state/AppGlobals.h"

// --- start-up ---------------------------------------------------------------------------
// The program's main, called by the host once the platform is set up.
int KovrinMain();
// Start-up without screens: the boot medium's letter, the CD test and the
// globals' start values; false (nothing set) when the current drive is the
// boot drive.
bool StartUp();

// The hooks through which the layers below reach the menus and the way out:
// the scan's front end (its screens with the program's menus) and the signal
// action of every key read. KovrinMain sets them first; a test that runs a
// part of the program sets them as it would.
void InstallProgramHooks();

// --- menus -------------------------------------------------------------------------------
// What one step of the menu chain ends with: its level is done, it was
// backed out of, or the loop runs again (the level to run set by the step).
enum class StepResult : uint8_t { Done = 0, BackedOut = 1, Repeat = 255 };
bool StartProcessFromLevel(int Lev, bool RTS);
StepResult StartProcessFromLevel1(int& Level, bool& ReturnToScan, bool& ReturnToWhatToScan);
StepResult ChooseOption();
StepResult ChooseOption1();
StepResult ChooseMode(int& Level, bool& ReturnToScan);
// The pause menu's choice (1, 3, 4 or 5; see ScanMenus); PauseScreen1 gives
// PauseRepeat after the statistics of item 2, and PauseScreen asks again.
constexpr uint8_t PauseRepeat = 255;
uint8_t PauseScreen();
uint8_t PauseScreen1();
void ShowVersionInfo();
// Rotates x right by one bit: undoes the rotation the version picture is stored with.
uint8_t ReturnBack(uint8_t x);

// The version picture as stored: records of column, row, character (a code
// page 437 glyph) and attribute, every byte rotated left by one bit, then one
// closing byte.
constexpr int VersionPictureRecords = 2000;
constexpr int VersionPictureSize = VersionPictureRecords * 4 + 1;
extern const std::array<uint8_t, VersionPictureSize> VersionPicture;

