// Compaction of the merged log: complete coverage turned into a pass record.
// It moves result.log aside to result.tmp and copies it back, a run of
// records at a time. (Touching ranges are joined as the merge writes.)

#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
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

}  // namespace

void RecalculatePasses(MaxUnsignedType OldPassesCounter) {
  LogReader SourceTemp;
  BeginRewrite(SourceTemp);
  LogWriter Result(PathResult);
  // One line 0=X(OldPassesCounter + 1).
  Result.PutRun(MaxUnsignedType(0), 'X', OldPassesCounter + 1);
  for (GetValue(SourceTemp); SourceTemp.Sector != LogEnd; GetValue(SourceTemp)) {
    const char Letter = SourceTemp.ModeSignature;
    const uint64_t Run = SectorsLeftInRun(SourceTemp);
    if (!IsRangeOrPassLetter(Letter)) Result.PutRun(SourceTemp.Sector, Letter, Run);
    SkipInRun(SourceTemp, Run - 1);
  }
  EndRewrite(SourceTemp, Result);
}
