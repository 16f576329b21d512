// The title, waiting and version screens, drawn on the headless console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/App.h"
#include "screens/Screens.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "support/ProgramGlobals.h"

namespace {

class ScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramGlobals();
    UseFakeClock();
    StartHeadlessFrontend();
  }
};

// The bytes of the cells, as the program wrote them (the test's literals are
// GBK too).
std::string Cells(int y, int x = 1, int width = ScreenColumns) {
  std::string bytes;
  for (int k = 0; k < width; k++) bytes += static_cast<char>(ScreenCell(x + k, y).ch);
  return bytes;
}

bool RowIsBlank(int y) { return Cells(y) == std::string(ScreenColumns, ' '); }

TEST(ReturnBackTest, RotatesRightByOneBit) {
  struct Case {
    uint8_t in, out;
  } cases[] = {
      {0x00, 0x00}, {0x01, 0x80}, {0x02, 0x01}, {0x80, 0x40}, {0x81, 0xC0},
      {0xFF, 0xFF}, {0xA5, 0xD2}, {0x5A, 0x2D}, {0xFE, 0x7F},
  };
  for (const Case& c : cases) EXPECT_EQ(ReturnBack(c.in), c.out) << std::hex << int(c.in);
}

TEST(ReturnBackTest, UndoesARotationLeftForEveryByte) {
  for (int b = 0; b < 256; b++) {
    uint8_t rotatedLeft = static_cast<uint8_t>(b << 1 | b >> 7);
    EXPECT_EQ(ReturnBack(rotatedLeft), b);
  }
}

struct PictureCell {
  int x, y;
  uint8_t ch, attr;
};

// The cells the stored picture holds, decoded the way the screen decodes it.
std::vector<PictureCell> DecodedPicture() {
  std::vector<PictureCell> cells;
  for (int r = 0; r < VersionPictureRecords; r++) {
    const uint8_t* record = &VersionPicture[r * 4];
    PictureCell cell{ReturnBack(record[0]), ReturnBack(record[1]), ReturnBack(record[2]), ReturnBack(record[3])};
    if (cell.ch != ' ') cells.push_back(cell);
  }
  return cells;
}

TEST(VersionPictureTest, DecodesToCellsOnTheRowsTheScreenErases) {
  std::vector<PictureCell> cells = DecodedPicture();
  ASSERT_GT(cells.size(), 100u) << "the picture is nearly empty";
  for (const PictureCell& c : cells) {
    EXPECT_TRUE(c.x >= 1 && c.x <= 80 && c.y >= 1 && c.y <= 25) << c.x << "," << c.y;
    // Rows 1, 21 and 25 are not erased and row 3 holds the title.
    EXPECT_TRUE(c.y != 1 && c.y != 3 && c.y != 21 && c.y != 25) << "picture cell on kept row " << c.y;
    EXPECT_NE(c.attr & 0x0F, (c.attr >> 4) & 0x07) << "invisible cell at " << c.x << "," << c.y;
  }
  // The stored form is scrambled: the first cell's bytes are not stored plain.
  const uint8_t* first = &VersionPicture[0];
  EXPECT_NE(first[0], cells[0].x);
  EXPECT_EQ(ReturnBack(VersionPicture[VersionPictureSize - 1]), 0);
}

TEST_F(ScreensTest, VersionScreenDrawsEveryStoredCellOneAtATime) {
  PushKeys({0, 0x3B});  // F1: an extended key, read whole
  const int32_t before = ClockMs();
  ShowVersionInfo();

  std::vector<PictureCell> cells = DecodedPicture();
  bool inPicture[26][81] = {};
  for (const PictureCell& c : cells) {
    inPicture[c.y][c.x] = true;
    EXPECT_EQ(ScreenCell(c.x, c.y).ch, c.ch) << c.x << "," << c.y;
    EXPECT_EQ(ScreenCell(c.x, c.y).attr, c.attr) << c.x << "," << c.y;
  }
  for (int y = 2; y <= 24; y++) {
    if (y == 3 || y == 21) continue;
    for (int x = 1; x <= 80; x++) {
      if (!inPicture[y][x]) {
        EXPECT_EQ(ScreenCell(x, y).ch, ' ') << "not erased: " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(Cells(3, 25, 21), "   KOVRIN V2013 05 08");
  // A short fixed pause per drawn cell, spent on the program's clock.
  EXPECT_EQ(ClockMs() - before, 2 * static_cast<int32_t>(cells.size()));
  EXPECT_FALSE(kbhit()) << "the extended key's second code was left behind";
}

TEST_F(ScreensTest, TitleScreen) {
  textattr(0x1E);
  _setcursortype(_NORMALCURSOR);
  refresh();
  EXPECT_TRUE(RowIsBlank(1));
  EXPECT_TRUE(RowIsBlank(2));
  // Three tabs, then the version line: its name from column 28.
  EXPECT_EQ(Cells(3, 25, 21), "   KOVRIN V2013 05 08");
  EXPECT_EQ(ScreenCell(28, 3).ch, 'K');
  EXPECT_TRUE(RowIsBlank(4));
  EXPECT_TRUE(RowIsBlank(5));
  EXPECT_EQ(Cells(6), "         KOVRIN可以对存在物理坏扇区的硬盘进行修复，而且对硬盘各分区             ");
  EXPECT_EQ(Cells(7), "     中现存数据没有任何影响，它支持多种接口类型的硬盘，不受任何文件系统         ");
  EXPECT_EQ(Cells(8), "     格式限制，支持未分区的硬盘和 FAT、NTFS、EXT3、HFS+等等多种格式。           ");
  EXPECT_EQ(Cells(21, 46, 35), "Surface scan and bad-sector repair ");
  for (int y = 9; y <= 25; y++) {
    if (y != 21) {
      EXPECT_TRUE(RowIsBlank(y)) << "row " << y;
    }
  }
  for (int y = 1; y <= 25; y++)
    for (int x = 1; x <= 80; x++) ASSERT_EQ(ScreenCell(x, y).attr, 0x07) << x << "," << y;
  EXPECT_EQ(CursorShape(), _NOCURSOR);
  // What the next screen writes comes out in light grey.
  cputs("x");
  EXPECT_EQ(ScreenCell(wherex() - 1, wherey()).attr, 0x07);
}

TEST_F(ScreensTest, WaitingScreen) {
  refresh();
  PleaseWaitScreen();
  for (int y = 1; y <= 25; y++) {
    if (y != 23) {
      EXPECT_TRUE(RowIsBlank(y)) << "row " << y;
    }
  }
  EXPECT_EQ(Cells(23), std::string(62, ' ') + "  请稍候！  " + std::string(6, ' '));
  for (int x = 63; x < 75; x++) EXPECT_EQ(ScreenCell(x, 23).attr, 0x8F) << x;
  cputs("x");
  EXPECT_EQ(ScreenCell(wherex() - 1, wherey()).attr, 0x07);
}

}  // namespace
