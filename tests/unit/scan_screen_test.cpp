// The scan screen's pieces: count lines, side panel, alarm screens, the way
// out.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "screens/Screens.h"
#include "disk/Disk.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"
#include "support/EnglishScreen.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"
#include "support/Text.h"

namespace {


// Carries the exit code from the exit hook back to the test, so a call that ends the program can
// be checked from inside the process.
struct Exited {
  int code;
};
// Throwing leaves the call that wanted to exit and unwinds to the test. A test that installs this
// hook takes it out again with SetExitHook(nullptr), or a later exit would throw where nobody
// catches it.
void ThrowOnExit(int code) { throw Exited{code}; }

// Each test starts from reset globals, a fresh headless screen and a fake clock at 0, so it sets
// just the globals its case depends on. Tests that switch ScreenLanguage put Chinese back
// themselves.
class ScanScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramGlobals();
    StartHeadlessFrontend();
    UseFakeClock(0);
  }
  void TearDown() override { UseRealClock(); }
};

TEST_F(ScanScreenTest, CountLinesByMode) {
  struct Case {
    int mode;
    uint32_t bad, recovered, delayed;
    const char8_t* row24;
    int letterAttr;
  };
  // Row 24 has room for one count. It is the slow sectors (D) in mode 3, and in mode 2 when there
  // are slow sectors but no bad ones; otherwise it is the repaired ones (R). So mode 2 with 2 bad,
  // 1 recovered and 3 delayed gives "R - 1", and with 0 bad gives "D - 3".
  const Case cases[] = {
      {3, 0, 0, 0, u8"D - 0 检测超时扇区", 0x0F},  // mode 3 always counts the slow sectors
      {3, 5, 0, 2, u8"D - 2 检测超时扇区", 0x0F},
      {2, 2, 1, 3, u8"R - 1 已修复坏扇区", 0x03},  // slow sectors, but bad ones too: repaired count
      {2, 0, 0, 3, u8"D - 3 检测超时扇区", 0x0F},
      {4, 0, 0, 0, u8"R - 0 已修复坏扇区", 0x03},
  };
  for (const Case& c : cases) {
    StartHeadlessFrontend();
    // Old text from column 1 on shows both what the redraw must keep (columns 1 to 4) and what it
    // must erase.
    gotoxy(1, 24);
    cputs("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    option = c.mode;
    bad = c.bad;
    recovered = c.recovered;
    delayed = c.delayed;
    PrintBadString();
    const std::string row23 = "B - " + std::to_string(c.bad) + U8(u8" 已发现坏扇区");
    // ScreenText takes a width in columns, while size() counts UTF-8 bytes. Each Chinese character
    // has three bytes but fills two columns, so six of them make 6 too many: "B - 0 " plus the six
    // is 24 bytes and 18 columns.
    EXPECT_EQ(ScreenText(23, 5, static_cast<int>(row23.size()) - 6), row23) << c.mode;  // six Chinese characters
    EXPECT_EQ(ScreenCell(5, 23).attr, 0x0C);
    EXPECT_EQ(ScreenCell(6, 23).attr, 0x07);
    EXPECT_EQ(ScreenText(24, 5, 18), U8(c.row24)) << c.mode;
    EXPECT_EQ(ScreenCell(5, 24).attr, c.letterAttr);
    EXPECT_EQ(ScreenText(24, 1, 4), "xxxx");           // erased from column 5 only
    EXPECT_EQ(ScreenText(24, 40, 20), std::string(20, ' '));  // the old text is gone
  }
}

TEST_F(ScanScreenTest, PrescanScreenOfASataDrive) {
  option = 1;
  IsDriveSATA = true;
  std::strcpy(DriveStringToUse, "HDD 1: 76 Gb");
  uint8_t bar[50] = {};
  bar[0] = 1;
  bar[3] = 4;
  // The 9s are there to be overwritten: the zeros checked below can then only come from
  // FormScanScreen.
  int16_t x1 = 9, x2 = 9;
  MaxUnsignedType x3 = 9, old = 9;
  FormScanScreen(1, 2, bar, true, x1, x2, x3, old);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 0);
  EXPECT_EQ(x3, MaxUnsignedType(0));
  EXPECT_EQ(old, MaxUnsignedType(0));
  EXPECT_EQ(ScreenText(16, 33, 12), U8(u8" 预扫描模式 "));
  EXPECT_EQ(ScreenText(13, 6, 23), U8(u8"正在处理中 HDD 1: 76 Gb"));
  EXPECT_EQ(ScreenText(23, 52, 21), U8(u8"按 ESC 键暂停或者中止"));
  // Legend lines: nothing bad found yet (dim), a slow sector found (lit).
  EXPECT_EQ(ScreenText(23, 5, 18), U8(u8"B - 已发现坏扇区！"));
  EXPECT_EQ(ScreenCell(5, 23).attr, 0x08);
  EXPECT_EQ(ScreenCell(8, 23).attr, 0x08);
  EXPECT_EQ(ScreenText(24, 5, 16), U8(u8"D - 检测超时扇区"));
  EXPECT_EQ(ScreenCell(5, 24).attr, 0x0F);
  EXPECT_EQ(ScreenCell(8, 24).attr, 0x07);
  EXPECT_EQ(ScreenText(17, 8, 5), "0.00%");
  EXPECT_EQ(ScreenText(22, 5, 24), U8(u8"已扫描  0 Mb (0   扇区）"));
  // The bar starts at column 15, one column per element: bar[0] = 1 gives the solid block, bar[1]
  // = 0 the light shade in column 16, and bar[3] = 4 the "B" in column 18.
  EXPECT_EQ(ScreenCell(15, 17).ch, 0xDB);
  EXPECT_EQ(ScreenText(17, 18, 1), "B");
  EXPECT_EQ(ScreenCell(16, 17).ch, 0xB0);
  // The panel has slid in, paced through program time.
  EXPECT_TRUE(SmartSquareShown);
  EXPECT_EQ(ScreenCell(67, 12).ch, 0xD5);
  EXPECT_EQ(ScreenText(14, 68, 13), " Change from ");
  // SetUp started the clock at 0, so its reading is the time the call took: at least 140 ms for
  // the fourteen widths of the panel.
  EXPECT_GE(ClockMs(), 14 * 10);
}

