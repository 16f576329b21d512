// The 520-cell drive map and the counters built from the logs, the progress
// bar, and the zone flags of the what-to-scan menu.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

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

// The X, S and L runs of one log: passes and scanned ranges, each scanned
// range given to Scanned(First, Last). `RangeStart` is the pending range's
// first sector, LogEnd while none is open; an L without its S counts
// nothing, so a damaged log cannot make the scanned amount negative. Of a
// run of S the last counts, of a run of L the first.
template <typename ScannedRange>
void TakeRangeRun(const LogReader& Log, uint64_t Sectors, uint64_t& RangeStart, SectorsCount& Counts,
                  ScannedRange Scanned) {
  switch (Log.ModeSignature) {
    case 'X':
      Counts.NumberOfPasses += static_cast<uint32_t>(Sectors);
      break;
    case 'S':
      RangeStart = Log.Sector + (Sectors - 1);
      break;
    case 'L':
      if (RangeStart == LogEnd) break;
      Counts.SectorsScanned = Counts.SectorsScanned + (Extended(Log.Sector) - Extended(RangeStart) + 1);
      Scanned(RangeStart, Log.Sector);
      RangeStart = LogEnd;
      break;
  }
}

// The counters a letter counts into (all bits set) and the zone flags it sets.
struct LetterCounts {
  uint32_t Bad = 0, Recovered = 0, New = 0, Again = 0, Delays = 0;
  bool BadZone = false, NewZone = false;
};

constexpr LetterCounts CountsOfLetter(char Letter) {
  constexpr uint32_t All = UINT32_MAX;
  LetterCounts k;
  switch (Letter) {
    case 'A': k.Bad = k.Again = All; break;
    case 'B':
    case 'Z': k.Bad = All; break;
    case 'C': k.Recovered = k.Again = All; break;
    case 'D': k.Recovered = k.New = All; break;
    case 'E':
      k.Bad = k.New = All;
      k.BadZone = k.NewZone = true;
      break;
    case 'F':
      k.Bad = All;
      k.BadZone = true;
      break;
    case 'N': k.Bad = k.New = All; break;
    case 'R': k.Recovered = All; break;
    case 'Y': k.Delays = All; break;
  }
  return k;
}

constexpr auto LetterCountsTable = [] {
  std::array<LetterCounts, 256> table{};
  for (int c = 0; c < 256; c++) table[c] = CountsOfLetter(static_cast<char>(c));
  return table;
}();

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

void views::CountLetter(SectorsCount& Counts, char Letter, uint64_t Sectors) {
  // Masks instead of a switch: the letters of a log come in no order a
  // branch predictor could follow, and this runs once a record.
  const LetterCounts& k = LetterCountsTable[static_cast<unsigned char>(Letter)];
  const auto n = static_cast<uint32_t>(Sectors);
  Counts.BadSectors += n & k.Bad;
  Counts.RecoveredSectors += n & k.Recovered;
  Counts.NewSectors += n & k.New;
  Counts.ApearedAgainSectors += n & k.Again;
  Counts.Delays += n & k.Delays;
  Counts.BadZones = Counts.BadZones | k.BadZone;
  Counts.NewZones = Counts.NewZones | k.NewZone;
}

void views::NextRecordAfterRun(LogReader& Log) {
  const uint64_t Left = SectorsLeftInRun(Log);
  if (Left > 1) SkipInRun(Log, Left - 1);
  GetValue(Log);
}

char views::RefineSessionRun(CumulativeReader& Cumulative, uint64_t Sector, char Letter, uint64_t& Sectors) {
  if (Letter != 'B' && Letter != 'R' && Letter != 'F') return Letter;
  const LogReader& Log = Cumulative.Current();
  for (;;) {
    // The range and pass records of a sector come before and after its data
    // record; only the data record tells the sector's kind.
    while (IsRangeOrPassLetter(Log.ModeSignature)) Cumulative.NextRecord();
    if (Log.Sector == LogEnd) return Letter;
    if (Log.Sector > Sector) {
      Sectors = std::min(Sectors, Log.Sector - Sector);
      return Letter;
    }
    if (Log.Sector == Sector) {
      Sectors = std::min(Sectors, SectorsLeftInRun(Log));
      Cumulative.Skip(Sectors - 1);
      return RefinedSessionLetter(Letter, Log.ModeSignature);
    }
    const uint64_t Behind = Sector - Log.Sector;
    if (Behind < SectorsLeftInRun(Log))
      Cumulative.Skip(Behind);
    else
      Cumulative.NextRecord();
  }
}

