/*
 * Steps through a log one sector per call, keeping the current line's text and its numbers in the
 * extended type.
 */
#include "support/ExtendedLogReader.h"

#include <cstring>

#include "platform/dos/Dos.h"

void GetValue(FileValue& SourceFile) {
  RecordLineAt Line;
  if (!StepToNextRecord(SourceFile, MAXSECTORNUMBER, Line)) return;
  std::memcpy(SourceFile.TotalString, Line.Text, static_cast<size_t>(Line.Length));
  // TotalString holds 50 bytes, so Length may be at most 49.
  SourceFile.TotalString[Line.Length] = 0;
  SourceFile.Sector = static_cast<long double>(Line.Sector);
  SourceFile.ModeSignature = Line.Letter;
  SourceFile.SectorsRepeation = static_cast<long double>(Line.Count);
}

void OpenLogReader(FileValue& Reader, const char* FileName) {
  // The reset forgets an open handle, so close a reader before reusing it.
  Reader = FileValue();
  Reader.handle = DosOpen(FileName, DOS_RDWR | DOS_BINARY | DOS_CREAT);
  Reader.Sector = 0;
  Reader.SectorsRepeation = 0;
}

void CloseLogReader(FileValue& Reader) {
  if (Reader.handle >= 0) DosClose(Reader.handle);
  // Makes a second close do nothing.
  Reader.handle = -1;
}
