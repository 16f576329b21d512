// The DOS key codes that getch gives. An extended key reads as 0 and then
// its scan code; GetWholeKey gives it as ExtendedKeyFlag | scan code.
#pragma once

constexpr int KeyBackspace = 8;
constexpr int KeyEnter = 13;
constexpr int KeyEsc = 27;
constexpr int KeySpace = 32;
// The first code of an extended key.
constexpr int KeyExtended = 0;

// Scan codes of extended keys.
constexpr int ScanF1 = 0x3B;  // F1 to F10 follow in order
constexpr int ScanHome = 0x47;
constexpr int ScanUp = 0x48;
constexpr int ScanPageUp = 0x49;
constexpr int ScanLeft = 0x4B;
constexpr int ScanCentre = 0x4C;  // keypad 5
constexpr int ScanRight = 0x4D;
constexpr int ScanEnd = 0x4F;
constexpr int ScanDown = 0x50;
constexpr int ScanPageDown = 0x51;
constexpr int ScanInsert = 0x52;
constexpr int ScanDelete = 0x53;
constexpr int ScanF11 = 0x85;
constexpr int ScanF12 = 0x86;

constexpr int ExtendedKeyFlag = 0x100;
