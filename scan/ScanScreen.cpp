// The scan screen, its count lines and side panel, durations and the alarm
// screens.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "disk/Disk.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"
#include "scan/ScanTexts.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "views/Views.h"

namespace {

constexpr int SquareStepMs = 15;  // pace of the side panel, per column

// One step of the side panel's slide, `Limit` columns wide.
void SlidePanel(int Limit) {
  // With pacing on, the 14 steps of a full slide hold the caller for about 14 * 15 = 210 ms.
  if (SidePanelPaced) delay(SquareStepMs);
  ShowSquareDOS(Limit);
}

void PutNumber(uint32_t n) {
  char text[16];
  // The largest uint32_t, 4294967295, has ten digits, so it fits with its terminating zero.
  std::snprintf(text, sizeof text, "%u", n);
  cputs(text);
}

// The first `columns` screen columns of a GBK text; a character that would
// be cut in half is left out and its column kept blank.
void PutColumns(const char* text, int columns) {
  // The cut text is padded back to exactly `columns` bytes, so each panel row paints its full
  // background. `columns` must not be negative: the cast would turn it into a huge length. Zero
  // writes nothing.
  std::string out(text, GbkFitColumns(text, static_cast<size_t>(columns)));
  out.resize(static_cast<size_t>(columns), ' ');
  cputs(out.c_str());
}

}  // namespace

// Blanks the note at column 5 of row 20 in whatever attribute is current, so callers set the
// colour first, as WaitToCool does with 0x07.
void EraseDriveNote() { WriteAt(5, 20, "                             "); }

void FormScanScreen(int16_t BadZoneFound, int16_t DelayedZoneDetected, uint8_t* ProgressBar, bool /*FirstStart*/,
                    int16_t& OldX1, int16_t& OldX2, MaxUnsignedType& OldX3, MaxUnsignedType& OldSectorForPercent) {
  // The caller's markers and the remembered elapsed time describe the old screen. They are reset
  // together, so that the progress starts afresh and a time equal to the last one shown is still
  // written.
  OldX1 = 0;
  OldX2 = 0;
  OldX3 = 0;
  OldSectorForPercent = 0;
  ForgetShownTimes();
  refresh();
  textattr(0x07);

  // Each column centres its text near column 39: the 11 columns of RepairMode from 34 end at 44,
  // the 21 of RegenerationMode from 29 end at 49. A changed text width needs a new column here.
  // Another option value draws no title.
  switch (option) {
    case 1: WriteAt(33, 16, TextFor(ScanText::PrescanMode)); break;
    case 2: WriteAt(34, 16, TextFor(ScanText::RepairMode)); break;
    case 3: WriteAt(35, 16, TextFor(ScanText::ScanMode)); break;
    case 4: WriteAt(29, 16, TextFor(ScanText::RegenerationMode)); break;
  }
  WriteAt(6, 13, TextFor(ScanText::Working));
  cputs(DriveStringToUse);
  WriteAt(52, 23, TextFor(ScanText::EscPauses));

  FormProgressBar(ProgressBar);
  textattr(0x07);

  // Mode 1 shows only whether something was found, not how many: nothing for 0, a dim line for
  // exactly 1, a bright one above that. The other modes show the running counts.
  if (option == 1) {
    if (BadZoneFound > 0) {
      textattr(BadZoneFound == 1 ? 0x08 : 0x0C);
      WriteAt(5, 23, "B");
      textattr(BadZoneFound == 1 ? 0x08 : 0x07);
      cputs(TextFor(ScanText::BadFound));
    }
    if (DelayedZoneDetected > 0) {
      textattr(0x07);
      gotoxy(5, 24);
      clreol();
      textattr(DelayedZoneDetected == 1 ? 0x08 : 0x0F);
      cputs("D");
      textattr(DelayedZoneDetected == 1 ? 0x08 : 0x07);
      cputs(TextFor(ScanText::SlowFound));
    }
  } else {
    PrintBadString();
  }

  textattr(0x07);
  WriteAt(8, 17, "0.00%");
  WriteAt(5, 22, TextFor(CommonText::Scanned));
  cputs("0 Mb (0");
  cputs(TextFor(CommonText::SectorsClose));

  if (IsDriveExternal || IsDriveSATA) {
    SmartSquareShown = true;
    for (int Limit = 1; Limit <= 14; Limit++) SlidePanel(Limit);
  }
}

