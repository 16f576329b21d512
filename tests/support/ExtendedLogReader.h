// The log reader whose sector and count are of the extended type, as the
// per-sector reference walks the logs. It steps as the program's LogReader
// does (logs/LogStepping.h) and keeps the current line's text.
#pragma once

#include <cstdint>

#include "logs/Logs.h"
#include "sectors/MaxUnsignedType.h"

struct FileValue {
  int handle = -1;            // -1: no file; a reader sees end of data at once
  int32_t Counter = 0;        // offset of the current line
  bool ValueIsReady = false;  // merge only: current record read, not consumed
  char TotalString[50] = {0}; // current line, without CR LF
  MaxUnsignedType Sector;     // MAXSECTORNUMBER: end of data
  char ModeSignature = 0;     // letter of the current record; 0 at end of data
  MaxUnsignedType SectorsRepeation;
  uint64_t NextRecordFrom = 0;  // a record that starts before it is out of order
  bool InsideRange = false;
  bool PermanentInsideRange = false;
};

// The next record, one sector per call; Sector == MAXSECTORNUMBER at the end.
void GetValue(FileValue& SourceFile);
inline MaxUnsignedType SectorsLeftInRun(const FileValue& Reader) { return RecordsLeftInRun(Reader, MAXSECTORNUMBER); }
inline void SkipInRun(FileValue& Reader, MaxUnsignedType Sectors) { SkipRecordsInRun(Reader, Sectors); }

// As OpenLogReader and CloseLogReader of a LogReader: read-write, created
// when missing.
void OpenLogReader(FileValue& Reader, const char* FileName);
void CloseLogReader(FileValue& Reader);
