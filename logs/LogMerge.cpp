// The merge of a session log into the cumulative log: both readers walk their
// files in step, one sector per iteration, and the writer receives one letter
// per sector that tells the sector's history.

#include <cstring>

#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/ScanGlobals.h"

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

// The letters the merge decides on, once folded.
bool IsFoldedDataLetter(char Letter) {
  return Letter == 'B' || Letter == 'F' || Letter == 'R' || Letter == 'Y' || Letter == 'Z';
}

// Letter 0: nothing is written.
void WriteRecord(FileValue& FileResult, MaxUnsignedType Sector, char Letter) {
  if (Letter) PutValue(FileResult, Sector, Letter);
}

void WriteRangeStart(FileValue& FileResult, MaxUnsignedType Sector) {
  PutValue(FileResult, Sector, 'S');
  ThisStart = Sector;
}

void WriteRangeEnd(FileValue& FileResult, MaxUnsignedType Sector, MaxUnsignedType& ThisSectorsScanned) {
  PutValue(FileResult, Sector, 'L');
  ThisSectorsScanned = ThisSectorsScanned + (Sector - ThisStart + 1);
}

// A pass record is taken as soon as it is current. Returns true when File had one.
bool TakePassRecord(FileValue& File, FileValue& FileResult, MaxUnsignedType& PassesCounterInsteadSectorNumber,
                    bool& EntireDriveChecked) {
  if (File.ModeSignature != 'X') return false;
  File.PermanentInsideRange = true;
  PutValue(FileResult, PassesCounterInsteadSectorNumber, 'X');
  PassesCounterInsteadSectorNumber = PassesCounterInsteadSectorNumber + 1;
  Consume(File);
  EntireDriveChecked = true;
  return true;
}

// A bad zone of the session where the cumulative log had scanned: known (F)
// when the cumulative log had a bad zone or a bad record in the block, new (E)
// otherwise.
char BadZoneLetter(FileValue& FileKOVRIN, MaxUnsignedType Sector, bool KnownBadZone) {
  if (KnownBadZone || FindBadSectorsInThisPrescan(FileKOVRIN, Sector)) return 'F';
  return 'E';
}

// The letter written for a session record that meets no cumulative record.
char SessionFirstLetter(FileValue& FileSession, FileValue& FileKOVRIN, bool CumulativeZone) {
  const bool Known = CumulativeZone || !HasScanned(FileKOVRIN);
  switch (FileSession.ModeSignature) {
    case 'B': return Known ? 'B' : 'N';
    case 'R': return Known ? 'R' : 'D';
    case 'Y': return 'Y';
    case 'Z': return 'Z';
    case 'F': return BadZoneLetter(FileKOVRIN, FileSession.Sector, Known);
    default: return 0;
  }
}

