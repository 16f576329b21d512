#include "platform/console/Console.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>  // std::chrono clocks
#include <csignal>
#include <cstring>

#include "platform/clock/Clock.h"
#include "platform/console/ConsoleInternal.h"
#include "platform/console/Signals.h"
#include "support/Text.h"

// Only the key codes of curses are wanted here; its getch takes another name.
#define NCURSES_NOMACROS
#define getch curses_getch
#include <curses.h>
#undef getch

namespace {

// Expected texts are written in UTF-8; the narrow literals of the program are GBK.

// The cells of row y from column x as "byte/kind" items: g glyph, L lead, T trail.
std::string Cells(int x, int y, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const Cell& c = ScreenCell(x + i, y);
    char item[8];
    std::snprintf(item, sizeof item, "%02X%c ", c.ch,
                  c.kind == CellKind::Glyph ? 'g' : c.kind == CellKind::GbkLead ? 'L' : 'T');
    out += item;
  }
  out.pop_back();
  return out;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessFrontend();
    RaisePendingSignal(0);
  }
  void TearDown() override {
    RaisePendingSignal(0);
    UseRealClock();
  }
};

TEST_F(ConsoleTest, CputsSplitsGbkPairsFromSingleBytes) {
  textattr(0x1E);
  gotoxy(3, 2);
  cputs(" 扇区   ");
  EXPECT_EQ(Cells(3, 2, 8), "20g C9L C8T C7L F8T 20g 20g 20g");
  EXPECT_EQ(wherex(), 11);
  EXPECT_EQ(wherey(), 2);
  for (int x = 3; x <= 10; ++x) EXPECT_EQ(ScreenCell(x, 2).attr, 0x1E) << x;
  EXPECT_EQ(ScreenCell(11, 2).attr, 0x07);
  EXPECT_EQ(ScreenText(2, 3, 8), U8(u8" 扇区   "));
}

