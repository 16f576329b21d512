// The log merge, its compaction and the map, counters and listings of the
// views as they were before they walked runs in bulk: one merge iteration,
// one compaction step and one count or listed line per sector of every
// record. The reference that the bulk versions must match byte for byte:
// the walks are its own, the letters' rules (which letter the merge writes,
// the map cells, the zone kinds, the refined session letters) the program's
// tables in logs/LogLetters.h, so that a rule is written once. It is slow on
// long runs and hangs on a count near 2^64, so the tests feed it short ones.

#include "support/PerSectorLogs.h"

#include <algorithm>

#include "disk/Disk.h"
#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/ScanGlobals.h"
#include "platform/console/Console.h"
#include "support/ExtendedLogReader.h"
#include "views/ViewTexts.h"
#include "views/ViewsCommon.h"

namespace persector {

using views::CountLetter;
using views::OpenLogForView;
using views::CloseLogForView;

// --- merge ---------------------------------------------------------------------------

bool PerSectorCheckIfEndOfZoneInsideRange(FileValue File, MaxUnsignedType Sector);
bool PerSectorFindBadSectorsInThisPrescan(FileValue File, MaxUnsignedType Sector);
bool PerSectorProcessSL(FileValue& FileSession, FileValue& FileKOVRIN, LogWriter& FileResult,
               MaxUnsignedType& ThisSectorsScanned);
void PerSectorProcessBothEqual(FileValue& FileSession, FileValue& FileKOVRIN, LogWriter& FileResult,
                      MaxUnsignedType LastKOVRINBadZoneSector, MaxUnsignedType ThisSectorSessionZone,
                      MaxUnsignedType KOVRINLastBadZone);
void PerSectorProcessSessionLessThanKOVRIN(FileValue& FileSession, FileValue& FileKOVRIN, LogWriter& FileResult,
                                  MaxUnsignedType LastKOVRINBadZoneSector, MaxUnsignedType ThisSectorSessionZone,
                                  MaxUnsignedType KOVRINLastBadZone);
void PerSectorProcessKOVRINLessThanSession(FileValue& FileSession, FileValue& FileKOVRIN, LogWriter& FileResult,
                                  MaxUnsignedType LastFileSessionBadZoneSector, MaxUnsignedType SessionLastBadZone);
void PerSectorSimplifyLettersOfInitialFiles(FileValue& File);

namespace {

// Start of the merged range being built: the sector of the last S written.
MaxUnsignedType ThisStart;

bool HasScanned(const FileValue& File) { return File.InsideRange || File.PermanentInsideRange; }

void Consume(FileValue& File) { File.ValueIsReady = false; }

// Where a record stands among the records of one sector: S first, L last.
int RankAtSector(const FileValue& File) {
  if (File.ModeSignature == 'S') return 0;
  if (File.ModeSignature == 'L') return 2;
  return 1;
}

// True when A's current record stands before B's in the merged order. An L
// closes its range after the sector's data records, so the other file's data
// at that sector still meets the range as scanned.
bool StandsBefore(const FileValue& A, const FileValue& B) {
  if (A.Sector != B.Sector) return A.Sector < B.Sector;
  return RankAtSector(A) < RankAtSector(B);
}

// One sector with its letter, in the writer's extended type, as every
// number of the per-sector algorithm is.
void PutValue(LogWriter& Writer, MaxUnsignedType Sector, char Letter) { Writer.PutRun(Sector, Letter, 1); }

// Letter 0: nothing is written.
void WriteRecord(LogWriter& FileResult, MaxUnsignedType Sector, char Letter) {
  if (Letter) PutValue(FileResult, Sector, Letter);
}

void WriteRangeStart(LogWriter& FileResult, MaxUnsignedType Sector) {
  PutValue(FileResult, Sector, 'S');
  ThisStart = Sector;
}

void WriteRangeEnd(LogWriter& FileResult, MaxUnsignedType Sector, MaxUnsignedType& ThisSectorsScanned) {
  PutValue(FileResult, Sector, 'L');
  ThisSectorsScanned = ThisSectorsScanned + (Sector - ThisStart + 1);
}

// A pass record is taken as soon as it is current. Returns true when File had one.
bool TakePassRecord(FileValue& File, LogWriter& FileResult, MaxUnsignedType& PassesCounterInsteadSectorNumber,
                    bool& EntireDriveChecked) {
  if (File.ModeSignature != 'X') return false;
  File.PermanentInsideRange = true;
  PutValue(FileResult, PassesCounterInsteadSectorNumber, 'X');
  PassesCounterInsteadSectorNumber = PassesCounterInsteadSectorNumber + 1;
  Consume(File);
  EntireDriveChecked = true;
  return true;
}

// The letter the merge's rules give Sector, where the session has a record
// of letter Now and the cumulative log one of Before (0: no record there).
char MergedLetterAt(FileValue& FileSession, FileValue& FileKOVRIN, MaxUnsignedType Sector, char Now, char Before,
                    bool CumulativeZone, bool SessionZone) {
  return MergedLetter(MergeRuleFor(Now, Before), Before, [&](MergeQuestion Question) {
    switch (Question) {
      case InCumulativeZone: return CumulativeZone;
      case CumulativeUnscanned: return !HasScanned(FileKOVRIN);
      case SessionUnscanned: return !HasScanned(FileSession);
      case InSessionZone: return HasScanned(FileSession) && SessionZone;
      case BadInCumulativeBlock: return PerSectorFindBadSectorsInThisPrescan(FileKOVRIN, Sector);
      case SessionZoneGoesOn: return PerSectorCheckIfEndOfZoneInsideRange(FileSession, Sector);
    }
    return false;
  });
}

// The map cell of a sector, worked out again only when the sector changes:
// the merge asks for three cells per merged sector, and they rarely move.
class MapCellOf {
 public:
  MaxUnsignedType operator()(MaxUnsignedType Sector) {
    if (!(Sector == Of)) {
      Of = Sector;
      Cell = Sector / MapStepNormalized;
    }
    return Cell;
  }

