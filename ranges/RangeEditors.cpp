#include <algorithm>
#include <cctype>
#include <cstring>

#include "disk/Disk.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "ranges/RangeTexts.h"
#include "ranges/Ranges.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "views/Views.h"

namespace {

// The map area inside the frame: 65 x 8 cells, one per zone, in row order.
constexpr int MapLeft = 9, MapTop = 4, MapRight = 73, MapBottom = 11;
constexpr int MapColumns = MapRight - MapLeft + 1;

// The cursor stays hidden this long after an arrow key, so that it does not
// flicker while the selection moves.
constexpr int32_t CursorHideHundredths = 80;

struct EditorState {
  bool MapChanged = true;
  int CurrentCursorPosition = 0;
  int mode = 0;
  MaxUnsignedType CurrentVal = 0;
  bool ShowSelectedSector = true;
};

MaxUnsignedType LastSector() { return TotalNumberOfSectors - 1; }
MaxUnsignedType DriveMegabytes() { return ConvertFromSectorsToMegaBytes(LastSector()); }

void WriteNumber(MaxUnsignedType Number) {
  char Text[32];
  MaxUnsignedTypeToString(Number, Text);
  cputs(Text);
}

void WriteHint() {
  textattr(0x0F);
  cputs(TextFor(RangeText::PressM));
  textattr(0x07);
}

// One key for an editor, upper-cased; -1 when the pause after an arrow key
// passed without one. Within the pause the cursor is hidden and the keyboard
// polled; outside it the cursor is back at the entry column and the wait blocks.
int EditorKey(int32_t TimeToHideCursor, int CurrentCursorPosition) {
  if (GetDifferenceMs(ClockMs(), TimeToHideCursor) > CursorHideHundredths) {
    if (CurrentCursorPosition > 0) {
      if (wherex() != CurrentCursorPosition || wherey() != EntryRow) gotoxy(CurrentCursorPosition, EntryRow);
      _setcursortype(_NORMALCURSOR);
    }
    return std::toupper(getch());
  }
  _setcursortype(_NOCURSOR);
  while (GetDifferenceMs(ClockMs(), TimeToHideCursor) <= CursorHideHundredths) {
    EndIfSignalPending();
    if (kbhit()) return std::toupper(getch());
    SpendTime(5);  // spares the processor; on a fake clock it is what moves time on
  }
  return -1;
}

// Adds a digit to the typed number whose first digit stands at FirstColumn;
// a leading 0 is replaced. A digit that would make the number reach the
// drive's size is refused: false, and nothing changes.
bool EnterDigit(EditorState& s, int Digit, int FirstColumn) {
  if (s.CurrentVal == 0) {
    if (!(MaxUnsignedType(Digit) < TotalNumberOfSectors)) return false;
    s.CurrentVal = Digit;
    s.CurrentCursorPosition = FirstColumn + 1;
    gotoxy(FirstColumn, EntryRow);
  } else {
    const MaxUnsignedType Candidate = s.CurrentVal * 10 + Digit;
    if (!(Candidate < TotalNumberOfSectors)) return false;
    s.CurrentVal = Candidate;
    gotoxy(s.CurrentCursorPosition, EntryRow);
    s.CurrentCursorPosition++;
  }
  putch('0' + Digit);
  return true;
}

// The zone an arrow key leads to. The last zone is the drive's, so that the
// selection never lands on a zone wholly beyond the drive's end; `LowestZone`
// bounds Left and Up (the end never goes below the start's zone).
int MoveZone(int Key, int CurrentZone, int LowestZone) {
  const int LastZone = LastDriveZone();
  switch (Key) {
    case ScanRight:
      return CurrentZone + 1 <= LastZone ? CurrentZone + 1 : CurrentZone;
    case ScanLeft:
      return CurrentZone > LowestZone ? CurrentZone - 1 : CurrentZone;
    case ScanUp:
      return CurrentZone > LowestZone + 64 ? CurrentZone - 65 : CurrentZone;
    case ScanDown:
      return CurrentZone + 65 <= LastZone ? CurrentZone + 65 : CurrentZone;
  }
  return CurrentZone;
}

bool IsArrow(int Key) { return Key == ScanUp || Key == ScanDown || Key == ScanLeft || Key == ScanRight; }

void ResetStart(MaxUnsignedType* WorkingStart, EditorState& s) {
  ResetStartSector(WorkingStart, s.MapChanged, s.CurrentCursorPosition, s.mode, s.CurrentVal, s.ShowSelectedSector);
}

void ResetEnd(MaxUnsignedType* WorkingStart, EditorState& s) {
  ResetEndSector(WorkingStart, s.MapChanged, s.CurrentCursorPosition, s.mode, s.CurrentVal, s.ShowSelectedSector);
}

// "B" or "E" in the start editor. A zone table without a pair (every zone of
// the drive bad, or marks only beyond the drive's end) would start a scan of
// nothing: the operator is told, and the plain start comes back.
void ChooseZoneTable(MaxUnsignedType* WorkingStart, EditorState& s, char Letter) {
  FormCustomStartArray(WorkingStart, Letter, s.ShowSelectedSector, s.MapChanged, s.CurrentCursorPosition, s.mode,
                       s.CurrentVal);
  if (s.mode > 2 && RangeTableIsEmpty(WorkingStart)) {
    ResetStart(WorkingStart, s);
    ShowZoneTableNote(TextFor(RangeText::NothingToScan), TextFor(RangeText::ZoneB));
  }
}

void StartDigit(MaxUnsignedType* WorkingStart, EditorState& s, int Digit) {
  if (s.mode > 2) ResetStart(WorkingStart, s);
  if (s.mode == 2 || !EnterDigit(s, Digit, StartEntryColumn)) return;
  if (s.CurrentVal < DriveMegabytes())
    WriteHint();
  else
    clreol();
  SetSingleRange(WorkingStart, s.CurrentVal, LastSector());
  s.MapChanged = true;
  s.mode = 1;
}

// "M": the typed number is taken as megabytes; table entry `Entry` (0 the
// start, 1 the end) takes their first sector.
void TakeAsMegabytes(MaxUnsignedType* WorkingStart, EditorState& s, int Entry) {
  gotoxy(s.CurrentCursorPosition, EntryRow);
  cputs(" Mb");
  clreol();
  s.CurrentCursorPosition += 3;
  WorkingStart[Entry] = ConvertFromMegaBytesToSectors(s.CurrentVal);
  s.MapChanged = true;
  s.mode = 2;
}

void StartMegabytes(MaxUnsignedType* WorkingStart, EditorState& s) {
  if (s.mode == 1 && s.CurrentVal < DriveMegabytes()) TakeAsMegabytes(WorkingStart, s, 0);
}

void StartBackspace(MaxUnsignedType* WorkingStart, EditorState& s) {
  if (s.mode > 2 || s.CurrentVal == 0) ResetStart(WorkingStart, s);
  if (s.mode == 1 && s.CurrentVal > 0) {
    s.CurrentVal = s.CurrentVal / 10;
    if (s.CurrentVal == 0) {
      ResetStart(WorkingStart, s);
      return;
    }
    s.CurrentCursorPosition -= 1;
    gotoxy(s.CurrentCursorPosition, EntryRow);
    clreol();
    if (s.CurrentVal < DriveMegabytes()) WriteHint();
    WorkingStart[0] = s.CurrentVal;
    s.MapChanged = true;
  } else if (s.mode == 2) {
    WorkingStart[0] = s.CurrentVal;
    s.CurrentCursorPosition -= 3;
    gotoxy(s.CurrentCursorPosition, EntryRow);
    clreol();
    s.MapChanged = true;
    s.mode = 1;
  }
}

// The typed number, taken as megabytes, lies within the drive and beyond the start.
bool EndMegabytesAllowed(const MaxUnsignedType* WorkingStart, MaxUnsignedType Megabytes) {
  return Megabytes < DriveMegabytes() && ConvertFromMegaBytesToSectors(Megabytes) > WorkingStart[0];
}

void EndDigit(MaxUnsignedType* WorkingStart, EditorState& s, int Digit) {
  if (s.mode == 2 || !EnterDigit(s, Digit, EndEntryColumn)) return;
  if (EndMegabytesAllowed(WorkingStart, s.CurrentVal))
    WriteHint();
  else
    clreol();
  if (s.CurrentVal > WorkingStart[0]) {
    WorkingStart[1] = s.CurrentVal;
    s.MapChanged = true;
  }
  s.mode = 1;
}

void EndMegabytes(MaxUnsignedType* WorkingStart, EditorState& s) {
  if (s.mode == 1 && EndMegabytesAllowed(WorkingStart, s.CurrentVal)) TakeAsMegabytes(WorkingStart, s, 1);
}

void EndBackspace(MaxUnsignedType* WorkingStart, EditorState& s) {
  if (s.CurrentVal == 0) ResetEnd(WorkingStart, s);
  if (s.mode == 1 && s.CurrentVal > 0) {
    s.CurrentVal = s.CurrentVal / 10;
    if (s.CurrentVal == 0) {
      ResetEnd(WorkingStart, s);
      return;
    }
    s.CurrentCursorPosition -= 1;
    gotoxy(s.CurrentCursorPosition, EntryRow);
    if (EndMegabytesAllowed(WorkingStart, s.CurrentVal)) WriteHint();
    clreol();
    if (s.CurrentVal > WorkingStart[0]) {
      WorkingStart[1] = s.CurrentVal;
      s.MapChanged = true;
    }
  } else if (s.mode == 2) {
    if (s.CurrentVal > WorkingStart[0]) {
      WorkingStart[1] = s.CurrentVal;
      s.MapChanged = true;
    }
    s.CurrentCursorPosition -= 3;
    gotoxy(s.CurrentCursorPosition, EntryRow);
    clreol();
    s.mode = 1;
  }
}

void DrawFrame() {
  textattr(0x01);
  for (int y = MapTop; y <= MapBottom; y++) {
    gotoxy(MapLeft - 1, y);
    putch(0xB3);
    gotoxy(MapRight + 1, y);
    putch(0xB3);
  }
  for (int y : {MapTop - 1, MapBottom + 1}) {
    gotoxy(MapLeft, y);
    for (int x = MapLeft; x <= MapRight; x++) putch(0xC4);
  }
  gotoxy(MapLeft - 1, MapTop - 1);
  putch(0xDA);
  gotoxy(MapRight + 1, MapTop - 1);
  putch(0xBF);
  gotoxy(MapLeft - 1, MapBottom + 1);
  putch(0xC0);
  gotoxy(MapRight + 1, MapBottom + 1);
  putch(0xD9);
}

}  // namespace

