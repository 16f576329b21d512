// The statistics screen: the drive map, the scanned amount or the pass count,
// the count lines of this session beside the totals, the speed of the last
// work, and the menu of listings and the erase.
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/RangesGlobals.h"
#include "state/ScanGlobals.h"
#include "views/ViewTexts.h"
#include "views/Views.h"
#include "views/ViewsCommon.h"

using namespace views;

namespace {

const char* const Blanks12 = "            ";

// The amount in whole megabytes, gigabytes above 4096 Mb, terabytes above 1 Tb.
std::string ScannedAmount(MaxUnsignedType Sectors) {
  // Each division drops the remainder and the limits themselves stay in the smaller unit: 4096
  // gives "4096 Mb", 5000 gives 5000 / 1024 = "4 Gb", and 1048576 still gives "1024 Gb".
  MaxUnsignedType Mb = ConvertFromSectorsToMegaBytes(Sectors);
  if (Mb > 1048576) return Decimal(Mb / 1024 / 1024) + " Tb";
  if (Mb > 4096) return Decimal(Mb / 1024) + " Gb";
  return Decimal(Mb) + " Mb";
}

void ShowScannedOrPasses(int StatisticsMode, const SectorsCount& TotalSectors) {
  // The pass count comes from the X records and the amount from the S and L pairs. Passes are
  // shown only when the ranges add nothing or exactly the whole drive. Ranges scanned twice count
  // twice, so a sum below or above the drive size shows the amount instead.
  if (TotalSectors.NumberOfPasses > 0 &&
      (TotalSectors.SectorsScanned == 0 || TotalSectors.SectorsScanned == TotalNumberOfSectors)) {
    WriteAt(44, 15, StatisticsMode == 3 ? 0x0E : 0x0A,
            TextFor(ViewText::FullPasses) + Decimal(TotalSectors.NumberOfPasses));
  } else {
    WriteAt(44, 15, 0x07,
            TextFor(CommonText::Scanned) + ScannedAmount(TotalSectors.SectorsScanned) + " (" +
                Decimal(TotalSectors.SectorsScanned) + TextFor(CommonText::SectorsClose));
  }
  textattr(0x07);
}

void ShowFooter(int StatisticsMode, bool AllowSpace) {
  if (StatisticsMode == 2) WriteAt(63, 23, 0x8F, TextFor(CommonText::ScanPaused));
  if (StatisticsMode == 1 || StatisticsMode == 2) WriteAt(34, 24, 0x07, TextFor(ViewText::EscReturns));
  if (StatisticsMode == 3) {
    WriteAt(60, 23, 0x0A, TextFor(ViewText::ScanComplete));
    if (AllowSpace) {
      WriteAt(34, 23, 0x0F, TextFor(ViewText::EscQuits));
      WriteAt(29, 25, 0x07, TextFor(ViewText::SpaceForMainMenu));
    } else {
      WriteAt(35, 24, 0x07, TextFor(ViewText::EscQuits));
    }
  }
  textattr(0x07);
}

// Pads 0 to 9 only; the caller passes minutes left over from whole hours, 0 to 59.
std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

// Runs the screen again after each listing or erase, which answer with 255, and ends on 0. The
// result tells whether the space bar, rather than ESC, ended it.
bool ShowStatistics(int StatisticsMode, bool AllowSpace) {
  bool IsSpace = false;
  while (ShowStatistics2(StatisticsMode, AllowSpace, IsSpace) == 255) {
  }
  return IsSpace;
}

// One round of the screen: it rebuilds counts and map from the logs, draws them, then carries out
// one menu choice. As nothing is kept between rounds, an erase shows in the next one.
uint8_t ShowStatistics2(int StatisticsMode, bool AllowSpace, bool& IsSpace) {
  const int InfoLine = 18;
  SectorsCount CurrentSessionSectors;
  SectorsCount TotalSectors;
  uint8_t MapArray[MapCells];

  PleaseWaitScreen();
  // FillDriveMap adds to the counters, so both sets must start at zero. The map needs no such
  // step, because the totals fill it with MapNeverScanned first.
  InitializeSectorsCount(CurrentSessionSectors);
  InitializeSectorsCount(TotalSectors);
  FillDriveMap(CurrentSessionSectors, TotalSectors, MapArray);

  textattr(0x07);
  clrscr();
  // The time test also keeps ShowSpeedInfo from dividing by zero.
  if (TimeElapsedGlobal + LastTimeElapsedGlobal > 0 && SectorsScannedGlobal + LastSectorsScannedGlobal > 0)
    ShowSpeedInfo();
  else
    WriteAt(38, 2, TextFor(ViewText::DriveMap));
  ShowDriveMap(MapArray);
  ShowScannedOrPasses(StatisticsMode, TotalSectors);
  // With the new and reappeared lines shown, this takes five rows, 17 to 21.
  CoutSectorsNumber(44, InfoLine - 1, CurrentSessionSectors, TotalSectors, true);
  ShowFooter(StatisticsMode, AllowSpace);

  switch (GetStatisticsChoice(StatisticsMode)) {
    case 1:
      ShowSectorsRanges(TotalSectors);
      return 255;
    case 2:
      ShowRanges(2);
      return 255;
    case 3:
      ShowRanges(3);
      return 255;
    case 4:
      ClearDriveMapStatistics();
      return 255;
    case KeySpace:
      IsSpace = true;
      return 0;
    default:
      return 0;
  }
}

// Only called with a time above 0 seconds.
void ShowSpeedInfo() {
  MaxUnsignedType Mb = ConvertFromSectorsToMegaBytes(SectorsScannedGlobal + LastSectorsScannedGlobal);
  int32_t Seconds = TimeElapsedGlobal + LastTimeElapsedGlobal;
  // Whole megabytes per second, rounded down: 7500 Mb in 3000 s gives 2, which is not above 2 and
  // so shows the slowest text instead of a number.
  uint32_t Speed = MaxUnsignedTypeToUnsignedLong(Mb / MaxUnsignedType(Seconds));
  int32_t Hours = Seconds / 3600;

  std::string text = TextFor(ViewText::LastSession) + Decimal(Mb) + TextFor(ViewText::MbChecked);
  text += Speed > 2 ? Decimal(Speed) + TextFor(ViewText::MbPerSecond) : std::string(TextFor(ViewText::Slowest));
  // Leftover seconds are dropped: 7500 s is 2 hours and (7500 - 7200) / 60 = 5, shown as "05".
  text += TextFor(ViewText::In) + std::to_string(Hours) + TextFor(ViewText::Hours) +
          TwoDigits((Seconds - Hours * 3600) / 60) + TextFor(ViewText::Minutes);

  // Centred on column 42; the length is in bytes, one per screen column.
  WriteAt(42 - static_cast<int>(text.size()) / 2, 2, 0x0F, text);
  textattr(0x07);
}

uint8_t GetStatisticsChoice(int StatisticsMode) {
  textattr(0x07);
  WriteAt(5, 13, std::string(TextFor(ViewText::TotalsFor)) + DriveStringToUse);
  WriteAt(10, 15, TextFor(ViewText::ListScanned));
  WriteAt(10, 16, TextFor(ViewText::ListSession));
  WriteAt(10, 17, TextFor(ViewText::ListAll));
  WriteAt(10, 18, TextFor(ViewText::ClearMap));
  WriteAt(6, 21, TextFor(CommonText::MenuPrompt));

  // The digit waiting for Enter, 0 while there is none. A later digit replaces it and a wrong key
  // clears it.
  int Pending = 0;
  for (;;) {
    int key = ReadUpperKey();
    // Enter without a digit falls through to the wrong-input branch, as does the space bar outside
    // mode 3.
    if (key == KeyEnter && Pending != 0) return static_cast<uint8_t>(Pending);
    if (key == KeyEsc) return 0;
    if (key == KeySpace && StatisticsMode == 3) return KeySpace;
    if (key >= '1' && key <= '4') {
      WriteAt(20, 21, std::string(1, static_cast<char>(key)));
      Pending = key - '0';
      // Blanks out an earlier wrong-input message.
      WriteAt(5, 24, std::string(27, ' '));
    } else {
      WriteAt(5, 24, std::string(TextFor(CommonText::WrongInput)) + "1-4");
      Pending = 0;
      // The brackets stand in columns 19 and 21, around column 20 where the digit is written, so
      // this also wipes a digit shown there.
      WriteAt(19, 21, "[ ]");
    }
  }
}

void ClearDriveMapStatistics() {
  textattr(0x07);
  clrscr();
  WriteAt(1, 1, TextFor(ViewText::AreYouSure));
  // What a yes erases, under the question.
  WriteAt(1, 3, TextFor(ViewText::EraseWhat));
  WriteAt(1, 4, DriveStringToUse);
  if (DriveMapFilePath[0] != 0)
    WriteAt(1, 5, std::string(TextFor(ViewText::EraseFile)) + DosHostPath(DriveMapFilePath));
  // Only Y goes on to erase; Enter and other keys are ignored, and nothing has been changed when
  // ESC or N leaves.
  for (;;) {
    int key = ReadUpperKey();
    if (key == KeyEsc || key == 'N') {
      clrscr();
      return;
    }
    if (key == 'Y') break;
  }

  PleaseWaitScreen();
  DosRemove(PathKovrin);
  DosRemove(PathResult);
  // The termination points are also held in memory, so removing the files alone would leave them
  // set.
  for (int i = 0; i < 4; i++) {
    TerminationPointSector[i] = 0;
    TerminationPointMode[i] = 0;
  }
  // The name stays known, so the next save writes the file anew.
  if (DriveMapFilePath[0] != 0) DosRemove(DriveMapFilePath);

  WriteAt(1, 1, 0x07, TextFor(ViewText::MapCleared));
  WriteAt(36, 24, TextFor(ViewText::PressAKey));
  WriteAt(63, 23, Blanks12);
  GetWholeKey();
}
