// Start-up and the outer loop.
#include "app/App.h"
#include "app/AppTexts.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "scan/UndoJournal.h"
#include "screens/Screens.h"

namespace {

// A file "cd" that can be opened for writing in the current directory marks
// a start from a CD.
bool StartedFromCd() {
  int CDHandle = DosOpen("cd", DOS_RDWR | DOS_BINARY);
  if (CDHandle < 0) return false;
  DosClose(CDHandle);
  return true;
}

void GiveGlobalsTheirStartValues() {
  PathResult[0] = 0;
  PathTempResult[0] = 0;
  PathSession[0] = 0;
  PathKovrin[0] = 0;
  for (int k = 0; k < 4; k++) {
    TerminationPointSector[k] = 0;
    TerminationPointMode[k] = 0;
  }
  for (MaxUnsignedType& entry : start) entry = MAXSECTORNUMBER;
  DriveMapFilePath[0] = 0;
  StatisticsLoaded = false;
}

// The scan's screens with the program's menus: the pause menu and the menu
// chain.
class ProgramScreens : public ScanScreens {
 public:
  uint8_t AtPause() override { return PauseScreen(); }
  bool MenusFromLevel(int Level, bool ReturnToScan) override { return StartProcessFromLevel(Level, ReturnToScan); }
};
ProgramScreens Screens;

}  // namespace

void InstallProgramHooks() {
  SetSignalAction(EndIfSignalPending);  // every key read outside a scan is a way out
  SetScanFrontEnd(&Screens);
}

bool StartUp() {
  BootDriveLetter = BootFromFloppy ? 'A' : 'C';
  FillLastReadWriteError(0);
  IsCD = StartedFromCd();
  if (IsCD) BootDriveLetter = 'A';
  // The statistics live on the boot medium; the work files must not.
  if (DosGetDrive() == BootDriveLetter) return false;
  GiveGlobalsTheirStartValues();
  return true;
}

int KovrinMain() {
  InstallProgramHooks();
  if (!StartUp()) {
    clrscr();
    gotoxy(1, 1);
    StdoutWrite(TextFor(AppText::WrongPath));
    DosExit(0);
  }

  _setcursortype(_NOCURSOR);
  PleaseWaitScreen();
  // A regeneration cut off by a kill or a power cut is offered for undoing
  // before any drive is used; the operator decides.
  const PutBackOutcome PutBack = PutBackPendingUndo(AskOnTheScreen);
  if (!PutBack.told.empty()) ShowPutBack(PutBack.told);

  bool ContinueScan = StartProcessFromLevel(1, false);
  while (!ContinueScan) ContinueScan = ScanDrive();
  return 0;
}

