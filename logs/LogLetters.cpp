/*
 * Spreads a short list of rows, one per letter, into a 256-entry table at compile time, so a
 * lookup is one index with no search.
 */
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

}  // namespace

// Where char is signed, a byte such as 0xE0 would index at -32; the cast makes it 224.
const LogLetterKind& LogLetterOf(char Letter) { return ByLetter[static_cast<unsigned char>(Letter)]; }
