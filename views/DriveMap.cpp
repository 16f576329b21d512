// The 520-cell drive map and the counters built from the logs, the progress
// bar, and the zone flags of the what-to-scan menu.
#include <algorithm>
#include <cstring>

#include "disk/Disk.h"
#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "platform/console/Console.h"
#include "sectors/WholeNumbers.h"
#include "state/AppGlobals.h"
#include "views/Views.h"
#include "views/ViewsCommon.h"

using namespace views;

namespace {

bool BarGlyph(uint8_t code, Glyph& glyph) {
  static const Glyph Bar[] = {{0xB0, 0x07}, {0xDB, 0x0F}, {'D', 0x0F}, {'X', 0x48}, {'B', 0x0C}, {'R', 0x03}};
  if (code >= std::size(Bar)) return false;
  glyph = Bar[code];
  return true;
}

// A count of sectors as the 32-bit counters take it, one by one: modulo 2^32.
// A whole count below 2^63 (every run of a log on a drive) wraps by its low
// bits, without a division.
uint32_t WrappedCount(MaxUnsignedType Sectors) {
  const long double v = Sectors.MainDoubleValue;
  if (FitsWhole(v) && static_cast<long double>(Whole(v)) == v) return static_cast<uint32_t>(Whole(v));
  return MaxUnsignedTypeToUnsignedLong(Sectors % MaxUnsignedType(4294967296.0L));
}

// The map cell of a sector, or -1 for a sector that lies beyond the 520 cells
// (a log of another drive, or no drive chosen yet).
int MapCellOfSector(MaxUnsignedType Sector) {
  if (!(MapStepNormalized > 0)) return -1;
  MaxUnsignedType cell = Sector / MapStepNormalized;
  return cell < MaxUnsignedType(MapCells) ? static_cast<int>(MaxUnsignedTypeToUnsignedLong(cell)) : -1;
}

// Cells overlapping the scanned range First .. Last that hold `From` become `To`.
void MarkScannedRange(uint8_t* MapArray, MaxUnsignedType First, MaxUnsignedType Last, uint8_t From, uint8_t To) {
  for (int i = 0; i < MapCells; i++) {
    MaxUnsignedType CellStart = MaxUnsignedType(i) * MapStepNormalized;
    MaxUnsignedType CellEnd = CellStart + MapStepNormalized - 1;
    if (CellStart <= Last && CellEnd >= First && MapArray[i] == From) MapArray[i] = To;
  }
  if (Last > MaxUnsignedType(MapCells - 1) * MapStep && MapArray[MapCells - 1] == From) MapArray[MapCells - 1] = To;
}

// The X, S and L runs of one log: passes and scanned ranges, whose cells
// holding `From` become `To`. `RangeStart` is the pending range's first
// sector, MAXSECTORNUMBER while none is open; an L without its S counts
// nothing, so a damaged log cannot make the scanned amount negative. Of a
// run of S the last counts, of a run of L the first.
void TakeRangeRun(const FileValue& Log, MaxUnsignedType Sectors, MaxUnsignedType& RangeStart, SectorsCount& Counts,
                  uint8_t* MapArray, uint8_t From, uint8_t To) {
  switch (Log.ModeSignature) {
    case 'X':
      Counts.NumberOfPasses += WrappedCount(Sectors);
      break;
    case 'S':
      RangeStart = Log.Sector + Sectors - 1;
      break;
    case 'L':
      if (RangeStart == MAXSECTORNUMBER) break;
      Counts.SectorsScanned = Counts.SectorsScanned + (Log.Sector - RangeStart + 1);
      MarkScannedRange(MapArray, RangeStart, Log.Sector, From, To);
      RangeStart = MAXSECTORNUMBER;
      break;
  }
}

// The map cells of the sectors First .. First + Sectors - 1 that lie among
// the 520, as first and one past the last; an empty span when none does.
std::pair<int, int> CellSpan(MaxUnsignedType First, MaxUnsignedType Sectors) {
  const int from = MapCellOfSector(First);
  if (from < 0) return {0, 0};
  const int last = MapCellOfSector(First + Sectors - 1);
  return {from, last < 0 ? MapCells : last + 1};
}

// A cell shows the highest code of the letters found in it; a letter never
// lowers a cell.
void MarkLetter(uint8_t& Cell, char Letter) {
  const char Code = LogLetterOf(Letter).MapCell;
  if (Code == 0) return;
  for (const char* rank = MapCellRanks; *rank != 0; ++rank) {
    if (*rank == Code) {
      Cell = static_cast<uint8_t>(Code);
      return;
    }
    if (Cell == static_cast<uint8_t>(*rank)) return;
  }
}

bool IsRangeOrPassLetter(char Letter) { return Letter == 'S' || Letter == 'L' || Letter == 'X'; }

char RefinedLetter(char SessionLetter, char CumulativeLetter) {
  switch (SessionLetter) {
    case 'B':
      return CumulativeLetter == 'A' || CumulativeLetter == 'N' ? CumulativeLetter : 'B';
    case 'R':
      return CumulativeLetter == 'C' || CumulativeLetter == 'D' ? CumulativeLetter : 'R';
    case 'F':
      // The merge never gives N to a session bad zone; a new bad sector there
      // makes the zone new all the same.
      return CumulativeLetter == 'E' || CumulativeLetter == 'N' ? 'E' : 'F';
    default:
      return SessionLetter;
  }
}

}  // namespace