TEST_F(ScanScreenTest, ScanScreenOfModeThreeShowsTheCounts) {
  option = 3;
  bad = 2;
  uint8_t bar[50] = {};
  int16_t x1, x2;
  MaxUnsignedType x3, old;
  FormScanScreen(0, 0, bar, false, x1, x2, x3, old);
  EXPECT_EQ(ScreenText(16, 35, 8), U8(u8"扫描模式"));
  EXPECT_EQ(ScreenText(23, 5, 18), U8(u8"B - 2 已发现坏扇区"));
  // A count of 0 is still shown here, although bad sectors were found: mode 3 does not change over
  // to the repaired count.
  EXPECT_EQ(ScreenText(24, 5, 18), U8(u8"D - 0 检测超时扇区"));
  EXPECT_FALSE(SmartSquareShown);
  EXPECT_EQ(ScreenCell(67, 12).ch, ' ');
}

TEST_F(ScanScreenTest, SidePanelAtFullSizeAndAtItsEdge) {
  IsDriveSATA = true;
  // The argument is the width of the panel, which stands against the right edge of the screen: its
  // left border is in column 81 - Limit, so 14 puts it in column 67 and 1 in column 80.
  ShowSquareDOS(14);
  EXPECT_EQ(ScreenCell(67, 12).ch, 0xD5);
  EXPECT_EQ(ScreenCell(68, 12).ch, 0xCD);
  // There is no right border: the bottom line runs on into the last column, as if the panel went
  // on beyond the screen.
  EXPECT_EQ(ScreenCell(80, 17).ch, 0xC4);
  EXPECT_EQ(ScreenCell(67, 15).ch, 0xB3);
  EXPECT_EQ(ScreenCell(67, 17).ch, 0xC0);
  EXPECT_EQ(ScreenText(14, 68, 13), " Change from ");
  EXPECT_EQ(ScreenText(15, 68, 13), " AHCI to IDE ");
  EXPECT_EQ(ScreenCell(70, 14).attr, 0x4F);
  EXPECT_EQ(ScreenCell(67, 12).attr, 0x4F);

  for (int Limit = 13; Limit >= 1; Limit--) ShowSquareDOS(Limit);  // each step erases one more column
  // At width 1 only the left border is left, now in column 80.
  EXPECT_EQ(ScreenCell(80, 12).ch, 0xD5);
  EXPECT_EQ(ScreenCell(80, 14).ch, 0xB3);
  EXPECT_EQ(ScreenCell(80, 17).ch, 0xC0);
  EXPECT_EQ(ScreenText(14, 67, 13), std::string(13, ' ') ) << "the shrunk panel leaves nothing of its text";
  // The colour has to go too, not just the text: a blank that kept 0x4F would leave a red stripe.
  EXPECT_EQ(ScreenCell(79, 14).attr, 0x07);

  StartHeadlessFrontend();
  IsDriveSATA = false;
  ShowSquareDOS(14);  // neither SATA nor USB: nothing
  EXPECT_EQ(ScreenCell(67, 12).ch, ' ');
}