TEST_F(ConsoleTest, BytesThatAreNotPairsStayCodePage437Glyphs) {
  struct Case {
    const char* name;
    void (*write)();
    std::string cells;
    std::string text;
  };
  const Case cases[] = {
      // putch never forms a pair, even of bytes that GBK would take as one
      {"putch C4 C4", [] { putch(0xC4); putch(0xC4); }, "C4g C4g", U8(u8"──")},
      {"cputs C4 C4 is a GBK pair", [] { cputs("\xC4\xC4"); }, "C4L C4T 20g", U8(u8"哪 ")},
      // a lead byte followed by a byte that is no trail
      {"lead then digit", [] { cputs("\xB0" "1"); }, "B0g 31g", U8(u8"░1")},
      {"lead at the end", [] { cputs("a\xDB"); }, "61g DBg", U8(u8"a█")},
      {"arrows", [] { for (int c : {0x18, 0x19, 0x1A, 0x1B}) putch(c); }, "18g 19g 1Ag 1Bg", U8(u8"↑↓→←")},
      {"frame", [] { cputs("\xDA\xC4\xBF"); }, "DAL C4T BFg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHeadlessFrontend();
    c.write();
    const int n = static_cast<int>((c.cells.size() + 1) / 4);
    EXPECT_EQ(Cells(1, 1, n), c.cells);
    if (!c.text.empty()) {
      EXPECT_EQ(ScreenText(1, 1, n), c.text);
    }
  }
}

TEST_F(ConsoleTest, OutputIsClippedAtTheRightEdge) {
  struct Case {
    int x;
    const char* text;
    std::string cells;  // from column 77
    int cursor;
  };
  const Case cases[] = {
      {78, "abcdef", "20g 61g 62g 63g", 81},
      {79, "a扇", "20g 20g 61g 20g", 81},     // the lead byte never stands alone in column 80
      {80, "扇区", "20g 20g 20g 20g", 81},
      {79, "扇", "20g 20g C9L C8T", 81},
      {77, "xy", "78g 79g 20g 20g", 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StartHeadlessFrontend();
    gotoxy(c.x, 5);
    cputs(c.text);
    EXPECT_EQ(Cells(77, 5, 4), c.cells);
    EXPECT_EQ(wherex(), c.cursor);
    EXPECT_EQ(Cells(1, 6, 2), "20g 20g");  // nothing wrapped to the next row
    if (c.cursor > 80) {
      putch('z');  // past the edge: clipped too
      EXPECT_EQ(Cells(77, 5, 4), c.cells);
    }
  }
}

TEST_F(ConsoleTest, OverwritingHalfACharacterBlanksTheOtherHalf) {
  gotoxy(1, 1);
  cputs("扇区扇");
  gotoxy(2, 1);
  putch('x');  // trail of the first character
  gotoxy(5, 1);
  cputs("ab");  // lead of the third character and its trail
  gotoxy(4, 1);
  cputs("b");  // trail of the second
  EXPECT_EQ(Cells(1, 1, 6), "20g 78g 20g 62g 61g 62g");
  gotoxy(2, 2);
  cputs("扇区");
  gotoxy(3, 2);
  cputs("扇");  // a pair across two pairs
  EXPECT_EQ(Cells(1, 2, 6), "20g 20g C9L C8T 20g 20g");
  gotoxy(3, 2);
  clreol();
  EXPECT_EQ(Cells(1, 2, 4), "20g 20g 20g 20g");
}

// Plain text through the standard output within a row, as the scan screen's
// numbers are rewritten, and up to the row's end, where it wraps.
TEST_F(ConsoleTest, TeletypeTextCutsCharactersAtItsEdgesAndKeepsAttributes) {
  const struct {
    int x;
    const char* text;
    const char* cells;  // columns 1 to 8 after the write
    int cursorX, cursorY;
  } cases[] = {
      {2, "ab", "20g 61g 62g 20g C9L C8T C7L F8T", 4, 1},
      {1, "abcd", "61g 62g 63g 64g C9L C8T C7L F8T", 5, 1},
      {4, "7", "C9L C8T 20g 37g C9L C8T C7L F8T", 5, 1},
      {3, "", "C9L C8T C7L F8T C9L C8T C7L F8T", 3, 1},
  };
  for (const auto& c : cases) {
    StartHeadlessFrontend();
    textattr(0x1F);
    gotoxy(1, 1);
    cputs("扇区扇区");
    textattr(0x07);
    gotoxy(c.x, 1);
    StdoutWrite(c.text);
    EXPECT_EQ(Cells(1, 1, 8), c.cells) << c.text;
    for (int x = 1; x <= 8; x++) EXPECT_EQ(ScreenCell(x, 1).attr, 0x1F) << c.text << " at " << x;
    EXPECT_EQ(wherex(), c.cursorX) << c.text;
    EXPECT_EQ(wherey(), c.cursorY) << c.text;
  }
  StartHeadlessFrontend();
  gotoxy(77, 3);
  cputs("扇区");
  gotoxy(78, 3);
  StdoutWrite("xyz");  // the last cell written: the cursor goes on to the next row
  EXPECT_EQ(Cells(77, 3, 4), "20g 78g 79g 7Ag");
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 4);
}

TEST_F(ConsoleTest, ClearsUseTheCurrentAttribute) {
  textattr(0x1F);
  clrscr();
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
  EXPECT_EQ(ScreenCell(80, 25).attr, 0x1F);
  textattr(0x4E);
  gotoxy(70, 3);
  clreol();
  EXPECT_EQ(ScreenCell(69, 3).attr, 0x1F);
  EXPECT_EQ(ScreenCell(70, 3).attr, 0x4E);
  EXPECT_EQ(ScreenCell(80, 3).attr, 0x4E);
  EXPECT_EQ(ScreenCell(70, 4).attr, 0x1F);
  EXPECT_EQ(wherex(), 70);
  gotoxy(0, 3);  // out of range: ignored
  gotoxy(81, 3);
  gotoxy(1, 26);
  EXPECT_EQ(wherex(), 70);
  EXPECT_EQ(wherey(), 3);
}

TEST_F(ConsoleTest, TeletypeOutputKeepsAttributesAndMovesLikeDos) {
  textattr(0x1F);
  clrscr();
  textattr(0x4E);  // not used by teletype output
  StdoutWrite("\n\n\t\t\t   KOVRIN V2013 05 08");
  EXPECT_EQ(ScreenText(3, 28, 21), "KOVRIN V2013 05 08   ");
  EXPECT_EQ(ScreenCell(27, 3).ch, ' ');
  EXPECT_EQ(ScreenCell(28, 3).attr, 0x1F);
  EXPECT_EQ(wherex(), 46);
  EXPECT_EQ(wherey(), 3);

  gotoxy(5, 10);
  // CR to column 1, BS back without erasing, TAB writes blanks up to the stop
  StdoutWrite("abcdef\rXY\bZ\tT");
  EXPECT_EQ(ScreenText(10, 1, 11), "XZ      Tf ");
  EXPECT_EQ(wherex(), 10);

  gotoxy(78, 12);
  StdoutWrite("ab扇");  // the character does not fit in column 80: next row
  EXPECT_EQ(Cells(78, 12, 3), "61g 62g 20g");
  EXPECT_EQ(Cells(1, 13, 3), "C9L C8T 20g");
  EXPECT_EQ(wherex(), 3);
  EXPECT_EQ(wherey(), 13);

  gotoxy(79, 14);
  StdoutWrite("xyz");  // wraps after column 80
  EXPECT_EQ(ScreenText(15, 1, 2), "z ");
  gotoxy(75, 16);
  StdoutWrite("\t!");  // the tab stop at column 81 is the next row's start
  EXPECT_EQ(Cells(1, 17, 1), "21g");
}

TEST_F(ConsoleTest, LineFeedPastTheLastRowScrolls) {
  for (int y = 1; y <= 25; ++y) {
    gotoxy(1, y);
    textattr(y);
    cputs(std::to_string(y).c_str());
  }
  gotoxy(3, 25);
  clreol();
  gotoxy(4, 25);
  StdoutWrite("!\nnew");
  EXPECT_EQ(ScreenText(1, 1, 2), "2 ");
  EXPECT_EQ(ScreenText(23, 1, 4), "24  ");
  EXPECT_EQ(ScreenText(24, 1, 5), "25 ! ");
  EXPECT_EQ(ScreenText(25, 1, 4), "new ");
  EXPECT_EQ(ScreenCell(1, 1).attr, 2);
  EXPECT_EQ(ScreenCell(10, 25).attr, 25);  // the new row takes the attribute under the cursor
  EXPECT_EQ(wherex(), 4);
  EXPECT_EQ(wherey(), 25);

  gotoxy(80, 25);
  StdoutWrite("#");  // writing the last cell wraps and scrolls, as the BIOS does
  EXPECT_EQ(ScreenCell(80, 24).ch, '#');
  EXPECT_EQ(ScreenText(24, 1, 4), "new ");
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 25);
  EXPECT_EQ(ScreenText(1, 1, 2), "3 ");
}