bool views::MapGlyph(uint8_t code, Glyph& glyph) {
  switch (code) {
    case MapNeverScanned: glyph = {0xB0, 0x07}; return true;
    case MapScannedBefore: glyph = {0xDB, 0x07}; return true;
    case MapScannedNow: glyph = {0xDB, 0x0F}; return true;
    default: break;
  }
  const LogLetterKind& letter = LogLetterOf(static_cast<char>(code));
  if (letter.MapGlyph == 0) return false;
  glyph = {letter.MapGlyph, letter.MapAttr};
  return true;
}

void views::CountLetter(SectorsCount& Counts, char Letter, MaxUnsignedType Sectors) {
  const uint32_t n = WrappedCount(Sectors);
  switch (Letter) {
    case 'A':
      Counts.BadSectors += n;
      Counts.ApearedAgainSectors += n;
      break;
    case 'B':
    case 'Z':
      Counts.BadSectors += n;
      break;
    case 'C':
      Counts.RecoveredSectors += n;
      Counts.ApearedAgainSectors += n;
      break;
    case 'D':
      Counts.RecoveredSectors += n;
      Counts.NewSectors += n;
      break;
    case 'E':
      Counts.BadSectors += n;
      Counts.NewSectors += n;
      Counts.BadZones = true;
      Counts.NewZones = true;
      break;
    case 'F':
      Counts.BadSectors += n;
      Counts.BadZones = true;
      break;
    case 'N':
      Counts.BadSectors += n;
      Counts.NewSectors += n;
      break;
    case 'R':
      Counts.RecoveredSectors += n;
      break;
    case 'Y':
      Counts.Delays += n;
      break;
  }
}

void views::NextRecordAfterRun(FileValue& Log) {
  const MaxUnsignedType Left = SectorsLeftInRun(Log);
  if (Left > 1) SkipInRun(Log, Left - 1);
  GetValue(Log);
}

char views::RefineSessionRun(FileValue& Cumulative, MaxUnsignedType Sector, char Letter, MaxUnsignedType& Sectors) {
  if (Letter != 'B' && Letter != 'R' && Letter != 'F') return Letter;
  for (;;) {
    // The range and pass records of a sector come before and after its data
    // record; only the data record tells the sector's kind.
    while (IsRangeOrPassLetter(Cumulative.ModeSignature)) NextRecordAfterRun(Cumulative);
    if (Cumulative.Sector == MAXSECTORNUMBER) return Letter;
    if (Cumulative.Sector > Sector) {
      Sectors = std::min(Sectors, Cumulative.Sector - Sector);
      return Letter;
    }
    if (Cumulative.Sector == Sector) {
      Sectors = std::min(Sectors, SectorsLeftInRun(Cumulative));
      SkipInRun(Cumulative, Sectors - 1);
      return RefinedLetter(Letter, Cumulative.ModeSignature);
    }
    const MaxUnsignedType Behind = Sector - Cumulative.Sector;
    if (Behind < SectorsLeftInRun(Cumulative))
      SkipInRun(Cumulative, Behind);
    else
      NextRecordAfterRun(Cumulative);
  }
}

void InitializeSectorsCount(SectorsCount& SessionSectors) { SessionSectors = SectorsCount{}; }