// Row 24 is shared by two counters. In mode 2 with 3 delayed and no bad sectors it reads "D - 3";
// the first bad sector turns it into "R - " and the repaired count. The row is cleared first
// because the two lines differ in length.
void PrintBadString() {
  textattr(0x0C);
  WriteAt(5, 23, "B");
  textattr(0x07);
  cputs(" - ");
  PutNumber(bad);
  cputs(TextFor(ScanText::BadCount));

  // Nothing is repaired in mode 3, so it always counts the slow sectors.
  const bool slow = (delayed > 0 && bad == 0) || option == 3;
  textattr(0x07);
  gotoxy(5, 24);
  clreol();
  textattr(slow ? 0x0F : 0x03);
  cputs(slow ? "D" : "R");
  textattr(0x07);
  cputs(" - ");
  PutNumber(slow ? delayed : recovered);
  cputs(slow ? TextFor(ScanText::SlowCount) : TextFor(ScanText::RepairedCount));
  textattr(0x07);
}

// Draws the panel `Limit` columns wide against the right edge, rows 12 to 17. At 14 the left
// border is in column 67, the text fills 68 to 80 and column 66 is blanked. That blanked column is
// where the border stood one step wider, so counting Limit down wipes the trail. SATA wins when
// both drive flags are set.
void ShowSquareDOS(int Limit) {
  static const char* const SataText[4] = {"             ", " Change from ", " AHCI to IDE ", "             "};
  // Built on each call, unlike SataText: a static array would keep the language of the first call.
  const char* const UsbText[4] = {"             ", TextFor(ScanText::ConnectUsb), " as Internal ", "             "};
  int colour;
  if (IsDriveSATA)
    colour = 0x4F;
  else if (IsDriveExternal)
    colour = 0x40;
  else
    return;
  const char* const* text = IsDriveSATA ? SataText : UsbText;

  textattr(0x07);
  for (int row = 12; row <= 17; row++) WriteAt(80 - Limit, row, " ");
  textattr(colour);
  for (int row = 13; row <= 16; row++) {
    gotoxy(82 - Limit, row);
    PutColumns(text[row - 13], Limit - 1);
  }
  textattr(colour & 0x7F);
  gotoxy(81 - Limit, 12);
  putch(0xD5);
  for (int x = 82 - Limit; x <= 80; x++) {
    gotoxy(x, 12);
    putch(0xCD);
    gotoxy(x, 17);
    putch(0xC4);
  }
  for (int row = 13; row <= 16; row++) {
    gotoxy(81 - Limit, row);
    putch(0xB3);
  }
  gotoxy(81 - Limit, 17);
  putch(0xC0);
  textattr(0x07);
}

void HideSquare() {
  // The flag is cleared before the slide, so a second call does nothing until FormScanScreen has
  // shown the panel again.
  if (!(IsDriveExternal || IsDriveSATA) || !SmartSquareShown) return;
  SmartSquareShown = false;
  for (int Limit = 14; Limit >= 1; Limit--) SlidePanel(Limit);
}