TEST_F(ScanScreenTest, UsbPanelNeverShowsHalfACharacter) {
  IsDriveExternal = true;
  ShowSquareDOS(3);  // two text columns: a blank and the first half of a character
  // At width 3 the text has columns 79 and 80. The character after the leading blank needs two
  // columns and has one, so a blank in the panel's colour takes its place; width 4 is the first
  // that holds it whole.
  EXPECT_EQ(ScreenText(14, 79, 2), "  ");
  EXPECT_EQ(ScreenCell(80, 14).kind, CellKind::Glyph);
  EXPECT_EQ(ScreenCell(80, 14).attr, 0x40);
  ShowSquareDOS(4);
  EXPECT_EQ(ScreenText(14, 78, 3), U8(u8" 连"));
  ShowSquareDOS(14);
  EXPECT_EQ(ScreenText(14, 68, 13), U8(u8" 连接USB设备 "));
  EXPECT_EQ(ScreenText(15, 68, 13), " as Internal ");
}

TEST_F(ScanScreenTest, PanelSlidesOutOnlyWhenShown) {
  IsDriveSATA = true;
  ShowSquareDOS(14);
  // ShowSquareDOS draws without setting SmartSquareShown, and HideSquare goes by that flag, not by
  // what is on the screen.
  HideSquare();  // not marked as shown: stays
  EXPECT_EQ(ScreenCell(67, 12).ch, 0xD5);
  SmartSquareShown = true;
  const int32_t before = ClockMs();
  HideSquare();
  EXPECT_FALSE(SmartSquareShown);
  EXPECT_EQ(ScreenCell(67, 12).ch, ' ');
  // The slide ends at width 1, so the left border remains in the last column.
  EXPECT_EQ(ScreenCell(80, 12).ch, 0xD5);
  EXPECT_GT(ClockMs(), before);  // paced through program time
}

TEST_F(ScanScreenTest, HangupLineNamesTheInterface) {
  struct Case {
    // Eight characters and the terminator of the literal; only the eight are copied into
    // InterfaceType. The name ends at a padding space, at a zero byte or, as with "ABCDEFGH",
    // after all eight.
    const char type[9];
    bool external;
    const char* text;
  };
  const Case cases[] = {
      {"SATA    ", false, "SATA interface HANG-UP! Set-up BIOS to compatible IDE mode!"},
      {"SCSI\0\0\0\0", false, "SCSI interface HANG-UP! Set-up BIOS to compatible IDE mode!"},
      {"ABCDEFGH", false, "ABCDEFGH interface HANG-UP! Set-up BIOS to compatible IDE mode!"},
      {"USB     ", true, "USB interface HANG-UP! Connect the drive as INTERNAL!"},
  };
  for (const Case& c : cases) {
    StartHeadlessFrontend();
    std::memcpy(CurrentDriveStruct.InterfaceType, c.type, 8);
    IsDriveExternal = c.external;
    InterfaceHangupMessage();
    const int width = static_cast<int>(std::strlen(c.text));
    // One column more than the text is read, to show that nothing follows it.
    EXPECT_EQ(ScreenText(1, 1, width + 1), std::string(c.text) + " ");
    EXPECT_EQ(ScreenCell(1, 1).attr, 0x0C);
  }
}

TEST_F(ScanScreenTest, RestartScreenWaitsForSpace) {
  // The letter, Enter and Esc must be passed over. The 'y' after the space must stay in the queue,
  // which shows that no key beyond the space was taken.
  PushKeys({'x', 13, 27, 32, 'y'});
  RebootRequeredScreen(MaxUnsignedType(4096));
  // 4096 sectors of 512 bytes are 2 Mb.
  EXPECT_EQ(ScreenText(1, 1, 25), "Break Sector 4096 (2 Mb) ");
  EXPECT_EQ(ScreenCell(1, 1).attr, 0x08);
  EXPECT_EQ(ScreenText(5, 28, 22), U8(u8"磁盘驱动器还没准备好！"));
  EXPECT_EQ(ScreenCell(28, 5).attr, 0x0C);
  EXPECT_EQ(ScreenText(14, 30, 19), U8(u8"按空格键(SPACE)退出"));
  EXPECT_EQ(ScreenText(22, 16, 48), "If the drive is EXTERNAL, connect it as INTERNAL");
  ASSERT_TRUE(kbhit());  // it stopped at the space bar
  EXPECT_EQ(getch(), 'y');
}