TEST_F(ConsoleTest, GettextPuttextRestoreBytesAndAttributesAndSplitRowsAsCputs) {
  textattr(0x17);
  gotoxy(9, 4);
  putch(0xC4);
  putch('1');  // no trail byte: C4h stays a glyph
  cputs("扇区");
  textattr(0x70);
  gotoxy(9, 5);
  cputs("\xDB\xDB");  // one GBK character
  std::vector<uint8_t> saved(2 * 6 * 2);
  ASSERT_EQ(gettext(9, 4, 14, 5, saved.data()), 1);
  EXPECT_EQ(saved[0], 0xC4);
  EXPECT_EQ(saved[1], 0x17);
  EXPECT_EQ(saved[12], 0xDB);
  EXPECT_EQ(saved[13], 0x70);
  const std::string row4 = Cells(9, 4, 6), row5 = Cells(9, 5, 6);

  textattr(0x07);
  clrscr();
  ASSERT_EQ(puttext(9, 4, 14, 5, saved.data()), 1);
  EXPECT_EQ(Cells(9, 4, 6), row4);
  EXPECT_EQ(Cells(9, 5, 6), row5);
  EXPECT_EQ(ScreenCell(9, 4).attr, 0x17);
  EXPECT_EQ(ScreenCell(10, 5).attr, 0x70);

  // Bytes alone: two glyphs that read as one GBK character come back as it,
  // and a lead byte at a row's end stays a glyph.
  const uint8_t glyphs[] = {0xC4, 0x07, 0xC4, 0x07, 'a', 0x07, 0xC9, 0x07};
  ASSERT_EQ(puttext(1, 1, 4, 1, glyphs), 1);
  EXPECT_EQ(Cells(1, 1, 4), "C4L C4T 61g C9g");
  EXPECT_EQ(gettext(0, 1, 3, 1, saved.data()), 0);
  EXPECT_EQ(puttext(3, 1, 2, 1, saved.data()), 0);
}

