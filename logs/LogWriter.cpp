// The writer of the merged and compacted logs: runs joined into lines, the
// lines (with touching ranges joined, where asked) buffered into the file.

#include <charconv>
#include <cstring>

#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"

namespace {

constexpr size_t FlushAt = 65536;
constexpr int LineRoom = 2 * 512 + 4;  // the longest numbers MaxUnsignedTypeToString writes

int DigitsOf(uint64_t Number) {
  int Digits = 1;
  for (; Number >= 10000; Number /= 10000) Digits += 4;
  return Digits + (Number >= 10) + (Number >= 100) + (Number >= 1000);
}

// A line's numbers as a reader would take them from its text: false for a
// pass count of 2^64 or more, which no record line holds.
bool NumbersOf(const RunLine& Line, uint64_t& Sector, uint64_t& Count) {
  if (!Line.Extended) {
    Sector = Line.Sector;
    Count = Line.Count;
    return true;
  }
  const long double S = Line.WideSector.MainDoubleValue, C = Line.WideCount.MainDoubleValue;
  if (!IsWhole64(S) || !IsWhole64(C)) return false;
  Sector = Whole64(S);
  Count = Whole64(C);
  return true;
}

// The line's text at p, at most LineRoom bytes; the end of it.
char* TextOf(const RunLine& Line, char* p) {
  if (Line.Extended) return p + FormRecordLine(p, Line.WideSector, Line.Letter, Line.WideCount);
  p = std::to_chars(p, p + 20, Line.Sector).ptr;
  *p++ = '=';
  *p++ = Line.Letter;
  p = std::to_chars(p, p + 20, Line.Count).ptr;
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

}  // namespace

bool LineJoiner::Put(uint64_t Sector, char Letter, uint64_t Count, RunLine& Done) {
  if (Holds_ && Letter == Held_.Letter) {
    const bool Touches = !Held_.Extended && WideNumber(Held_.Sector) + Held_.Count == Sector;
    if (Touches && WideNumber(Held_.Count) + Count <= WideNumber(LogEnd)) {
      Held_.Count += Count;
      return false;
    }
    if (Touches || Held_.Extended) return Put(Extended(Sector), Letter, Extended(Count), Done);
  }
  return Hold(RunLine{Letter, false, Sector, Count, {}, {}}, Done);
}

bool LineJoiner::Put(MaxUnsignedType Sector, char Letter, MaxUnsignedType Count, RunLine& Done) {
  if (Holds_ && Letter == Held_.Letter) {
    const MaxUnsignedType HeldSector = Held_.Extended ? Held_.WideSector : Extended(Held_.Sector);
    const MaxUnsignedType HeldCount = Held_.Extended ? Held_.WideCount : Extended(Held_.Count);
    if (HeldSector + HeldCount == Sector) {
      Held_ = RunLine{Letter, true, 0, 0, HeldSector, HeldCount + Count};
      return false;
    }
  }
  return Hold(RunLine{Letter, true, 0, 0, Sector, Count}, Done);
}

bool LineJoiner::Finish(RunLine& Done) {
  if (!Holds_) return false;
  Done = Held_;
  Holds_ = false;
  return true;
}

LogWriter::LogWriter(const char* FileName, Ranges Kept, size_t PassCopyLimit)
    : FileName_(FileName),
      handle_(DosOpen(FileName, DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_TRUNC)),
      Failed_(handle_ < 0),
      Kept_(Kept),
      Buffer_(new char[FlushAt + LineRoom]),
      PassCopyLimit_(PassCopyLimit) {}

LogWriter::~LogWriter() {
  if (handle_ >= 0) DosClose(handle_);
}

void LogWriter::PutRun(uint64_t Sector, char Letter, uint64_t Count) {
  Puts_++;
  RunLine Done;
  if (Lines_.Put(Sector, Letter, Count, Done)) Complete(Done);
}

void LogWriter::PutRun(MaxUnsignedType Sector, char Letter, MaxUnsignedType Count) {
  Puts_++;
  RunLine Done;
  if (Lines_.Put(Sector, Letter, Count, Done)) Complete(Done);
}

void LogWriter::Complete(const RunLine& Line) {
  if (Kept_ == Ranges::AsPut)
    Write(Line);
  else
    JoinTouchingRange(Line);
}

// The line as ClearExtraZones meets it when it reads the file back: the last
// sector of an L range waits for the next record, and goes with it when that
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
  RunLine Done;
  if (Joined_.Put(Sector, Letter, Count, Done)) WriteJoined(Done);
}

void LogWriter::WriteJoined(const RunLine& Line) {
  Write(Line);
  KeepForPassCount(Line);
}

// RecalculatePasses reads every line the writer wrote and keeps all but the
// range and pass records, their runs joined.
void LogWriter::KeepForPassCount(const RunLine& Line) {
  if (!HoldsPassCountedCopy() || IsRangeOrPassLetter(Line.Letter)) return;
  RunLine Done;
  const bool Completed = Line.Extended ? PassCounted_.Put(Line.WideSector, Line.Letter, Line.WideCount, Done)
                                       : PassCounted_.Put(Line.Sector, Line.Letter, Line.Count, Done);
  if (Completed) KeepPassCounted(Done);
}

void LogWriter::KeepPassCounted(const RunLine& Line) {
  Format(PassCountedText_, Line);
  // Past this, the pass is counted by rewriting the file instead.
  if (PassCountedText_.size() > PassCopyLimit_) {
    PassCopyDropped_ = true;
    std::string().swap(PassCountedText_);
  }
}

void LogWriter::Write(const RunLine& Line) {
  char* const From = Buffer_.get() + Used_;
  Used_ += static_cast<size_t>(TextOf(Line, From) - From);
  if (Used_ >= FlushAt) WriteBuffer();
}

void LogWriter::Format(std::string& Text, const RunLine& Line) {
  char Room[LineRoom];
  Text.append(Room, static_cast<size_t>(TextOf(Line, Room) - Room));
}

void LogWriter::WriteBuffer() {
  if (Used_ == 0) return;
  const int Length = static_cast<int>(Used_);
  if (handle_ < 0 || DosWrite(handle_, Buffer_.get(), static_cast<unsigned>(Length)) != Length) Failed_ = true;
  Used_ = 0;
}

void LogWriter::FinishLines() {
  RunLine Done;
  if (Lines_.Finish(Done)) Complete(Done);
  if (HoldsRangeEnd_) PutJoined(RangeEnd_, 'L', 1);
  HoldsRangeEnd_ = false;
  if (Joined_.Finish(Done)) WriteJoined(Done);
  if (PassCounted_.Finish(Done) && HoldsPassCountedCopy()) KeepPassCounted(Done);
}

bool LogWriter::Close() {
  FinishLines();
  return CloseWithEndBlock();
}

bool LogWriter::CloseCountingAPass(MaxUnsignedType OldPassesCounter) {
  FinishLines();
  // The lines written so far, and those still in the buffer, make way for
  // the pass record and the copy.
  if (handle_ >= 0 && DosClose(handle_) != 0) Failed_ = true;
  handle_ = DosOpen(FileName_.c_str(), DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_TRUNC);
  if (handle_ < 0) Failed_ = true;
  Used_ = 0;
  Write(RunLine{'X', true, 0, 0, 0, OldPassesCounter + 1});
  WriteBuffer();
  const int Length = static_cast<int>(PassCountedText_.size());
  if (handle_ >= 0 && DosWrite(handle_, PassCountedText_.data(), static_cast<unsigned>(Length)) != Length)
    Failed_ = true;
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
