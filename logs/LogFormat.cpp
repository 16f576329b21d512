// The log record format: the line reader and writer, the pending runs of the
// session log, the end block, and the end of a session log.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "logs/FileSearch.h"
#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "sectors/WholeNumbers.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/RangesGlobals.h"
#include "state/ScanGlobals.h"

namespace {

constexpr int ReadWindow = 512;
constexpr int LineLimit = 49;     // characters of a line a reader or writer holds
constexpr int LineWindow = LineLimit + 2;  // what a reader needs to tell a record line: one with CR LF
constexpr int MaxDigits = 20;     // 2^64 - 1 has 20 digits
constexpr int EndBlockBuffer = 512;
const char TerminationTag[] = "Termination:";
constexpr int TerminationTagLength = 12;
constexpr int TaggedLineLength = TerminationTagLength + 2;  // with CR LF

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal text of a sector number or count; its length.
int FormDecimal(MaxUnsignedType Number, char* Text) { return MaxUnsignedTypeToString(Number, Text); }

// The digits at p, 1 to 20 of them, as a number below 2^64; p moves past
// them. False for none, too many, or a number too large. Only 20 digits can
// stand for a value past 2^64 - 1, and then their text sorts after its own.
bool TakeNumber(const char*& p, const char* end, uint64_t& Value) {
  const char* const from = p;
  const char* const stop = end - from > MaxDigits ? from + MaxDigits : end;
  uint64_t Number = 0;
  for (; p < stop && IsDigit(*p); p++) Number = Number * 10 + static_cast<unsigned>(*p - '0');
  if (p == from || (p < end && IsDigit(*p))) return false;
  if (p - from == MaxDigits && std::memcmp(from, "18446744073709551615", MaxDigits) > 0) return false;
  Value = Number;
  return true;
}

// The same with whole 8-byte words, for text that has at least FastWindow
// readable bytes: the bytes that are digits are told apart and their value
// worked out a word at a time, without a branch per digit.
constexpr int FastWindow = 48;  // a record line's 44 bytes, read as words
constexpr uint64_t PowersOf10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// 8 bytes of text, each digit byte turned into its value.
uint64_t WordAt(const char* p) {
  uint64_t Word;
  std::memcpy(&Word, p, sizeof Word);
  return Word ^ 0x3030303030303030ULL;
}
// How many of its first bytes are digits: 0 to 8. A byte is one when it is
// below 10 now; adding 0x76 to its low 7 bits carries into bit 7 exactly
// when they are 10 or more, and never into the next byte.
int LeadingDigits(uint64_t Word) {
  const uint64_t NotDigit = (((Word & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | Word) & 0x8080808080808080ULL;
  return NotDigit ? __builtin_ctzll(NotDigit) / 8 : 8;
}
// The number its first Digits (1 to 8) bytes spell: they are moved to the
// word's top, leading zeros below, and combined in pairs, fours and eights.
uint64_t ValueOf(uint64_t Word, int Digits) {
  uint64_t v = Digits == 8 ? Word : Word << (8 * (8 - Digits));
  v = ((v & 0x0F000F000F000F00ULL) >> 8) + (v & 0x000F000F000F000FULL) * 10;
  v = ((v & 0x00FF000000FF0000ULL) >> 16) + (v & 0x000000FF000000FFULL) * 100;
  return ((v & 0x0000FFFF00000000ULL) >> 32) + (v & 0x000000000000FFFFULL) * 10000;
}
inline __attribute__((always_inline)) bool TakeNumberFast(const char*& p, uint64_t& Value) {
  const uint64_t First = WordAt(p);
  const int d0 = LeadingDigits(First);
  if (d0 < 8) {
    if (d0 == 0) return false;
    Value = ValueOf(First, d0);
    p += d0;
    return true;
  }
  const uint64_t Second = WordAt(p + 8);
  const int d1 = LeadingDigits(Second);
  if (d1 < 8) {
    Value = ValueOf(First, 8) * PowersOf10[d1] + (d1 ? ValueOf(Second, d1) : 0);
    p += 8 + d1;
    return true;
  }
  const uint64_t Third = WordAt(p + 16);
  const int d2 = LeadingDigits(Third);
  if (d2 > MaxDigits - 16 || (d2 == MaxDigits - 16 && std::memcmp(p, "18446744073709551615", MaxDigits) > 0))
    return false;
  Value = (ValueOf(First, 8) * 100000000 + ValueOf(Second, 8)) * PowersOf10[d2] + (d2 ? ValueOf(Third, d2) : 0);
  p += 16 + d2;
  return true;
}

// A record line at the start of the n bytes of Text: sector digits, "=", an
// upper-case letter, count digits, then its line break (CR LF, or as in a
// file edited on Linux a lone LF) or the end of the n bytes. The sector must
// lie below MAXSECTORNUMBER, which marks the end. Length: the line's without
// its break; Break: the break's length, 0 for none. One pass over the bytes:
// every reader takes every line this way.
bool ParseRecordLine(const char* Text, int n, uint64_t& Sector, char& Letter, uint64_t& Count, int& Length,
                     int& Break) {
  const char* const end = Text + n;
  const bool Fast = n >= FastWindow;
  auto Take = [&](const char*& p, uint64_t& Value) { return Fast ? TakeNumberFast(p, Value) : TakeNumber(p, end, Value); };
  const char* p = Text;
  if (!Take(p, Sector) || Sector == UINT64_MAX || end - p < 2 || p[0] != '=') return false;
  Letter = p[1];
  if (Letter < 'A' || Letter > 'Z') return false;
  p += 2;
  if (!Take(p, Count)) return false;
  Length = static_cast<int>(p - Text);
  if (p == end)
    Break = 0;
  else if (p[0] == '\n')
    Break = 1;
  else if (p[0] == '\r' && end - p >= 2 && p[1] == '\n')
    Break = 2;
  else
    return false;
  return true;
}

bool RunOnDrive(uint64_t Sector, uint64_t Count, uint64_t DriveSectors) {
  return Sector < DriveSectors && Count <= DriveSectors - Sector;
}

// The run of a record lies on the drive: a count past its end is damage.
// Every reader asks it for every line: the drive's size is taken as a whole
// number once, and again only when its bits change (comparing them as
// integers costs a fraction of an extended-type comparison).
bool OnTheDrive(uint64_t Sector, uint64_t Count) {
  static uint64_t KnownMantissa = 0;
  static uint32_t KnownExponent = ~uint32_t{0};  // no 16-bit value: the first call works it out
  static bool Whole = false;
  static uint64_t Sectors = 0;
  // The x87 format's 64-bit mantissa, then its sign and exponent.
  const char* const Bits = reinterpret_cast<const char*>(&TotalNumberOfSectors.MainDoubleValue);
  uint64_t Mantissa;
  uint16_t Exponent;
  std::memcpy(&Mantissa, Bits, sizeof Mantissa);
  std::memcpy(&Exponent, Bits + sizeof Mantissa, sizeof Exponent);
  if (Mantissa != KnownMantissa || Exponent != KnownExponent) {
    KnownMantissa = Mantissa;
    KnownExponent = Exponent;
    Whole = IsWhole64(TotalNumberOfSectors);
    Sectors = Whole ? Whole64(TotalNumberOfSectors) : 0;
  }
  if (Whole) return RunOnDrive(Sector, Count, Sectors);
  const long double Total = TotalNumberOfSectors.MainDoubleValue;
  return static_cast<long double>(Sector) < Total && static_cast<long double>(Count) <= Total - Sector;
}

// Where the next record may start at the earliest: at the last sector of
// this one's run; a pass record's count counts passes, not sectors, so after
// it, at its own sector.
uint64_t LastOfRecord(uint64_t Sector, char Letter, uint64_t Count) {
  return Letter == 'X' || Count <= 1 ? Sector : Sector + (Count - 1);
}

// The rules of a record's place besides the drive's size: at or after the
// record above it, below 2^64 - 1, within what a 32-bit offset reaches.
bool FollowsAsNextRecord(uint64_t Sector, char Letter, uint64_t Count, int LineLength, int32_t& Counter,
                         uint64_t& NextRecordFrom) {
  if (Sector == UINT64_MAX || Sector < NextRecordFrom || Counter > INT32_MAX - LineLength) return false;
  Counter += LineLength;
  NextRecordFrom = LastOfRecord(Sector, Letter, Count);
  return true;
}

}  // namespace

bool TakesAsNextRecord(uint64_t Sector, char Letter, uint64_t Count, int LineLength, int32_t& Counter,
                       uint64_t& NextRecordFrom) {
  return OnTheDrive(Sector, Count) && FollowsAsNextRecord(Sector, Letter, Count, LineLength, Counter, NextRecordFrom);
}

static_assert(LineWindow <= RecordLineWindow);

bool TakeRecordLine(std::string_view Window, uint64_t DriveSectors, int32_t& Counter, uint64_t& NextRecordFrom,
                    LogRecord& Record) {
  if (Counter < 0 || Window.empty()) return false;
  const int n = static_cast<int>(std::min<size_t>(LineWindow, Window.size()));
  int Length, Break;
  return ParseRecordLine(Window.data(), n, Record.Sector, Record.Letter, Record.Count, Length, Break) &&
         RunOnDrive(Record.Sector, Record.Count, DriveSectors) &&
         FollowsAsNextRecord(Record.Sector, Record.Letter, Record.Count, Length + Break, Counter, NextRecordFrom);
}

namespace {

struct RecordAhead {
  uint64_t Sector, Count;
  char Letter;
  int Length;  // without its line break
};
bool TakeRecordAt(const char* Window, int n, int32_t& Counter, uint64_t& NextRecordFrom, RecordAhead& Record) {
  int Break;
  return n > 0 && ParseRecordLine(Window, n, Record.Sector, Record.Letter, Record.Count, Record.Length, Break) &&
         TakesAsNextRecord(Record.Sector, Record.Letter, Record.Count, Record.Length + Break, Counter, NextRecordFrom);
}

// Takes every record line from Counter on, as a reader would one by one,
// many lines to a read of the file; Counter ends at the first line that is
// none. Each line is told from the bytes a reader would see: LineWindow of
// them, or what is left of the file.
void SkipRecordLines(int handle, int32_t& Counter, uint64_t& NextRecordFrom) {
  constexpr int Many = 16384;
  RecordAhead Record;
  for (;;) {
    const char* Bytes;
    const int n = DosPeek(handle, Counter, Many, Bytes);
    if (n <= 0) return;
    const bool FileEnds = n < Many;
    const int32_t Start = Counter;
    for (int at = 0; FileEnds || n - at >= LineWindow; at = Counter - Start)
      if (!TakeRecordAt(Bytes + at, std::min(n - at, LineWindow), Counter, NextRecordFrom, Record)) return;
  }
}

// Appends Text to the zero-terminated Buffer of EndBlockBuffer bytes, as much
// as fits.
void Append(char* Buffer, const char* Text) {
  size_t used = std::strlen(Buffer);
  if (used + 1 >= EndBlockBuffer) return;
  std::snprintf(Buffer + used, EndBlockBuffer - used, "%s", Text);
}

// The local time as C's ctime gives it, without the line break, the day of
// the month always two digits: "Mon Dec 01 03:16:14 2025". Names are fixed
// English, whatever the locale.
void FormCreationTime(char* Text, size_t Size) {
  static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm local = LocalCalendarTime();
  std::snprintf(Text, Size, "%s %s %02d %02d:%02d:%02d %04d", Days[local.tm_wday % 7], Months[local.tm_mon % 12],
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
}

// File offset just after the termination tag and its line break (CR LF, or
// a lone LF), or -1 when the file has none.
long FindTerminationTag(int handle) {
  return FindInFile(handle, TerminationTagLength + 1, TaggedLineLength, "T", [](const char* p, int available) {
    if (std::memcmp(p, TerminationTag, TerminationTagLength) != 0) return 0;
    const char* after = p + TerminationTagLength;
    if (after[0] == '\n') return TerminationTagLength + 1;
    if (after[0] == '\r' && available >= TaggedLineLength && after[1] == '\n') return TaggedLineLength;
    return 0;
  });
}

// Takes the four termination lines in Text: each its sector, and its mode
// when a "B" or "E" follows. A byte that belongs to no termination line, or a
// number beyond 20 digits, ends the reading; the points after it stay 0.
void ParseTerminationLines(const char* Text, int Length, TerminationPoints& Points) {
  int CurrentOption = 0;
  uint64_t TerminationPoint = 0;
  int digits = 0;
  for (int i = 0; i < Length && CurrentOption < 4; i++) {
    char c = Text[i];
    if (IsDigit(c)) {
      uint64_t digit = static_cast<uint64_t>(c - '0');
      if (++digits > MaxDigits || TerminationPoint > (UINT64_MAX - digit) / 10) return;
      TerminationPoint = TerminationPoint * 10 + digit;
      continue;
    }
    if (c != '\r' && c != '\n' && c != 'B' && c != 'E') return;
    Points.Sector[CurrentOption] = TerminationPoint;
    if (c == 'B') Points.Mode[CurrentOption] = 1;
    if (c == 'E') Points.Mode[CurrentOption] = 2;
    if ((c == 'B' || c == 'E') && i + 1 < Length && Text[i + 1] == '\r') i++;
    if (c != '\n' && i + 1 < Length && Text[i + 1] == '\n') i++;
    TerminationPoint = 0;
    digits = 0;
    CurrentOption++;
  }
}

// A file's lines in turn, each without its line break (CR LF, or a lone LF).
class LineReader {
 public:
  explicit LineReader(int handle) : handle_(handle) {}
  // The next line, of which at most LongestKept bytes are kept; false at the
  // end of the file. Broken: a line break ended it.
  bool Next(std::string& Line, bool& Broken) {
    Line.clear();
    Broken = false;
    bool Any = false;
    for (;;) {
      if (position_ == length_ && !Fill()) return Any;
      Any = true;
      const char* from = buffer_ + position_;
      const int available = length_ - position_;
      const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(available)));
      const int taken = lf ? static_cast<int>(lf - from) : available;
      Line.append(from, std::min<size_t>(static_cast<size_t>(taken), LongestKept - Line.size()));
      position_ += taken;
      if (lf) {
        position_++;
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        Broken = true;
        return true;
      }
    }
  }

 private:
  static constexpr size_t LongestKept = 512;
  bool Fill() {
    length_ = std::max(0, DosRead(handle_, buffer_, sizeof buffer_));
    position_ = 0;
    return length_ > 0;
  }
  int handle_;
  char buffer_[4096];
  int length_ = 0;
  int position_ = 0;
};

// Digits, then "B", "E" or nothing.
bool IsTerminationLine(const std::string& Line) {
  size_t digits = Line.find_first_not_of("0123456789");
  if (digits == std::string::npos) digits = Line.size();
  if (digits == 0 || digits > MaxDigits) return false;
  return digits == Line.size() || (digits + 1 == Line.size() && (Line.back() == 'B' || Line.back() == 'E'));
}

bool NextLineIs(LineReader& Lines, bool (*Test)(const std::string&, const char*), const char* Want) {
  std::string Line;
  bool Broken;
  return Lines.Next(Line, Broken) && Broken && Test(Line, Want);
}

bool ReadsAsCompleteLog(int handle, const char* DriveLine) {
  int32_t Counter = 0;
  uint64_t Last = 0;
  SkipRecordLines(handle, Counter, Last);
  if (DosSeek(handle, Counter, DOS_SEEK_SET) < 0) return false;
  LineReader Lines(handle);
  std::string Line;
  bool Broken;
  if (!Lines.Next(Line, Broken) || !Broken || !Line.empty()) return false;  // the end block's empty line
  auto IsDriveLine = [](const std::string& L, const char* Want) { return !L.empty() && (!Want || L == Want); };
  auto Is = [](const std::string& L, const char* Want) { return L == Want; };
  auto IsTermination = [](const std::string& L, const char*) { return IsTerminationLine(L); };
  if (!NextLineIs(Lines, IsDriveLine, DriveLine) || !NextLineIs(Lines, Is, "Termination:")) return false;
  for (int i = 0; i < 4; i++)
    if (!NextLineIs(Lines, IsTermination, nullptr)) return false;
  if (!Lines.Next(Line, Broken) || Line.rfind("Log Created=", 0) != 0) return false;
  return !Lines.Next(Line, Broken);  // nothing after the time but a line break
}

}  // namespace

bool IsCompleteLog(const char* FilePath, const char* DriveLine) {
  int handle = DosOpen(FilePath, DOS_RDONLY | DOS_BINARY);
  if (handle < 0) return false;
  const bool Complete = ReadsAsCompleteLog(handle, DriveLine);
  DosClose(handle);
  return Complete;
}

int FormRecordLine(char* Line, MaxUnsignedType Sector, char Letter, MaxUnsignedType Count) {
  int length = FormDecimal(Sector, Line);
  Line[length++] = '=';
  Line[length++] = Letter;
  length += FormDecimal(Count, Line + length);
  Line[length++] = '\r';
  Line[length++] = '\n';
  Line[length] = 0;
  return length;
}

// A line not of the record form (no leading digit, too long, anything
// else), with a run past the drive's end, starting before the record above
// it ends, or past what a 32-bit offset reaches, is no record: it ends the body.
bool TakeNextRecordLine(int handle, int32_t& Counter, uint64_t& NextRecordFrom, RecordLineAt& Line) {
  const int n = DosPeek(handle, Counter, LineWindow, Line.Text);  // sets Text
  RecordAhead Record;
  if (!TakeRecordAt(Line.Text, n, Counter, NextRecordFrom, Record)) return false;
  Line.Sector = Record.Sector;
  Line.Count = Record.Count;
  Line.Letter = Record.Letter;
  Line.Length = Record.Length;
  return true;
}

void GetValue(LogReader& SourceFile) {
  RecordLineAt Line;
  if (!StepToNextRecord(SourceFile, LogEnd, Line)) return;
  SourceFile.Sector = Line.Sector;
  SourceFile.ModeSignature = Line.Letter;
  SourceFile.SectorsRepeation = Line.Count;
}

void PrepairEndOfFile(char* FileBuffer) {
  char Number[MaxDigits + 8];
  Append(FileBuffer, "\r\n");
  Append(FileBuffer, FullDriveString);
  Append(FileBuffer, "\r\nTermination:");
  for (int i = 0; i < 4; i++) {
    Append(FileBuffer, "\r\n");
    FormDecimal(TerminationPointSector[i], Number);
    if (TerminationPointMode[i] == 1) std::strcat(Number, "B");
    if (TerminationPointMode[i] == 2) std::strcat(Number, "E");
    Append(FileBuffer, Number);
  }
  Append(FileBuffer, "\r\nLog Created=");
  char Time[64];
  FormCreationTime(Time, sizeof Time);
  Append(FileBuffer, Time);
}

void ReadTerminationSectors(const char* FilePath) {
  int handle = DosOpen(FilePath, DOS_RDWR | DOS_BINARY);
  if (handle < 0) return;
  long start = FindTerminationTag(handle);
  if (start >= 0 && DosSeek(handle, start, DOS_SEEK_SET) >= 0) {
    char Lines[ReadWindow];
    int n = DosRead(handle, Lines, ReadWindow);
    TerminationPoints Points;
    if (n > 0) ParseTerminationLines(Lines, n, Points);
    // A value 0 in memory takes the file's; a "B" or "E" sets the mode, no letter keeps it.
    for (int k = 0; k < 4; k++) {
      if (TerminationPointSector[k] == 0) TerminationPointSector[k] = static_cast<long double>(Points.Sector[k]);
      if (Points.Mode[k] != 0) TerminationPointMode[k] = Points.Mode[k];
    }
  }
  DosClose(handle);
}

bool ReadTerminationPoints(std::string_view Text, TerminationPoints& Points) {
  Points = TerminationPoints{};
  for (size_t at = Text.find(TerminationTag); at != std::string_view::npos; at = Text.find(TerminationTag, at + 1)) {
    const std::string_view after = Text.substr(at + TerminationTagLength);
    size_t tagLine = 0;
    if (after.starts_with("\n")) tagLine = TerminationTagLength + 1;
    if (after.starts_with("\r\n")) tagLine = TaggedLineLength;
    if (tagLine == 0) continue;
    const std::string_view lines = Text.substr(at + tagLine, ReadWindow);
    ParseTerminationLines(lines.data(), static_cast<int>(lines.size()), Points);
    return true;
  }
  return false;
}

void InitiateLastItemToLogVariables(LastItemToLog& Item, char Letter) {
  Item.Sector = 0;
  Item.SectorsNumber = 0;
  Item.Position = 0;
  Item.Letter = Letter;
}

int32_t WriteLastItemToLogVariables(LastItemToLog& Item, MaxUnsignedType CurrentSector,
                                    int32_t& LastFilePositionWriteTo, char* FileBuffer) {
  int32_t WriteOffset;
  if (Item.SectorsNumber > 0 && Item.Sector + Item.SectorsNumber == CurrentSector) {
    Item.SectorsNumber = Item.SectorsNumber + 1;
    WriteOffset = Item.Position;
  } else {
    Item.Sector = CurrentSector;
    Item.SectorsNumber = 1;
    WriteOffset = LastFilePositionWriteTo;
    Item.Position = WriteOffset;
  }
  int length = FormRecordLine(FileBuffer, Item.Sector, Item.Letter, Item.SectorsNumber);
  LastFilePositionWriteTo = WriteOffset + length;
  return WriteOffset;
}

void OpenLogReader(LogReader& Reader, const char* FileName) {
  Reader = LogReader();
  Reader.handle = DosOpen(FileName, DOS_RDWR | DOS_BINARY | DOS_CREAT);
}

void CloseLogReader(LogReader& Reader) {
  if (Reader.handle >= 0) DosClose(Reader.handle);
  Reader.handle = -1;
}
