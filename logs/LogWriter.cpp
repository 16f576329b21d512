// The writer of the merged and compacted logs: runs joined into lines, the
// lines (with touching ranges joined, where asked) buffered into the file.

#include <array>
#include <cstring>

#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"

namespace {

constexpr size_t FlushAt = 65536;
constexpr int LineRoom = 2 * 512 + 4;  // the longest numbers MaxUnsignedTypeToString writes

// The decimal digits of Number: its bit width tells them to within one
// (log10 2 is close to 1233 / 4096), and one comparison settles which.
int DigitsOf(uint64_t Number) {
  static constexpr auto Powers = [] {
    std::array<uint64_t, 20> Table{1};
    for (size_t k = 1; k < Table.size(); k++) Table[k] = Table[k - 1] * 10;
    return Table;
  }();
  const int Below = (64 - __builtin_clzll(Number | 1)) * 1233 >> 12;
  return Below + (Number >= Powers[Below]) + (Number == 0);
}

// The 8 digits of X (below 10^8), leading zeros included, as text in the
// bytes of a word, the first digit lowest: X is split into two 4-digit
// halves, each half into two 2-digit quarters, each quarter into its tens
// and ones, all lanes at once (each division a multiplication exact over
// its lane's range, no lane carrying into the next).
uint64_t EightDigits(uint64_t X) {
  uint64_t v = X / 10000 | X % 10000 << 32;
  const uint64_t Hundreds = (v * 5243 >> 19) & 0x0000007F0000007FULL;
  v = Hundreds | (v - Hundreds * 100) << 16;
  const uint64_t Tens = (v * 103 >> 10) & 0x000F000F000F000FULL;
  v = Tens | (v - Tens * 10) << 8;
  return v | 0x3030303030303030ULL;
}

// The last Digits (1 to 8) of the 8 digits of X at p; the end of them. Writes
// 8 bytes: a line's room always has them.
char* PutDigits(char* p, uint64_t X, int Digits) {
  const uint64_t Text = EightDigits(X) >> 8 * (8 - Digits);
  std::memcpy(p, &Text, sizeof Text);
  return p + Digits;
}

// Number in decimal at p, 8 digits at a time; the end of it.
char* PutDecimal(char* p, uint64_t Number) {
  constexpr uint64_t Eight = 100000000;
  const int Digits = DigitsOf(Number);
  if (Digits <= 8) return PutDigits(p, Number, Digits);
  if (Digits <= 16) return PutDigits(PutDigits(p, Number / Eight, Digits - 8), Number % Eight, 8);
  const uint64_t High = Number / Eight;
  p = PutDigits(p, High / Eight, Digits - 16);
  return PutDigits(PutDigits(p, High % Eight, 8), Number % Eight, 8);
}

// A line's numbers as a reader would take them from its text: false for a
// pass count of 2^64 or more, which no record line holds.
bool NumbersOf(const RunLine& Line, uint64_t& Sector, uint64_t& Count) {
  if (!Line.Extended) {
    Sector = Line.Sector;
    Count = Line.Count;
    return true;
  }
  if (!IsWhole64(Line.WideSector) || !IsWhole64(Line.WideCount)) return false;
  Sector = Whole64(Line.WideSector);
  Count = Whole64(Line.WideCount);
  return true;
}

// The text of a line of 64-bit numbers at p; the end of it.
char* TextOf(uint64_t Sector, char Letter, uint64_t Count, char* p) {
  p = PutDecimal(p, Sector);
  *p++ = '=';
  *p++ = Letter;
  p = PutDecimal(p, Count);
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

// The line's text at p, at most LineRoom bytes; the end of it.
char* TextOf(const RunLine& Line, char* p) {
  if (Line.Extended) return p + FormRecordLine(p, Line.WideSector, Line.Letter, Line.WideCount);
  return TextOf(Line.Sector, Line.Letter, Line.Count, p);
}

}  // namespace

bool LineJoiner::Put(uint64_t Sector, char Letter, uint64_t Count) {
  RunLine& Held = Lines_[Held_];
  if (Holds_ && Letter == Held.Letter) {
    const bool Touches = !Held.Extended && WideNumber(Held.Sector) + Held.Count == Sector;
    if (Touches && WideNumber(Held.Count) + Count <= WideNumber(LogEnd)) {
      Held.Count += Count;
      return false;
    }
    if (Touches || Held.Extended) return Put(Extended(Sector), Letter, Extended(Count));
  }
  const bool Completed = Holds_;
  RunLine& Line = Hold();
  Line.Letter = Letter;
  Line.Extended = false;
  Line.Sector = Sector;
  Line.Count = Count;
  return Completed;
}

bool LineJoiner::Put(MaxUnsignedType Sector, char Letter, MaxUnsignedType Count) {
  RunLine& Held = Lines_[Held_];
  if (Holds_ && Letter == Held.Letter) {
    const MaxUnsignedType HeldSector = Held.Extended ? Held.WideSector : Extended(Held.Sector);
    const MaxUnsignedType HeldCount = Held.Extended ? Held.WideCount : Extended(Held.Count);
    if (HeldSector + HeldCount == Sector) {
      Held.Extended = true;
      Held.WideSector = HeldSector;
      Held.WideCount = HeldCount + Count;
      return false;
    }
  }
  const bool Completed = Holds_;
  RunLine& Line = Hold();
  Line.Letter = Letter;
  Line.Extended = true;
  Line.WideSector = Sector;
  Line.WideCount = Count;
  return Completed;
}

bool LineJoiner::Finish() {
  if (!Holds_) return false;
  Holds_ = false;
  Held_ ^= 1;
  return true;
}

LogWriter::LogWriter(const char* FileName, Ranges Kept, size_t HoldLimit)
    : handle_(DosOpen(FileName, DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_TRUNC)),
      Failed_(handle_ < 0),
      Kept_(Kept),
      Buffer_(new char[FlushAt + LineRoom]),
      HoldsLines_(Kept == Ranges::JoinTouchingMayCountAPass),
      HoldLimit_(HoldLimit) {}

LogWriter::~LogWriter() {
  if (handle_ >= 0) DosClose(handle_);
}

void LogWriter::PutRun(uint64_t Sector, char Letter, uint64_t Count) {
  Puts_++;
  if (Lines_.Put(Sector, Letter, Count)) Complete(Lines_.Done());
}

void LogWriter::PutRun(MaxUnsignedType Sector, char Letter, MaxUnsignedType Count) {
  Puts_++;
  if (Lines_.Put(Sector, Letter, Count)) Complete(Lines_.Done());
}

void LogWriter::Complete(const RunLine& Line) {
  if (Kept_ == Ranges::AsPut)
    Write(Line);
  else
    JoinTouchingRange(Line);
  // Past this, the lines go to the file, and a pass is counted by rewriting
  // it. Only a put gives the holding up: whether it goes on holding is
  // known before the close, which finishes the lines still joining.
  if (HoldsLines_ && Held_.Size() * sizeof(HeldLine) > HoldLimit_) WriteHeld();
}

// The line as a compaction of the file meets it when it reads the file back:
// the last sector of an L range waits for the next record, and goes with it when that
// is an S at the very next sector.
void LogWriter::JoinTouchingRange(const RunLine& Line) {
  uint64_t Sector, Count;
  if (ReaderStopped_ || !NumbersOf(Line, Sector, Count) ||
      !TakesAsNextRecord(Sector, Line.Letter, Count, DigitsOf(Sector) + DigitsOf(Count) + 4, ReadOffset_, ReadFrom_)) {
    ReaderStopped_ = true;
    return;
  }
  const uint64_t Run = Count > 1 ? Count : 1;
  if (HoldsRangeEnd_) {
    HoldsRangeEnd_ = false;
    if (Line.Letter == 'S' && Sector == RangeEnd_ + 1) {
      if (Run > 1) PutJoined(Sector + 1, 'S', Run - 1);
      return;
    }
    PutJoined(RangeEnd_, 'L', 1);
  }
  if (Line.Letter == 'L') {
    if (Run > 1) PutJoined(Sector, 'L', Run - 1);
    HoldsRangeEnd_ = true;
    RangeEnd_ = Sector + Run - 1;
    return;
  }
  PutJoined(Sector, Line.Letter, Run);
}

void LogWriter::PutJoined(uint64_t Sector, char Letter, uint64_t Count) {
  if (Joined_.Put(Sector, Letter, Count)) WriteJoined(Joined_.Done());
}

void LogWriter::WriteJoined(const RunLine& Line) {
  if (HoldsLines_)
    Hold(Line);
  else
    Write(Line);
}

void LogWriter::Hold(const RunLine& Line) {
  if (Line.Extended) {
    Held_.Add({ExtendedHeld_.size(), 0, Line.Letter, true});
    ExtendedHeld_.push_back(Line);
  } else {
    Held_.Add({Line.Sector, Line.Count, Line.Letter, false});
  }
}

void LogWriter::Write(const HeldLine& Line) {
  if (Line.Extended) return Write(ExtendedHeld_[Line.Sector]);
  Buffered(TextOf(Line.Sector, Line.Letter, Line.Count, Buffer_.get() + Used_));
}

void LogWriter::WriteHeld() {
  Held_.ForEach([this](const HeldLine& Line) { Write(Line); });
  ReleaseHeld();
}

void LogWriter::ReleaseHeld() {
  HoldsLines_ = false;
  Held_ = HeldLines();
  std::vector<RunLine>().swap(ExtendedHeld_);
}

void LogWriter::Write(const RunLine& Line) { Buffered(TextOf(Line, Buffer_.get() + Used_)); }

// A line was formatted into the buffer, up to End.
void LogWriter::Buffered(const char* End) {
  Used_ = static_cast<size_t>(End - Buffer_.get());
  if (Used_ >= FlushAt) WriteBuffer();
}

void LogWriter::WriteBuffer() {
  if (Used_ == 0) return;
  const int Length = static_cast<int>(Used_);
  if (handle_ < 0 || DosWrite(handle_, Buffer_.get(), static_cast<unsigned>(Length)) != Length) Failed_ = true;
  Used_ = 0;
}

void LogWriter::FinishLines() {
  if (Lines_.Finish()) Complete(Lines_.Done());
  if (HoldsRangeEnd_) PutJoined(RangeEnd_, 'L', 1);
  HoldsRangeEnd_ = false;
  if (Joined_.Finish()) WriteJoined(Joined_.Done());
}

bool LogWriter::Close() {
  FinishLines();
  if (HoldsLines_) WriteHeld();
  return CloseWithEndBlock();
}

// RecalculatePasses keeps every line but the range and pass records, their
// runs joined, after one pass record.
bool LogWriter::CloseCountingAPass(MaxUnsignedType OldPassesCounter) {
  FinishLines();
  Write(RunLine{'X', true, 0, 0, 0, OldPassesCounter + 1});
  LineJoiner PassCounted;
  Held_.ForEach([&](const HeldLine& Held) {
    if (IsRangeOrPassLetter(Held.Letter)) return;
    const RunLine* Wide = Held.Extended ? &ExtendedHeld_[Held.Sector] : nullptr;
    const bool Completed = Wide ? PassCounted.Put(Wide->WideSector, Held.Letter, Wide->WideCount)
                                : PassCounted.Put(Held.Sector, Held.Letter, Held.Count);
    if (Completed) Write(PassCounted.Done());
  });
  if (PassCounted.Finish()) Write(PassCounted.Done());
  ReleaseHeld();
  return CloseWithEndBlock();
}

bool LogWriter::CloseWithEndBlock() {
  // The end block takes its 512 bytes where the buffer has room for a line.
  WriteBuffer();
  Buffer_[0] = 0;
  PrepairEndOfFile(Buffer_.get());
  Used_ = std::strlen(Buffer_.get());
  WriteBuffer();
  // The close also reports every earlier write that fell short.
  if (handle_ >= 0 && DosClose(handle_) != 0) Failed_ = true;
  handle_ = -1;
  return !Failed_;
}