// Level 3 and up adds the seconds: 3725 gives " 01 : 02 : 05 " with WideSpace, while level 1
// without it gives " 01:02 ". The colour is the caller's.
void PrintTime(int32_t AbsoluteTime, int level, int x, int y, bool WideSpace) {
  gotoxy(x, y);
  if (AbsoluteTime > 3596400) {  // beyond 999 hours
    if (level > 2)
      cputs(WideSpace ? " -- : -- : -- " : " --:--:-- ");
    else
      cputs(" --:-- ");
    return;
  }
  const int32_t seconds = AbsoluteTime % 60;
  int32_t minutes = AbsoluteTime / 60;
  const int32_t hours = minutes / 60;
  minutes = minutes % 60;
  const char* separator = WideSpace ? " : " : ":";
  char text[48];
  if (level > 2)
    std::snprintf(text, sizeof text, " %02d%s%02d%s%02d ", hours, separator, minutes, separator, seconds);
  else
    std::snprintf(text, sizeof text, " %02d%s%02d ", hours, separator, minutes);
  if (hours > 99) gotoxy(wherex() - 1, y);  // a three-digit hour grows to the left
  cputs(text);
}

// The elapsed time on the screen; -1 after a redraw of the scan screen.
// The field is rewritten only when its text changes: it would otherwise be
// written again on every block of the first half of each second.
namespace {
int32_t ElapsedShown = -1;
}  // namespace

void ForgetShownTimes() { ElapsedShown = -1; }

void ShowElapsedSeconds(int32_t Seconds) {
  if (Seconds == ElapsedShown) return;
  PrintTime(Seconds, 3, 66, 1, true);
  ElapsedShown = Seconds;
}

void RebootRequeredScreen(MaxUnsignedType LastSector) {
  textattr(0x07);
  clrscr();
  char number[32];
  textattr(0x08);
  WriteAt(1, 1, "Break Sector ");
  MaxUnsignedTypeToString(LastSector, number);
  cputs(number);
  cputs(" (");
  // The buffer is reused, so the sector number has to be on the screen before this conversion.
  MaxUnsignedTypeToString(ConvertFromSectorsToMegaBytes(LastSector), number);
  cputs(number);
  cputs(" Mb)");
  textattr(0x0C);
  WriteAt(28, 5, TextFor(ScanText::DriveNotReadyTitle));
  textattr(0x07);
  WriteAt(20, 8, "Switch off your computer, then switch it");
  WriteAt(20, 9, "on to reset the system. After the system ");
  WriteAt(23, 10, "is reset, start the process again.");
  textattr(0x0F);
  WriteAt(30, 14, TextFor(ScanText::SpaceQuits));
  if (!IsDriveOnHostKernel) {
    textattr(0x02);
    WriteAt(12, 18, "If your SATA controller is working in AHCI mode, change it");
    WriteAt(19, 19, "to compatible IDE mode (in the system BIOS)");
  }
  textattr(0x0A);
  WriteAt(16, 22, "If the drive is EXTERNAL, connect it as INTERNAL");
  textattr(0x07);
  // A termination signal ends the wait: the program is leaving anyway.
  while (!PendingSignal() && getch() != KeySpace) {
  }
}

uint8_t ShowReadWriteErrorScreen() { return 1; }

// Writes over row 1 and leaves the attribute at 0x0C for the caller. Even with an eight-character
// interface name the text ends at column 63, short of the elapsed time at 66.
void InterfaceHangupMessage() {
  textattr(0x0C);
  gotoxy(1, 1);
  if (IsDriveExternal) {
    cputs("USB interface HANG-UP! Connect the drive as INTERNAL!");
    return;
  }
  // The name ends at the first blank or zero, or after eight characters, which leaves name[8] for
  // the terminator: "SATA    " becomes "SATA".
  char name[9];
  int n = 0;
  while (n < 8 && CurrentDriveStruct.InterfaceType[n] != 0 && CurrentDriveStruct.InterfaceType[n] != ' ') {
    name[n] = CurrentDriveStruct.InterfaceType[n];
    n++;
  }
  name[n] = 0;
  cputs(name);
  cputs(" interface HANG-UP! Set-up BIOS to compatible IDE mode!");
}