 private:
  MaxUnsignedType Of = -1;  // no sector yet
  MaxUnsignedType Cell;
};

// Bad-zone bookkeeping of one merge: where each input's latest F stands.
struct BadZoneState {
  MaxUnsignedType WaitKOVRINBadZoneSector;
  MaxUnsignedType LastKOVRINBadZoneSector;
  MaxUnsignedType WaitFileSessionBadZoneSector;
  MaxUnsignedType LastFileSessionBadZoneSector;
  MaxUnsignedType ThisSectorSessionZone;
  MaxUnsignedType KOVRINLastBadZone;
  MaxUnsignedType SessionLastBadZone;
  MapCellOf SessionCell, KOVRINBadZoneCell, SessionBadZoneCell;
};

void UpdateBadZoneState(BadZoneState& Zone, const FileValue& FileSession, const FileValue& FileKOVRIN) {
  if (Zone.WaitKOVRINBadZoneSector <= FileSession.Sector) Zone.LastKOVRINBadZoneSector = Zone.WaitKOVRINBadZoneSector;
  if (Zone.WaitFileSessionBadZoneSector <= FileKOVRIN.Sector)
    Zone.LastFileSessionBadZoneSector = Zone.WaitFileSessionBadZoneSector;
  if (FileKOVRIN.ModeSignature == 'F') {
    Zone.WaitKOVRINBadZoneSector = FileKOVRIN.Sector;
    if (FileKOVRIN.Sector <= FileSession.Sector) Zone.LastKOVRINBadZoneSector = FileKOVRIN.Sector;
  }
  Zone.ThisSectorSessionZone = Zone.SessionCell(FileSession.Sector);
  Zone.KOVRINLastBadZone = Zone.KOVRINBadZoneCell(Zone.LastKOVRINBadZoneSector);
  if (FileSession.ModeSignature == 'F') {
    Zone.WaitFileSessionBadZoneSector = FileSession.Sector;
    if (FileKOVRIN.Sector >= FileSession.Sector) Zone.LastFileSessionBadZoneSector = FileSession.Sector;
  }
  Zone.SessionLastBadZone = Zone.SessionBadZoneCell(Zone.LastFileSessionBadZoneSector);
}

// Moves a look-ahead copy on: to the last sector of its current run, where
// it is inside one, else to the next record. The sectors of a run share its
// letter, so a look-ahead need not visit them one by one.
void NextRunEndOrRecord(FileValue& TmpFile) {
  if (TmpFile.SectorsRepeation > 1) {
    TmpFile.Sector = TmpFile.Sector + (TmpFile.SectorsRepeation - 1);
    TmpFile.SectorsRepeation = 1;
  } else {
    GetValue(TmpFile);
  }
}

void ReadIfConsumed(FileValue& File) {
  if (!File.ValueIsReady) GetValue(File);
  File.ValueIsReady = true;
}

}  // namespace

void PerSectorSimplifyLettersOfInitialFiles(FileValue& File) {
  const char Letter = File.ModeSignature;
  if (KeepsDelaysRegenerable(Letter)) return;
  File.ModeSignature = FoldedLetter(Letter);
  AllowRegenerateDelays = false;
}

bool PerSectorProcessSL(FileValue& FileSession, FileValue& FileKOVRIN, LogWriter& FileResult,
               MaxUnsignedType& ThisSectorsScanned) {
  const bool SameSector = FileSession.Sector == FileKOVRIN.Sector;
  if (FileSession.ModeSignature == 'S' && !StandsBefore(FileKOVRIN, FileSession)) {
    const bool BothStart = SameSector && FileKOVRIN.ModeSignature == 'S';
    if (!FileKOVRIN.InsideRange || BothStart) WriteRangeStart(FileResult, FileSession.Sector);
    if (BothStart) {
      FileKOVRIN.InsideRange = true;
      Consume(FileKOVRIN);
    }
    FileSession.InsideRange = true;
    Consume(FileSession);
    return true;
  }
  if (FileKOVRIN.ModeSignature == 'S' && !StandsBefore(FileSession, FileKOVRIN)) {
    if (!FileSession.InsideRange) WriteRangeStart(FileResult, FileKOVRIN.Sector);
    FileKOVRIN.InsideRange = true;
    Consume(FileKOVRIN);
    return true;
  }
  if (FileSession.ModeSignature == 'L' && !StandsBefore(FileKOVRIN, FileSession)) {
    const bool BothEnd = SameSector && FileKOVRIN.ModeSignature == 'L';
    if (!FileKOVRIN.InsideRange || BothEnd) WriteRangeEnd(FileResult, FileSession.Sector, ThisSectorsScanned);
    if (BothEnd) {
      FileKOVRIN.InsideRange = false;
      Consume(FileKOVRIN);
    }
    FileSession.InsideRange = false;
    Consume(FileSession);
    return true;
  }
  if (FileKOVRIN.ModeSignature == 'L' && !StandsBefore(FileSession, FileKOVRIN)) {
    if (!FileSession.InsideRange) WriteRangeEnd(FileResult, FileKOVRIN.Sector, ThisSectorsScanned);
    FileKOVRIN.InsideRange = false;
    Consume(FileKOVRIN);
    return true;
  }
  return false;
}

void PerSectorProcessBothEqual(FileValue& FileSession, FileValue& FileKOVRIN, LogWriter& FileResult,
                      MaxUnsignedType LastKOVRINBadZoneSector, MaxUnsignedType ThisSectorSessionZone,
                      MaxUnsignedType KOVRINLastBadZone) {
  const bool CumulativeZone =
      LastKOVRINBadZoneSector <= FileSession.Sector && ThisSectorSessionZone == KOVRINLastBadZone;
  WriteRecord(FileResult, FileSession.Sector,
              MergedLetterAt(FileSession, FileKOVRIN, FileSession.Sector, FileSession.ModeSignature,
                             FileKOVRIN.ModeSignature, CumulativeZone, false));
  Consume(FileSession);
  Consume(FileKOVRIN);
}

void PerSectorProcessSessionLessThanKOVRIN(FileValue& FileSession, FileValue& FileKOVRIN, LogWriter& FileResult,
                                  MaxUnsignedType LastKOVRINBadZoneSector, MaxUnsignedType ThisSectorSessionZone,
                                  MaxUnsignedType KOVRINLastBadZone) {
  const bool CumulativeZone =
      LastKOVRINBadZoneSector <= FileSession.Sector && ThisSectorSessionZone == KOVRINLastBadZone;
  WriteRecord(FileResult, FileSession.Sector,
              MergedLetterAt(FileSession, FileKOVRIN, FileSession.Sector, FileSession.ModeSignature, 0,
                             CumulativeZone, false));
  Consume(FileSession);
}

void PerSectorProcessKOVRINLessThanSession(FileValue& FileSession, FileValue& FileKOVRIN, LogWriter& FileResult,
                                  MaxUnsignedType LastFileSessionBadZoneSector, MaxUnsignedType SessionLastBadZone) {
  // The session skipped the rest of the cell of its latest bad zone.
  const bool SessionZone = LastFileSessionBadZoneSector <= FileKOVRIN.Sector &&
                           FileKOVRIN.Sector / MapStepNormalized == SessionLastBadZone;
  WriteRecord(FileResult, FileKOVRIN.Sector,
              MergedLetterAt(FileSession, FileKOVRIN, FileKOVRIN.Sector, 0, FileKOVRIN.ModeSignature, false,
                             SessionZone));
  Consume(FileKOVRIN);
}

bool PerSectorCheckIfEndOfZoneInsideRange(FileValue File, MaxUnsignedType Sector) {
  if (!HasScanned(File)) return false;
  FileValue& TmpFile = File;  // our own copy: the caller's reader does not move
  const MaxUnsignedType NextZoneLimit = (Sector / MapStepNormalized + 1) * MapStepNormalized;
  // The one change from the per-sector original: at the end of the file the
  // walk stops (it looped for ever where the next cell lies beyond the last
  // sector number).
  while (TmpFile.Sector - 1 < NextZoneLimit && TmpFile.Sector != MAXSECTORNUMBER) {
    if (TmpFile.ModeSignature == 'L') return false;
    NextRunEndOrRecord(TmpFile);
  }
  return true;
}

bool PerSectorFindBadSectorsInThisPrescan(FileValue File, MaxUnsignedType Sector) {
  FileValue& TmpFile = File;  // our own copy: the caller's reader does not move
  MaxUnsignedType NextSectorAligned = (Sector / MaxNumberOfSectors + 1) * MaxNumberOfSectors;
  // The last block ends with the drive's last sector, which it includes.
  if (NextSectorAligned > TotalNumberOfSectors) NextSectorAligned = TotalNumberOfSectors;
  while (TmpFile.Sector < NextSectorAligned) {
    const char Letter = TmpFile.ModeSignature;
    if (Letter == 'B' || Letter == 'Z' || Letter == 'F') return true;
    NextRunEndOrRecord(TmpFile);
  }
  return false;
}

void FormNewLog(const char* SessionFileName, const char* KOVRINfileName, bool SaveAllowed) {
  PleaseWaitScreen();
  AllowRegenerateDelays = true;
  bool EntireDriveChecked = false;
  MaxUnsignedType PassesCounterInsteadSectorNumber = 0;
  MaxUnsignedType ThisSectorsScanned = 0;
  ThisStart = 0;
  BadZoneState Zone{MAXSECTORNUMBER, MAXSECTORNUMBER, MAXSECTORNUMBER, MAXSECTORNUMBER, 0, 0, 0, {}, {}, {}};

  FileValue FileSession, FileKOVRIN;
  OpenLogReader(FileSession, SessionFileName);
  OpenLogReader(FileKOVRIN, KOVRINfileName);
  LogWriter FileResult(PathResult);

  for (;;) {
    ReadIfConsumed(FileSession);
    ReadIfConsumed(FileKOVRIN);
    if (FileSession.Sector == MAXSECTORNUMBER && FileKOVRIN.Sector == MAXSECTORNUMBER) break;
    if (TakePassRecord(FileSession, FileResult, PassesCounterInsteadSectorNumber, EntireDriveChecked) ||
        TakePassRecord(FileKOVRIN, FileResult, PassesCounterInsteadSectorNumber, EntireDriveChecked))
      continue;
    PerSectorSimplifyLettersOfInitialFiles(FileSession);
    PerSectorSimplifyLettersOfInitialFiles(FileKOVRIN);
    UpdateBadZoneState(Zone, FileSession, FileKOVRIN);
    if (PerSectorProcessSL(FileSession, FileKOVRIN, FileResult, ThisSectorsScanned)) continue;
    if (StandsBefore(FileSession, FileKOVRIN))
      PerSectorProcessSessionLessThanKOVRIN(FileSession, FileKOVRIN, FileResult, Zone.LastKOVRINBadZoneSector,
                                   Zone.ThisSectorSessionZone, Zone.KOVRINLastBadZone);
    else if (StandsBefore(FileKOVRIN, FileSession))
      PerSectorProcessKOVRINLessThanSession(FileSession, FileKOVRIN, FileResult, Zone.LastFileSessionBadZoneSector,
                                   Zone.SessionLastBadZone);
    else
      PerSectorProcessBothEqual(FileSession, FileKOVRIN, FileResult, Zone.LastKOVRINBadZoneSector, Zone.ThisSectorSessionZone,
                       Zone.KOVRINLastBadZone);
  }

  CloseLogReader(FileSession);
  CloseLogReader(FileKOVRIN);
  FileResult.Close();

  ClearExtraZones();
  if (ThisSectorsScanned == TotalNumberOfSectors) {
    EntireDriveChecked = true;
    if (!SaveAllowed) persector::RecalculatePasses(PassesCounterInsteadSectorNumber);
  }
  if (!EntireDriveChecked) AllowRegenerateDelays = false;
}

// --- compaction ------------------------------------------------------------------------

namespace {

// Moves PathResult aside and opens the reader on it; the writer then makes a
// new PathResult. A missing PathResult reads as an empty log.
void BeginRewrite(FileValue& Source) {
  DosRemove(PathTempResult);
  DosRename(PathResult, PathTempResult);
  OpenLogReader(Source, PathTempResult);
}

// Removes the old copy, then ends the new PathResult with a fresh end block.
void EndRewrite(FileValue& Source, LogWriter& Result) {
  CloseLogReader(Source);
  DosRemove(PathTempResult);
  Result.Close();
}

// True when the record after Source2's L is an S at the very next sector.
// Source2 is a copy: the caller's reader does not move.
bool NextRangeTouches(FileValue Source2) {
  const MaxUnsignedType NextSector = Source2.Sector + 1;
  GetValue(Source2);
  return Source2.ModeSignature == 'S' && Source2.Sector == NextSector;
}

}  // namespace

void ClearExtraZones() {
  FileValue Source;
  BeginRewrite(Source);
  LogWriter Result(PathResult);
  for (;;) {
    GetValue(Source);
    if (Source.ModeSignature == 'L' && NextRangeTouches(Source)) {
      GetValue(Source);  // now at the S: neither it nor the L is written
      continue;
    }
    if (Source.Sector == MAXSECTORNUMBER) break;
    PutValue(Result, Source.Sector, Source.ModeSignature);
  }
  EndRewrite(Source, Result);
}

void RecalculatePasses(MaxUnsignedType OldPassesCounter) {
  FileValue SourceTemp;
  BeginRewrite(SourceTemp);
  LogWriter Result(PathResult);
  // The writer joins these into the one line 0=X(OldPassesCounter + 1).
  for (MaxUnsignedType i = 0; i < OldPassesCounter + 1; i = i + 1) PutValue(Result, i, 'X');
  for (GetValue(SourceTemp); SourceTemp.Sector != MAXSECTORNUMBER; GetValue(SourceTemp)) {
    const char Letter = SourceTemp.ModeSignature;
    if (Letter != 'X' && Letter != 'S' && Letter != 'L') PutValue(Result, SourceTemp.Sector, Letter);
  }
  EndRewrite(SourceTemp, Result);
}

// --- drive map and counters --------------------------------------------------------------

namespace {

// The map cell of a sector, or -1 for a sector that lies beyond the 520 cells
// (a log of another drive, or no drive chosen yet).
int MapCellOfSector(MaxUnsignedType Sector) {
  if (!(MapStepNormalized > 0)) return -1;
  MaxUnsignedType cell = Sector / MapStepNormalized;
  return cell < MaxUnsignedType(MapCells) ? static_cast<int>(MaxUnsignedTypeToUnsignedLong(cell)) : -1;
}

// Cells overlapping the scanned range First .. Last that hold `From` become `To`.
void MarkScannedRange(uint8_t* MapArray, MaxUnsignedType First, MaxUnsignedType Last, uint8_t From, uint8_t To) {
  for (int i = 0; i < MapCells; i++) {
    MaxUnsignedType CellStart = MaxUnsignedType(i) * MapStepNormalized;
    MaxUnsignedType CellEnd = CellStart + MapStepNormalized - 1;
    if (CellStart <= Last && CellEnd >= First && MapArray[i] == From) MapArray[i] = To;
  }
  if (Last > MaxUnsignedType(MapCells - 1) * MapStep && MapArray[MapCells - 1] == From) MapArray[MapCells - 1] = To;
}

// The X, S and L items of one log: passes and scanned ranges, whose cells
// holding `From` become `To`. `RangeStart` is the pending range's first
// sector, MAXSECTORNUMBER while none is open; an L without its S counts
// nothing, so a damaged log cannot make the scanned amount negative.
void TakeRangeItem(const FileValue& Log, MaxUnsignedType& RangeStart, SectorsCount& Counts, uint8_t* MapArray,
                   uint8_t From, uint8_t To) {
  switch (Log.ModeSignature) {
    case 'X':
      Counts.NumberOfPasses++;
      break;
    case 'S':
      RangeStart = Log.Sector;
      break;
    case 'L':
      if (RangeStart == MAXSECTORNUMBER) break;
      Counts.SectorsScanned = Counts.SectorsScanned + (Log.Sector - RangeStart + 1);
      MarkScannedRange(MapArray, RangeStart, Log.Sector, From, To);
      RangeStart = MAXSECTORNUMBER;
      break;
  }
}

}  // namespace

char PerSectorRefineSessionLetter(FileValue& Cumulative, MaxUnsignedType Sector, char Letter) {
  if (Letter != 'B' && Letter != 'R' && Letter != 'F') return Letter;
  for (;;) {
    // The range and pass records of a sector come before and after its data
    // record; only the data record tells the sector's kind.
    while (IsRangeOrPassLetter(Cumulative.ModeSignature)) GetValue(Cumulative);
    if (Cumulative.Sector == MAXSECTORNUMBER || Cumulative.Sector > Sector) return Letter;
    if (Cumulative.Sector == Sector) return RefinedSessionLetter(Letter, Cumulative.ModeSignature);
    GetValue(Cumulative);
  }
}

void FillTotalSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray) {
  std::fill(MapArray, MapArray + MapCells, MapNeverScanned);
  FileValue Log = OpenLogForView<FileValue>(PathResult);
  MaxUnsignedType RangeStart = MAXSECTORNUMBER;
  for (GetValue(Log); Log.Sector != MAXSECTORNUMBER; GetValue(Log)) {
    TakeRangeItem(Log, RangeStart, SessionSectors, MapArray, MapNeverScanned, MapScannedBefore);
    CountLetter(SessionSectors, Log.ModeSignature, 1);
    int cell = MapCellOfSector(Log.Sector);
    if (cell >= 0 && !IsRangeOrPassLetter(Log.ModeSignature)) MarkMapCell(MapArray[cell], Log.ModeSignature);
  }
  CloseLogForView(Log);
}

void FillCurrentSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray) {
  FileValue Session = OpenLogForView<FileValue>(PathSession);
  FileValue Cumulative = OpenLogForView<FileValue>(PathResult);
  GetValue(Cumulative);
  MaxUnsignedType RangeStart = MAXSECTORNUMBER;
  for (GetValue(Session); Session.Sector != MAXSECTORNUMBER; GetValue(Session)) {
    TakeRangeItem(Session, RangeStart, SessionSectors, MapArray, MapScannedBefore, MapScannedNow);
    CountLetter(SessionSectors, PerSectorRefineSessionLetter(Cumulative, Session.Sector, Session.ModeSignature), 1);
  }
  CloseLogForView(Session);
  CloseLogForView(Cumulative);
  // A session that scanned the whole drive is a complete pass of its own.
  if (SessionSectors.SectorsScanned > 0 && SessionSectors.SectorsScanned == TotalNumberOfSectors)
    SessionSectors.NumberOfPasses++;
}

void GetArrays(bool* BadZoneArray, bool* GoodZoneArray, bool& BadGoodFound) {
  std::fill(BadZoneArray, BadZoneArray + MapCells, false);
  std::fill(GoodZoneArray, GoodZoneArray + MapCells, false);
  FileValue Log = OpenLogForView<FileValue>(PathResult);
  for (GetValue(Log); Log.Sector != MAXSECTORNUMBER; GetValue(Log)) {
    int cell = MapCellOfSector(Log.Sector);
    if (cell < 0) continue;
    const SectorKind Kind = LogLetterOf(Log.ModeSignature).Kind;
    if (Kind == SectorKind::Bad) {
      BadZoneArray[cell] = true;
      BadGoodFound = true;
    } else if (Kind == SectorKind::Good) {
      GoodZoneArray[cell] = true;
      BadGoodFound = true;
    }
  }
  CloseLogForView(Log);
}

