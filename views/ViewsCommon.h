// Helpers shared by the drive map, the statistics screens and the range
// listings: numbers as text, key reads, log readers and the letter rules the
// map and the listings have in common.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "views/Views.h"

// In a namespace of their own: other subsystems have helpers of the same names.
namespace views {

std::string Decimal(MaxUnsignedType Number);
std::string Decimal(uint32_t Number);

// GetWholeKey with letters upper-cased.
int ReadUpperKey();

// A reader positioned before the first record of the log at a DOS path; its
// handle is -1 (no records) when the file cannot be opened. The views walk
// the logs with LogReader, whose numbers are whole.
template <typename Reader>
Reader OpenLogForView(const char* Path) {
  Reader Log;
  // The views only read; a reader needs no write access to the file.
  Log.handle = DosOpen(Path, DOS_RDONLY | DOS_BINARY);
  return Log;
}
template <typename Reader>
void CloseLogForView(Reader& Log) {
  if (Log.handle >= 0) DosClose(Log.handle);
  Log.handle = -1;
}

// Adds `Sectors` logged sectors of one letter to the counters (which wrap as
// if counted one by one); S, L, X and letters outside the log format count nothing.
void CountLetter(SectorsCount& Counts, char Letter, uint64_t Sectors);

// Moves a reader past the rest of its current run and reads the next record.
void NextRecordAfterRun(LogReader& Log);

// A reader of the cumulative log (PathResult) that only moves forward, for
// RefineSessionRun; it reads the first record when opened, and reads nothing
// when opened with nullptr. A walk that wants every record line of the log as
// well (the drive map's totals beside the session's counts) gives it
// `TakeLine`, called at the first sector of each line it reads, so that one
// reading of the log serves both.
class CumulativeReader {
 public:
  explicit CumulativeReader(const char* Path, std::function<void(const LogReader&)> TakeLine = {});
  ~CumulativeReader() { CloseLogForView(Log); }
  CumulativeReader(const CumulativeReader&) = delete;
  CumulativeReader& operator=(const CumulativeReader&) = delete;

  const LogReader& Current() const { return Log; }
  // SkipInRun on the reader.
  void Skip(uint64_t Sectors) { SkipInRun(Log, Sectors); }
  // NextRecordAfterRun on the reader.
  void NextRecord();
  // Reads (and takes) the rest of the log.
  void ReadToEnd();

 private:
  LogReader Log;
  std::function<void(const LogReader&)> TakeLine;
  void Take();
};

// The map cells of sectors, by the map step, in integer arithmetic where it
// gives what the extended arithmetic gives. The drive choice makes the step a
// whole number, and 520 steps of a drive end below 2^64: every cell border is
// then a whole number the extended type holds exactly, and so is every
// comparison with it. A cell is the truncated quotient of the sector by the
// step; for whole a and b with a + b < 2^64 the extended a / b lies at least
// 1 / b below the next whole number, more than half a unit in its last place,
// so it never rounds up to it and truncates to the integer quotient. Sectors
// nearer 2^64 than a step, and a step that is no such whole number, take the
// extended arithmetic.
class CellGrid {
 public:
  // The chosen drive's.
  CellGrid() : CellGrid(MapSteps{MapStep, MapStepNormalized}) {}
  explicit CellGrid(const MapSteps& Steps)
      : Normalized(Steps.Normalized), LastCellBorder(MaxUnsignedType(MapCells - 1) * Steps.Step) {
    const long double step = Normalized.MainDoubleValue;
    if (FitsWhole(step) && step >= 1 && static_cast<long double>(Whole(step)) == step &&
        Whole(step) <= UINT64_MAX / MapCells)
      Step = Whole(step);
  }

  // The cells of the sectors First .. First + Sectors - 1 (Sectors >= 1)
  // that lie among the 520, as first and one past the last; an empty span
  // when none does.
  std::pair<int, int> Span(uint64_t First, uint64_t Sectors) const {
    const uint64_t Last = First + (Sectors - 1);
    if (Step != 0 && Last <= UINT64_MAX - Step) {
      if (First / Step >= MapCells) return {0, 0};
      return {static_cast<int>(First / Step), Last / Step >= MapCells ? MapCells : static_cast<int>(Last / Step) + 1};
    }
    const int from = ExtendedCell(Extended(First));
    if (from < 0) return {0, 0};
    const int last = ExtendedCell(Extended(First) + Extended(Sectors) - 1);
    return {from, last < 0 ? MapCells : last + 1};
  }

