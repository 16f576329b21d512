// The range listings of the statistics screen: the scanned ranges with their
// counts, four blocks a page, and the logged sectors one line each, 18 a page.
#include <algorithm>

#include "disk/Disk.h"
#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "platform/console/Console.h"
#include "screens/Screens.h"
#include "sectors/WholeNumbers.h"
#include "state/AppGlobals.h"
#include "views/ViewTexts.h"
#include "views/Views.h"
#include "views/ViewsCommon.h"

using namespace views;

namespace {

constexpr unsigned long LinesPerPage = 18;
const char* const Blanks12 = "            ";

// The page prompt; false when the operator pressed ESC.
bool PagePrompt(int Mode) {
  ShowStartRangeMessage(Mode);
  WriteAt(22, 24, 0x07, "Press any key to scroll or ESC to return");
  WriteAt(63, 23, Blanks12);
  return GetWholeKey() != KeyEsc;
}

// The last page's prompt; a listing that showed nothing says so.
void EndPrompt(int Mode, bool Empty) {
  if (Empty) WriteAt(5, 5, 0x0F, TextFor(ViewText::NothingListed));
  ShowStartRangeMessage(Mode);
  WriteAt(63, 23, Blanks12);
  GetWholeKey();
}

void ShowWholeDriveBlock(const SectorsCount& TotalSectors) {
  WriteAt(5, 5, 0x0F, TextFor(ViewText::WholeDrive));
  std::string scanned = TextFor(ViewText::ScannedTimes);
  if (TotalSectors.NumberOfPasses > 1) scanned += " " + Decimal(TotalSectors.NumberOfPasses) + " times";
  WriteAt(5, 6, scanned + "...");
  WriteAt(5, 7, 0x08, TextFor(ViewText::Totals));
  textattr(0x07);
  SectorsCount NoSession;
  InitializeSectorsCount(NoSession);
  CoutSectorsNumber(5, 8, NoSession, TotalSectors, false);
}

// A block per scanned range of one log, each with the counts of the entries
// between its S and its L. Returns false when the operator left with ESC.
// In the session log a pass record ends the listing (`EntireDrive`).
bool ShowLogRanges(const char* Path, bool CurrentSession, long& pos, bool& EntireDrive) {
  LogReader Log = OpenLogForView<LogReader>(Path);
  SectorsCount RangeSectors;
  InitializeSectorsCount(RangeSectors);
  uint64_t StartSector = LogEnd;  // no range open
  bool GoOn = true;
  for (GetValue(Log); Log.Sector != LogEnd; NextRecordAfterRun(Log)) {
    char Letter = Log.ModeSignature;
    const uint64_t Run = SectorsLeftInRun(Log);
    if (Letter == 'X' && CurrentSession) {
      EntireDrive = true;
      break;
    }
    if (Letter == 'S') {
      // Entries before a range belong to none; they are not counted into it.
      // Of a run of S the last starts the range.
      StartSector = Log.Sector + (Run - 1);
      InitializeSectorsCount(RangeSectors);
    } else if (Letter == 'L') {
      // Of a run of L the first ends the range.
      if (StartSector == LogEnd) continue;
      GoOn = ShowNextRange(Extended(StartSector), Extended(Log.Sector), RangeSectors, pos, CurrentSession);
      if (!GoOn) break;
      StartSector = LogEnd;
    } else {
      CountLetter(RangeSectors, Letter, Run);
    }
  }
  CloseLogForView(Log);
  return GoOn;
}

}  // namespace

bool views::LegendOf(char Letter, SectorLegend& legend) {
  const LogLetterKind& letter = LogLetterOf(Letter);
  if (letter.Legend == nullptr) return false;
  legend = {letter.Legend, letter.LegendAttr};
  return true;
}

MaxUnsignedType views::BadZoneLength(MaxUnsignedType Sector) {
  return BadZoneLength(Sector, MapStepNormalized, TotalNumberOfSectors);
}

MaxUnsignedType views::BadZoneLength(MaxUnsignedType Sector, MaxUnsignedType StepNormalized, MaxUnsignedType Sectors) {
  MaxUnsignedType Zone = Sector / StepNormalized;
  MaxUnsignedType EndZoneSector = (Zone + 1) * StepNormalized - 1;
  if (EndZoneSector > Sectors - 1) EndZoneSector = Sectors - 1;
  return EndZoneSector > Sector ? EndZoneSector - Sector : MaxUnsignedType(0);
}

void ShowStartRangeMessage(int Mode) {
  textattr(0x07);
  if (Mode == 1)
    WriteAt(34, 2, TextFor(ViewText::RangesTitle));
  else
    WriteAt(36, 2, TextFor(ViewText::SectorsTitle));
  WriteAt(31, 24, TextFor(ViewText::AnyKeyReturns));
}