TEST_F(ConsoleTest, PuttextNeverLeavesHalfACharacterAtItsEdges) {
  gotoxy(1, 1);
  cputs("扇区扇区");
  std::vector<uint8_t> saved(2 * 4);
  ASSERT_EQ(gettext(2, 1, 5, 1, saved.data()), 1);  // trail, pair, lead
  ASSERT_EQ(puttext(2, 2, 5, 2, saved.data()), 1);  // on a blank row
  EXPECT_EQ(Cells(1, 2, 6), "20g C8L C7T F8L C9T 20g");
  gotoxy(1, 3);
  cputs("区区区");
  ASSERT_EQ(puttext(2, 3, 5, 3, saved.data()), 1);  // the halves outside become blanks
  EXPECT_EQ(Cells(1, 3, 6), "20g C8L C7T F8L C9T 20g");
  ASSERT_EQ(puttext(1, 4, 4, 4, saved.data()), 1);
  EXPECT_EQ(ScreenText(4, 1, 4), ScreenText(2, 2, 4));
}

TEST_F(ConsoleTest, ScreenTextIsUtf8) {
  gotoxy(1, 1);
  cputs("扇区 α Ж ═╗ ⅰ");
  EXPECT_EQ(ScreenText(1, 1, 18), U8(u8"扇区 α Ж ═╗ ⅰ"));
  gotoxy(1, 2);
  for (int c : {0x00, 0x01, 0x7F, 0xB0, 0xDB, 0xE0, 0xFB}) putch(c);
  const std::string glyphs = U8(u8" ☺⌂░█α√");  // (not inside a macro: GBK has no ☺)
  EXPECT_EQ(ScreenText(2, 1, 7), glyphs);
  EXPECT_EQ(ScreenText(1, 2, 3), U8(u8" 区"));  // a character cut by the span reads as a blank
  EXPECT_EQ(ScreenText(1, 1, 1), " ");
  const std::string dump = ScreenDump();
  EXPECT_EQ(dump.substr(0, dump.find('\n')), U8(u8"扇区 α Ж ═╗ ⅰ"));
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
}

// What fits in a number of columns: a GBK character whole or not at all, by
// the same rule the screen draws with (a lead byte without a valid trail is
// one glyph of one column).
TEST(GbkText, FitColumnsNeverCutsACharacter) {
  struct Case {
    const char* text;
    size_t columns;
    size_t bytes;
  };
  const Case cases[] = {
      {"abc", 2, 2},
      {"abc", 5, 3},
      {"a\xC9\xC8" "b", 2, 1},   // the pair would need columns 2 and 3
      {"a\xC9\xC8" "b", 3, 3},
      {"\xC9\x20xy", 2, 2},   // C9h before a blank is no lead byte
      {"\xC9", 1, 1},          // nor at the end of the text
      {"", 4, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GbkFitColumns(c.text, c.columns), c.bytes) << c.text << " in " << c.columns;
}

// Our table against the C library's code page 437 where both define the glyph.
TEST(Cp437Table, MatchesIbm437FromSpaceUp) {
  iconv_t cd = iconv_open("UTF-32LE", "IBM437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;  // the house glyph, a control code in the C library
    char in = static_cast<char>(b);
    unsigned char out[4];
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = 4;
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1));
    const char32_t expected = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t(out[3]) << 24);
    EXPECT_EQ(Cp437ToUnicode(static_cast<unsigned char>(b)), expected) << std::hex << b;
  }
  iconv_close(cd);
}

// The built-in GBK table against the C library's GBK, pair by pair: every
// lead and trail byte the screens can hold, unconverted pairs as FFFDh.
TEST(GbkTable, MatchesTheCLibrarysGbkForEveryPair) {
  iconv_t cd = iconv_open("UTF-32LE", "GBK");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int converted = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      unsigned char out[8];
      char* inp = in;
      char* outp = reinterpret_cast<char*>(out);
      size_t inLeft = 2, outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char32_t expected = 0xFFFD;
      if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
          sizeof out - outLeft == 4) {
        expected = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t(out[3]) << 24);
        ++converted;
      }
      ASSERT_EQ(GbkToUnicode(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)), expected)
          << std::hex << lead << " " << trail;
    }
  iconv_close(cd);
  EXPECT_GT(converted, 21000);
  // Bytes that form no pair.
  EXPECT_EQ(GbkToUnicode(0x80, 0x41), char32_t(0xFFFD));
  EXPECT_EQ(GbkToUnicode(0xB0, 0x7F), char32_t(0xFFFD));
  EXPECT_EQ(GbkToUnicode(0xB0, 0x3F), char32_t(0xFFFD));
  EXPECT_EQ(GbkToUnicode(0xFF, 0xA1), char32_t(0xFFFD));
}