// The advice to switch the controller to IDE mode is for a drive the program
// reaches through the BIOS, never for one read through the host's kernel;
// the advice for an external drive stands for both.
TEST_F(ScanScreenTest, RestartScreenAdvisesIdeModeOnlyOffTheHostKernel) {
  for (const bool onHostKernel : {false, true}) {
    SCOPED_TRACE(onHostKernel ? "through the host kernel" : "through the BIOS");
    StartHeadlessFrontend();
    IsDriveOnHostKernel = onHostKernel;
    PushKeys({32});
    RebootRequeredScreen(MaxUnsignedType(4096));
    const std::string advice = "If your SATA controller is working in AHCI mode, change it";
    // The advice is 58 columns wide, so that many blanks mean none of it was drawn.
    EXPECT_EQ(ScreenText(18, 12, 58), onHostKernel ? std::string(58, ' ') : advice);
    EXPECT_EQ(ScreenText(19, 1, 80).find("IDE mode") != std::string::npos, !onHostKernel);
    EXPECT_EQ(ScreenText(22, 16, 48), "If the drive is EXTERNAL, connect it as INTERNAL");
  }
  IsDriveOnHostKernel = false;
}

// The scan screen of each mode, its counts and its panels, drawn in both
// languages: the English one is plain ASCII and coloured cell for cell as the
// Chinese one.
TEST_F(ScanScreenTest, EnglishScanScreensTakeTheCellsOfTheChineseOnes) {
  struct Case {
    int mode;
    bool sata, usb;
    int16_t badZone, delayedZone;
    uint32_t bad, recovered, delayed;
  };
  // Between them the cases draw both side panels, dim and lit legend lines, and in mode 2 both
  // forms of row 24: repaired with 3 bad sectors, slow with none.
  const Case cases[] = {
      {1, true, false, 2, 2, 0, 0, 0}, {1, false, true, 1, 1, 0, 0, 0}, {2, false, false, 0, 0, 3, 2, 1},
      {2, false, false, 0, 0, 0, 0, 4}, {3, false, true, 0, 0, 1, 0, 5}, {4, true, false, 0, 0, 0, 7, 0},
  };
  std::strcpy(DriveStringToUse, "HDD 1: 76 Gb");
  for (const Case& c : cases) {
    // Indexed by the value of the Language enumerator, so Chinese and English have to be 0 and 1.
    std::string colours[2];
    for (Language language : {Language::Chinese, Language::English}) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + (language == Language::English ? " in English" : ""));
      ScreenLanguage = language;
      StartHeadlessFrontend();
      option = c.mode;
      IsDriveSATA = c.sata;
      IsDriveExternal = c.usb;
      bad = c.bad;
      recovered = c.recovered;
      delayed = c.delayed;
      uint8_t bar[50] = {1, 2, 0, 4};
      int16_t x1, x2;
      MaxUnsignedType x3, old;
      FormScanScreen(c.badZone, c.delayedZone, bar, true, x1, x2, x3, old);
      // Taken now because the next round's StartHeadlessFrontend wipes the screen.
      colours[static_cast<int>(language)] = ScreenColours();
      if (language == Language::English) {
        EXPECT_TRUE(PlainEnglishScreen());
      }
    }
    EXPECT_EQ(FirstOtherColour(colours[0], colours[1]), "") << ScreenDump();
  }
  ScreenLanguage = Language::Chinese;
}

TEST_F(ScanScreenTest, EnglishRestartScreenTakesTheCellsOfTheChineseOne) {
  std::string colours[2];
  for (Language language : {Language::Chinese, Language::English}) {
    ScreenLanguage = language;
    StartHeadlessFrontend();
    // The restart screen returns only on a space, so each round needs its own.
    PushKeys({32});
    RebootRequeredScreen(MaxUnsignedType(4096));
    colours[static_cast<int>(language)] = ScreenColours();
  }
  ScreenLanguage = Language::Chinese;
  // English was drawn last, so this and the next check read the English screen; setting the
  // language back redraws nothing.
  EXPECT_TRUE(PlainEnglishScreen());
  EXPECT_EQ(ScreenText(5, 28, 23), "The drive is not ready!");
  EXPECT_EQ(FirstOtherColour(colours[0], colours[1]), "") << ScreenDump();
}

