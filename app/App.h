// Program flow: start-up, the title and waiting screens, the outer loop, the
// menu levels and the pause menu.
//
// Globals written here:
//   BootDriveLetter, IsCD, MAXSECTORNUMBER     - start-up (Startup.cpp)
//   BootFromFloppy                             - the host, before KovrinMain
//   option                                     - the menus (Menus.cpp)
//   TextMask, ExclusiveAccess, AllowShowDelays - fixed settings
#pragma once

#include <array>
#include <cstdint>

#include "sectors/MaxUnsignedType.h"

extern char BootDriveLetter;
extern bool IsCD;
extern int16_t TextMask;
extern bool ExclusiveAccess;
extern bool AllowShowDelays;
extern MaxUnsignedType MAXSECTORNUMBER;
extern int option;  // 1 prescan, 2 scan and repair, 3 scan without repair, 4 regenerate a range
// The boot medium is a floppy (statistics on A:), else the first hard disk (C:).
extern bool BootFromFloppy;

// --- start-up ---------------------------------------------------------------------------
// The program's main, called by the host once the platform is set up.
int KovrinMain();
void refresh();
void PleaseWaitScreen();

// --- menus -------------------------------------------------------------------------------
bool StartProcessFromLevel(int Lev, bool RTS);
uint8_t StartProcessFromLevel1(int& Level, bool& ReturnToScan, bool& ReturnToWhatToScan);
uint8_t ChooseOption();
uint8_t ChooseOption1();
uint8_t ChooseMode(int& Level, bool& ReturnToScan);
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

// Ends the program through CloseMapping when a termination signal is pending:
// what a key read outside the scan loop does first.
void EndIfSignalPending();
