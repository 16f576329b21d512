#include "views/ViewsCommon.h"

#include <cctype>

#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "state/AppGlobals.h"

namespace views {

std::string Decimal(MaxUnsignedType Number) {
  char text[32];
  MaxUnsignedTypeToString(Number, text);
  return text;
}

std::string Decimal(uint32_t Number) { return std::to_string(Number); }

int ReadUpperKey() {
  int key = GetWholeKey();
  return key < ExtendedKeyFlag ? std::toupper(key) : key;
}

FileValue OpenLogForView(const char* Path) {
  FileValue Log;
  // The views only read; a reader needs no write access to the file.
  Log.handle = DosOpen(Path, DOS_RDONLY | DOS_BINARY);
  return Log;
}

void CloseLogForView(FileValue& Log) {
  if (Log.handle >= 0) DosClose(Log.handle);
  Log.handle = -1;
}

CumulativeReader::CumulativeReader(const char* Path, std::function<void(const FileValue&)> TakeLine)
    : Log(Path ? OpenLogForView(Path) : FileValue{}), TakeLine(std::move(TakeLine)) {
  GetValue(Log);
  Take();
}

void CumulativeReader::NextRecord() {
  NextRecordAfterRun(Log);
  Take();
}

void CumulativeReader::ReadToEnd() {
  while (Log.Sector != MAXSECTORNUMBER) NextRecord();
}

void CumulativeReader::Take() {
  if (TakeLine && Log.Sector != MAXSECTORNUMBER) TakeLine(Log);
}

}  // namespace views