  // Calls Mark(cell) for the cells that overlap the scanned range First ..
  // Last, and for the last cell when the range reaches past the drive's last
  // whole map step (a cell may come twice).
  template <typename MarkCell>
  void ForScannedCells(uint64_t First, uint64_t Last, MarkCell Mark) const {
    if (Step != 0) {
      // Cell i overlaps it when i * Step <= Last and (i + 1) * Step > First.
      const uint64_t to = std::min<uint64_t>(Last / Step, MapCells - 1);
      for (uint64_t i = First / Step; i <= to; i++) Mark(static_cast<int>(i));
    } else {
      for (int i = 0; i < MapCells; i++) {
        MaxUnsignedType CellStart = MaxUnsignedType(i) * Normalized;
        MaxUnsignedType CellEnd = CellStart + Normalized - 1;
        if (CellStart <= Extended(Last) && CellEnd >= Extended(First)) Mark(i);
      }
    }
    if (Extended(Last) > LastCellBorder) Mark(MapCells - 1);
  }

 private:
  MaxUnsignedType Normalized;
  MaxUnsignedType LastCellBorder;
  uint64_t Step = 0;  // 0: the extended arithmetic

  // The cell of a sector, or -1 for a sector that lies beyond the 520 cells
  // (a log of another drive, or no drive chosen yet).
  int ExtendedCell(MaxUnsignedType Sector) const {
    if (!(Normalized > 0)) return -1;
    MaxUnsignedType cell = Sector / Normalized;
    return cell < MaxUnsignedType(MapCells) ? static_cast<int>(MaxUnsignedTypeToUnsignedLong(cell)) : -1;
  }
};

// The cumulative log's counts, letters and scanned ranges, a record line at a
// time (called with a reader at the first sector of each line): what the
// statistics screen shows of the whole log. The map's cells start never scanned.
class TotalsTaker {
 public:
  TotalsTaker(SectorsCount& Counts, uint8_t* MapArray, const CellGrid& Grid);
  void operator()(const LogReader& Log);

 private:
  SectorsCount& Counts;
  uint8_t* MapArray;
  const CellGrid& Grid;
  uint64_t RangeStart = LogEnd;
};

// The kind of a session's sector refined by the cumulative log: a session B,
// R or F becomes the letter the merge gave the same sector (B to A or N, R to
// C or D, F to E); every other letter is returned as it is. `Sectors` (at
// least 1) comes back as the number of sectors from `Sector` on, at most as
// many as asked, that get the same letter. `Cumulative` is a reader of the
// cumulative log that only moves forward, so the session's sectors must come
// in ascending order; its range and pass records are passed over (a pass
// record's sector field is a pass index, not a sector).
char RefineSessionRun(CumulativeReader& Cumulative, uint64_t Sector, char Letter, uint64_t& Sectors);

// How a map cell code is drawn (a code page 437 character and its attribute);
// false for a code that leaves its place as it is.
struct Glyph {
  uint8_t ch;
  uint8_t attr;
};
bool MapGlyph(uint8_t code, Glyph& glyph);

// The legend and attribute of a letter in the sector listing; false for a
// letter that takes no line. A bad zone's legend (E, F) is followed there by
// the megabytes of BadZoneLength.
struct SectorLegend {
  const char* text;
  int attr;
};
bool LegendOf(char Letter, SectorLegend& legend);
// Sectors from a bad zone's sector to the end of the map cell that the
// prescan skipped after it (the cell of that sector), at most to the drive's
// end: of the chosen drive, or of a drive of `Sectors` and that map step.
MaxUnsignedType BadZoneLength(MaxUnsignedType Sector);
MaxUnsignedType BadZoneLength(MaxUnsignedType Sector, MaxUnsignedType StepNormalized, MaxUnsignedType Sectors);

}  // namespace views
