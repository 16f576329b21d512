// Checks of the screens in English: only ASCII and the drawings' glyphs, and
// each cell coloured as in Chinese; in Chinese, no character cut in two.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/console/Console.h"

// No GBK character and no byte of 80h or above but the shade, block and
// frame glyphs of the drawings (B0h-DFh).
inline ::testing::AssertionResult PlainEnglishScreen() {
  for (int y = 1; y <= ScreenRows; y++)
    for (int x = 1; x <= ScreenColumns; x++) {
      const Cell& cell = ScreenCell(x, y);
      const bool drawing = cell.ch >= 0xB0 && cell.ch <= 0xDF;
      if (cell.kind != CellKind::Glyph || (cell.ch >= 0x80 && !drawing))
        return ::testing::AssertionFailure() << "byte " << std::hex << int(cell.ch) << std::dec << " at " << x << ","
                                             << y << "\n"
                                             << ScreenDump();
    }
  return ::testing::AssertionSuccess();
}

// In Chinese: a GBK character cut in two shows its halves as glyphs of 80h
// and above, which rows `from` to `to` have none of.
inline ::testing::AssertionResult NoHalfCharacter(int from, int to) {
  for (int y = from; y <= to; y++)
    for (int x = 1; x <= ScreenColumns; x++)
      if (ScreenCell(x, y).kind == CellKind::Glyph && ScreenCell(x, y).ch >= 0x80)
        return ::testing::AssertionFailure() << "a lone byte at " << x << "," << y << "\n" << ScreenDump();
  return ::testing::AssertionSuccess();
}

// The colour of every cell, row by row.
inline std::string ScreenColours() {
  std::string colours;
  for (int y = 1; y <= ScreenRows; y++)
    for (int x = 1; x <= ScreenColumns; x++) colours += static_cast<char>(ScreenCell(x, y).attr);
  return colours;
}

// The first cell whose colour differs, as "x,y", or "" when none does.
inline std::string FirstOtherColour(const std::string& a, const std::string& b) {
  for (size_t k = 0; k < a.size() && k < b.size(); k++)
    if (a[k] != b[k]) return std::to_string(k % ScreenColumns + 1) + "," + std::to_string(k / ScreenColumns + 1);
  return a.size() == b.size() ? "" : "the end";
}