void PrepairStartEndSectorInterface(bool IsStart, MaxUnsignedType StartSector, bool LoadNewMap) {
  PleaseWaitScreen();
  if (IsStart) {
    if (LoadNewMap) {
      uint8_t MapArray[MapCells];
      FillMapAlone(MapArray);
      clrscr();
      ShowDriveMap(MapArray);
    }
    textattr(0x0F);
    gotoxy(10, 22);
    cputs(TextFor(RangeText::ZoneB));
    gotoxy(10, 23);
    cputs(TextFor(RangeText::ZoneE));
    gotoxy(10, EntryRow);
    cputs(TextFor(RangeText::StartSector));
  } else {
    clrscr();
    textattr(0x0F);
    gotoxy(10, EntryRow);
    cputs(TextFor(RangeText::EndSector));
  }
  gotoxy(10, 24);
  cputs(TextFor(RangeText::EnterAccepts));
  DrawFrame();

  textattr(0x07);
  gotoxy(37, 2);
  cputs(TextFor(RangeText::RangeMap));

  const int StartAttr = IsStart ? 0x07 : 0x0A;
  gotoxy(10, 16);
  textattr(StartAttr);
  WriteNumber(StartSector);
  textattr(0x07);
  cputs("  -  ");
  WriteNumber(LastSector());
  gotoxy(10, 18);
  textattr(StartAttr);
  WriteNumber(ConvertFromSectorsToMegaBytes(StartSector));
  cputs(" Mb");
  textattr(0x07);
  cputs("  -  ");
  WriteNumber(DriveMegabytes());
  cputs(" Mb");

  gotoxy(10, IsStart ? 20 : 21);
  cputs(TextFor(RangeText::UseArrows));
  for (int Arrow : {0x1B, 0x19, 0x18, 0x1A}) {
    putch(Arrow);
    if (Arrow != 0x1A) putch(' ');
  }
}

