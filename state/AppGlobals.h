// The program's settings and start-up facts.
//
// Globals written here:
//   BootDriveLetter, IsCD                      - start-up (app/Startup.cpp)
//   BootFromFloppy, ScreenLanguage             - the host, before KovrinMain
//   option                                     - the menus (app/Menus.cpp)
//   TextMask, ExclusiveAccess, AllowShowDelays,
//   MAXSECTORNUMBER                            - fixed values
#pragma once

#include <cstdint>

#include "sectors/MaxUnsignedType.h"

extern char BootDriveLetter;
extern bool IsCD;
extern int16_t TextMask;
extern bool ExclusiveAccess;
extern bool AllowShowDelays;
extern MaxUnsignedType MAXSECTORNUMBER;  // 2^64 - 1: no sector, the end of a table or of a log
extern int option;  // 1 prescan, 2 scan and repair, 3 scan without repair, 4 regenerate a range
// The boot medium is a floppy (statistics on A:), else the first hard disk (C:).
extern bool BootFromFloppy;
// The language of every text the screens show; the files never change with it.
enum class Language : uint8_t { Chinese, English };
extern Language ScreenLanguage;
