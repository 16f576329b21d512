// The scan's own screens as its front end: what the operator is shown and
// asked at a pause, at the end, at a break and when a save fails; and the
// front end the scan talks to, these screens unless another is registered.
#include "logs/Logs.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"
#include "scan/ScanTexts.h"
#include "scan/UndoJournal.h"
#include "screens/Screens.h"
#include "sectors/WholeNumbers.h"
#include "state/ScanGlobals.h"
#include "views/Views.h"

namespace {

ScanScreens OwnScreens;
ScanFrontEnd* Registered = &OwnScreens;

// The statistics before the program ends, unless the pause menu showed
// them or a termination signal hurries the way out.
void StatisticsBeforeLeaving() {
  if (!StatisticsIsShown && !PendingSignal()) ShowStatistics(3, false);
}

// Without the buffers no scan can run: the operator is told, and the
// program ends once a key has been read.
void NoMemoryNote() {
  refresh();
  textattr(0x0C);
  gotoxy(29, 15);
  cputs(TextFor(ScanText::NoMemory));
  textattr(0x07);
  gotoxy(29, 24);
  cputs("Press any key to exit");
  if (!PendingSignal()) getch();
}

}  // namespace

bool ScanScreens::PauseWanted(int32_t) { return kbhit() && getch() == KeyEsc; }

bool ScanScreens::AtEnd() { return ShowStatistics(3, true); }

void ScanScreens::Ended(const ScanEnding& ending) {
  switch (ending.Kind) {
    case RunEnd::Break:
    case RunEnd::DriveNotReady:
      RebootRequeredScreen(ending.Sector);
      StatisticsBeforeLeaving();
      break;
    case RunEnd::Left:
      StatisticsBeforeLeaving();
      break;
    case RunEnd::NoMemory:
      NoMemoryNote();
      break;
    case RunEnd::NoJournal:
      ShowWithoutJournal();
      break;
    default:
      break;
  }
}

void ScanScreens::Saved(const SaveOutcome& outcome) {
  if (outcome.Status == SaveStatus::Refused && !outcome.RetryFollows) ShowSaveFailure();
}

void SetScanFrontEnd(ScanFrontEnd* registered) {
  Registered = registered ? registered : &OwnScreens;
  SetSaveOutcomeHook([](const SaveOutcome& outcome) { Registered->Saved(outcome); });
}

ScanFrontEnd& RegisteredFrontEnd() { return *Registered; }

void EndRunWithoutJournal() {
  Registered->Ended({RunEnd::NoJournal, Extended(0), PendingSignal()});
  DosExit(2);
}
