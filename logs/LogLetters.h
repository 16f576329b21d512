// The letters of the log records and what each stands for: one table that
// the merge, the drive map, the zone flags and the listings read; and the
// merge's rules for which letter a sector gets, one table of them.
#pragma once

#include <array>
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

// A map cell given a record's letter: it shows the highest code of the
// letters found in it; a letter never lowers a cell.
inline void MarkMapCell(uint8_t& Cell, char Letter) {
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

// A session's letter as the session's views show it, where the merged log
// holds CumulativeLetter at the same sector: a bad or recovered sector the
// merge found new, again or reappearing, a bad zone new.
inline char RefinedSessionLetter(char SessionLetter, char CumulativeLetter) {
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

// --- the merge ----------------------------------------------------------------------------

// The letter the merge compares a record's letter as (B, R, F, Z or Y); 0
// for S, L, X and any letter outside the format, which it leaves as they are.
inline char FoldedLetter(char Letter) { return LogLetterOf(Letter).Folded; }

// A record of the inputs that keeps delays to be regenerated: R, Y and the
// letters the merge does not fold. Every other finding ends the claim.
inline bool KeepsDelaysRegenerable(char Letter) { return Letter == 'R' || Letter == 'Y' || FoldedLetter(Letter) == 0; }

// What the merge may have to find out about a sector before it settles the
// sector's letter, cheapest first. A zone is the latest bad zone (F) of a log
// and the rest of its map cell; the last two walk a copy of a reader on.
enum MergeQuestion : uint8_t {
  InCumulativeZone = 1,       // the sector lies in the cumulative log's zone
  CumulativeUnscanned = 2,    // the cumulative log has not scanned here
  SessionUnscanned = 4,       // the session has not scanned here
  InSessionZone = 8,          // the session has scanned here, and the sector lies in its zone
  BadInCumulativeBlock = 16,  // the cumulative log has a B, Z or F from here to the end of the scan block
  SessionZoneGoesOn = 32,     // the session has scanned here and goes on without an L into the next map cell
};

// A sector gets Yes when any of the questions holds (or there are none), No
// otherwise; 0 writes nothing, KeptLetter the cumulative record's own letter.
struct MergeRule {
  char Yes;
  uint8_t Questions;  // MergeQuestion bits
  char No;
};
constexpr char KeptLetter = 1;

// The rules by the row or column of a letter (MergeLetterIndex): no record,
// then B, F, R, Y and Z, then any letter the merge does not fold.
constexpr int MergeLetterCount = 7;
extern const MergeRule MergeRules[MergeLetterCount][MergeLetterCount];
extern const std::array<uint8_t, 256> MergeLetterIndex;

// The rule where the session's record of folded letter Now and the cumulative
// log's of folded letter Before meet at a sector; 0 for the log that has no
// record there (a record's letter is never 0).
inline const MergeRule& MergeRuleFor(char Now, char Before) {
  const uint8_t Row = MergeLetterIndex[static_cast<unsigned char>(Now)];
  return MergeRules[Row][MergeLetterIndex[static_cast<unsigned char>(Before)]];
}

// The letter the rule gives. Answer(question) tells whether a question holds;
// only as many are asked as settle the letter. Inlined, each question is a
// branch of its own.
template <typename Answers>
inline __attribute__((always_inline)) char MergedLetter(const MergeRule& Rule, char Before, Answers&& Answer) {
  const auto Asked = [&](MergeQuestion Question) { return (Rule.Questions & Question) && Answer(Question); };
  const bool Yes = Rule.Questions == 0 || Asked(InCumulativeZone) || Asked(CumulativeUnscanned) ||
                   Asked(SessionUnscanned) || Asked(InSessionZone) || Asked(BadInCumulativeBlock) ||
                   Asked(SessionZoneGoesOn);
  const char Letter = Yes ? Rule.Yes : Rule.No;
  return Letter == KeptLetter ? Before : Letter;
}
