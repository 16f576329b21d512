// The menu chain: five levels from the drive choice to the range editors,
// the main, mode and pause menus, and the version screen.
#include <cctype>
#include <vector>

#include "app/App.h"
#include "app/AppTexts.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "views/Views.h"

namespace {

using enum StepResult;

constexpr int VersionPictureDelayMs = 2;  // per drawn cell

void DrawHeader(int x) {
  WriteAt(x, 13, TextFor(AppText::MenuHeader));
  cputs(DriveStringToUse);
}

void DrawItems(const char* const* items, int count) {
  for (int k = 0; k < count; k++) WriteAt(10, 15 + k, items[k]);
}

void DrawPrompt() { WriteAt(6, 21, TextFor(CommonText::MenuPrompt)); }

// Item 4 of the main menu while the drive has no statistics.
void ShowStatisticsNotCollected() {
  textattr(0x0F);
  WriteAt(10, 18, TextFor(AppText::StatisticsNotCollected));
  delay(1000);
  textattr(0x08);
  WriteAt(10, 18, TextFor(AppText::StatisticsItemGreyed));
  textattr(0x07);
  WriteAt(19, 21, "[ ]");
}

// The confirmation of mode 4; keys other than c, C and ESC are ignored.
StepResult ConfirmRegeneration(int& Level, bool ReturnToScan) {
  refresh();
  textattr(0x0F);
  WriteAt(24, 14, TextFor(AppText::RegenerationTakesLong));
  textattr(0x0C);
  WriteAt(12, 17, TextFor(AppText::RegenerationNotForData));
  textattr(0x0F);
  WriteAt(22, 24, TextFor(AppText::RegenerationKeys));
  textattr(0x07);
  for (;;) {
    int key = GetWholeKey();
    if (key == 'c' || key == 'C') {
      option = 4;
      return Done;
    }
    if (key == KeyEsc) {
      if (ReturnToScan) return BackedOut;
      Level = 2;
      return Repeat;
    }
  }
}

// Level 4: where the run begins.
StepResult WhatToScanLevel(int& Level, bool& ReturnToWhatToScan) {
  switch (WhatToScan()) {
    case 1:
      Level = 2;
      return Repeat;
    case 2:
      Level = 5;
      ReturnToWhatToScan = true;
      return Repeat;
    default:
      return Done;
  }
}

// Level 3, falling through into level 4.
StepResult ModeLevel(int& Level, bool& ReturnToScan, bool& ReturnToWhatToScan) {
  StepResult result = ChooseMode(Level, ReturnToScan);
  if (result == Repeat) return Repeat;
  if (result == BackedOut) {
    if (ReturnToScan) return BackedOut;
    Level = 2;
    return Repeat;
  }
  return WhatToScanLevel(Level, ReturnToWhatToScan);
}

// Level 2, falling through into level 3, or into level 4 for a prescan.
StepResult MainMenuLevel(int& Level, bool& ReturnToScan, bool& ReturnToWhatToScan) {
  if (ChooseOption() == BackedOut) {
    if (ReturnToScan) return BackedOut;
    CloseMapping(0);
  }
  if (option == 1) return WhatToScanLevel(Level, ReturnToWhatToScan);
  return ModeLevel(Level, ReturnToScan, ReturnToWhatToScan);
}

// Level 5: the start and end editors on a working table, which replaces
// `start` only when the operator confirms.
StepResult RangeLevel(int& Level, bool ReturnToScan) {
  MaxUnsignedType WorkingStart[RangeTableEntries];
  std::vector<char> BufferMap(BufferMapSize);
  int RangeSectorsMode = 0;
  bool backedOut = SelectRangeToScan(WorkingStart, RangeSectorsMode, BufferMap.data());
  if (!backedOut && RangeSectorsMode == 0) backedOut = SelectEndSector(WorkingStart, BufferMap.data());
  if (backedOut) {
    if (ReturnToScan) return BackedOut;
    Level = 2;
    return Repeat;
  }
  TerminationPointMode[option - 1] = RangeSectorsMode;
  for (int k = 0; k < RangeTableEntries; k++) start[k] = WorkingStart[k];
  return Done;
}

}  // namespace

StepResult StartProcessFromLevel1(int& Level, bool& ReturnToScan, bool& ReturnToWhatToScan) {
  switch (Level) {
    case 1:
      ChooseDrive();
      CheckIfSata();
      return MainMenuLevel(Level, ReturnToScan, ReturnToWhatToScan);
    case 2:
      return MainMenuLevel(Level, ReturnToScan, ReturnToWhatToScan);
    case 3:
      return ModeLevel(Level, ReturnToScan, ReturnToWhatToScan);
    case 4:
      return WhatToScanLevel(Level, ReturnToWhatToScan);
    default:
      return RangeLevel(Level, ReturnToScan);
  }
}

