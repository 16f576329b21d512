// Program flow: start-up, the title and waiting screens, the outer loop, the
// menu levels and the pause menu.
//
// Globals written here:
//   BootDriveLetter, IsCD, MAXSECTORNUMBER     - start-up (Startup.cpp)
//   option                                     - the menus (Menus.cpp)
//   TextMask, ExclusiveAccess, AllowShowDelays - fixed settings
#pragma once

#include <cstdint>

#include "sectors/MaxUnsignedType.h"

extern char BootDriveLetter;
extern bool IsCD;
extern int16_t TextMask;
extern bool ExclusiveAccess;
extern bool AllowShowDelays;
extern MaxUnsignedType MAXSECTORNUMBER;
extern int option;  // 1 prescan, 2 scan and repair, 3 scan without repair, 4 regenerate a range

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
uint8_t ReturnBack(uint8_t x);
