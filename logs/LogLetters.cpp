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
  // The braces zero every entry, so a letter without a row has Folded 0, which
  // SimplifyLettersOfInitialFiles tests, and a null Legend.
  std::array<LogLetterKind, 256> table{};
  for (const LogLetterKind& row : Letters) table[static_cast<unsigned char>(row.Letter)] = row;
  return table;
}();

// The rows and columns of the merge's rules: "-" no record at the sector,
// "?" a letter the merge does not fold. Known: the sector lies in the
// cumulative log's zone, or the log has not scanned there.
constexpr char MergeLetters[] = "-BFRYZ?";
static_assert(sizeof MergeLetters - 1 == MergeLetterCount);

constexpr uint8_t Known = InCumulativeZone | CumulativeUnscanned;
constexpr MergeRule Always(char Letter) { return {Letter, 0, 0}; }
constexpr MergeRule Nothing = Always(0);

}  // namespace

// Where char is signed, a byte such as 0xE0 would index at -32; the cast makes it 224.
const LogLetterKind& LogLetterOf(char Letter) { return ByLetter[static_cast<unsigned char>(Letter)]; }

// By the session's folded letter (rows) and the cumulative log's (columns).
// clang-format off
constexpr MergeRule MergeRules[MergeLetterCount][MergeLetterCount] = {
  // the cumulative record alone: kept where the session has not scanned, and
  // a B or Y in the session's zone, which it skipped; an F unless the
  // session's range goes on into the next cell
  {Nothing,
   {'B', SessionUnscanned | InSessionZone, 0},
   {0, InSessionZone | SessionZoneGoesOn, 'F'},
   Always('R'),
   {'Y', SessionUnscanned | InSessionZone, 0},
   {'Z', SessionUnscanned, 0},
   {KeptLetter, SessionUnscanned, 0}},
  // B: new (N) where the cumulative log had scanned and known nothing; over
  // an F, the F where the session's range ends inside the zone's cell
  {{'B', Known, 'N'},
   Always('B'),
   {'B', SessionZoneGoesOn, 'F'},
   Always('A'), Always('N'), Always('B'),
   {'B', Known, 'N'}},
  // F: a known bad zone, or a new one (E) where the cumulative log has no
  // zone here and nothing bad in the block
  {{'F', Known | BadInCumulativeBlock, 'E'},
   {'F', InCumulativeZone | BadInCumulativeBlock, 'E'},
   Always('F'), Always('A'),
   {'F', InCumulativeZone | BadInCumulativeBlock, 'E'},
   {'F', InCumulativeZone | BadInCumulativeBlock, 'E'},
   {'F', InCumulativeZone | BadInCumulativeBlock, 'E'}},
  // R: recovered a new (D) or a slow sector, or again (C)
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

constexpr std::array<uint8_t, 256> MergeLetterIndex = [] {
  std::array<uint8_t, 256> index{};
  index.fill(MergeLetterCount - 1);
  index[0] = 0;
  for (uint8_t i = 1; i < MergeLetterCount - 1; i++) index[static_cast<unsigned char>(MergeLetters[i])] = i;
  return index;
}();