// The table turned round against the C library's UTF-8 to GBK, for every
// character GBK holds; text that is not UTF-8, or that GBK cannot hold, fails.
TEST(GbkTable, Utf8BecomesTheCLibrarysGbkBytes) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char32_t c = GbkToUnicode(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
      if (c == 0xFFFD) continue;
      std::string utf8 = "a";
      AppendUtf8(utf8, c);
      char gbk[8];
      char* inp = utf8.data();
      char* outp = gbk;
      size_t inLeft = utf8.size(), outLeft = sizeof gbk;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << std::hex << static_cast<uint32_t>(c);
      std::string ours;
      ASSERT_TRUE(Utf8TextToGbk(utf8, ours)) << std::hex << static_cast<uint32_t>(c);
      ASSERT_EQ(ours, std::string(gbk, sizeof gbk - outLeft)) << std::hex << static_cast<uint32_t>(c);
    }
  iconv_close(cd);
  std::string ours;
  for (const char* text : {"\xE6\x8A", "\xC0\x80", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\xE2\x98\xBA", "\x80"})
    EXPECT_FALSE(Utf8TextToGbk(text, ours)) << text;
}

// A file name shown in a message cannot steer the operator's terminal; the
// rest of it (UTF-8 included) stays as it is.
TEST(EscapedText, ControlCharactersBecomeEscapes) {
  const struct {
    std::string path, shown;
  } cases[] = {
      {"/dev/sdb", "/dev/sdb"},
      {"/tmp/\xE7\xA3\x81\xE7\x9B\x98 1.img", "/tmp/\xE7\xA3\x81\xE7\x9B\x98 1.img"},  // UTF-8 stays
      {"a\x1B[2Jb", "a\\e[2Jb"},
      {"a\x1B]0;t\x07" "b", "a\\e]0;t\\x07" "b"},
      {"line\none\ttab\rback\x7F" "del", "line\\none\\ttab\\x0Dback\\x7F" "del"},
      {"csi\xC2\x9B" "2J nbsp\xC2\xA0", "csi\\xC2\\x9B" "2J nbsp\xC2\xA0"},
      {"C:\\HDDSTAT\\HDD1.log", "C:\\HDDSTAT\\HDD1.log"},
      {"end\xC2", "end\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapedText(c.path), c.shown) << c.path;
}

TEST(KeyMapping, CursesKeysBecomeDosCodes) {
  struct Case {
    int key;
    std::vector<int> dos;
  };
  const Case cases[] = {
      {'\r', {13}},         {'\n', {13}},         {KEY_ENTER, {13}},    {27, {27}},
      {8, {8}},             {127, {8}},           {KEY_BACKSPACE, {8}}, {'5', {'5'}},
      {'y', {'y'}},         {'\t', {9}},          {KEY_UP, {0, 0x48}},  {KEY_DOWN, {0, 0x50}},
      {KEY_LEFT, {0, 0x4B}}, {KEY_RIGHT, {0, 0x4D}}, {KEY_HOME, {0, 0x47}}, {KEY_END, {0, 0x4F}},
      {KEY_PPAGE, {0, 0x49}}, {KEY_NPAGE, {0, 0x51}}, {KEY_IC, {0, 0x52}}, {KEY_DC, {0, 0x53}},
      {KEY_F(1), {0, 0x3B}}, {KEY_F(10), {0, 0x44}}, {KEY_F(12), {0, 0x86}},
      {0xE6, {}},           {KEY_MOUSE, {}},      {KEY_F(20), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DosKeysFromCurses(c.key), c.dos) << "curses key " << c.key;
}

// A key whose sequence the terminal description lacks (Home as ESC [ 1 ~
// under a wrong TERM) comes from curses as ESC and the bytes behind it; the
// ESC alone would leave a menu or end the program.
TEST(KeyMapping, UnknownEscapeSequencesAreDropped) {
  struct Case {
    const char* name;
    std::vector<int> batch;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"lone ESC", {27}, {27}},
      {"ESC then a digit", {27, '5', 13}, {27, '5', 13}},
      {"CSI with a parameter", {27, '[', '1', '~'}, {}},
      {"CSI with parameters, then a key", {27, '[', '1', ';', '5', 'H', 'w'}, {'w'}},
      {"SS3", {'x', 27, 'O', 'P', 'y'}, {'x', 'y'}},
      {"CSI cut off at the end of the batch", {27, '[', '2', '4'}, {}},
      {"two sequences", {27, '[', '1', '~', 27, '[', '4', '~'}, {}},
      {"curses keys pass", {KEY_UP, 27, '[', 'Z', KEY_RESIZE}, {KEY_UP, KEY_RESIZE}},
  };
  for (const Case& c : cases) EXPECT_EQ(DropUnknownEscapeSequences(c.batch), c.kept) << c.name;
}

// --- the headless front-end ----------------------------------------------------

int hookCalls = 0;

TEST_F(ConsoleTest, HeadlessKeysComeFromTheScript) {
  EXPECT_EQ(kbhit(), 0);
  PushKeys("1y\n");
  PushKeys({0, 0x48, 27});
  EXPECT_EQ(kbhit(), 1);
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(getch());
  EXPECT_EQ(read, (std::vector<int>{'1', 'y', 13, 0, 0x48, 27}));
  EXPECT_EQ(kbhit(), 0);
}

TEST_F(ConsoleTest, ExhaustedScriptCallsTheHook) {
  hookCalls = 0;
  SetScriptExhaustedHook([] {
    if (++hookCalls == 1)
      PushKeys("q");
    else
      RaisePendingSignal(SIGTERM);  // the program's way out
  });
  EXPECT_EQ(getch(), 'q');
  EXPECT_EQ(getch(), -1);
  EXPECT_EQ(hookCalls, 2);
  EXPECT_EQ(getch(), -1);  // stays interrupted while the signal is pending
  RaisePendingSignal(0);
  PushKeys("k");
  EXPECT_EQ(getch(), 'k');
}

TEST_F(ConsoleTest, PendingSignalEndsAKeyWaitThroughTheSignalAction) {
  static int actions;
  actions = 0;
  SetSignalAction([] { actions++; });
  PushKeys("a");
  RaisePendingSignal(SIGINT);
  EXPECT_EQ(getch(), 'a');  // a key already typed comes first
  EXPECT_EQ(actions, 0);
  EXPECT_EQ(getch(), -1);  // no key: the wait does not start, the way out runs
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(PendingSignal(), SIGINT);
  SetSignalAction(nullptr);
  RaisePendingSignal(0);
}

TEST_F(ConsoleTest, ScriptDelaysSpendProgramTime) {
  UseFakeClock(0);
  PushKeys("a");
  PushDelay(900);
  PushKeys("b");
  EXPECT_EQ(getch(), 'a');
  EXPECT_EQ(kbhit(), 0);  // the operator waits
  EXPECT_EQ(ClockMs(), 900);
  EXPECT_EQ(kbhit(), 1);
  PushDelay(100);
  PushKeys("c");
  EXPECT_EQ(getch(), 'b');
  EXPECT_EQ(getch(), 'c');  // a blocking read waits through the pause
  EXPECT_EQ(ClockMs(), 1000);
}

using ConsoleDeathTest = ConsoleTest;

TEST_F(ConsoleDeathTest, ExhaustedScriptWithoutHookDumpsTheScreenAndAborts) {
  gotoxy(5, 3);
  cputs("请稍候！");
  EXPECT_DEATH(getch(), "exhausted(.|\n)*" + U8(u8"    请稍候！"));
}

TEST_F(ConsoleDeathTest, PollingAFrozenFakeClockDoesNotSpinForever) {
  UseFakeClock(0);
  EXPECT_DEATH(
      {
        const int32_t start = ClockMs();
        while (!kbhit() && ClockMs() - start < 810) {
        }
      },
      "exhausted");
}

// --- signals -------------------------------------------------------------------

TEST(Signals, TerminationSignalsAreOnlyRecorded) {
  InstallSignalHandlers();
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    RaisePendingSignal(0);
    ASSERT_EQ(std::raise(s), 0);
    EXPECT_EQ(PendingSignal(), s);  // and the process is still here
  }
  RaisePendingSignal(0);
}

TEST(SignalsDeathTest, CrashSignalsAreRaisedAgain) {
  for (int s : {SIGSEGV, SIGABRT, SIGFPE}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          std::raise(s);
        },
        ::testing::KilledBySignal(s), "")
        << s;
  }
}