TEST_F(ScanScreenTest, CloseMappingRemovesTheWorkFilesAndPrintsTheHint) {
  TempFolder boot("kovrin-boot"), work("kovrin-work");
  DosUnmapAll();
  DosMapDrive('C', boot.Path());
  DosMapDrive('D', work.Path());
  // The log paths below have no drive letter, so they are found through the current drive, D.
  // Starting there also shows that the close goes back to the boot drive.
  DosSetDrive('D');
  BootDriveLetter = 'C';
  for (const char* name : {"session.log", "kovrin.log", "result.log", "keep.txt"}) WriteWholeFile(work.File(name), "x");
  std::strcpy(PathSession, "session.log");
  std::strcpy(PathKovrin, "kovrin.log");
  std::strcpy(PathResult, "result.log");
  PathTempResult[0] = 0;  // never set up: skipped
  std::strcpy(RerunCommand, "kovrin --demo");
  // A hidden cursor and old text are what the close has to undo.
  _setcursortype(_NOCURSOR);
  gotoxy(10, 10);
  cputs("old screen");

  SetExitHook(ThrowOnExit);
  // No exit at all would leave -1, which the check for 0 tells apart from a clean exit.
  int code = -1;
  try {
    // The test keeps no pointer to the two buffers and so cannot free them itself; null ones are
    // mixed in on purpose.
    CloseMapping(0, AllocateLargeBuffer(), nullptr, AllocateLargeBuffer(), nullptr);
  } catch (const Exited& e) {
    code = e.code;
  }
  SetExitHook(nullptr);

  EXPECT_EQ(code, 0);
  for (const char* name : {"session.log", "kovrin.log", "result.log"})
    EXPECT_FALSE(std::filesystem::exists(work.File(name))) << name;
  EXPECT_TRUE(std::filesystem::exists(work.File("keep.txt")));
  EXPECT_EQ(DosGetDrive(), 'C');
  EXPECT_EQ(CursorShape(), _NORMALCURSOR);
  // 26 double-width characters and 22 single ones make 74 columns: the hint fits in one row, and
  // the cursor ends at the start of row 2.
  EXPECT_EQ(ScreenText(1, 1, 74), U8(u8"如果你要重新运行KOVRIN，请输入以下命令 kovrin --demo 进行再一次运行该程序!"));
  EXPECT_EQ(ScreenText(10, 1, 80), std::string(80, ' '));
  EXPECT_EQ(wherey(), 2);
  EXPECT_EQ(wherex(), 1);
  DosUnmapAll();
}

// The words of `text`, split at spaces.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // Extraction skips runs of spaces, so the padding at a row's end gives no empty words.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST_F(ScanScreenTest, TheHintsCommandWrapsBetweenWords) {
  TempFolder boot("kovrin-boot");
  DosUnmapAll();
  DosMapDrive('C', boot.Path());
  BootDriveLetter = 'C';
  SetExitHook(ThrowOnExit);
  // Every length of the path moves the words after it over the row's end once.
  for (Language language : {Language::Chinese, Language::English})
    for (size_t pad = 0; pad <= 14; pad++) {
      ScreenLanguage = language;
      const std::string command = "kovrin --drive /srv/images/" + std::string(pad, 'd') +
                                  ".img --boot /srv/kovrin/boot --work /tmp/w --demo --lang en";
      std::snprintf(RerunCommand, sizeof RerunCommand, "%s", command.c_str());
      // The hook stays in for all the rounds, as every call ends in an exit. The screen is not
      // restarted between them: the close clears it before it prints the hint.
      EXPECT_THROW(CloseMapping(0), Exited);
      std::vector<std::string> shown;
      for (int row = 1; row <= 3; row++)
        for (const std::string& word : Words(ScreenText(row))) shown.push_back(word);
      const std::vector<std::string> words = Words(command);
      // The command's words must stand next to each other and in order, with the hint's own words
      // allowed around them. A word broken at a row's end would come back as two pieces and not be
      // found.
      EXPECT_NE(std::search(shown.begin(), shown.end(), words.begin(), words.end()), shown.end())
          << "pad " << pad << "\n" << ScreenDump();
    }
  // A word wider than the row still comes whole, over the rows it needs.
  ScreenLanguage = Language::English;
  const std::string path = "/" + std::string(100, 'p');
  std::snprintf(RerunCommand, sizeof RerunCommand, "kovrin --drive %s", path.c_str());
  EXPECT_THROW(CloseMapping(0), Exited);
  // The hint up to "--drive" takes 53 columns and leaves 27 blank: the path of 101 characters does
  // not start there but in row 2, filling its 80 columns and 21 of row 3.
  EXPECT_EQ(ScreenText(1), "To run KOVRIN again, enter the command kovrin --drive" + std::string(27, ' '));
  EXPECT_EQ(ScreenText(2) + ScreenText(3, 1, 21), path);
  SetExitHook(nullptr);
  ScreenLanguage = Language::Chinese;
  DosUnmapAll();
}

}  // namespace