bool StartProcessFromLevel(int Lev, bool RTS) {
  int Level = Lev;
  bool ReturnToScan = RTS;
  bool ReturnToWhatToScan = false;
  // Backing out resumes the paused scan, which must find the mode and the
  // range table it was started with: the menus on the way may have changed
  // both (a mode chosen, a continuation table built) before the operator
  // turned back.
  const int pausedOption = option;
  std::vector<MaxUnsignedType> pausedStart;
  if (RTS) pausedStart.assign(start, start + RangeTableEntries);

  StepResult result;
  do {
    result = StartProcessFromLevel1(Level, ReturnToScan, ReturnToWhatToScan);
    if (ReturnToWhatToScan && result == BackedOut) {
      Level = 4;
      ReturnToWhatToScan = false;
      result = Repeat;
    }
  } while (result == Repeat);

  if (result == BackedOut) {
    option = pausedOption;
    for (int k = 0; k < RangeTableEntries; k++) start[k] = pausedStart[k];
    return true;
  }
  // The drive was opened for reading; a writing mode, now chosen, opens it
  // for writing. Where that fails its writes answer 03h, as a protected
  // drive's do.
  std::string why;
  if (option == 2 || option == 4) BiosOpenForWriting(static_cast<uint8_t>(0x80 + Drive), why);
  return false;
}

StepResult ChooseOption() {
  StepResult result;
  do result = ChooseOption1();
  while (result == Repeat);
  return result;
}

StepResult ChooseOption1() {
  const char* const Items[] = {
      TextFor(AppText::MainPrescan),
      TextFor(AppText::MainNormalScan),
      TextFor(AppText::MainVersion),
  };
  // Without statistics item 4 is greyed and refused; from a CD, where none
  // can be gathered, it is left out.
  const bool statisticsItemShown = StatisticsLoaded || !IsCD;
  const int MaxOptions = statisticsItemShown ? 4 : 3;

  refresh();
  textattr(0x07);
  DrawHeader(7);
  DrawItems(Items, 3);
  if (statisticsItemShown) {
    textattr(StatisticsLoaded ? 0x07 : 0x08);
    WriteAt(10, 18, TextFor(AppText::MainStatistics));
    textattr(0x07);
  }
  DrawPrompt();

  const int choice = ReadMenuChoice(MaxOptions, true, StatisticsLoaded ? 0 : 4, ShowStatisticsNotCollected);
  switch (choice) {
    case 0:
      return BackedOut;
    case 1:
    case 2:
      option = choice;
      return Done;
    case 3:
      ShowVersionInfo();
      return Repeat;
    default:
      ShowStatistics(1, false);
      return Repeat;
  }
}

StepResult ChooseMode(int& Level, bool& ReturnToScan) {
  const char* const Items[] = {
      TextFor(AppText::ModeRepair),
      TextFor(AppText::ModeNoRepair),
      TextFor(AppText::ModeRegenerate),
  };
  refresh();
  textattr(0x07);
  DrawHeader(7);
  DrawItems(Items, 3);
  DrawPrompt();

  int choice = ReadMenuChoice(3, true);
  if (choice == 0) return BackedOut;
  if (choice < 3) {
    option = choice + 1;
    return Done;
  }
  return ConfirmRegeneration(Level, ReturnToScan);
}

uint8_t PauseScreen() {
  uint8_t result;
  do result = PauseScreen1();
  while (result == PauseRepeat);
  return result;
}

uint8_t PauseScreen1() {
  const char* const Items[] = {
      TextFor(AppText::PauseContinue),
      TextFor(AppText::PauseStatistics),
      TextFor(AppText::PauseChangeRange),
      TextFor(AppText::PauseChangeMode),
      TextFor(AppText::PauseQuit),
  };
  refresh();
  textattr(0x0F | TextMask);
  WriteAt(63, 23, TextFor(CommonText::ScanPaused));
  textattr(0x07);
  DrawHeader(6);
  DrawItems(Items, 5);
  DrawPrompt();

  // The scan waits behind this menu: there is no ESC, only its items.
  int choice = ReadMenuChoice(5, false);
  if (choice == 2) {
    StatisticsIsShown = true;
    ShowStatistics(2, false);
    return PauseRepeat;
  }
  return static_cast<uint8_t>(choice);
}

void ShowVersionInfo() {
  refresh();
  // Row 3 keeps the title; rows 1, 21 and 25 stay as they are.
  for (int y = 2; y <= 24; y++) {
    if (y == 3 || y == 21) continue;
    gotoxy(1, y);
    clreol();
  }

  std::array<uint8_t, VersionPictureSize> picture = VersionPicture;
  int attribute = 0;
  for (int r = 0; r < VersionPictureRecords; r++) {
    const uint8_t* record = &picture[r * 4];
    int x = ReturnBack(record[0]);
    int y = ReturnBack(record[1]);
    uint8_t ch = ReturnBack(record[2]);
    if (ch == ' ') continue;
    int attr = ReturnBack(record[3]);
    if (x == ScreenColumns && y == ScreenRows) continue;  // the last cell would scroll the screen
    if (attr != attribute) {
      attribute = attr;
      textattr(attribute);
    }
    gotoxy(x, y);
    putch(ch);
    delay(VersionPictureDelayMs);
  }
  textattr(0x07);
  GetWholeKey();
}

uint8_t ReturnBack(uint8_t x) { return static_cast<uint8_t>(x >> 1 | x << 7); }
