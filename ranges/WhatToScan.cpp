/*
 * Asks where a scan shall begin and fills the global table start accordingly. ContinuationOffered
 * decides first whether item 2 is available, and may change the mode's termination state, so it
 * has to run before the menu is drawn or a continuation is formed. Item 1 takes the whole drive
 * and forgets the termination point; items 2 and 3 both go through FormContinuationTable, whose
 * result item 3 hands to the range editor as its starting table. All of it works on the entry of
 * the current option, which counts from 1.
 */
#include <cctype>

#include "disk/Disk.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "ranges/RangeTexts.h"
#include "ranges/Ranges.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "views/Views.h"

namespace {

void DrawWhatToScanMenu(bool Item2Offered) {
  const int Index = option - 1;
  refresh();
  textattr(0x07);
  gotoxy(7, 13);
  cputs(TextFor(RangeText::ChooseStart));
  cputs(DriveStringToUse);
  gotoxy(10, 15);
  cputs(TextFor(RangeText::FromZero));
  gotoxy(10, 17);
  cputs(TextFor(RangeText::ByHand));
  // Item 2 is drawn last because it may switch to grey; the attribute is set back before the
  // prompt.
  gotoxy(10, 16);
  if (!Item2Offered) {
    textattr(0x08);
    cputs(TextFor(RangeText::ContinueWithdrawn));
  } else if (TerminationPointMode[Index] == 1) {
    cputs(TextFor(RangeText::ContinueRepairZones));
  } else if (TerminationPointMode[Index] == 2) {
    cputs(TextFor(RangeText::ContinueUnmarked));
  } else {
    cputs(TextFor(RangeText::ContinueFrom));
    // The termination point is the last sector done, so 499 is shown as 500, the sector where the
    // plain continuation starts.
    CoutMaxUnsigned(TerminationPointSector[Index] + 1);
    cputs(TextFor(RangeText::ContinueFromEnd));
  }
  textattr(0x07);
  gotoxy(6, 21);
  cputs(TextFor(CommonText::MenuPrompt));
}

// Handed to ReadMenuChoice as the answer to a withdrawn item 2: the reason stands for one second,
// then the grey line and the empty choice box return.
void ExplainWithdrawnItem2() {
  textattr(0x0F);
  gotoxy(10, 16);
  cputs(IsCD ? TextFor(RangeText::NotOnCd) : TextFor(RangeText::NotStartedYet));
  delay(1000);
  textattr(0x08);
  gotoxy(10, 16);
  cputs(TextFor(RangeText::ContinueWithdrawn));
  textattr(0x07);
  gotoxy(19, 21);
  cputs("[ ]");
}

// Drops what the interrupted run finished, T being its last sector: the
// pairs up to the one that holds T, and that pair's sectors up to T. A table
// whose pairs all lie at or below T is left empty.
void SkipFinishedPairs(MaxUnsignedType* Table, MaxUnsignedType T) {
  // Copying upwards from the lowest entry is sound because each target lies at or below its
  // source. With By = 0 nothing changes.
  auto MoveDown = [Table](int From, int By) {
    for (int j = From; j < RangeTableEntries; j++) Table[j - By] = Table[j];
    // The entries that nothing moves into end the table; a full table would
    // otherwise keep copies of its last pairs there.
    FillWithSentinel(Table, RangeTableEntries - By);
  };
  for (int k = 0; 2 * k < RangeTableEntries; k++) {
    const MaxUnsignedType First = Table[2 * k];
    const MaxUnsignedType Last = Table[2 * k + 1];
    if (T < First) return;
    if (T < Last) {
      // T = 0 means no termination point, so sector 0 is kept. Otherwise, with pairs 300-599 and
      // 700-749, T = 720 leaves 721-749.
      Table[0] = T + 1 == 1 ? MaxUnsignedType(0) : T + 1;
      MoveDown(2 * k + 1, 2 * k);
      return;
    }
    // The pair is finished to its end and goes as a whole: with the same pairs T = 599 leaves
    // 700-749.
    if (T == Last) {
      MoveDown(2 * k + 2, 2 * k + 2);
      return;
    }
  }
}

// Both values must go, since a zone mode above 0 is offered for continuation even with sector 0.
void ClearTerminationPoint() {
  TerminationPointSector[option - 1] = 0;
  TerminationPointMode[option - 1] = 0;
}

}  // namespace

bool ContinuationOffered() {
  const int Index = option - 1;
  if (TerminationPointMode[Index] > 0 && !HasZoneFlags()) TerminationPointMode[Index] = 0;
  const MaxUnsignedType T = TerminationPointSector[Index];
  if (TerminationPointMode[Index] == 0 && T == 0) return false;
  // A run that stopped at the last sector has nothing left: T = 999 on 1000 sectors is not
  // offered.
  return T + 1 < TotalNumberOfSectors;
}

bool ChooseWhatToScan(int& StartSectorMode) {
  const bool Item2Offered = ContinuationOffered();
  DrawWhatToScanMenu(Item2Offered);
  // Items count from 1, so 0 withdraws none. On a result of 0 StartSectorMode stays untouched.
  const int choice = ReadMenuChoice(3, true, Item2Offered ? 0 : 2, ExplainWithdrawnItem2);
  if (choice == 0) return false;
  StartSectorMode = choice;
  return true;
}

unsigned char WhatToScan() {
  int StartSectorMode = 0;
  if (!ChooseWhatToScan(StartSectorMode)) return 1;

  if (StartSectorMode == 1) {
    SetSingleRange(start, 0, TotalNumberOfSectors - 1);
    ClearTerminationPoint();
    return 0;
  }
  FormContinuationTable();
  return StartSectorMode == 3 ? 2 : 0;
}

void FormContinuationTable() {
  const int Index = option - 1;
  // These locals only satisfy FormCustomStartArray's reference parameters; no editor is running
  // here, so their values are dropped.
  bool MapChanged = false;
  int CurrentCursorPosition = 0;
  int mode = 0;
  MaxUnsignedType CurrentVal = 0;
  bool ShowSelectedSector = false;
  switch (TerminationPointMode[Index]) {
    case 0:
      SetSingleRange(start, ContinuationStartSector(), TotalNumberOfSectors - 1);
      break;
    case 1:
      FormCustomStartArray(start, 'B', ShowSelectedSector, MapChanged, CurrentCursorPosition, mode, CurrentVal);
      break;
    case 2:
      FormCustomStartArray(start, 'E', ShowSelectedSector, MapChanged, CurrentCursorPosition, mode, CurrentVal);
      break;
  }
  SkipFinishedPairs(start, TerminationPointSector[Index]);
  // The termination point is cleared along with the table, so that it does not contradict a scan
  // from sector 0.
  if (RangeTableIsEmpty(start)) {
    SetSingleRange(start, 0, TotalNumberOfSectors - 1);
    ClearTerminationPoint();
  }
}