void ShowMapWithRanges(MaxUnsignedType* WorkingStart, bool& MapChanged, MaxUnsignedType CurrentSector,
                       bool ShowSelectedSector, int& LastSelectedSectorPosition, bool IsStart, char* BufferMap) {
  if (!MapChanged) return;
  MapChanged = false;
  _setcursortype(_NOCURSOR);

  // One forward pass over the sorted pairs serves all cells in zone order.
  // Every map cell is one glyph: written one by one they stay glyphs, where a
  // block write of a changed copy would take pairs such as DBh DBh for
  // Chinese characters.
  int PositionInStartArray = 0;
  for (int ZoneNumber = 0; ZoneNumber < MapCells; ZoneNumber++) {
    bool Found = false;
    while (PositionInStartArray < RangeTableEntries && !IsSentinelPair(WorkingStart, PositionInStartArray)) {
      const MaxUnsignedType First = WorkingStart[PositionInStartArray];
      const MaxUnsignedType Last = WorkingStart[PositionInStartArray + 1];
      if (First / MapStepNormalized > ZoneNumber) break;
      if (First <= Last && !(Last / MapStepNormalized < ZoneNumber)) {
        Found = true;
        break;
      }
      PositionInStartArray += 2;
    }
    gotoxy(MapLeft + ZoneNumber % MapColumns, MapTop + ZoneNumber / MapColumns);
    if (Found) {
      textattr(static_cast<uint8_t>(BufferMap[2 * ZoneNumber + 1]));
      putch(static_cast<uint8_t>(BufferMap[2 * ZoneNumber]));
    } else {
      textattr(0x07);
      putch(' ');
    }
  }

  char Temp1[32];
  char Temp2[32];
  MaxUnsignedTypeToString(CurrentSector, Temp1);
  MaxUnsignedTypeToString(ConvertFromSectorsToMegaBytes(CurrentSector), Temp2);
  const unsigned Width = std::max(std::strlen(Temp1) + 7, std::strlen(Temp2) + 10);

  textattr(IsStart ? 0x0A : 0x0E);
  gotoxy(LastSelectedSectorPosition, 16);
  clreol();
  gotoxy(LastSelectedSectorPosition, 18);
  clreol();
  if (ShowSelectedSector) {
    LastSelectedSectorPosition = 78 - static_cast<int>(Width) - 5;
    gotoxy(LastSelectedSectorPosition, 16);
    cputs(TextFor(RangeText::Sector));
    cputs(Temp1);
    gotoxy(LastSelectedSectorPosition, 18);
    cputs(Temp2);
    cputs(TextFor(RangeText::Megabytes));
  }
  textattr(0x07);
}

