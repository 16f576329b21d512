// Logs and statistics store: the log record format, the working files and
// the statistics folder, the merge of a session into the cumulative log, and
// its compaction.
//
// Globals written here:
//   DriveMapFilePath, StatisticsLoaded   - StatisticsStore.cpp (cleared by start-up)
//   AllowRegenerateDelays                - set before each merge (StatisticsStore.cpp),
//                                          decided by the merge (LogMerge.cpp)
#pragma once

#include <cstdint>

#include "sectors/MaxUnsignedType.h"

// --- log record format -------------------------------------------------------------

// Reader and writer state of one log file.
struct FileValue {
  int handle = -1;            // -1: no file; a reader sees end of data at once
  int32_t Counter = 0;        // offset of the current line
  bool ValueIsReady = false;  // merge only: current record read, not consumed
  char TotalString[50] = {0}; // current line (reader: without CR LF; writer: with)
  MaxUnsignedType Sector;     // MAXSECTORNUMBER: end of data (reader) / no line yet (writer)
  char ModeSignature = 0;     // letter of the current record; 0 at end of data
  MaxUnsignedType SectorsRepeation;
  bool InsideRange = false;
  bool PermanentInsideRange = false;
};

// One pending run of the session log.
struct LastItemToLog {
  MaxUnsignedType Sector;
  MaxUnsignedType SectorsNumber;  // 0: no run yet
  int32_t Position = 0;           // offset of the run's line in the session log
  char Letter = 0;
};

void GetValue(FileValue& SourceFile);
void PutValue(FileValue& ResultFile, MaxUnsignedType Sector, char ModeSignature);
// Appends the end block to the zero-terminated text in FileBuffer (512 bytes).
void PrepairEndOfFile(char* FileBuffer);
void ReadTerminationSectors(const char* FilePath);
void InitiateLastItemToLogVariables(LastItemToLog& Item, char Letter);
// Returns the offset where FileBuffer's line is to be written.
int32_t WriteLastItemToLogVariables(LastItemToLog& Item, MaxUnsignedType CurrentSector,
                                    int32_t& LastFilePositionWriteTo, char* FileBuffer);
// Ends the session log, merges and saves; returns the offset after the L line.
int32_t CloseFileHandle(int handle, MaxUnsignedType LastSector, int32_t LastFilePositionWriteTo, char* FileBuffer);

// --- statistics folder and files ------------------------------------------------------

extern char DriveMapFilePath[255];
extern bool StatisticsLoaded;

void LoadStatisticsFromFile(char StatisticsFileDriveLetter);
uint8_t SaveStatisticsToFile(char StatisticsFileDriveLetter, bool WasUnable);
uint8_t FormNewLogWithSaveAllowed2(const char* SessionFile, const char* KOVRINfile, char StatisticsDriveLetter,
                                   bool WasUnable);
void FormNewLogWithSaveAllowed(const char* SessionFile, const char* KOVRINfile, char StatisticsDriveLetter,
                               bool WasUnable);
void RenameFileToOtherName(const char* FileName);
bool NumberOfSectorsInTheFileIsTheSame(const char* FilePath);
bool FindFileWithSameNumberOfSectors(const char* FolderPath, char* ResultFilePath);
bool CheckIfTheFilesSame(const char* File1, const char* File2);
bool CopyFile(const char* Source, const char* Destination, bool& ExtraPrm);

// --- merge --------------------------------------------------------------------------------

// Log files as the merge and the compaction use them. A reader's file is
// opened read-write and created when missing (a missing log reads as empty);
// a writer's file is created or truncated. CloseLogWriter writes the end
// block right after the writer's last line (at offset 0 when it wrote none).
void OpenLogReader(FileValue& Reader, const char* FileName);
void OpenLogWriter(FileValue& Writer, const char* FileName);
void CloseLogReader(FileValue& Reader);
void CloseLogWriter(FileValue& Writer);

// Merges the two logs into PathResult, then compacts it. Leaves
// AllowRegenerateDelays true only when the drive counts as wholly scanned and
// no input record is of a bad kind.
void FormNewLog(const char* SessionFileName, const char* KOVRINfileName, bool SaveAllowed);
void SimplifyLettersOfInitialFiles(FileValue& File);
// True when it consumed an S or L record.
bool ProcessSL(FileValue& FileSession, FileValue& FileKOVRIN, FileValue& FileResult,
               MaxUnsignedType& ThisSectorsScanned);
void ProcessBothEqual(FileValue& FileSession, FileValue& FileKOVRIN, FileValue& FileResult,
                      MaxUnsignedType LastKOVRINBadZoneSector, MaxUnsignedType ThisSectorSessionZone,
                      MaxUnsignedType KOVRINLastBadZone);
void ProcessSessionLessThanKOVRIN(FileValue& FileSession, FileValue& FileKOVRIN, FileValue& FileResult,
                                  MaxUnsignedType LastKOVRINBadZoneSector, MaxUnsignedType ThisSectorSessionZone,
                                  MaxUnsignedType KOVRINLastBadZone);
void ProcessKOVRINLessThanSession(FileValue& FileSession, FileValue& FileKOVRIN, FileValue& FileResult,
                                  MaxUnsignedType LastFileSessionBadZoneSector, MaxUnsignedType SessionLastBadZone);
// Look-aheads on a copy of a reader. CheckIfEndOfZoneInsideRange: File has
// scanned here and its range does not end before the first sector of the map
// cell after Sector's. FindBadSectorsInThisPrescan: a B, Z or F record stands
// from File's position up to the end of Sector's scan block.
bool CheckIfEndOfZoneInsideRange(FileValue File, MaxUnsignedType Sector);
bool FindBadSectorsInThisPrescan(FileValue File, MaxUnsignedType Sector);

// --- compaction ---------------------------------------------------------------------------
// Both rewrite PathResult through PathTempResult. ClearExtraZones joins ranges
// that touch (an L at s followed by an S at s + 1); RecalculatePasses puts one
// pass record of count OldPassesCounter + 1 in place of every S, L and X.

void ClearExtraZones();
void RecalculatePasses(MaxUnsignedType OldPassesCounter);