namespace {

// The session log's counts, its kinds refined by `Cumulative`, and the cells
// its scanned ranges overlap (`ScannedNow`). A session that scanned the whole
// drive is a complete pass of its own.
void TakeSession(SectorsCount& Counts, CumulativeReader& Cumulative, const CellGrid& Grid, bool* ScannedNow) {
  LogReader Session = OpenLogForView<LogReader>(PathSession);
  uint64_t RangeStart = LogEnd;
  for (GetValue(Session); Session.Sector != LogEnd; GetValue(Session)) {
    const uint64_t Run = SectorsLeftInRun(Session);
    TakeRangeRun(Session, Run, RangeStart, Counts, [&](uint64_t First, uint64_t Last) {
      Grid.ForScannedCells(First, Last, [&](int cell) { ScannedNow[cell] = true; });
    });
    // The run in stretches of one refined letter each.
    for (uint64_t Done = 0; Done < Run;) {
      uint64_t Stretch = Run - Done;
      const char Letter = RefineSessionRun(Cumulative, Session.Sector + Done, Session.ModeSignature, Stretch);
      CountLetter(Counts, Letter, Stretch);
      Done += Stretch;
    }
    SkipInRun(Session, Run - 1);
  }
  CloseLogForView(Session);
  if (Counts.SectorsScanned > 0 && Counts.SectorsScanned == TotalNumberOfSectors) Counts.NumberOfPasses++;
}

// The session's scanned cells that the cumulative log shows scanned before
// show scanned now.
void MarkScannedNow(const bool* ScannedNow, uint8_t* MapArray) {
  for (int cell = 0; cell < MapCells; cell++)
    if (ScannedNow[cell] && MapArray[cell] == MapScannedBefore) MapArray[cell] = MapScannedNow;
}

// The session's counts and its marks on a map that holds the totals.
void MarkSession(SectorsCount& Counts, CumulativeReader& Cumulative, uint8_t* MapArray) {
  const CellGrid Grid;
  bool ScannedNow[MapCells] = {};
  TakeSession(Counts, Cumulative, Grid, ScannedNow);
  MarkScannedNow(ScannedNow, MapArray);
}

}  // namespace

views::TotalsTaker::TotalsTaker(SectorsCount& Counts, uint8_t* MapArray, const CellGrid& Grid)
    : Counts(Counts), MapArray(MapArray), Grid(Grid) {
  std::fill(MapArray, MapArray + MapCells, MapNeverScanned);
}

void views::TotalsTaker::operator()(const LogReader& Log) {
  const uint64_t Run = SectorsLeftInRun(Log);
  TakeRangeRun(Log, Run, RangeStart, Counts, [this](uint64_t First, uint64_t Last) {
    Grid.ForScannedCells(First, Last, [this](int cell) {
      if (MapArray[cell] == MapNeverScanned) MapArray[cell] = MapScannedBefore;
    });
  });
  CountLetter(Counts, Log.ModeSignature, Run);
  if (!IsRangeOrPassLetter(Log.ModeSignature)) {
    const auto [from, to] = Grid.Span(Log.Sector, Run);
    for (int cell = from; cell < to; cell++) MarkMapCell(MapArray[cell], Log.ModeSignature);
  }
}

void InitializeSectorsCount(SectorsCount& SessionSectors) { SessionSectors = SectorsCount{}; }

// The session walk moves the cumulative reader forward as far as its
// refinement needs; the totals take each line the reader passes, and the rest
// after it. The session's marks wait until the totals are complete.
void FillDriveMap(SectorsCount& CurrentSessionSectors, SectorsCount& TotalSectors, uint8_t* MapArray) {
  const CellGrid Grid;
  TotalsTaker Totals(TotalSectors, MapArray, Grid);
  CumulativeReader Cumulative(PathResult, std::ref(Totals));
  bool ScannedNow[MapCells] = {};
  TakeSession(CurrentSessionSectors, Cumulative, Grid, ScannedNow);
  Cumulative.ReadToEnd();
  MarkScannedNow(ScannedNow, MapArray);
}

void FillTotalSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray) {
  const CellGrid Grid;
  TotalsTaker Totals(SessionSectors, MapArray, Grid);
  CumulativeReader(PathResult, std::ref(Totals)).ReadToEnd();
}

void FillCurrentSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray) {
  CumulativeReader Cumulative(PathResult);
  MarkSession(SessionSectors, Cumulative, MapArray);
}

// The session's ranges do not depend on the refinement: a reader of nothing
// leaves its letters as they are.
void FillMapAlone(uint8_t* MapArray) {
  SectorsCount TotalSectors{}, CurrentSessionSectors{};
  FillTotalSessionMap(TotalSectors, MapArray);
  CumulativeReader Unrefined(nullptr);
  MarkSession(CurrentSessionSectors, Unrefined, MapArray);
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

namespace {

// Calls Flag(cell, kind) for every cell that a record of a bad or good kind
// in the cumulative log covers, as long as it returns true.
template <typename FlagCell>
void ForZoneCells(FlagCell Flag) {
  const CellGrid Grid;
  LogReader Log = OpenLogForView<LogReader>(PathResult);
  for (GetValue(Log); Log.Sector != LogEnd; NextRecordAfterRun(Log)) {
    const SectorKind Kind = LogLetterOf(Log.ModeSignature).Kind;
    if (Kind == SectorKind::None) continue;
    const auto [from, to] = Grid.Span(Log.Sector, SectorsLeftInRun(Log));
    for (int cell = from; cell < to; cell++)
      if (!Flag(cell, Kind)) {
        CloseLogForView(Log);
        return;
      }
  }
  CloseLogForView(Log);
}

}  // namespace

void GetArrays(bool* BadZoneArray, bool* GoodZoneArray, bool& BadGoodFound) {
  std::fill(BadZoneArray, BadZoneArray + MapCells, false);
  std::fill(GoodZoneArray, GoodZoneArray + MapCells, false);
  ForZoneCells([&](int cell, SectorKind Kind) {
    (Kind == SectorKind::Bad ? BadZoneArray : GoodZoneArray)[cell] = true;
    BadGoodFound = true;
    return true;
  });
}

bool HasZoneFlags() {
  bool Found = false;
  ForZoneCells([&](int, SectorKind) {
    Found = true;
    return false;
  });
  return Found;
}
