/*
 * Builds and resets tables of sector ranges: pairs of first and last sector, both inclusive,
 * closed by MAXSECTORNUMBER. The arithmetic goes both ways between sectors and map zones, a zone
 * being MapStepNormalized sectors wide. FormCustomStartArray turns the chosen zones into pairs,
 * after ResetStartSector has put a plain single range and fresh entry state in place. The editor's
 * state travels through reference parameters, while drive size, map step and termination points
 * are globals that must be set first.
 */
#include <cctype>

#include "disk/Disk.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "ranges/RangeTexts.h"
#include "ranges/Ranges.h"
#include "state/AppGlobals.h"
#include "views/Views.h"

// One sentinel in either half ends the table. FirstEntry is the even index of a pair, at most
// RangeTableEntries - 2, because the entry behind it is read too.
bool IsSentinelPair(const MaxUnsignedType* Table, int FirstEntry) {
  return Table[FirstEntry] == MAXSECTORNUMBER || Table[FirstEntry + 1] == MAXSECTORNUMBER;
}

bool RangeTableIsEmpty(const MaxUnsignedType* Table) { return IsSentinelPair(Table, 0); }

// With FirstEntry equal to RangeTableEntries nothing is written, so a full table stays whole and
// has no sentinel.
void FillWithSentinel(MaxUnsignedType* Table, int FirstEntry) {
  for (int entry = FirstEntry; entry < RangeTableEntries; entry++) Table[entry] = MAXSECTORNUMBER;
}

void SetSingleRange(MaxUnsignedType* Table, MaxUnsignedType First, MaxUnsignedType Last) {
  Table[0] = First;
  Table[1] = Last;
  FillWithSentinel(Table, 2);
}

MaxUnsignedType ContinuationStartSector() {
  // option counts from 1, the array from 0. On a drive of 1000 sectors T = 499 gives 500; T = 999
  // gives 1000, which is no sector of the drive, so the result is 0.
  const MaxUnsignedType T = TerminationPointSector[option - 1];
  MaxUnsignedType First = T == 0 ? MaxUnsignedType(0) : T + 1;
  if (!(First < TotalNumberOfSectors)) First = 0;
  return First;
}

int LastDriveZone() {
  if (!(MapStepNormalized > 0) || !(TotalNumberOfSectors > 0)) return 0;
  // The last sector is divided, not the count: 1000 sectors at a step of 4 give 999 / 4, zone 249,
  // where 1000 / 4 would name a zone without sectors.
  const MaxUnsignedType Zone = (TotalNumberOfSectors - 1) / MapStepNormalized;
  // The comparison comes before the narrowing, so a quotient too large for an int is capped at the
  // last cell.
  return Zone < MapCells - 1 ? static_cast<int>(MaxUnsignedTypeToUnsignedLong(Zone)) : MapCells - 1;
}

int ZoneOfSector(MaxUnsignedType Sector) {
  const int LastZone = LastDriveZone();
  if (!(MapStepNormalized > 0)) return 0;
  const MaxUnsignedType Zone = Sector / MapStepNormalized;
  return Zone < LastZone ? static_cast<int>(MaxUnsignedTypeToUnsignedLong(Zone)) : LastZone;
}

// Nothing clears the row between the two texts, so Line must take at least as many cells as Note
// to cover it.
void ShowZoneTableNote(const char* Note, const char* Line) {
  _setcursortype(_NOCURSOR);
  gotoxy(10, 22);
  cputs(Note);
  gotoxy(StartEntryColumn, EntryRow);
  _setcursortype(_NORMALCURSOR);
  delay(1000);
  textattr(0x0F);
  gotoxy(10, 22);
  cputs(Line);
  textattr(0x07);
}

