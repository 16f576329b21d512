// The statistics file of the chosen drive.
//
// Globals written here:
//   DriveMapFilePath, StatisticsLoaded   - logs/StatisticsStore.cpp (cleared by start-up)
//   ResultLogFailed                      - the merge and the compaction (logs/LogMerge.cpp,
//                                          logs/LogCompaction.cpp)
//   SessionLogFailed                     - CloseFileHandle (logs/LogFormat.cpp); cleared
//                                          by the scan loop's set-up
#pragma once

extern char DriveMapFilePath[255];  // the chosen drive's statistics file; empty while none is known
extern bool StatisticsLoaded;       // loaded or written in this run

// Writes of the session log since the scan began did not all reach the file
// (its medium full or gone): its findings are incomplete, and no merge of it
// may replace a statistics file.
extern bool SessionLogFailed;
// The latest merge, with its compaction, could not open its inputs or write
// all of PathResult: PathResult is not the merged log and is never saved.
extern bool ResultLogFailed;