// --- the terminal front-end on a pseudo-terminal ---------------------------------

// Reads from `fd` until `needle` shows up or the time runs out; returns all read.
std::string ReadUntil(int fd, const std::string& needle, std::string& all, int timeoutMs = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (all.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, n);
  }
  return all;
}

// Shows the parent that the child has taken the keys so far (drawn by the
// key read that follows).
void Acknowledge(int step) {
  gotoxy(1, 20 + step);  // a row of its own: curses sends only what changed
  cputs(("got" + std::to_string(step)).c_str());
}

// The child's checks, reported through its exit code (the step that failed).
int TerminalChild() {
  setenv("LANG", "C", 1);  // not UTF-8: the front-end must switch to C.UTF-8
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  termios before;
  tcgetattr(0, &before);
  TerminalRefusal refusal;
  if (!StartTerminalFrontend(refusal)) return 10;
  textattr(0x1E);
  gotoxy(3, 2);
  cputs(" 扇区 α ");
  putch(0x18);
  textattr(0x8C);
  cputs("!");
  if (getch() != 'q') return 11;  // flushes first
  Acknowledge(1);
  if (getch() != 0 || getch() != 0x48) return 12;
  Acknowledge(2);
  if (getch() != 'w') return 18;  // after a sequence the terminfo entry lacks
  Acknowledge(5);
  if (getch() != 13) return 13;
  Acknowledge(3);
  if (getch() != 27) return 17;  // a lone ESC, after the escape delay
  Acknowledge(4);
  if (getch() != -1 || PendingSignal() != SIGINT) return 14;  // Ctrl-C
  RestoreTerminal();
  RestoreTerminal();
  termios after;
  tcgetattr(0, &after);
  if ((after.c_lflag & (ICANON | ECHO | ISIG)) != (before.c_lflag & (ICANON | ECHO | ISIG))) return 15;
  if (after.c_cc[VSUSP] != before.c_cc[VSUSP]) return 16;
  return 0;
}

