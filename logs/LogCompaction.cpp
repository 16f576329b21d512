// Compaction of the merged log: touching ranges joined, complete coverage
// turned into a pass record. Each step moves result.log aside to result.tmp
// and copies it back, a run of records at a time.

#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"

namespace {

// Moves PathResult aside and opens the reader on it and the writer on a new
// PathResult. A missing PathResult reads as an empty log; one that cannot be
// moved aside fails the step, as the writer would empty it.
void BeginRewrite(FileValue& Source, FileValue& Result) {
  DosRemove(PathTempResult);
  if (DosRename(PathResult, PathTempResult) != 0 && DosFileExists(PathResult)) ResultLogFailed = true;
  OpenLogReader(Source, PathTempResult);
  if (Source.handle < 0) ResultLogFailed = true;
  OpenLogWriter(Result, PathResult);
}

// Removes the old copy, then ends the new PathResult with a fresh end block.
void EndRewrite(FileValue& Source, FileValue& Result) {
  CloseLogReader(Source);
  DosRemove(PathTempResult);
  if (!CloseLogWriter(Result)) ResultLogFailed = true;
}

// True when the record after Source2's L is an S at the very next sector.
// Source2 is a copy: the caller's reader does not move.
bool NextRangeTouches(FileValue Source2) {
  const MaxUnsignedType NextSector = Source2.Sector + 1;
  GetValue(Source2);
  return Source2.ModeSignature == 'S' && Source2.Sector == NextSector;
}

}  // namespace

namespace {

// Writes the current record and the rest of its run but the last sector
// (below MAXSECTORNUMBER); leaves Source at that last sector.
void CopyAllButLast(FileValue& Source, FileValue& Result) {
  const MaxUnsignedType Before = SectorsLeftInRun(Source) - 1;
  if (!(Before > 0)) return;
  PutRun(Result, Source.Sector, Source.ModeSignature, Before);
  SkipInRun(Source, Before);
}

}  // namespace

void ClearExtraZones() {
  FileValue Source, Result;
  BeginRewrite(Source, Result);
  for (;;) {
    GetValue(Source);
    // Only the last L of a run is followed by another record.
    if (Source.ModeSignature == 'L') CopyAllButLast(Source, Result);
    if (Source.ModeSignature == 'L' && NextRangeTouches(Source)) {
      GetValue(Source);  // now at the S: neither it nor the L is written
      continue;
    }
    if (Source.Sector == MAXSECTORNUMBER) break;
    const MaxUnsignedType Run = Source.ModeSignature == 'L' ? MaxUnsignedType(1) : SectorsLeftInRun(Source);
    PutRun(Result, Source.Sector, Source.ModeSignature, Run);
    SkipInRun(Source, Run - 1);
  }
  EndRewrite(Source, Result);
}

void RecalculatePasses(MaxUnsignedType OldPassesCounter) {
  FileValue SourceTemp, Result;
  BeginRewrite(SourceTemp, Result);
  // One line 0=X(OldPassesCounter + 1).
  PutRun(Result, 0, 'X', OldPassesCounter + 1);
  for (GetValue(SourceTemp); SourceTemp.Sector != MAXSECTORNUMBER; GetValue(SourceTemp)) {
    const char Letter = SourceTemp.ModeSignature;
    const MaxUnsignedType Run = SectorsLeftInRun(SourceTemp);
    if (Letter != 'X' && Letter != 'S' && Letter != 'L') PutRun(Result, SourceTemp.Sector, Letter, Run);
    SkipInRun(SourceTemp, Run - 1);
  }
  EndRewrite(SourceTemp, Result);
}