// The letter written when both records stand at one sector (0: nothing).
char BothEqualLetter(FileValue& FileSession, FileValue& FileKOVRIN, bool CumulativeZone) {
  const char Now = FileSession.ModeSignature;
  const char Before = FileKOVRIN.ModeSignature;
  if (Now == 'F') {
    if (Before == 'F') return 'F';
    if (Before == 'R') return 'A';
    return BadZoneLetter(FileKOVRIN, FileSession.Sector, CumulativeZone);
  }
  // A cumulative letter the merge does not know tells nothing about the
  // sector: the session's finding is kept as if it stood alone.
  if (!IsFoldedDataLetter(Before)) return SessionFirstLetter(FileSession, FileKOVRIN, CumulativeZone);
  switch (Now) {
    case 'B':
    case 'Y':
      if (Before == 'F') return CheckIfEndOfZoneInsideRange(FileSession, FileKOVRIN.Sector) ? Now : 'F';
      if (Before == 'R') return Now == 'B' ? 'A' : 'R';
      if (Before == 'Y') return Now == 'B' ? 'N' : 'Y';
      return Now;
    case 'R':
      if (Before == 'R') return 'C';
      if (Before == 'Y') return 'D';
      return 'R';
    case 'Z': return 'Z';
    default: return 0;
  }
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

void SimplifyLettersOfInitialFiles(FileValue& File) {
  const char Letter = File.ModeSignature;
  // R, Y, S, L, end of data and unknown letters leave the flag alone.
  if (Letter == 'R' || Letter == 'Y' || LogLetterOf(Letter).Folded == 0) return;
  File.ModeSignature = LogLetterOf(Letter).Folded;
  AllowRegenerateDelays = false;
}

bool ProcessSL(FileValue& FileSession, FileValue& FileKOVRIN, FileValue& FileResult,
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

void ProcessBothEqual(FileValue& FileSession, FileValue& FileKOVRIN, FileValue& FileResult,
                      MaxUnsignedType LastKOVRINBadZoneSector, MaxUnsignedType ThisSectorSessionZone,
                      MaxUnsignedType KOVRINLastBadZone) {
  const bool CumulativeZone =
      LastKOVRINBadZoneSector <= FileSession.Sector && ThisSectorSessionZone == KOVRINLastBadZone;
  WriteRecord(FileResult, FileSession.Sector, BothEqualLetter(FileSession, FileKOVRIN, CumulativeZone));
  Consume(FileSession);
  Consume(FileKOVRIN);
}

void ProcessSessionLessThanKOVRIN(FileValue& FileSession, FileValue& FileKOVRIN, FileValue& FileResult,
                                  MaxUnsignedType LastKOVRINBadZoneSector, MaxUnsignedType ThisSectorSessionZone,
                                  MaxUnsignedType KOVRINLastBadZone) {
  const bool CumulativeZone =
      LastKOVRINBadZoneSector <= FileSession.Sector && ThisSectorSessionZone == KOVRINLastBadZone;
  WriteRecord(FileResult, FileSession.Sector, SessionFirstLetter(FileSession, FileKOVRIN, CumulativeZone));
  Consume(FileSession);
}

void ProcessKOVRINLessThanSession(FileValue& FileSession, FileValue& FileKOVRIN, FileValue& FileResult,
                                  MaxUnsignedType LastFileSessionBadZoneSector, MaxUnsignedType SessionLastBadZone) {
  const char Before = FileKOVRIN.ModeSignature;
  char Written = 0;
  if (!HasScanned(FileSession)) {
    Written = Before;
  } else if (Before == 'R') {
    Written = 'R';
  } else if (LastFileSessionBadZoneSector <= FileKOVRIN.Sector &&
             FileKOVRIN.Sector / MapStepNormalized == SessionLastBadZone) {
    // The session skipped this part of the cell as a bad zone.
    if (Before == 'B' || Before == 'Y') Written = Before;
  } else if (Before == 'F') {
    if (!CheckIfEndOfZoneInsideRange(FileSession, FileKOVRIN.Sector)) Written = 'F';
  }
  WriteRecord(FileResult, FileKOVRIN.Sector, Written);
  Consume(FileKOVRIN);
}

bool CheckIfEndOfZoneInsideRange(FileValue File, MaxUnsignedType Sector) {
  if (!HasScanned(File)) return false;
  FileValue& TmpFile = File;  // our own copy: the caller's reader does not move
  const MaxUnsignedType NextZoneLimit = (Sector / MapStepNormalized + 1) * MapStepNormalized;
  while (TmpFile.Sector - 1 < NextZoneLimit) {
    if (TmpFile.ModeSignature == 'L') return false;
    NextRunEndOrRecord(TmpFile);
  }
  return true;
}

bool FindBadSectorsInThisPrescan(FileValue File, MaxUnsignedType Sector) {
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

  FileValue FileSession, FileKOVRIN, FileResult;
  OpenLogReader(FileSession, SessionFileName);
  OpenLogReader(FileKOVRIN, KOVRINfileName);
  OpenLogWriter(FileResult, PathResult);
  // An input that cannot even be opened would pass for an empty log.
  ResultLogFailed = FileSession.handle < 0 || FileKOVRIN.handle < 0;

  for (;;) {
    ReadIfConsumed(FileSession);
    ReadIfConsumed(FileKOVRIN);
    if (FileSession.Sector == MAXSECTORNUMBER && FileKOVRIN.Sector == MAXSECTORNUMBER) break;
    if (TakePassRecord(FileSession, FileResult, PassesCounterInsteadSectorNumber, EntireDriveChecked) ||
        TakePassRecord(FileKOVRIN, FileResult, PassesCounterInsteadSectorNumber, EntireDriveChecked))
      continue;
    SimplifyLettersOfInitialFiles(FileSession);
    SimplifyLettersOfInitialFiles(FileKOVRIN);
    UpdateBadZoneState(Zone, FileSession, FileKOVRIN);
    if (ProcessSL(FileSession, FileKOVRIN, FileResult, ThisSectorsScanned)) continue;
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

  CloseLogReader(FileSession);
  CloseLogReader(FileKOVRIN);
  if (!CloseLogWriter(FileResult)) ResultLogFailed = true;

  ClearExtraZones();
  if (ThisSectorsScanned == TotalNumberOfSectors) {
    EntireDriveChecked = true;
    if (!SaveAllowed) RecalculatePasses(PassesCounterInsteadSectorNumber);
  }
  if (!EntireDriveChecked) AllowRegenerateDelays = false;
}