// A child on a new pseudo-terminal of rows x columns; `master` is our side.
pid_t StartOnPty(int (*child)(), unsigned short rows, unsigned short columns, int& master) {
  winsize size{rows, columns, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    _exit(child());
  }
  return pid;
}

// The child's exit status, once it ended (5 s at most, then it is killed).
int WaitForChild(pid_t pid, bool& hung) {
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 500 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(10000);
  hung = done == 0;
  if (hung) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

// The child ended by itself with status 0 (else the step that failed).
void ExpectChildPassed(pid_t pid, int master, const std::string& out) {
  bool hung = false;
  int status = WaitForChild(pid, hung);
  close(master);
  ASSERT_FALSE(hung) << "output:\n" << out;
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step; output:\n" << out;
}

TEST(TerminalFrontend, DrawsUtf8ReadsDosKeysAndRestoresTheTerminal) {
  int master = -1;
  pid_t pid = StartOnPty(TerminalChild, 30, 100, master);
  ASSERT_GE(pid, 0);
  std::string out;
  ReadUntil(master, U8(u8"扇区"), out);
  EXPECT_NE(out.find(U8(u8"扇区")), std::string::npos);
  const std::string padded = U8(u8"α  ↑");  // α is one column wide: a blank keeps it two
  EXPECT_NE(out.find(padded), std::string::npos);
  EXPECT_NE(out.find("\x1b[93m\x1b[44m " + U8(u8"扇区")), std::string::npos);  // 1Eh: bright yellow on blue
  EXPECT_TRUE(out.find("\x1b[5m") != std::string::npos || out.find("\x1b[0;5m") != std::string::npos) << out;  // 8Ch blinks
  EXPECT_NE(out.find("\x1b[91m"), std::string::npos);  // in bright red
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);  // full screen
  // One key at a time: Ctrl-C makes the terminal drop the input not yet read.
  // Up as in keypad mode; Home as a terminal sends it that xterm's entry lacks.
  struct Step {
    const char* ack;
    const char* keys;
  };
  const Step steps[] = {{nullptr, "q"},       {"got1", "\x1bOA"}, {"got2", "\x1b[1~w"},
                        {"got5", "\r"},       {"got3", "\x1b"},   {"got4", "\x03"}};
  for (const Step& step : steps) {
    if (step.ack != nullptr) ReadUntil(master, step.ack, out);
    ASSERT_GT(write(master, step.keys, std::strlen(step.keys)), 0);
  }
  ReadUntil(master, "\x1b[?1049l", out);
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);  // left again
  ExpectChildPassed(pid, master, out);
}

}  // namespace

