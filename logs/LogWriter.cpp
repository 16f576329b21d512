// The writer of the merged and compacted logs: runs of one letter on
// consecutive sectors join into one line, held until the next line begins,
// and lines reach the file through one buffer.

#include <charconv>

#include "logs/Logs.h"
#include "platform/dos/Dos.h"

namespace {

constexpr size_t FlushAt = 65536;

}  // namespace

LogWriter::LogWriter(const char* FileName)
    : handle_(DosOpen(FileName, DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_TRUNC)), Failed_(handle_ < 0) {
  Buffer_.reserve(FlushAt + LineRoom);
}

LogWriter::~LogWriter() {
  if (handle_ >= 0) DosClose(handle_);
}

void LogWriter::PutRun(uint64_t Sector, char Letter, uint64_t Count) {
  Puts_++;
  if (Holds_ && Letter == Held_.Letter) {
    const bool Touches = !Held_.Extended && WideNumber(Held_.Sector) + Held_.Count == Sector;
    if (Touches && WideNumber(Held_.Count) + Count <= WideNumber(LogEnd)) {
      Held_.Count += Count;
      return;
    }
    if (Touches || Held_.Extended) {
      JoinOrHold(Extended(Sector), Letter, Extended(Count));
      return;
    }
  }
  Hold(HeldLine{Letter, false, Sector, Count, {}, {}});
}

void LogWriter::PutRun(MaxUnsignedType Sector, char Letter, MaxUnsignedType Count) {
  Puts_++;
  JoinOrHold(Sector, Letter, Count);
}

void LogWriter::JoinOrHold(MaxUnsignedType Sector, char Letter, MaxUnsignedType Count) {
  if (Holds_ && Letter == Held_.Letter) {
    const MaxUnsignedType HeldSector = Held_.Extended ? Held_.WideSector : Extended(Held_.Sector);
    const MaxUnsignedType HeldCount = Held_.Extended ? Held_.WideCount : Extended(Held_.Count);
    if (HeldSector + HeldCount == Sector) {
      Held_ = HeldLine{Letter, true, 0, 0, HeldSector, HeldCount + Count};
      return;
    }
  }
  Hold(HeldLine{Letter, true, 0, 0, Sector, Count});
}

void LogWriter::Hold(const HeldLine& Line) {
  if (Holds_) WriteHeldLine();
  Held_ = Line;
  Holds_ = true;
}

void LogWriter::WriteHeldLine() {
  char Line[LineRoom];
  char* p = Line;
  if (Held_.Extended) {
    p += FormRecordLine(Line, Held_.WideSector, Held_.Letter, Held_.WideCount);
  } else {
    p = std::to_chars(p, p + 20, Held_.Sector).ptr;
    *p++ = '=';
    *p++ = Held_.Letter;
    p = std::to_chars(p, p + 20, Held_.Count).ptr;
    *p++ = '\r';
    *p++ = '\n';
  }
  Buffer_.append(Line, static_cast<size_t>(p - Line));
  if (Buffer_.size() >= FlushAt) WriteBuffer();
}

void LogWriter::WriteBuffer() {
  if (Buffer_.empty()) return;
  const int Length = static_cast<int>(Buffer_.size());
  if (handle_ < 0 || DosWrite(handle_, Buffer_.data(), static_cast<unsigned>(Length)) != Length) Failed_ = true;
  Buffer_.clear();
}

bool LogWriter::Close() {
  if (Holds_) WriteHeldLine();
  Holds_ = false;
  char EndBlock[512];
  EndBlock[0] = 0;
  PrepairEndOfFile(EndBlock);
  Buffer_.append(EndBlock);
  WriteBuffer();
  // The close also reports every earlier write that fell short.
  if (handle_ >= 0 && DosClose(handle_) != 0) Failed_ = true;
  handle_ = -1;
  return !Failed_;
}
