#include "logs/LogLetters.h"

#include <array>

namespace {

using enum SectorKind;

// clang-format off
constexpr LogLetterKind Letters[] = {
  // letter  folded kind   cell  map glyph    legend
  {'A',      'B',   Bad,   'A',  'R', 0x04,  " - bad sector reappear", 0x04},
  {'B',      'B',   Bad,   'B',  'B', 0x0C,  " - bad sector", 0x0C},
  {'C',      'R',   Good,  'A',  0,   0,     " - recovered sector reappear", 0x04},
  {'D',      'R',   Good,  'N',  0,   0,     " - new appeared bad sector recovered", 0x05},
  {'E',      'F',   Bad,   'N',  0,   0,     " - new bad sectors in next ", 0x05},
  {'F',      'F',   Bad,   'B',  0,   0,     " - some bad sectors in next ", 0x0C},
  {'N',      'B',   Bad,   'N',  'N', 0x05,  " - new bad sector appear", 0x05},
  {'R',      'R',   Good,  'R',  'R', 0x03,  " - recovered sector", 0x03},
  {'Y',      'Y',   Good,  'Y',  'D', 0x0F,  " - delay", 0x0F},
  {'Z',      'Z',   Bad,   'Z',  'X', 0x48,  " - connection loss", 0x48},
};
// clang-format on

constexpr auto ByLetter = [] {
  std::array<LogLetterKind, 256> table{};
  for (const LogLetterKind& row : Letters) table[static_cast<unsigned char>(row.Letter)] = row;
  return table;
}();

// The merge's rules, by the session's folded letter (rows) and the cumulative
// log's (columns): "-" no record at the sector, "?" a letter it does not fold.
// Known: the cumulative log's zone, or no scan of its here; a known bad zone
// is also one where its block has a bad record.
constexpr char MergeLetters[] = "-BFRYZ?";
constexpr int MergeLetterCount = sizeof MergeLetters - 1;

constexpr uint8_t Known = InCumulativeZone | CumulativeUnscanned;
constexpr MergeRule Always(char Letter) { return {Letter, 0, 0}; }
constexpr MergeRule Nothing = Always(0);

// clang-format off
constexpr MergeRule MergeRules[MergeLetterCount][MergeLetterCount] = {
  // the cumulative record alone: kept where the session has not scanned, or
  // a B or Y in the session's zone, which it skipped; a bad zone unless the
  // session's range goes on through the zone's cell
  {Nothing,
   {'B', SessionUnscanned | InSessionZone, 0},
   {0, InSessionZone | SessionZoneGoesOn, 'F'},
   Always('R'),
   {'Y', SessionUnscanned | InSessionZone, 0},
   {'Z', SessionUnscanned, 0},
   {KeptLetter, SessionUnscanned, 0}},
  // B: new (N) where the cumulative log did not know the sector; A over an R
  {{'B', Known, 'N'},
   {'B', 0, 0},
   {'B', SessionZoneGoesOn, 'F'},
   Always('A'), Always('N'), Always('B'),
   {'B', Known, 'N'}},
  // F: known where the cumulative log knew the zone, new (E) otherwise
  {{'F', Known | BadInCumulativeBlock, 'E'},
   {'F', InCumulativeZone | BadInCumulativeBlock, 'E'},
   Always('F'), Always('A'),
   {'F', InCumulativeZone | BadInCumulativeBlock, 'E'},
   {'F', InCumulativeZone | BadInCumulativeBlock, 'E'},
   {'F', InCumulativeZone | BadInCumulativeBlock, 'E'}},
  // R: D where the sector is new or was slow, C over an R
  {{'R', Known, 'D'},
   Always('R'), Always('R'), Always('C'), Always('D'), Always('R'),
   {'R', Known, 'D'}},
  // Y
  {Always('Y'),
   Always('Y'),
   {'Y', SessionZoneGoesOn, 'F'},
   Always('R'), Always('Y'), Always('Y'),
   Always('Y')},
  // Z
  {Always('Z'), Always('Z'), Always('Z'), Always('Z'), Always('Z'), Always('Z'), Always('Z')},
  // a letter the merge does not fold
  {Nothing, Nothing, Nothing, Nothing, Nothing, Nothing, Nothing},
};
// clang-format on

constexpr int MergeIndex(char Letter) {
  if (Letter == 0) return 0;
  for (int i = 1; i < MergeLetterCount - 1; i++)
    if (MergeLetters[i] == Letter) return i;
  return MergeLetterCount - 1;
}

}  // namespace

const LogLetterKind& LogLetterOf(char Letter) { return ByLetter[static_cast<unsigned char>(Letter)]; }

const MergeRule& MergeRuleFor(char Now, char Before) { return MergeRules[MergeIndex(Now)][MergeIndex(Before)]; }
