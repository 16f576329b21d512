// Compaction of the merged log: touching ranges joined, complete coverage
// turned into a pass record. Each step moves result.log aside to result.tmp
// and copies it back, a run of records at a time.

#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "sectors/WholeNumbers.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"

namespace {

// Moves PathResult aside and opens the reader on it and the writer on a new
// PathResult. A missing PathResult reads as an empty log; one that cannot be
// moved aside fails the step, as the writer would empty it.
void BeginRewrite(LogReader& Source) {
  DosRemove(PathTempResult);
  if (DosRename(PathResult, PathTempResult) != 0 && DosFileExists(PathResult)) ResultLogFailed = true;
  OpenLogReader(Source, PathTempResult);
  if (Source.handle < 0) ResultLogFailed = true;
}

// Removes the old copy, then ends the new PathResult with a fresh end block.
void EndRewrite(LogReader& Source, LogWriter& Result) {
  CloseLogReader(Source);
  DosRemove(PathTempResult);
  if (!Result.Close()) ResultLogFailed = true;
}

// True when the record after Source2's L is an S at the very next sector.
// Source2 is a copy: the caller's reader does not move.
bool NextRangeTouches(LogReader Source2) {
  const uint64_t NextSector = Source2.Sector + 1;
  GetValue(Source2);
  return Source2.ModeSignature == 'S' && Source2.Sector == NextSector;
}

}  // namespace

namespace {

// Writes the current record and the rest of its run but the last sector
// (below MAXSECTORNUMBER); leaves Source at that last sector.
void CopyAllButLast(LogReader& Source, LogWriter& Result) {
  const uint64_t Run = SectorsLeftInRun(Source);
  if (Run <= 1) return;
  Result.PutRun(Source.Sector, Source.ModeSignature, Run - 1);
  SkipInRun(Source, Run - 1);
}

}  // namespace

void ClearExtraZones() {
  LogReader Source;
  BeginRewrite(Source);
  LogWriter Result(PathResult);
  for (;;) {
    GetValue(Source);
    // Only the last L of a run is followed by another record.
    if (Source.ModeSignature == 'L') CopyAllButLast(Source, Result);
    if (Source.ModeSignature == 'L' && NextRangeTouches(Source)) {
      GetValue(Source);  // now at the S: neither it nor the L is written
      continue;
    }
    if (Source.Sector == LogEnd) break;
    const uint64_t Run = Source.ModeSignature == 'L' ? 1 : SectorsLeftInRun(Source);
    Result.PutRun(Source.Sector, Source.ModeSignature, Run);
    SkipInRun(Source, Run - 1);
  }
  EndRewrite(Source, Result);
}

void RecalculatePasses(MaxUnsignedType OldPassesCounter) {
  LogReader SourceTemp;
  BeginRewrite(SourceTemp);
  LogWriter Result(PathResult);
  // One line 0=X(OldPassesCounter + 1).
  Result.PutRun(MaxUnsignedType(0), 'X', OldPassesCounter + 1);
  for (GetValue(SourceTemp); SourceTemp.Sector != LogEnd; GetValue(SourceTemp)) {
    const char Letter = SourceTemp.ModeSignature;
    const uint64_t Run = SectorsLeftInRun(SourceTemp);
    if (Letter != 'X' && Letter != 'S' && Letter != 'L') Result.PutRun(SourceTemp.Sector, Letter, Run);
    SkipInRun(SourceTemp, Run - 1);
  }
  EndRewrite(SourceTemp, Result);
}
