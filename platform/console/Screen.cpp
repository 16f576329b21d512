// The 80x25 cell buffer and the conio calls that write it.
#include <algorithm>
#include <cstring>

#include "platform/console/ConsoleInternal.h"

Cell Screen[ScreenRows][ScreenColumns];
int CursorX = 1;
int CursorY = 1;
int CursorType = _NORMALCURSOR;
bool ScreenChanged = true;
uint32_t ChangedRows = AllRows;
bool ScreenKept = true;

namespace {

uint8_t currentAttr = 0x07;

inline Cell& At(int x, int y) { return Screen[y - 1][x - 1]; }
inline void CursorChanged() { ScreenChanged = true; }
inline void RowsChanged(int top, int bottom) {
  ChangedRows |= (AllRows >> (ScreenRows - (bottom - top + 1))) << (top - 1);
  ScreenChanged = true;
}

inline void Blank(Cell& c) { c = Cell{' ', c.attr, CellKind::Glyph}; }

// Blanks the half of a GBK pair that a write at column x is about to leave
// alone, so that no cell claims a partner it no longer has.
void FreePairAround(int x, int y) {
  const CellKind kind = At(x, y).kind;
  if (kind == CellKind::GbkLead && x < ScreenColumns)
    Blank(At(x + 1, y));
  else if (kind == CellKind::GbkTrail && x > 1)
    Blank(At(x - 1, y));
}

// After cells x1 .. x2 of row y were stored as a block, the halves outside
// it of characters its edges cut become blanks: the block's own cells are
// split anew from their bytes, so none of them is such a partner any more.
void MendRowEdges(int x1, int x2, int y) {
  if (x1 > 1 && At(x1 - 1, y).kind == CellKind::GbkLead) Blank(At(x1 - 1, y));
  if (x2 < ScreenColumns && At(x2 + 1, y).kind == CellKind::GbkTrail) Blank(At(x2 + 1, y));
}

// The writers below take 1 <= x <= 80 (x + 1 <= 80 for a pair). `attr` < 0
// keeps the cell's attribute, as teletype output does.
void PutGlyph(int x, int y, uint8_t ch, int attr) {
  FreePairAround(x, y);
  Cell& c = At(x, y);
  c.ch = ch;
  if (attr >= 0) c.attr = static_cast<uint8_t>(attr);
  c.kind = CellKind::Glyph;
}

void PutPair(int x, int y, uint8_t lead, uint8_t trail, int attr) {
  FreePairAround(x, y);
  FreePairAround(x + 1, y);
  Cell& l = At(x, y);
  Cell& t = At(x + 1, y);
  l.ch = lead;
  l.kind = CellKind::GbkLead;
  t.ch = trail;
  t.kind = CellKind::GbkTrail;
  if (attr >= 0) l.attr = t.attr = static_cast<uint8_t>(attr);
}

inline size_t UnitLength(const unsigned char* p, const unsigned char* end) {
  return GbkCharLength(p, static_cast<size_t>(end - p));
}

bool ValidRect(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows && left <= right &&
         top <= bottom;
}

// --- teletype output -----------------------------------------------------------

// The new bottom line takes the attribute under the cursor, as the BIOS does.
void ScrollUp(uint8_t attr) {
  std::memmove(&Screen[0][0], &Screen[1][0], sizeof(Cell) * ScreenColumns * (ScreenRows - 1));
  for (Cell& c : Screen[ScreenRows - 1]) c = Cell{' ', attr, CellKind::Glyph};
  RowsChanged(1, ScreenRows);
}

void LineFeed(int& x, int& y) {
  if (y == ScreenRows)
    ScrollUp(At(std::min(x, ScreenColumns), y).attr);
  else
    ++y;
  x = 1;
}

void TeletypeGlyph(int& x, int& y, uint8_t ch) {
  PutGlyph(x, y, ch, -1);
  if (++x > ScreenColumns) LineFeed(x, y);
}

// Plain ASCII that ends short of the last column (numbers rewritten in
// place, as the scan screen's are every block): stored as one block of
// glyphs, as the teletype writes them one by one.
bool TeletypeWriteInRow(const unsigned char* p, size_t n) {
  const int x = CursorX;
  if (n == 0 || x + static_cast<int>(n) > ScreenColumns) return false;
  for (size_t k = 0; k < n; ++k)
    if (p[k] < 0x20 || p[k] > 0x7E) return false;
  Cell* cell = &At(x, CursorY);
  for (size_t k = 0; k < n; ++k) {
    cell[k].ch = p[k];
    cell[k].kind = CellKind::Glyph;
  }
  MendRowEdges(x, x + static_cast<int>(n) - 1, CursorY);
  CursorX = x + static_cast<int>(n);
  RowsChanged(CursorY, CursorY);
  return true;
}

void TeletypeWrite(const unsigned char* p, size_t n) {
  if (TeletypeWriteInRow(p, n)) return;
  int x = CursorX;
  int y = CursorY;
  const int top = y;
  if (x > ScreenColumns) LineFeed(x, y);
  const unsigned char* end = p + n;
  while (p < end) {
    size_t len = UnitLength(p, end);
    if (len == 2) {
      if (x == ScreenColumns) TeletypeGlyph(x, y, ' ');  // a character never splits over two rows
      PutPair(x, y, p[0], p[1], -1);
      x += 2;
      if (x > ScreenColumns) LineFeed(x, y);
    } else {
      switch (*p) {
        case '\r': x = 1; break;
        case '\n': LineFeed(x, y); break;  // text mode: LF is written as CR LF
        case '\b': if (x > 1) --x; break;
        case '\a': break;
        case '\t':
          do TeletypeGlyph(x, y, ' '); while ((x - 1) % 8 != 0);
          break;
        default: TeletypeGlyph(x, y, *p); break;
      }
    }
    p += len;
  }
  CursorX = x;
  CursorY = y;
  RowsChanged(top, y);  // a scroll has marked every row
}

}  // namespace

