// The program's text: GBK pairs and code page 437 glyphs, as the PC shows
// them, and their UTF-8 forms for what leaves the program. Narrow strings
// are GBK bytes.
#pragma once

#include <cstddef>
#include <string>

// A lead byte 81h-FEh followed by a trail byte 40h-7Eh or 80h-FEh is one
// character of two columns; every other byte is a code page 437 glyph of one.
inline bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
inline bool IsGbkTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }
// Bytes (and columns) of the character that `text` starts with: 2 or 1. At
// the end of `size` bytes a lead byte alone is one.
inline size_t GbkCharLength(const unsigned char* text, size_t size) {
  return size >= 2 && IsGbkLead(text[0]) && IsGbkTrail(text[1]) ? 2 : 1;
}
// The bytes of the longest start of the zero-terminated `text` that fits in
// `columns` columns without cutting a character in half.
size_t GbkFitColumns(const char* text, size_t columns);

// The Unicode character of a code page 437 byte, 00h-1Fh and 7Fh as their
// glyphs (00h a blank).
char32_t Cp437ToUnicode(unsigned char b);
// The Unicode character of a GBK pair; U+FFFD for an unassigned code.
char32_t GbkToUnicode(unsigned char lead, unsigned char trail);
void AppendUtf8(std::string& out, char32_t c);

// Program text (GBK pairs, ASCII, other bytes as code page 437 glyphs) in
// UTF-8, for what leaves the program as text: reports, messages.
std::string GbkTextToUtf8(const std::string& text);
// UTF-8 text in GBK bytes, through the same table; false when the text is not
// UTF-8 or holds a character that GBK has no code for.
bool Utf8TextToGbk(const std::string& text, std::string& gbk);
// One code page 437 glyph (a map cell's character) in UTF-8.
std::string Cp437GlyphToUtf8(unsigned char glyph);

// Text from outside the program (a host path, an argument, a message that
// holds them) as a line on the operator's terminal: the bytes a terminal
// would act on (C0 controls, DEL, C1 controls in UTF-8) written as C escapes
// (\n, \t, \e, \xHH), so that a file name cannot move the cursor, recolour
// or clear the screen, or break the line.
std::string EscapedText(const std::string& text);
