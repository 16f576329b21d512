// The merge of a session log into the cumulative log: both readers walk their
// files in step and the writer receives one letter per sector that tells the
// sector's history. A step is worked out for the first sector of a stretch in
// which it would do the same for every sector and done once for the rest of
// it, so that the cost follows the records of both logs, not the sectors
// their runs cover.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "sectors/WholeNumbers.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/ScanGlobals.h"

namespace {

// The drive's map cell, scan block and size as whole numbers. A chosen
// drive has sectors, so both steps are at least one sector.
uint64_t CellStep() { return std::max<uint64_t>(Whole64(MapStepNormalized), 1); }
uint64_t BlockStep() { return std::max<uint64_t>(MaxNumberOfSectors, 1); }
uint64_t DriveSectors() { return Whole64(TotalNumberOfSectors); }

// Division truncated toward zero. For operands below 2^64 the extended
// type's quotient, truncated, is the exact one.
WideNumber Quotient(WideNumber Number, uint64_t Step) {
  if (Number >= 0 && Number <= WideNumber(LogEnd)) return static_cast<uint64_t>(Number) / Step;
  return Number / WideNumber(Step);
}

// Start of the merged range being built: the sector of the last S written.
uint64_t ThisStart;

bool HasScanned(const LogReader& File) { return File.InsideRange || File.PermanentInsideRange; }

void Consume(LogReader& File) { File.ValueIsReady = false; }

// Where a record stands among the records of one sector: S first, L last.
int RankAtSector(const LogReader& File) {
  if (File.ModeSignature == 'S') return 0;
  if (File.ModeSignature == 'L') return 2;
  return 1;
}

// True when A's current record stands before B's in the merged order. An L
// closes its range after the sector's data records, so the other file's data
// at that sector still meets the range as scanned.
bool StandsBefore(const LogReader& A, const LogReader& B) {
  if (A.Sector != B.Sector) return A.Sector < B.Sector;
  return RankAtSector(A) < RankAtSector(B);
}

// Letter 0: nothing is written.
void WriteRecord(LogWriter& FileResult, uint64_t Sector, char Letter) {
  if (Letter) FileResult.PutRun(Sector, Letter, 1);
}

void WriteRangeStart(LogWriter& FileResult, uint64_t Sector) {
  FileResult.PutRun(Sector, 'S', 1);
  ThisStart = Sector;
}

void WriteRangeEnd(LogWriter& FileResult, uint64_t Sector, MaxUnsignedType& ThisSectorsScanned) {
  FileResult.PutRun(Sector, 'L', 1);
  ThisSectorsScanned = ThisSectorsScanned + (Extended(Sector) - Extended(ThisStart) + 1);
}

// Pass records are taken as soon as they are current, a whole run of them at
// once. Returns true when File had one.
bool TakePassRecords(LogReader& File, LogWriter& FileResult, MaxUnsignedType& PassesCounterInsteadSectorNumber,
                     bool& EntireDriveChecked) {
  if (File.ModeSignature != 'X') return false;
  // The record at MAXSECTORNUMBER, the last of a run that reaches it, counts alone.
  const uint64_t Count = File.Sector == LogEnd ? 1 : SectorsLeftInRun(File);
  File.PermanentInsideRange = true;
  FileResult.PutRun(PassesCounterInsteadSectorNumber, 'X', Extended(Count));
  PassesCounterInsteadSectorNumber = PassesCounterInsteadSectorNumber + Extended(Count);
  SkipInRun(File, Count - 1);
  Consume(File);
  EntireDriveChecked = true;
  return true;
}

// The letter the merge's rules give Sector, where the session has a record
// of letter Now and the cumulative log one of Before (0: no record there).
// CumulativeZone: the sector lies in the cumulative log's zone; SessionZone:
// in the session's. Inlined in each step, where the rule's questions are
// answered as branches of the step's own.
inline __attribute__((always_inline)) char MergedLetterAt(const LogReader& FileSession, const LogReader& FileKOVRIN,
                                                          uint64_t Sector, char Now, char Before, bool CumulativeZone,
                                                          bool SessionZone) {
  return MergedLetter(MergeRuleFor(Now, Before), Before, [&](MergeQuestion Question) {
    switch (Question) {
      case InCumulativeZone: return CumulativeZone;
      case CumulativeUnscanned: return !HasScanned(FileKOVRIN);
      case SessionUnscanned: return !HasScanned(FileSession);
      case InSessionZone: return HasScanned(FileSession) && SessionZone;
      case BadInCumulativeBlock: return FindBadSectorsInThisPrescan(FileKOVRIN, Sector);
      case SessionZoneGoesOn: return CheckIfEndOfZoneInsideRange(FileSession, Sector);
    }
    return false;
  });
}

// The map cell of a sector, worked out again only when the sector leaves the
// cell last asked for: the merge asks for three cells per step, and they
// rarely move.
class MapCellOf {
 public:
  explicit MapCellOf(uint64_t Step) : Step(Step) {}
  uint64_t operator()(uint64_t Sector) {
    if (Sector < First || Sector - First >= Step) {
      Cell = Sector / Step;
      First = Cell * Step;
    }
    return Cell;
  }

