// Helpers shared by the drive map, the statistics screens and the range
// listings: numbers as text, key reads, log readers and the letter rules the
// map and the listings have in common.
#pragma once

#include <functional>
#include <string>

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
// the logs with LogReader, whose numbers are whole; FileValue is the reader
// of the extended type.
template <typename Reader = FileValue>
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
void CountLetter(SectorsCount& Counts, char Letter, MaxUnsignedType Sectors = 1);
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
// prescan skipped after it (the cell of that sector), at most to the drive's end.
MaxUnsignedType BadZoneLength(MaxUnsignedType Sector);

}  // namespace views
