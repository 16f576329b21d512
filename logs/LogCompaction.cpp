// Compaction of the merged log: touching ranges joined, complete coverage
// turned into a pass record. Each step moves result.log aside to result.tmp
// and copies it back record by record.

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

void ClearExtraZones() {
  FileValue Source, Result;
  BeginRewrite(Source, Result);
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
  FileValue SourceTemp, Result;
  BeginRewrite(SourceTemp, Result);
  // The writer joins these into the one line 0=X(OldPassesCounter + 1).
  for (MaxUnsignedType i = 0; i < OldPassesCounter + 1; i = i + 1) PutValue(Result, i, 'X');
  for (GetValue(SourceTemp); SourceTemp.Sector != MAXSECTORNUMBER; GetValue(SourceTemp)) {
    const char Letter = SourceTemp.ModeSignature;
    if (Letter != 'X' && Letter != 'S' && Letter != 'L') PutValue(Result, SourceTemp.Sector, Letter);
  }
  EndRewrite(SourceTemp, Result);
}