void ShowRanges(int Mode) {
  if (Mode != 2 && Mode != 3) return;
  PleaseWaitScreen();
  // Mode 2 lists this session, its kinds refined by the cumulative log;
  // mode 3 lists the cumulative log as stored.
  LogReader FileTotal = OpenLogForView<LogReader>(Mode == 2 ? PathSession : PathResult);
  CumulativeReader FileToCompare(Mode == 2 ? PathResult : nullptr);
  unsigned long pos = 0;
  for (GetValue(FileTotal); FileTotal.Sector != LogEnd; GetValue(FileTotal)) {
    const MaxUnsignedType Sector = Extended(FileTotal.Sector);
    char CurrentSignature = FileTotal.ModeSignature;
    SectorLegend legend;
    // A letter without a line has none for any sector of its run (refined
    // letters all have one).
    if (!LegendOf(CurrentSignature, legend)) {
      SkipInRun(FileTotal, SectorsLeftInRun(FileTotal) - 1);
      continue;
    }
    uint64_t One = 1;
    if (Mode == 2) CurrentSignature = RefineSessionRun(FileToCompare, FileTotal.Sector, CurrentSignature, One);
    LegendOf(CurrentSignature, legend);

    if (pos > 10 && pos % LinesPerPage == 0) {
      if (!PagePrompt(Mode)) {
        CloseLogForView(FileTotal);
        return;
      }
      PleaseWaitScreen();
    }
    std::string Str = std::to_string(pos + 1) + ". SECTOR " + Decimal(Sector) + " (" +
                      Decimal(ConvertFromSectorsToMegaBytes(Sector)) + " Mb)" + legend.text;
    if (CurrentSignature == 'E' || CurrentSignature == 'F')
      Str += Decimal(ConvertFromSectorsToMegaBytes(BadZoneLength(Sector))) + " Mb";
    WriteAt(5, static_cast<int>(pos % LinesPerPage) + 4, legend.attr, Str);
    pos++;
    textattr(0x07);
  }
  CloseLogForView(FileTotal);
  EndPrompt(Mode, pos == 0);
}

void ShowSectorsRanges(SectorsCount TmpTotalSectors) {
  PleaseWaitScreen();
  long pos = -1;
  if (TmpTotalSectors.NumberOfPasses > 0) {
    ShowWholeDriveBlock(TmpTotalSectors);
    pos = 0;
  }
  bool ThisSessionEntireDrive = false;
  if (!ShowLogRanges(PathSession, true, pos, ThisSessionEntireDrive)) return;
  // A pass record in the session log ends the listing: no cumulative range follows.
  if (!ThisSessionEntireDrive && !ShowLogRanges(PathResult, false, pos, ThisSessionEntireDrive)) return;
  EndPrompt(1, pos == -1);
}

bool ShowNextRange(MaxUnsignedType StartSector, MaxUnsignedType EndSector, SectorsCount SectorsToShow, long& pos,
                   bool CurrentSession) {
  SectorsCount CurrentSessionSectors;
  InitializeSectorsCount(CurrentSessionSectors);
  if (pos % 4 == 3) {
    if (!PagePrompt(1)) return false;
    clrscr();
    PleaseWaitScreen();
    ShowStartRangeMessage(1);
  }
  pos++;
  const int x = pos % 4 == 0 || pos % 4 == 2 ? 5 : 44;
  const int y = pos % 4 < 2 ? 5 : 14;

  MaxUnsignedType MbDone = ConvertFromSectorsToMegaBytes(EndSector - StartSector + 1);
  std::string Size = MbDone < 10240 ? " (" + Decimal(MbDone) + " Mb)" : " (" + Decimal(MbDone / 1024) + " Gb)";
  WriteAt(x, y, 0x07,
          Decimal(ConvertFromSectorsToMegaBytes(StartSector)) + " Mb - " +
              Decimal(ConvertFromSectorsToMegaBytes(EndSector)) + " Mb" + Size);
  WriteAt(x, y + 1, TextFor(ViewText::RangeSectors) + Decimal(StartSector) + " - " + Decimal(EndSector));
  if (CurrentSession)
    WriteAt(x, y + 2, 0x0F, TextFor(ViewText::ThisSession));
  else
    WriteAt(x, y + 2, 0x08, TextFor(ViewText::RangeStatistics));
  textattr(0x07);
  CoutSectorsNumber(x, y + 3, CurrentSessionSectors, SectorsToShow, false);
  return true;
}