// --- listings --------------------------------------------------------------------------

namespace {

using views::Decimal;
using views::LegendOf;
using views::SectorLegend;

constexpr unsigned long LinesPerPage = 18;
const char* const Blanks12 = "            ";

bool PagePrompt(int Mode) {
  ShowStartRangeMessage(Mode);
  WriteAt(22, 24, 0x07, "Press any key to scroll or ESC to return");
  WriteAt(63, 23, Blanks12);
  return GetWholeKey() != KeyEsc;
}

void EndPrompt(int Mode, bool Empty) {
  if (Empty) WriteAt(5, 5, 0x0F, TextFor(ViewText::NothingListed));
  ShowStartRangeMessage(Mode);
  WriteAt(63, 23, Blanks12);
  GetWholeKey();
}

void ShowWholeDriveBlock(const SectorsCount& TotalSectors) {
  WriteAt(5, 5, 0x0F, TextFor(ViewText::WholeDrive));
  std::string scanned = TextFor(ViewText::ScannedTimes);
  if (TotalSectors.NumberOfPasses > 1) scanned += " " + Decimal(TotalSectors.NumberOfPasses) + " times";
  WriteAt(5, 6, scanned + "...");
  WriteAt(5, 7, 0x08, TextFor(ViewText::Totals));
  textattr(0x07);
  SectorsCount NoSession;
  InitializeSectorsCount(NoSession);
  CoutSectorsNumber(5, 8, NoSession, TotalSectors, false);
}

bool ShowLogRanges(const char* Path, bool CurrentSession, long& pos, bool& EntireDrive) {
  FileValue Log = OpenLogForView<FileValue>(Path);
  SectorsCount RangeSectors;
  InitializeSectorsCount(RangeSectors);
  MaxUnsignedType StartSector = MAXSECTORNUMBER;  // no range open
  bool GoOn = true;
  for (GetValue(Log); Log.Sector != MAXSECTORNUMBER; GetValue(Log)) {
    char Letter = Log.ModeSignature;
    if (Letter == 'X' && CurrentSession) {
      EntireDrive = true;
      break;
    }
    if (Letter == 'S') {
      // Entries before a range belong to none; they are not counted into it.
      StartSector = Log.Sector;
      InitializeSectorsCount(RangeSectors);
    } else if (Letter == 'L') {
      if (StartSector == MAXSECTORNUMBER) continue;
      GoOn = ShowNextRange(StartSector, Log.Sector, RangeSectors, pos, CurrentSession);
      if (!GoOn) break;
      StartSector = MAXSECTORNUMBER;
    } else {
      CountLetter(RangeSectors, Letter, 1);
    }
  }
  CloseLogForView(Log);
  return GoOn;
}

}  // namespace

