// The drive choice screen: the drives found, one line each, picked by a
// label and Enter.
//
// More drives than the 17 rows between the prompt lines hold are shown in
// pages of 17: PgUp/PgDn (or the arrow keys) turn them, and the letters
// A-Q name the drives of the page shown, so every drive stays choosable and
// no label passes Z.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disk/Disk.h"
#include "disk/DiskTexts.h"
#include "platform/bios/Bios.h"
#include "platform/console/Console.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/ScanGlobals.h"

namespace {

// The prompt takes row 21 and the page line row 22, so a list that starts at row 4 has no room for
// more.
constexpr int kPageSize = 17;  // rows 4 to 20

struct ChoiceLayout {
  // Added to '1' to give the first label: 49 + 16 = 65, which is 'A'.
  int LetterCoefficient;  // 0: digits 1, 2 ...; 16: letters A, B ...
  int FirstLine;
  // Counted from 0 and kept below pages; only the page line shows it from 1.
  int page = 0;
  // At 1 the row clearing, the page line and the page keys are all off.
  int pages = 1;
};

int FirstOnPage(const ChoiceLayout& layout) { return layout.page * kPageSize; }

// The last page may be short: with 20 drives, page 1 holds 20 - 17 = 3. This count also bounds the
// labels accepted.
int CountOnPage(const ChoiceLayout& layout) {
  const int left = LastDriveNumber - FirstOnPage(layout);
  return left < kPageSize ? left : kPageSize;
}

char Label(const ChoiceLayout& layout, int indexOnPage) {
  return static_cast<char>('1' + layout.LetterCoefficient + indexOnPage);
}

// Columns 62-79, right of a drive's line.
constexpr int kTwinColumn = 62;
constexpr size_t kTwinWidth = 18;

// The line of drive `index` as listed, without "HDD n:".
std::string ListedText(int index, DriveListStruc* DriveArray) {
  FormDriveString(index, DriveArray);
  return DriveStringToUse + 7;
}

// Drives of one model and size list the same line: each is then named by
// its device and serial beside it ("" for a drive no other looks like, and
// for one with neither).
std::string TwinName(int index, DriveListStruc* DriveArray) {
  const std::string line = ListedText(index, DriveArray);
  bool twin = false;
  for (int k = 0; k < LastDriveNumber && !twin; ++k) twin = k != index && ListedText(k, DriveArray) == line;
  if (!twin) return "";
  const BiosDrive* drive = BiosDriveAt(static_cast<unsigned>(index));
  std::string name = drive ? drive->DevicePath() : "";
  const std::string serial = BiosDriveProof(static_cast<uint8_t>(0x80 + index)).serial;
  if (!serial.empty()) name += (name.empty() ? "" : " ") + serial;
  name.resize(std::min(name.size(), kTwinWidth));
  for (char& c : name)
    if (c < 0x20 || c > 0x7E) c = '?';  // a drive's own bytes, not GBK
  return name;
}

// Writes the list of the page shown; a page turn first clears the rows of
// the page before.
void ListDrives(const ChoiceLayout& layout, DriveListStruc* DriveArray) {
  for (int k = 0; k < kPageSize; ++k) {
    if (layout.pages > 1) {
      gotoxy(1, layout.FirstLine + k);
      clreol();
    }
    if (k >= CountOnPage(layout)) continue;
    const std::string twin = TwinName(FirstOnPage(layout) + k, DriveArray);
    FormDriveString(FirstOnPage(layout) + k, DriveArray);
    char Temp[512];
    std::strcpy(Temp, DriveStringToUse + 7);  // without "HDD n:"
    gotoxy(10, layout.FirstLine + k);
    const char label[4] = {Label(layout, k), '.', ' ', 0};
    cputs(label);
    cputs(Temp);
    if (twin.empty()) continue;
    gotoxy(kTwinColumn, layout.FirstLine + k);
    cputs(twin.c_str());
  }
  if (layout.pages > 1) {
    char line[80];
    std::snprintf(line, sizeof line, "Page %d/%d: PgUp/PgDn or the arrow keys show the other drives",
                  layout.page + 1, layout.pages);
    gotoxy(10, 22);
    clreol();
    cputs(line);
  }
}

// Names the labels valid on this page, such as A-C for three drives, and empties the input box.
// The caller must zero its pending choice too, or Enter would pick a drive no longer shown in the
// box.
void ShowInputError(const ChoiceLayout& layout) {
  gotoxy(5, 24);
  char text[64];
  std::strcpy(text, TextFor(CommonText::WrongInput));
  const size_t end = std::strlen(text);
  text[end] = Label(layout, 0);
  text[end + 1] = '-';
  text[end + 2] = Label(layout, CountOnPage(layout) - 1);
  text[end + 3] = 0;
  cputs(text);
  gotoxy(19, 21);
  cputs("[ ]");
}

void EraseInputError() {
  gotoxy(5, 24);
  cputs("                            ");
}

// Enter picks the pending drive; a label only makes it pending.
void ChooseFromList(ChoiceLayout& layout, DriveListStruc* DriveArray) {
  gotoxy(6, 21);
  textattr(0x07);
  cputs(TextFor(CommonText::MenuPrompt));
  // The pending label's number on this page, from 1; 0 means that nothing is pending.
  int keystatus = 0;
  for (;;) {
    const int key = GetWholeKey();
    // Handled before the character tests, since the low byte of an extended key is a scan code and
    // could pass for a label.
    if (key & ExtendedKeyFlag) {
      const int scan = key & 0xFF;
      const bool back = scan == ScanPageUp || scan == ScanUp || scan == ScanLeft;
      const bool forward = scan == ScanPageDown || scan == ScanDown || scan == ScanRight;
      if (layout.pages > 1 && (back || forward)) {
        if (back && layout.page > 0) layout.page--;
        if (forward && layout.page + 1 < layout.pages) layout.page++;
        // The same label names another drive on another page (C is index 2 on page 0 and 19 on
        // page 1), so a choice does not outlive a page key, even one pressed at the first or last
        // page.
        keystatus = 0;
        ListDrives(layout, DriveArray);
        EraseInputError();
        gotoxy(19, 21);
        cputs("[ ]");
      } else {
        ShowInputError(layout);
        keystatus = 0;
      }
      continue;
    }
    const uint8_t keypressed = static_cast<uint8_t>(std::toupper(key));
    // With nothing pending, Enter falls through to the range check and is answered as wrong input.
    if (keypressed == KeyEnter && keystatus != 0) {
      // Drive counts from 0 over all pages: label C on page 1 gives 17 + 3 - 1 = 19. It is set
      // before the call below, which is handed only the array.
      Drive = static_cast<uint16_t>(FirstOnPage(layout) + keystatus - 1);
      InitialiseDriveVariables(DriveArray);
      return;
    }
    if (keypressed == KeyEsc) CloseMapping(0);
    // Undoes Label: 'C' gives 67 - 48 - 16 = 3 in a lettered list, '3' gives 51 - 48 = 3 in a
    // numbered one. A digit in a lettered list comes out negative and is refused.
    const int number = keypressed - '0' - layout.LetterCoefficient;
    if (number >= 1 && number <= CountOnPage(layout)) {
      gotoxy(20, 21);
      putch(keypressed);
      keystatus = number;
      EraseInputError();
    } else {
      ShowInputError(layout);
      keystatus = 0;
    }
  }
}

}  // namespace

