// The letters of the log records and what each stands for: one table that
// the merge, the drive map, the zone flags and the listings read. The merge's
// rules for which letter a sector gets stay in the merge.
#pragma once

#include <cstdint>

enum class SectorKind : uint8_t { None, Bad, Good };

struct LogLetterKind {
  char Letter;       // 0: not a sector letter (S, L, X, and letters outside the format)
  char Folded;       // the letter the merge compares it as: B, R, F, Z or Y
  SectorKind Kind;   // what the what-to-scan menu's zone flags take it for
  char MapCell;      // the code of the map cell it marks (a cell shows the highest, see MapCellRanks)
  uint8_t MapGlyph;  // as a map cell code: the glyph drawn and its attribute
  uint8_t MapAttr;
  const char* Legend;  // its line in the sector listing, and the line's attribute
  uint8_t LegendAttr;
};

// The table's row for a letter; a row of zeros for S, L, X and any letter
// outside the format.
const LogLetterKind& LogLetterOf(char Letter);

// S and L, which open and close a scanned range, and X, which counts a pass.
inline bool IsRangeOrPassLetter(char Letter) { return Letter == 'S' || Letter == 'L' || Letter == 'X'; }

// Map cell codes from the highest down: a cell keeps the highest it was given.
constexpr char MapCellRanks[] = "AZNRBY";