void ShowRanges(int Mode) {
  if (Mode != 2 && Mode != 3) return;
  PleaseWaitScreen();
  // Mode 2 lists this session, its kinds refined by the cumulative log;
  // mode 3 lists the cumulative log as stored.
  FileValue FileTotal = OpenLogForView<FileValue>(Mode == 2 ? PathSession : PathResult);
  FileValue FileToCompare = Mode == 2 ? OpenLogForView<FileValue>(PathResult) : FileValue{};
  unsigned long pos = 0;
  GetValue(FileToCompare);
  for (GetValue(FileTotal); FileTotal.Sector != MAXSECTORNUMBER; GetValue(FileTotal)) {
    MaxUnsignedType Sector = FileTotal.Sector;
    char CurrentSignature = FileTotal.ModeSignature;
    if (Mode == 2) CurrentSignature = PerSectorRefineSessionLetter(FileToCompare, Sector, CurrentSignature);
    SectorLegend legend;
    if (!LegendOf(CurrentSignature, legend)) continue;

    if (pos > 10 && pos % LinesPerPage == 0) {
      if (!PagePrompt(Mode)) {
        CloseLogForView(FileTotal);
        CloseLogForView(FileToCompare);
        return;
      }
      PleaseWaitScreen();
    }
    std::string Str = std::to_string(pos + 1) + ". SECTOR " + Decimal(Sector) + " (" +
                      Decimal(ConvertFromSectorsToMegaBytes(Sector)) + " Mb)" + legend.text;
    if (CurrentSignature == 'E' || CurrentSignature == 'F')
      Str += Decimal(ConvertFromSectorsToMegaBytes(views::BadZoneLength(Sector))) + " Mb";
    WriteAt(5, static_cast<int>(pos % LinesPerPage) + 4, legend.attr, Str);
    pos++;
    textattr(0x07);
  }
  CloseLogForView(FileTotal);
  CloseLogForView(FileToCompare);
  EndPrompt(Mode, pos == 0);
}

void ShowSectorsRanges(SectorsCount TmpTotalSectors) {
  PleaseWaitScreen();
  long pos = -1;
  if (TmpTotalSectors.NumberOfPasses > 0) {
    ShowWholeDriveBlock(TmpTotalSectors);
    pos = 0;
  }
  bool ThisSessionEntireDrive = false;
  if (!ShowLogRanges(PathSession, true, pos, ThisSessionEntireDrive)) return;
  // A pass record in the session log ends the listing: no cumulative range follows.
  if (!ThisSessionEntireDrive && !ShowLogRanges(PathResult, false, pos, ThisSessionEntireDrive)) return;
  EndPrompt(1, pos == -1);
}

}  // namespace persector