bool SelectRangeToScan(MaxUnsignedType* WorkingStart, int& RangeSectorsMode, char* BufferMap) {
  PrepairStartEndSectorInterface(true, 0, true);
  gettext(MapLeft, MapTop, MapRight, MapBottom, BufferMap);

  EditorState s;
  s.CurrentCursorPosition = StartEntryColumn;
  ResetStart(WorkingStart, s);

  // The editor opens with the zone table that the interrupted run used.
  int PresetKey = 0;
  if (TerminationPointMode[option - 1] == 1) PresetKey = 'B';
  if (TerminationPointMode[option - 1] == 2) PresetKey = 'E';
  bool FirstEnter = PresetKey != 0;

  int LastSelectedSectorPosition = 50;
  int32_t TimeToHideCursor = 0;
  for (;;) {
    ShowMapWithRanges(WorkingStart, s.MapChanged, WorkingStart[0], s.ShowSelectedSector, LastSelectedSectorPosition,
                      true, BufferMap);
    int keypressed;
    if (FirstEnter) {
      FirstEnter = false;
      keypressed = PresetKey;
    } else {
      keypressed = EditorKey(TimeToHideCursor, s.CurrentCursorPosition);
    }

    if (keypressed == KeyExtended) {
      const int Code = getch();
      if (!IsArrow(Code)) continue;
      const int CurrentZone = ZoneOfSector(WorkingStart[0]);
      ResetStart(WorkingStart, s);
      WorkingStart[0] = MapStepNormalized * MoveZone(Code, CurrentZone, 0);
      TimeToHideCursor = ClockMs();
    } else if (keypressed == KeyEsc) {
      _setcursortype(_NOCURSOR);
      return true;
    } else if (keypressed == KeyEnter) {
      _setcursortype(_NOCURSOR);
      if (s.mode > 2) RangeSectorsMode = s.mode - 2;
      return false;
    } else if (keypressed == 'M') {
      StartMegabytes(WorkingStart, s);
    } else if (keypressed >= '0' && keypressed <= '9') {
      StartDigit(WorkingStart, s, keypressed - '0');
    } else if (keypressed == 'B' || keypressed == 'E') {
      ChooseZoneTable(WorkingStart, s, static_cast<char>(keypressed));
    } else if (keypressed == KeyBackspace) {
      StartBackspace(WorkingStart, s);
    }
  }
}

