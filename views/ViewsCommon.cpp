/*
 * Supplies the views with number texts and upper-cased keys, and walks the cumulative log forward
 * run by run, passing each record it reads to an optional callback.
 */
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
  // Extended keys are not characters, and toupper is defined only for unsigned char values and
  // EOF.
  return key < ExtendedKeyFlag ? std::toupper(key) : key;
}

CumulativeReader::CumulativeReader(const char* Path, std::function<void(const LogReader&)> TakeLine)
    : Log(Path ? OpenLogForView<LogReader>(Path) : LogReader{}), TakeLine(std::move(TakeLine)) {
  GetValue(Log);
  Take();
}

void CumulativeReader::NextRecord() {
  NextRecordAfterRun(Log);
  Take();
}

void CumulativeReader::ReadToEnd() {
  while (Log.Sector != LogEnd) NextRecord();
}

void CumulativeReader::Take() {
  // The end mark is never passed on as a record.
  if (TakeLine && Log.Sector != LogEnd) TakeLine(Log);
}

}  // namespace views
