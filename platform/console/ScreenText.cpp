// The screen as UTF-8 text.
#include <algorithm>

#include "platform/console/ConsoleInternal.h"

// A GBK character cut by the edge of the span reads as a blank.
std::string ScreenText(int y, int x, int width) {
  std::string text;
  if (y < 1 || y > ScreenRows) return text;
  const int last = std::min(ScreenColumns, x + width - 1);
  for (int col = std::max(1, x); col <= last; ++col) {
    const Cell& c = ScreenCell(col, y);
    if (c.kind == CellKind::GbkLead && col < last && ScreenCell(col + 1, y).kind == CellKind::GbkTrail) {
      AppendUtf8(text, GbkToUnicode(c.ch, ScreenCell(col + 1, y).ch));
      ++col;
    } else if (c.kind == CellKind::Glyph) {
      AppendUtf8(text, Cp437ToUnicode(c.ch));
    } else {
      text += ' ';
    }
  }
  return text;
}

std::string ScreenDump() {
  std::string dump;
  for (int y = 1; y <= ScreenRows; ++y) {
    std::string row = ScreenText(y);
    row.erase(row.find_last_not_of(' ') + 1);
    dump += row;
    dump += '\n';
  }
  return dump;
}