bool SelectEndSector(MaxUnsignedType* WorkingStart, char* BufferMap) {
  PrepairStartEndSectorInterface(false, WorkingStart[0], false);

  EditorState s;
  s.CurrentCursorPosition = EndEntryColumn;
  ResetEnd(WorkingStart, s);

  int LastSelectedSectorPosition = 50;
  int32_t TimeToHideCursor = 0;
  for (;;) {
    ShowMapWithRanges(WorkingStart, s.MapChanged, WorkingStart[1], s.ShowSelectedSector, LastSelectedSectorPosition,
                      false, BufferMap);
    const int keypressed = EditorKey(TimeToHideCursor, s.CurrentCursorPosition);

    if (keypressed == KeyExtended) {
      const int Code = getch();
      if (!IsArrow(Code)) continue;
      const int StartZone = ZoneOfSector(WorkingStart[0]);
      const int CurrentZone = ZoneOfSector(WorkingStart[1]);
      ResetEnd(WorkingStart, s);
      const MaxUnsignedType End = MapStepNormalized * (MoveZone(Code, CurrentZone, StartZone) + 1) - 1;
      WorkingStart[1] = End > LastSector() ? LastSector() : End;
      TimeToHideCursor = ClockMs();
    } else if (keypressed == KeyEsc) {
      _setcursortype(_NOCURSOR);
      return true;
    } else if (keypressed == KeyEnter) {
      _setcursortype(_NOCURSOR);
      return false;
    } else if (keypressed == 'M') {
      EndMegabytes(WorkingStart, s);
    } else if (keypressed >= '0' && keypressed <= '9') {
      EndDigit(WorkingStart, s, keypressed - '0');
    } else if (keypressed == KeyBackspace) {
      EndBackspace(WorkingStart, s);
    }
  }
}