void ResetStartSector(MaxUnsignedType* WorkingStart, bool& MapChanged, int& CurrentCursorPosition, int& mode,
                      MaxUnsignedType& CurrentVal, bool& ShowSelectedSector) {
  MapChanged = true;
  // This also drops further pairs and an end sector set earlier.
  SetSingleRange(WorkingStart, ContinuationStartSector(), TotalNumberOfSectors - 1);
  CurrentCursorPosition = StartEntryColumn;
  gotoxy(StartEntryColumn, EntryRow);
  clreol();
  mode = 0;
  CurrentVal = 0;
  ShowSelectedSector = true;
}

void ResetEndSector(MaxUnsignedType* WorkingStart, bool& MapChanged, int& CurrentCursorPosition, int& mode,
                    MaxUnsignedType& CurrentVal, bool& ShowSelectedSector) {
  MapChanged = true;
  // WorkingStart[0] survives, so the chosen start stays while pairs behind the first are dropped.
  WorkingStart[1] = TotalNumberOfSectors - 1;
  FillWithSentinel(WorkingStart, 2);
  CurrentCursorPosition = EndEntryColumn;
  gotoxy(EndEntryColumn, EntryRow);
  clreol();
  mode = 0;
  CurrentVal = 0;
  ShowSelectedSector = true;
}

// One pair per run of consecutive chosen zones. Only zones that hold sectors
// of the drive are chosen, and a run reaching the drive's last zone ends at
// the drive's last sector, so no pair reaches past the drive or covers nothing.
void FormCustomStartArray(MaxUnsignedType* WorkingStart, char keypressed, bool& ShowSelectedSector,
                          bool& MapChanged, int& CurrentCursorPosition, int& mode, MaxUnsignedType& CurrentVal) {
  const char Letter = static_cast<char>(std::toupper(static_cast<unsigned char>(keypressed)));
  bool BadZoneArray[MapCells];
  bool GoodZoneArray[MapCells];
  bool NewZoneArray[MapCells];
  bool BadGoodFound = false;
  GetArrays(BadZoneArray, GoodZoneArray, BadGoodFound);

  const int LastZone = LastDriveZone();
  // B takes bad and recovered zones; another letter takes what is not bad, unscanned zones
  // included.
  for (int z = 0; z < MapCells; z++)
    NewZoneArray[z] = z <= LastZone && (Letter == 'B' ? BadZoneArray[z] || GoodZoneArray[z] : !BadZoneArray[z]);

  // Must precede the early return below, which leaves this plain range as the result.
  ResetStartSector(WorkingStart, MapChanged, CurrentCursorPosition, mode, CurrentVal, ShowSelectedSector);
  if (Letter == 'B' && !BadGoodFound) {
    ShowZoneTableNote(TextFor(RangeText::NoBadInRepaired), TextFor(RangeText::ZoneBAgain));
    return;
  }

  int PositionInStartArray = 0;
  // With a step of 100, 750 sectors and zones 3, 4, 5 and 7 chosen, the pairs become 300-599 and
  // 700-749.
  for (int z = 0; z <= LastZone; z++) {
    if (!NewZoneArray[z]) continue;
    if (z == 0 || !NewZoneArray[z - 1]) WorkingStart[PositionInStartArray] = MapStepNormalized * z;
    // Tested first so that z + 1 is not read behind the array when z is the last cell.
    if (z == LastZone) {
      WorkingStart[PositionInStartArray + 1] = TotalNumberOfSectors - 1;
      PositionInStartArray += 2;
    } else if (!NewZoneArray[z + 1]) {
      WorkingStart[PositionInStartArray + 1] = MapStepNormalized * (z + 1) - 1;
      PositionInStartArray += 2;
    }
  }
  // Alternating zones give at most 260 pairs, which just fit. When no zone was chosen the position
  // is 0 and the table becomes empty.
  FillWithSentinel(WorkingStart, PositionInStartArray);

  // Overrides part of the reset above: the field shows the letter instead of a number, and mode 3
  // or 4 records which zone table is in use.
  ShowSelectedSector = false;
  textattr(0x07);
  gotoxy(StartEntryColumn, EntryRow);
  putch(Letter);
  CurrentCursorPosition = 0;
  mode = Letter == 'B' ? 3 : 4;
}