namespace {

bool NoticeInChinese = true;

int SmallTerminalChild() {
  TerminalRefusal refusal;
  SetSizeNoticeInChinese(NoticeInChinese);
  if (!StartTerminalFrontend(refusal)) return 10;
  cputs("扇区");
  int key = getch();  // keys typed while the window is too small are not taken
  if (key != 'b') return 11;
  RestoreTerminal();
  return 0;
}

// The notice has its Chinese line only for Chinese screens.
TEST(TerminalFrontend, WaitsWithANoticeWhileTheTerminalIsTooSmall) {
  const std::string chineseLine = U8(u8"终端窗口太小");
  for (bool chinese : {true, false}) {
    SCOPED_TRACE(chinese ? "Chinese screens" : "English screens");
    NoticeInChinese = chinese;
    int master = -1;
    pid_t pid = StartOnPty(SmallTerminalChild, 24, 80, master);
    ASSERT_GE(pid, 0);
    std::string out;
    ReadUntil(master, "enlarge", out);
    EXPECT_NE(out.find("80 x 25"), std::string::npos);
    EXPECT_EQ(out.find(U8(u8"扇区")), std::string::npos);
    ASSERT_EQ(write(master, "a", 1), 1);
    usleep(200000);
    winsize size{25, 80, 0, 0};
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);  // the child gets SIGWINCH
    ReadUntil(master, U8(u8"扇区"), out);
    EXPECT_NE(out.find(U8(u8"扇区")), std::string::npos);
    EXPECT_EQ(out.find(chineseLine) != std::string::npos, chinese);
    ASSERT_EQ(write(master, "b", 1), 1);
    ExpectChildPassed(pid, master, out);
  }
}

// The drawing thread sees only what the program hands over: in kbhit while
// the program polls, and at ShowScreen before a wait that touches no console
// call (here a real sleep, after which the child ends without a key read).
int PublishingChild() {
  TerminalRefusal refusal;
  if (!StartTerminalFrontend(refusal)) return 10;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (int i = 0; !kbhit(); ++i) {
    gotoxy(1, 1);
    cputs(("polled " + std::to_string(i % 10)).c_str());
    if (std::chrono::steady_clock::now() > deadline) return 11;
  }
  getch();
  gotoxy(1, 2);
  cputs("shown");
  ShowScreen();
  usleep(1500000);
  RestoreTerminal();
  return 0;
}

TEST(TerminalFrontend, DrawsWhatKbhitAndShowScreenHandOver) {
  int master = -1;
  pid_t pid = StartOnPty(PublishingChild, 25, 80, master);
  ASSERT_GE(pid, 0);
  std::string out;
  ReadUntil(master, "polled", out);
  ASSERT_NE(out.find("polled"), std::string::npos) << out;
  ASSERT_EQ(write(master, "k", 1), 1);
  ReadUntil(master, "shown", out, 1000);
  EXPECT_NE(out.find("shown"), std::string::npos) << out;
  ExpectChildPassed(pid, master, out);
}

int CrashingChild() {
  TerminalRefusal refusal;
  if (!StartTerminalFrontend(refusal)) return 10;
  cputs("crash");
  getch();
  std::abort();
}

TEST(TerminalFrontend, ACrashGivesTheTerminalBack) {
  int master = -1;
  pid_t pid = StartOnPty(CrashingChild, 25, 80, master);
  ASSERT_GE(pid, 0);
  std::string out;
  ReadUntil(master, "crash", out);
  termios raw;
  ASSERT_EQ(tcgetattr(master, &raw), 0);  // the pseudo-terminal's modes, as the child set them
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  ASSERT_EQ(write(master, "x", 1), 1);
  ReadUntil(master, "\x1b[?1049l", out);
  bool hung = false;
  int status = WaitForChild(pid, hung);
  ASSERT_FALSE(hung);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  termios after;
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  close(master);
}

}  // namespace