 private:
  uint64_t Step;
  uint64_t Cell = 0, First = 0;
};

// Bad-zone bookkeeping of one merge: where each input's latest F stands.
struct BadZoneState {
  uint64_t WaitKOVRINBadZoneSector;
  uint64_t LastKOVRINBadZoneSector;
  uint64_t WaitFileSessionBadZoneSector;
  uint64_t LastFileSessionBadZoneSector;
  uint64_t ThisSectorSessionZone;
  uint64_t KOVRINLastBadZone;
  uint64_t SessionLastBadZone;
  MapCellOf SessionCell, KOVRINBadZoneCell, SessionBadZoneCell;
  uint64_t CellSectors;  // of a map cell
};

void UpdateBadZoneState(BadZoneState& Zone, const LogReader& FileSession, const LogReader& FileKOVRIN) {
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
void NextRunEndOrRecord(LogReader& TmpFile) {
  if (TmpFile.SectorsRepeation > 1) {
    TmpFile.Sector += TmpFile.SectorsRepeation - 1;
    TmpFile.SectorsRepeation = 1;
  } else {
    GetValue(TmpFile);
  }
}

// The last sector of a reader's current run below MAXSECTORNUMBER.
WideNumber RunEnd(const LogReader& File) { return WideNumber(File.Sector) + SectorsLeftInRun(File) - 1; }

WideNumber Smaller(WideNumber a, WideNumber b) { return a < b ? a : b; }

// The sectors From .. End - 1 over which one step of the merge repeats
// itself: each bound is a sector where a rule of the step may begin to
// decide otherwise.
class Stretch {
 public:
  Stretch(WideNumber From, WideNumber Last, uint64_t CellSectors) : From(From), End(Last + 1), CellSectors(CellSectors) {}
  void At(WideNumber Sector) {
    if (Sector > From && Sector < End) End = Sector;
  }
  // The borders of map cell Number, or of the cell of Sector.
  void Cell(uint64_t Number) {
    const WideNumber First = WideNumber(Number) * CellSectors;
    At(First);
    At(First + CellSectors);
  }
  void CellOf(WideNumber Sector) { Around(Sector, CellSectors); }
  void BlockOf(WideNumber Sector) { Around(Sector, BlockStep()); }
  uint64_t Length() const { return static_cast<uint64_t>(End - From); }

 private:
  void Around(WideNumber Sector, uint64_t Step) {
    const WideNumber First = Quotient(Sector, Step) * Step;
    At(First);
    At(First + Step);
  }
  WideNumber From, End;
  uint64_t CellSectors;
};

// Which readers the next step consumes and over how many sectors it repeats.
struct StepAhead {
  bool Session = false, KOVRIN = false;
  uint64_t Sectors = 1;
};

// A stretch of one sector is a step of its own.
bool TooShortToRepeat(WideNumber From, WideNumber Last) { return Last - From < 1; }

// A run of Mover that lies wholly before Other's sector, where every sector
// of it meets the same rule: an S or L run, or any run when Other has no
// record at all.
StepAhead RunBefore(const LogReader& Mover, const LogReader& Other, bool MoverIsSession) {
  StepAhead Step;
  (MoverIsSession ? Step.Session : Step.KOVRIN) = true;
  if (Mover.Sector < Other.Sector) Step.Sectors = std::min(SectorsLeftInRun(Mover), Other.Sector - Mover.Sector);
  return Step;
}

// The step that ProcessSL or the data rules take next, and the stretch over
// which nothing it depends on changes: the zone conditions (the latest bad
// zones, their cells), the cells of the map-cell look-ahead and the block of
// the block look-ahead, and the other reader's sector.
StepAhead LookAhead(const LogReader& FileSession, const LogReader& FileKOVRIN, const BadZoneState& Zone) {
  const char Now = FileSession.ModeSignature;
  const char Before = FileKOVRIN.ModeSignature;
  if (Now == 'S' && !StandsBefore(FileKOVRIN, FileSession)) return RunBefore(FileSession, FileKOVRIN, true);
  if (Before == 'S' && !StandsBefore(FileSession, FileKOVRIN)) return RunBefore(FileKOVRIN, FileSession, false);
  if (Now == 'L' && !StandsBefore(FileKOVRIN, FileSession)) return RunBefore(FileSession, FileKOVRIN, true);
  if (Before == 'L' && !StandsBefore(FileSession, FileKOVRIN)) return RunBefore(FileKOVRIN, FileSession, false);
  StepAhead Step;
  if (StandsBefore(FileSession, FileKOVRIN)) {
    Step.Session = true;
    const WideNumber Last = Smaller(RunEnd(FileSession), WideNumber(FileKOVRIN.Sector) - 1);
    if (TooShortToRepeat(FileSession.Sector, Last)) return Step;
    Stretch Same(FileSession.Sector, Last, Zone.CellSectors);
    Same.At(Zone.LastKOVRINBadZoneSector);
    Same.Cell(Zone.KOVRINLastBadZone);
    if (Before != 'F') Same.At(Zone.WaitKOVRINBadZoneSector);
    if (Now == 'F') Same.BlockOf(FileKOVRIN.Sector);
    Step.Sectors = Same.Length();
  } else if (StandsBefore(FileKOVRIN, FileSession)) {
    Step.KOVRIN = true;
    const WideNumber Last = Smaller(RunEnd(FileKOVRIN), WideNumber(FileSession.Sector) - 1);
    if (TooShortToRepeat(FileKOVRIN.Sector, Last)) return Step;
    Stretch Same(FileKOVRIN.Sector, Last, Zone.CellSectors);
    Same.At(Zone.LastFileSessionBadZoneSector);
    Same.Cell(Zone.SessionLastBadZone);
    if (Now != 'F') Same.At(Zone.WaitFileSessionBadZoneSector);
    if (Before == 'F') Same.CellOf(WideNumber(FileSession.Sector) - 1);
    Step.Sectors = Same.Length();
  } else {
    Step.Session = Step.KOVRIN = true;
    const WideNumber Last = Smaller(RunEnd(FileSession), RunEnd(FileKOVRIN));
    if (TooShortToRepeat(FileSession.Sector, Last)) return Step;
    Stretch Same(FileSession.Sector, Last, Zone.CellSectors);
    if (Before != 'F') {
      Same.At(Zone.LastKOVRINBadZoneSector);
      Same.Cell(Zone.KOVRINLastBadZone);
      Same.At(Zone.WaitKOVRINBadZoneSector);
    }
    if (Now == 'F') {
      // The block look-ahead starts here, and the last block ends at the drive's end.
      Same.BlockOf(RunEnd(FileKOVRIN));
      Same.At(DriveSectors());
    }
    if ((Now == 'B' || Now == 'Y') && Before == 'F') {
      Same.CellOf(RunEnd(FileSession));
      Same.CellOf(RunEnd(FileSession) - Zone.CellSectors);
    }
    Step.Sectors = Same.Length();
  }
  return Step;
}

// After the step at the first sector of a stretch: the rest of its sectors
// get the same letter (if the step wrote one) and the moving readers pass
// them; false for a stretch of one sector. PutsBefore: the runs the writer
// had been given before the step.
bool RepeatStep(const StepAhead& Step, uint64_t PutsBefore, LogReader& FileSession, LogReader& FileKOVRIN,
                LogWriter& FileResult, MaxUnsignedType& ThisSectorsScanned) {
  if (Step.Sectors <= 1) return false;
  const uint64_t Rest = Step.Sectors - 1;
  const uint64_t First = (Step.Session ? FileSession.Sector : FileKOVRIN.Sector) + 1;
  if (FileResult.Puts() != PutsBefore) {
    const char Letter = FileResult.Letter();
    FileResult.PutRun(First, Letter, Rest);
    if (Letter == 'S') ThisStart = First + Rest - 1;
    // Each L adds its range's length: an arithmetic series over the rest.
    if (Letter == 'L')
      ThisSectorsScanned = ThisSectorsScanned + Extended(Rest) * (Extended(First) - Extended(ThisStart) + 1) +
                           Extended(Rest) * (Extended(Rest) - 1) / MaxUnsignedType(2);
  }
  if (Step.Session) SkipInRun(FileSession, Rest);
  if (Step.KOVRIN) SkipInRun(FileKOVRIN, Rest);
  return true;
}

void ReadIfConsumed(LogReader& File) {
  if (!File.ValueIsReady) GetValue(File);
  File.ValueIsReady = true;
}

}  // namespace

void SimplifyLettersOfInitialFiles(LogReader& File) {
  const char Letter = File.ModeSignature;
  if (KeepsDelaysRegenerable(Letter)) return;
  File.ModeSignature = FoldedLetter(Letter);
  AllowRegenerateDelays = false;
}

bool ProcessSL(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult,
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

void ProcessBothEqual(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult,
                      uint64_t LastKOVRINBadZoneSector, uint64_t ThisSectorSessionZone, uint64_t KOVRINLastBadZone) {
  const bool CumulativeZone =
      LastKOVRINBadZoneSector <= FileSession.Sector && ThisSectorSessionZone == KOVRINLastBadZone;
  WriteRecord(FileResult, FileSession.Sector,
              MergedLetterAt(FileSession, FileKOVRIN, FileSession.Sector, FileSession.ModeSignature,
                             FileKOVRIN.ModeSignature, CumulativeZone, false));
  Consume(FileSession);
  Consume(FileKOVRIN);
}

void ProcessSessionLessThanKOVRIN(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult,
                                  uint64_t LastKOVRINBadZoneSector, uint64_t ThisSectorSessionZone,
                                  uint64_t KOVRINLastBadZone) {
  const bool CumulativeZone =
      LastKOVRINBadZoneSector <= FileSession.Sector && ThisSectorSessionZone == KOVRINLastBadZone;
  WriteRecord(FileResult, FileSession.Sector,
              MergedLetterAt(FileSession, FileKOVRIN, FileSession.Sector, FileSession.ModeSignature, 0,
                             CumulativeZone, false));
  Consume(FileSession);
}

void ProcessKOVRINLessThanSession(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult,
                                  uint64_t LastFileSessionBadZoneSector, uint64_t SessionLastBadZone) {
  // The session skipped the rest of the cell of its latest bad zone.
  const bool SessionZone =
      LastFileSessionBadZoneSector <= FileKOVRIN.Sector && FileKOVRIN.Sector / CellStep() == SessionLastBadZone;
  WriteRecord(FileResult, FileKOVRIN.Sector,
              MergedLetterAt(FileSession, FileKOVRIN, FileKOVRIN.Sector, 0, FileKOVRIN.ModeSignature, false,
                             SessionZone));
  Consume(FileKOVRIN);
}

bool CheckIfEndOfZoneInsideRange(LogReader File, uint64_t Sector) {
  if (!HasScanned(File)) return false;
  LogReader& TmpFile = File;  // our own copy: the caller's reader does not move
  const WideNumber NextZoneLimit = (WideNumber(Sector / CellStep()) + 1) * CellStep();
  // The end of the file ends the walk, even where the next cell lies beyond
  // the last sector number.
  while (WideNumber(TmpFile.Sector) - 1 < NextZoneLimit && TmpFile.Sector != LogEnd) {
    if (TmpFile.ModeSignature == 'L') return false;
    NextRunEndOrRecord(TmpFile);
  }
  return true;
}

bool FindBadSectorsInThisPrescan(LogReader File, uint64_t Sector) {
  LogReader& TmpFile = File;  // our own copy: the caller's reader does not move
  WideNumber NextSectorAligned = (WideNumber(Sector / BlockStep()) + 1) * BlockStep();
  // The last block ends with the drive's last sector, which it includes.
  if (NextSectorAligned > DriveSectors()) NextSectorAligned = DriveSectors();
  while (TmpFile.Sector < NextSectorAligned) {
    const char Letter = TmpFile.ModeSignature;
    if (Letter == 'B' || Letter == 'Z' || Letter == 'F') return true;
    NextRunEndOrRecord(TmpFile);
  }
  return false;
}

namespace {

void DataStep(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult, const BadZoneState& Zone) {
  if (StandsBefore(FileSession, FileKOVRIN))
    ProcessSessionLessThanKOVRIN(FileSession, FileKOVRIN, FileResult, Zone.LastKOVRINBadZoneSector,
                                 Zone.ThisSectorSessionZone, Zone.KOVRINLastBadZone);
  else if (StandsBefore(FileKOVRIN, FileSession))
    ProcessKOVRINLessThanSession(FileSession, FileKOVRIN, FileResult, Zone.LastFileSessionBadZoneSector,
                                 Zone.SessionLastBadZone);
  else
    ProcessBothEqual(FileSession, FileKOVRIN, FileResult, Zone.LastKOVRINBadZoneSector, Zone.ThisSectorSessionZone,
                     Zone.KOVRINLastBadZone);
}

}  // namespace

void FormNewLog(const char* SessionFileName, const char* KOVRINfileName, bool SaveAllowed) {
  PleaseWaitScreen();
  AllowRegenerateDelays = true;
  bool EntireDriveChecked = false;
  MaxUnsignedType PassesCounterInsteadSectorNumber = 0;
  MaxUnsignedType ThisSectorsScanned = 0;
  ThisStart = 0;
  const uint64_t Step = CellStep();
  BadZoneState Zone{LogEnd, LogEnd, LogEnd, LogEnd, 0, 0, 0, MapCellOf(Step), MapCellOf(Step), MapCellOf(Step), Step};

  LogReader FileSession, FileKOVRIN;
  OpenLogReader(FileSession, SessionFileName);
  OpenLogReader(FileKOVRIN, KOVRINfileName);
  // Touching ranges are joined as the lines are written; the pass that a
  // load counts for a wholly scanned drive is counted in the same go.
  LogWriter FileResult(PathResult, SaveAllowed ? LogWriter::Ranges::JoinTouching
                                               : LogWriter::Ranges::JoinTouchingMayCountAPass);
  // An input that cannot even be opened would pass for an empty log.
  ResultLogFailed = FileSession.handle < 0 || FileKOVRIN.handle < 0;

  ReadIfConsumed(FileSession);
  // The bad-zone state is read only where the session has records.
  const bool SessionIsEmpty = FileSession.Sector == LogEnd;
  for (;;) {
    ReadIfConsumed(FileSession);
    ReadIfConsumed(FileKOVRIN);
    if (FileSession.Sector == LogEnd && FileKOVRIN.Sector == LogEnd) break;
    if (TakePassRecords(FileSession, FileResult, PassesCounterInsteadSectorNumber, EntireDriveChecked) ||
        TakePassRecords(FileKOVRIN, FileResult, PassesCounterInsteadSectorNumber, EntireDriveChecked))
      continue;
    SimplifyLettersOfInitialFiles(FileSession);
    SimplifyLettersOfInitialFiles(FileKOVRIN);
    if (!SessionIsEmpty) UpdateBadZoneState(Zone, FileSession, FileKOVRIN);
    // With no record in the session (a load), a cumulative record meets no
    // rule but its own letter's.
    const StepAhead Step =
        SessionIsEmpty ? RunBefore(FileKOVRIN, FileSession, false) : LookAhead(FileSession, FileKOVRIN, Zone);
    const uint64_t PutsBefore = FileResult.Puts();
    if (!ProcessSL(FileSession, FileKOVRIN, FileResult, ThisSectorsScanned)) DataStep(FileSession, FileKOVRIN, FileResult, Zone);
    // The bad-zone state as the step at the stretch's last sector would have found it.
    if (RepeatStep(Step, PutsBefore, FileSession, FileKOVRIN, FileResult, ThisSectorsScanned) && !SessionIsEmpty)
      UpdateBadZoneState(Zone, FileSession, FileKOVRIN);
  }

  CloseLogReader(FileSession);
  CloseLogReader(FileKOVRIN);
  const bool CountsAPass = ThisSectorsScanned == TotalNumberOfSectors && !SaveAllowed;
  const bool Counted = CountsAPass && FileResult.HoldsPassCountedCopy();
  if (!(Counted ? FileResult.CloseCountingAPass(PassesCounterInsteadSectorNumber) : FileResult.Close()))
    ResultLogFailed = true;
  if (CountsAPass && !Counted) RecalculatePasses(PassesCounterInsteadSectorNumber);
  if (ThisSectorsScanned == TotalNumberOfSectors) EntireDriveChecked = true;
  if (!EntireDriveChecked) AllowRegenerateDelays = false;
}