void FillDriveMap(SectorsCount& CurrentSessionSectors, SectorsCount& TotalSectors, uint8_t* MapArray) {
  FillTotalSessionMap(TotalSectors, MapArray);
  FillCurrentSessionMap(CurrentSessionSectors, MapArray);
}

void FillTotalSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray) {
  std::fill(MapArray, MapArray + MapCells, MapNeverScanned);
  FileValue Log = OpenLogForView(PathResult);
  MaxUnsignedType RangeStart = MAXSECTORNUMBER;
  for (GetValue(Log); Log.Sector != MAXSECTORNUMBER; GetValue(Log)) {
    const MaxUnsignedType Run = SectorsLeftInRun(Log);
    TakeRangeRun(Log, Run, RangeStart, SessionSectors, MapArray, MapNeverScanned, MapScannedBefore);
    CountLetter(SessionSectors, Log.ModeSignature, Run);
    if (!IsRangeOrPassLetter(Log.ModeSignature)) {
      const auto [from, to] = CellSpan(Log.Sector, Run);
      for (int cell = from; cell < to; cell++) MarkLetter(MapArray[cell], Log.ModeSignature);
    }
    SkipInRun(Log, Run - 1);
  }
  CloseLogForView(Log);
}

void FillCurrentSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray) {
  FileValue Session = OpenLogForView(PathSession);
  FileValue Cumulative = OpenLogForView(PathResult);
  GetValue(Cumulative);
  MaxUnsignedType RangeStart = MAXSECTORNUMBER;
  for (GetValue(Session); Session.Sector != MAXSECTORNUMBER; GetValue(Session)) {
    const MaxUnsignedType Run = SectorsLeftInRun(Session);
    TakeRangeRun(Session, Run, RangeStart, SessionSectors, MapArray, MapScannedBefore, MapScannedNow);
    // The run in stretches of one refined letter each.
    for (MaxUnsignedType Done = 0; Done < Run;) {
      MaxUnsignedType Stretch = Run - Done;
      const char Letter = RefineSessionRun(Cumulative, Session.Sector + Done, Session.ModeSignature, Stretch);
      CountLetter(SessionSectors, Letter, Stretch);
      Done = Done + Stretch;
    }
    SkipInRun(Session, Run - 1);
  }
  CloseLogForView(Session);
  CloseLogForView(Cumulative);
  // A session that scanned the whole drive is a complete pass of its own.
  if (SessionSectors.SectorsScanned > 0 && SessionSectors.SectorsScanned == TotalNumberOfSectors)
    SessionSectors.NumberOfPasses++;
}

void ShowDriveMap(uint8_t* MapArray) {
  Glyph glyph;
  for (int i = 0; i < MapCells; i++) {
    if (!MapGlyph(MapArray[i], glyph)) continue;
    gotoxy(9 + i % 65, 4 + i / 65);
    textattr(glyph.attr);
    putch(glyph.ch);
  }
  textattr(0x07);
}

void FormProgressBar(uint8_t* ProgressBar) {
  Glyph glyph;
  for (int i = 0; i < BarCells; i++) {
    textattr(0x07);
    if (!BarGlyph(ProgressBar[i], glyph)) continue;
    gotoxy(ProgressBarLeft + i, ProgressBarRow);
    textattr(glyph.attr);
    putch(glyph.ch);
  }
  textattr(0x07);
}

void GetArrays(bool* BadZoneArray, bool* GoodZoneArray, bool& BadGoodFound) {
  std::fill(BadZoneArray, BadZoneArray + MapCells, false);
  std::fill(GoodZoneArray, GoodZoneArray + MapCells, false);
  FileValue Log = OpenLogForView(PathResult);
  for (GetValue(Log); Log.Sector != MAXSECTORNUMBER; GetValue(Log)) {
    const MaxUnsignedType Run = SectorsLeftInRun(Log);
    const SectorKind Kind = LogLetterOf(Log.ModeSignature).Kind;
    const auto [from, to] = CellSpan(Log.Sector, Run);
    for (int cell = from; cell < to && Kind != SectorKind::None; cell++) {
      (Kind == SectorKind::Bad ? BadZoneArray : GoodZoneArray)[cell] = true;
      BadGoodFound = true;
    }
    SkipInRun(Log, Run - 1);
  }
  CloseLogForView(Log);
}