void ResetScreen() {
  for (auto& row : Screen)
    for (Cell& c : row) c = Cell{};
  currentAttr = 0x07;
  CursorX = 1;
  CursorY = 1;
  CursorType = _NORMALCURSOR;
  RowsChanged(1, ScreenRows);
}

// Out-of-range positions are ignored, as conio does.
void gotoxy(int x, int y) {
  if (!ScreenKept) return;
  if (x < 1 || x > ScreenColumns || y < 1 || y > ScreenRows) return;
  CursorX = x;
  CursorY = y;
  CursorChanged();
}

int wherex() { return CursorX; }
int wherey() { return CursorY; }
void textattr(int attr) { currentAttr = static_cast<uint8_t>(attr); }

void cputs(const char* text) {
  if (!ScreenKept) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + std::strlen(text);
  int x = CursorX;
  const int y = CursorY;
  while (p < end && x <= ScreenColumns) {
    size_t len = UnitLength(p, end);
    if (len == 1) {
      PutGlyph(x++, y, *p, currentAttr);
    } else if (x < ScreenColumns) {
      PutPair(x, y, p[0], p[1], currentAttr);
      x += 2;
    } else {
      PutGlyph(x++, y, ' ', currentAttr);  // half a character does not fit
    }
    p += len;
  }
  CursorX = x;
  RowsChanged(y, y);
}

void WriteAt(int x, int y, const char* text) {
  gotoxy(x, y);
  cputs(text);
}

void WriteAt(int x, int y, const std::string& text) { WriteAt(x, y, text.c_str()); }

void WriteAt(int x, int y, int attr, const std::string& text) {
  textattr(attr);
  WriteAt(x, y, text.c_str());
}

void putch(int c) {
  if (!ScreenKept) return;
  int x = CursorX;
  if (x > ScreenColumns) return;
  PutGlyph(x, CursorY, static_cast<uint8_t>(c), currentAttr);
  CursorX = x + 1;
  RowsChanged(CursorY, CursorY);
}

void clreol() {
  if (!ScreenKept) return;
  const int y = CursorY;
  for (int x = CursorX; x <= ScreenColumns; ++x) PutGlyph(x, y, ' ', currentAttr);
  RowsChanged(y, y);
}

void clrscr() {
  if (!ScreenKept) return;
  for (auto& row : Screen)
    for (Cell& c : row) c = Cell{' ', currentAttr, CellKind::Glyph};
  CursorX = 1;
  CursorY = 1;
  RowsChanged(1, ScreenRows);
}

int gettext(int left, int top, int right, int bottom, void* dest) {
  if (!ValidRect(left, top, right, bottom)) return 0;
  uint8_t* out = static_cast<uint8_t*>(dest);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      const Cell& c = At(x, y);
      *out++ = c.ch;
      *out++ = c.attr;
    }
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
  if (!ValidRect(left, top, right, bottom)) return 0;
  if (!ScreenKept) return 1;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  const int width = right - left + 1;
  for (int y = top; y <= bottom; ++y, in += 2 * width) {
    for (int k = 0; k < width; ++k) {
      Cell& c = At(left + k, y);
      c.ch = in[2 * k];
      c.attr = in[2 * k + 1];
      c.kind = CellKind::Glyph;
      if (k + 1 < width && IsGbkLead(in[2 * k]) && IsGbkTrail(in[2 * k + 2])) {
        c.kind = CellKind::GbkLead;
        Cell& t = At(left + k + 1, y);
        t.ch = in[2 * k + 2];
        t.attr = in[2 * k + 3];
        t.kind = CellKind::GbkTrail;
        ++k;
      }
    }
    MendRowEdges(left, right, y);
  }
  RowsChanged(top, bottom);
  return 1;
}

void _setcursortype(int type) {
  if (!ScreenKept) return;
  CursorType = type;
  CursorChanged();
}

void StdoutWrite(const char* text) {
  if (!ScreenKept) return;
  TeletypeWrite(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

const Cell& ScreenCell(int x, int y) {
  static const Cell outside{};
  if (x < 1 || x > ScreenColumns || y < 1 || y > ScreenRows) return outside;
  return At(x, y);
}

int CursorShape() { return CursorType; }
