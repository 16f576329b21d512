// The picture of the version screen: a drive with a magnifier over a bad
// sector. It is drawn from readable rows here and kept, in the program, only
// in its stored form (every byte rotated left by one bit).
#include <array>
#include <string>

#include "app/App.h"

namespace {

struct PictureRow {
  const char* glyphs;   // legend below; a blank is no cell
  const char* colours;  // one hex digit per cell: the foreground on black
};

constexpr int PictureLeft = 22;
constexpr int PictureTop = 5;

// Legend: # full block, % dark shade, + medium shade, : light shade, - | = box
// lines, [ ] { } box corners; any other character is itself.
constexpr PictureRow Picture[] = {
    {"[------------------------------------]", "77777777777777777777777777777777777777"},
    {"| o                                o |", "7 8                                8 7"},
    {"|        ::++++++++++::              |", "7        88888888888888              7"},
    {"|     :++%%%%%%%,--------.           |", "7     8887777777BBBBBBBBBB           7"},
    {"|   ++%%%%%%%%%/  %%%%%%  \\+         |", "7   88777777777B  888888  B8         7"},
    {"|  +%%%%%%%%%%|  %%%%##%%  |+        |", "7  87777777777B  8888CC88  B8        7"},
    {"|  +%%%%%%%%%%|  %%%%##%%  |+/       |", "7  87777777777B  8888CC88  B8E       7"},
    {"|  +%%%%%%%%%%%\\  %%%%%%  /%+ /      |", "7  877777777777B  888888  B78 E      7"},
    {"|   ++%%%%%%%%%%`--------'\\+   /     |", "7   887777777777BBBBBBBBBB68   E     7"},
    {"|     :++%%%%%%%%%%%%%%++: \\    /    |", "7     88877777777777777888 6    E    7"},
    {"|        ::++++++++++::     \\    @   |", "7        88888888888888     6    E   7"},
    {"| o                          \\     o |", "7 8                          6     8 7"},
    {"{-----------------------------\\------}", "77777777777777777777777777777767777777"},
    {"                               \\", "                               6"},
};

constexpr uint8_t Glyph(char c) {
  switch (c) {
    case '#': return 0xDB;
    case '%': return 0xB2;
    case '+': return 0xB1;
    case ':': return 0xB0;
    case '-': return 0xC4;
    case '|': return 0xB3;
    case '=': return 0xCD;
    case '[': return 0xDA;
    case ']': return 0xBF;
    case '{': return 0xC0;
    case '}': return 0xD9;
    default: return static_cast<uint8_t>(c);
  }
}

constexpr uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  throw "a picture colour is not a hex digit";
}

constexpr uint8_t RotateLeft(uint8_t x) { return static_cast<uint8_t>(x << 1 | x >> 7); }

constexpr std::array<uint8_t, VersionPictureSize> StorePicture() {
  std::array<uint8_t, VersionPictureSize> stored{};
  int record = 0;
  auto add = [&](int x, int y, uint8_t ch, uint8_t attr) {
    if (record == VersionPictureRecords) throw "the picture has more cells than records";
    uint8_t* r = &stored[record++ * 4];
    r[0] = RotateLeft(static_cast<uint8_t>(x));
    r[1] = RotateLeft(static_cast<uint8_t>(y));
    r[2] = RotateLeft(ch);
    r[3] = RotateLeft(attr);
  };
  int y = PictureTop;
  for (const PictureRow& row : Picture) {
    if (std::char_traits<char>::length(row.glyphs) != std::char_traits<char>::length(row.colours))
      throw "a picture row and its colours differ in length";
    for (int k = 0; row.glyphs[k]; k++) {
      if (row.glyphs[k] != ' ') add(PictureLeft + k, y, Glyph(row.glyphs[k]), HexDigit(row.colours[k]));
    }
    y++;
  }
  // The records left over are blanks, which drawing skips.
  while (record < VersionPictureRecords) add(0, 0, ' ', 0);
  stored[VersionPictureSize - 1] = RotateLeft(0);
  return stored;
}

}  // namespace

constinit const std::array<uint8_t, VersionPictureSize> VersionPicture = StorePicture();
