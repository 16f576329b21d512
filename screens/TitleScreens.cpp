// The two screens every other screen starts from: the title screen and the
// waiting screen.
#include "platform/console/Console.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"

namespace {

// The title screen's line at 46, 21: a stored head, and a tail kept only as
// the byte sums of two arrays, put together when the screen is drawn.
const char TitleLineHead[] = "Surface scan ";
constexpr int TitleTailSize = 31;
const uint8_t TitleTailA[TitleTailSize] = {0x36, 0x6A, 0x06, 0x19, 0x2B, 0x60, 0x31, 0x24, 0x41, 0x39, 0x34,
                                           0x62, 0x46, 0x5F, 0x11, 0x54, 0x07, 0x0D, 0x32, 0x28, 0x0A};
const uint8_t TitleTailB[TitleTailSize] = {0x2B, 0x04, 0x5E, 0x07, 0x37, 0x01, 0x33, 0x09, 0x32, 0x2C, 0x2F,
                                           0x12, 0x29, 0x13, 0x0F, 0x1E, 0x5E, 0x63, 0x2F, 0x41, 0x68};

void WriteTitleLine() {
  constexpr int HeadSize = sizeof TitleLineHead - 1;
  char line[HeadSize + TitleTailSize + 1];
  for (int k = 0; k < HeadSize; k++) line[k] = TitleLineHead[k];
  for (int k = 0; k < TitleTailSize; k++) line[HeadSize + k] = static_cast<char>(TitleTailA[k] + TitleTailB[k]);
  line[HeadSize + TitleTailSize] = 0;
  gotoxy(46, 21);
  cputs(line);
}

}  // namespace

void refresh() {
  _setcursortype(_NOCURSOR);
  textattr(0x07);
  clrscr();
  StdoutWrite("\n\n\t\t\t   KOVRIN V2013 05 08\n\n\n");
  StdoutWrite(TextFor(CommonText::TitleLine1));
  StdoutWrite(TextFor(CommonText::TitleLine2));
  StdoutWrite(TextFor(CommonText::TitleLine3));
  WriteTitleLine();
}

void PleaseWaitScreen() {
  clrscr();
  textattr(0x0F | TextMask);
  gotoxy(63, 23);
  cputs(TextFor(CommonText::PleaseWait));
  textattr(0x07);
  ShowScreen();  // what follows is a long file or disk operation
}