void ChooseDrive() {
  // The count is global and must start at zero before FillDrivesArray runs.
  LastDriveNumber = 0;
  refresh();
  textattr(0x8F);
  gotoxy(14, 14);
  cputs("Searching for hard drives connected to the system...");
  gotoxy(17, 15);
  cputs("Please wait! This process may take some time.");
  textattr(0x07);
  // The array lives only until this function returns, so InitialiseDriveVariables is called while
  // it still exists.
  std::vector<DriveListStruc> DriveArray(DriveArraySize);
  FillDrivesArray(DriveArray.data());

  if (LastDriveNumber == 0) {
    refresh();
    gotoxy(32, 15);
    textattr(0x0F);
    cputs("No drives found");
    gotoxy(29, 24);
    textattr(0x07);
    cputs("Press any key to exit");
    GetWholeKey();
    CloseMapping(0);
  }

  refresh();
  textattr(0x07);
  ChoiceLayout layout{0, 15};
  // Up to five drives fit rows 15 to 19 with digits as labels; from six on the list gets a cleared
  // screen, letters and pages.
  if (LastDriveNumber > 5) {
    gotoxy(30, 14);
    textattr(0x0F);
    char count[40];
    std::snprintf(count, sizeof count, "%u hard drives found", static_cast<unsigned>(LastDriveNumber));
    cputs(count);
    gotoxy(27, 24);
    textattr(0x07);
    cputs("Press any key to continue");
    GetWholeKey();
    clrscr();
    gotoxy(6, 2);
    // Rounds the page count up: 17 drives give 33 / 17 = 1 page, 18 give 34 / 17 = 2.
    layout = {16, 4, 0, (LastDriveNumber + kPageSize - 1) / kPageSize};
  } else {
    gotoxy(7, 13);
  }
  cputs(TextFor(DiskText::ChooseDrive));
  ListDrives(layout, DriveArray.data());

  // A single drive needs no label: any key but ESC takes it.
  if (LastDriveNumber == 1) {
    gotoxy(30, 17);
    textattr(0x0F);
    cputs(TextFor(DiskText::OneDrive));
    gotoxy(21, 24);
    textattr(0x07);
    cputs(TextFor(DiskText::OneDriveKeys));
    if (GetWholeKey() == KeyEsc) CloseMapping(0);
    Drive = 0;
    InitialiseDriveVariables(DriveArray.data());
    return;
  }
  ChooseFromList(layout, DriveArray.data());
}
