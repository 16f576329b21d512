// Reading a statistics file into a report: the drive it names, the map and
// counts of the statistics screen, and the resume points of the what-to-scan
// menu in one pass; the scanned ranges and the logged sectors of the
// listings in a pass of their own each time a report lists them. The file
// is only read, a window at a time; the drive is the one the file's drive
// line names, never the program's chosen drive.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "disk/Disk.h"
#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "report/Report.h"
#include "views/ViewsCommon.h"

class StatisticsBytes {
 public:
  virtual ~StatisticsBytes() = default;
  // Up to Size bytes at Offset, fewer only where the file ends; -1 with the reason in Error.
  virtual long ReadAt(uint64_t Offset, char* Into, size_t Size, std::string& Error) const = 0;
};

namespace {

// Far above what a drive's statistics grow to (a record line is at most 49
// bytes); a bound, so that no file makes the report read without end.
constexpr size_t StatisticsLimit = size_t{256} << 20;

// The decimal number at `at`; false when no digit stands there.
bool NumberAt(std::string_view text, size_t at, uint64_t& number) {
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  number = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); at++)
    number = number * 10 + static_cast<uint64_t>(text[at] - '0');
  return true;
}

// The sector size whose size the drive line names: "<n> Mb 在 " below
// 10240 Mb, "<n / 1024> Gb 共 " above, as drive discovery writes it. The
// smallest that fits; 512 when none does (a line edited by hand).
uint32_t SectorSizeOfLine(std::string_view line, uint64_t sectors) {
  const size_t from = line.find(": ");
  uint64_t shown = 0;
  if (from == std::string_view::npos || !NumberAt(line, from + 2, shown)) return 512;
  const bool inGb = line.find(" Gb 共 ", from) != std::string_view::npos;
  for (uint32_t size : {512u, 1024u, 2048u, 4096u}) {
    const uint64_t mb = Whole64(DriveLineMegabytes(static_cast<long double>(sectors), size));
    if (inGb == (mb >= 10240) && shown == (inGb ? mb / 1024 : mb)) return size;
  }
  return 512;
}

// The model that follows the sector count, padded to 40 bytes by drive
// discovery; a drive without one has its interface there instead, in 6
// bytes, and the port after it.
std::string ModelAfterCount(std::string_view line, size_t countWord) {
  const size_t from = countWord + std::strlen(" 扇区   ") + 2;
  if (from > line.size()) return "";
  const std::string_view rest = line.substr(from);
  if (rest.size() <= 6 || rest.substr(6).starts_with("端口")) return "";
  std::string model(rest);
  model.erase(model.find_last_not_of(' ') + 1);
  return model;
}

}  // namespace

// The drive's slot and sector count from its line: "HDD n: ", the size, then
// the count between "共 " or "在 " and " 扇区".
bool ReadDriveLine(std::string_view line, StatisticsReport& Report) {
  uint64_t slot = 0;
  if (!line.starts_with("HDD ") || !NumberAt(line, 4, slot)) return false;
  Report.DriveNumber = static_cast<int>(slot);
  for (const char* word : {"共 ", "在 "}) {
    size_t at = line.find(word);
    if (at == std::string_view::npos) continue;
    at += std::strlen(word);
    uint64_t sectors = 0;
    const size_t countWord = line.find(" 扇区", at);
    if (NumberAt(line, at, sectors) && countWord != std::string_view::npos && sectors > 0) {
      Report.Sectors = sectors;
      Report.BytesPerSector = SectorSizeOfLine(line, sectors);
      Report.Identity.Model = ModelAfterCount(line, countWord);
      return true;
    }
  }
  return false;
}

namespace {

class FileBytes : public StatisticsBytes {
 public:
  bool Open(const std::string& Path, HostLinks Links, std::string& Error) {
    return file.Open(Path, StatisticsLimit, Links, Error);
  }
  long ReadAt(uint64_t Offset, char* Into, size_t Size, std::string& Error) const override {
    return file.ReadAt(Offset, Into, Size, Error);
  }

 private:
  HostFileReader file;
};

class TextBytes : public StatisticsBytes {
 public:
  explicit TextBytes(std::string_view Text) : text(Text) {}
  long ReadAt(uint64_t Offset, char* Into, size_t Size, std::string&) const override {
    if (Offset >= text.size()) return 0;
    return static_cast<long>(text.copy(Into, Size, Offset));
  }

 private:
  std::string text;
};

// The bytes from the file's start on, a window at a time, for a reader
// that only moves forward.
class ByteWindows {
 public:
  explicit ByteWindows(const StatisticsBytes& Bytes) : bytes(Bytes), buffer(std::make_unique_for_overwrite<char[]>(Size)) {}

  // The bytes from Offset on that the window holds: at least Need of them
  // (at most Size / 2) unless the file ends sooner. False at a read failure.
  bool At(uint64_t Offset, size_t Need, std::string_view& View, std::string& Error) {
    if (Offset < base || Offset > base + held) {
      base = Offset;
      held = 0;
      ended = false;
    }
    if (Offset + Need > base + held && !ended) {
      const size_t kept = static_cast<size_t>(base + held - Offset);
      std::memmove(buffer.get(), buffer.get() + (Offset - base), kept);
      base = Offset;
      const long n = bytes.ReadAt(base + kept, buffer.get() + kept, Size - kept, Error);
      if (n < 0) return false;
      held = kept + static_cast<size_t>(n);
      ended = held < Size;
    }
    View = std::string_view(buffer.get() + (Offset - base), static_cast<size_t>(base + held - Offset));
    return true;
  }

  static constexpr size_t Size = size_t{1} << 18;

 private:
  const StatisticsBytes& bytes;
  std::unique_ptr<char[]> buffer;
  uint64_t base = 0;
  size_t held = 0;
  bool ended = false;
};

constexpr uint64_t Nowhere = UINT64_MAX;

// Where the parts of the end block stand in the file.
struct EndBlockPlaces {
  uint64_t Tag = Nowhere;        // the last "\r\nTermination:"
  uint64_t LineStart = Nowhere;  // the line break before it, which starts the drive line
  uint64_t Created = Nowhere;    // the first "Log Created=" after it
  uint64_t Points = Nowhere;     // the first "Termination:" and its line break, as the program looks for it
};

// One pass over the file for the places of the end block. Each window is
// searched up to the last bytes a match could need to be told, which the
// next window starts with.
bool FindEndBlock(const StatisticsBytes& Bytes, EndBlockPlaces& Places, std::string& Error) {
  constexpr std::string_view Tag = "Termination:", Created = "Log Created=";
  constexpr size_t Ahead = 2 + Tag.size() + 2;
  ByteWindows windows(Bytes);
  uint64_t lastBreak = Nowhere;
  for (uint64_t at = 0;;) {
    std::string_view view;
    if (!windows.At(at, ByteWindows::Size / 2, view, Error)) return false;
    const bool last = view.size() < ByteWindows::Size / 2;
    const size_t searched = last ? view.size() : view.size() - Ahead;
    for (size_t k = view.find("\r\n"); k < searched; k = view.find("\r\n", k + 2)) {
      if (view.substr(k + 2).starts_with(Tag)) {
        Places.Tag = at + k;
        Places.LineStart = lastBreak;
        Places.Created = Nowhere;
      }
      lastBreak = at + k;
    }
    for (size_t k = view.find(Created); k < searched; k = view.find(Created, k + 1))
      if (Places.Tag != Nowhere && at + k > Places.Tag && Places.Created == Nowhere) Places.Created = at + k;
    for (size_t k = view.find(Tag); k < searched && Places.Points == Nowhere; k = view.find(Tag, k + 1)) {
      const std::string_view after = view.substr(k + Tag.size());
      if (after.starts_with("\n") || after.starts_with("\r\n")) Places.Points = at + k;
    }
    if (last) return true;
    at += searched;
  }
}

// Up to Size bytes at Offset.
bool ReadText(const StatisticsBytes& Bytes, uint64_t Offset, size_t Size, std::string& Text, std::string& Error) {
  Text.resize(Size);
  const long n = Bytes.ReadAt(Offset, Text.data(), Size, Error);
  if (n < 0) return false;
  Text.resize(static_cast<size_t>(n));
  return true;
}

// Far above a drive line (about 90 bytes) and the time after "Log Created=".
constexpr size_t EndLineLimit = 4096;

// The end block: the drive line stands before "Termination:", the time
// after "Log Created=". False with Error empty when there is none.
bool ReadEndBlock(const StatisticsBytes& Bytes, StatisticsReport& Report, TerminationPoints& Points,
                  std::string& Error) {
  EndBlockPlaces places;
  if (!FindEndBlock(Bytes, places, Error) || places.Tag == Nowhere || places.LineStart == Nowhere) return false;
  const uint64_t lineLength = places.Tag - places.LineStart - 2;
  if (lineLength > EndLineLimit || !ReadText(Bytes, places.LineStart + 2, lineLength, Report.DriveLine, Error))
    return false;
  if (places.Created != Nowhere) {
    if (!ReadText(Bytes, places.Created + std::strlen("Log Created="), EndLineLimit, Report.Created, Error))
      return false;
    Report.Created.erase(std::min(Report.Created.find('\r'), Report.Created.size()));
  }
  Points = TerminationPoints{};
  std::string lines;
  if (places.Points != Nowhere) {
    // The tag, its line break (CR LF at most) and the 512 bytes the program reads after it.
    if (!ReadText(Bytes, places.Points, std::strlen("Termination:\r\n") + 512, lines, Error)) return false;
    ReadTerminationPoints(lines, Points);
  }
  return ReadDriveLine(Report.DriveLine, Report);
}

// Calls Take with a reader at the first sector of each record line, as the
// views' readers give the lines of the same file on a drive of `Sectors`.
template <typename TakeLine>
bool ForEachRecordLine(const StatisticsBytes& Bytes, uint64_t Sectors, TakeLine Take, std::string& Error) {
  ByteWindows windows(Bytes);
  int32_t Counter = 0;
  uint64_t NextRecordFrom = 0;
  LogRecord Record;
  for (;;) {
    std::string_view window;
    if (Counter < 0 || !windows.At(static_cast<uint64_t>(Counter), RecordLineWindow, window, Error)) return false;
    if (!TakeRecordLine(window, Sectors, Counter, NextRecordFrom, Record)) return true;
    LogReader Line;
    Line.Sector = Record.Sector;
    Line.ModeSignature = Record.Letter;
    Line.SectorsRepeation = Record.Count;
    Take(Line);
  }
}

// The cells that hold sectors of a bad kind, and of a good kind, as the
// what-to-scan menu's zone tables take them.
struct ZoneFlags {
  bool Bad[MapCells] = {};
  bool Good[MapCells] = {};
  bool Found = false;
};

// The zone flags, from one pass over the record lines.
class ZoneTaker {
 public:
  ZoneTaker(const views::CellGrid& Grid, ZoneFlags& Zones) : Grid(Grid), Zones(Zones) {}

  void operator()(const LogReader& Log) {
    const SectorKind Kind = LogLetterOf(Log.ModeSignature).Kind;
    if (Kind == SectorKind::None) return;
    const auto [from, to] = Grid.Span(Log.Sector, SectorsLeftInRun(Log));
    for (int cell = from; cell < to; cell++) {
      (Kind == SectorKind::Bad ? Zones.Bad : Zones.Good)[cell] = true;
      Zones.Found = true;
    }
  }

 private:
  const views::CellGrid& Grid;
  ZoneFlags& Zones;
};

// The scanned ranges with the counts of the records between, as the range
// listing takes them.
class RangeTaker {
 public:
  explicit RangeTaker(const std::function<void(const ScannedRange&)>& Take) : Take(Take) {}

  void operator()(const LogReader& Log) {
    const uint64_t Run = SectorsLeftInRun(Log);
    const char Letter = Log.ModeSignature;
    if (Letter == 'S') {
      // Of a run of S the last starts the range.
      const uint64_t Last = Log.Sector + Run - 1;
      range = ScannedRange{Last, Last, SectorsCount{}};
      InRange = true;
    } else if (Letter == 'L') {
      // Of a run of L the first ends the range.
      if (InRange) {
        range.Last = Log.Sector;
        Take(range);
        InRange = false;
      }
    } else {
      views::CountLetter(range.Counts, Letter, Run);
    }
  }

 private:
  const std::function<void(const ScannedRange&)>& Take;
  bool InRange = false;
  ScannedRange range;
};

// The listed sectors, as the sector listing takes them: a finding grows
// while the log gives the next sectors the same letter.
class FindingTaker {
 public:
  explicit FindingTaker(const std::function<void(const Finding&)>& Take) : Take(Take) {}

  void operator()(const LogReader& Log) {
    const char Letter = Log.ModeSignature;
    views::SectorLegend legend;
    if (!views::LegendOf(Letter, legend)) return;
    const uint64_t Run = SectorsLeftInRun(Log);
    if (pending.Count > 0 && pending.Letter == Letter && pending.First + pending.Count == Log.Sector) {
      pending.Count += Run;
      return;
    }
    Finish();
    pending = {Log.Sector, Run, Letter};
  }

  void Finish() {
    if (pending.Count > 0) Take(pending);
    pending = {};
  }

 private:
  const std::function<void(const Finding&)>& Take;
  Finding pending;
};

// The first sector of the zone table of a mode's continuation ('B': the
// zones with bad or repaired sectors, 'E': those without bad sectors), with
// what the interrupted run finished dropped: the pairs up to the one that
// holds its last sector T, and that pair's sectors up to T. 0 when nothing
// is left (the whole drive).
uint64_t ZoneTableContinuesAt(const StatisticsReport& Report, const ZoneFlags& Zones, int Table, uint64_t T) {
  const uint64_t Step = Report.SectorsPerCell;
  const uint64_t LastZone = std::min<uint64_t>((Report.Sectors - 1) / Step, MapCells - 1);
  auto chosen = [&](uint64_t z) { return Table == 1 ? Zones.Bad[z] || Zones.Good[z] : !Zones.Bad[z]; };
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  for (uint64_t z = 0; z <= LastZone; z++) {
    if (!chosen(z)) continue;
    if (z == 0 || !chosen(z - 1)) pairs.push_back({Step * z, 0});
    pairs.back().second = z == LastZone ? Report.Sectors - 1 : Step * (z + 1) - 1;
  }
  for (size_t k = 0; k < pairs.size(); k++) {
    const auto [First, Last] = pairs[k];
    // T before a pair: the run stopped between zones, and the table stays whole.
    if (T < First) break;
    if (T < Last) return T + 1 == 1 ? 0 : T + 1;
    if (T == Last) return k + 1 < pairs.size() ? pairs[k + 1].first : 0;
  }
  return pairs.empty() ? 0 : pairs[0].first;
}

// Where each mode's interrupted run stopped, whether the what-to-scan menu
// offers to continue it, and where the continuation starts: a zone table
// whose log holds no flagged zone falls back to the plain continuation.
void ReadResumePoints(const TerminationPoints& Points, const ZoneFlags& Zones, StatisticsReport& Report) {
  for (int k = 0; k < 4; k++) {
    ResumePoint& point = Report.Resume[k];
    point.Sector = Points.Sector[k];
    point.ZoneTable = Points.Mode[k];
    const int Table = Zones.Found ? point.ZoneTable : 0;
    point.Offered = (Table != 0 || point.Sector != 0) && point.Sector < Report.Sectors - 1;
    if (!point.Offered) continue;
    point.ContinuesAt = Table == 0 ? (point.Sector == 0 ? 0 : point.Sector + 1)
                                   : ZoneTableContinuesAt(Report, Zones, Table, point.Sector);
  }
}

// The report's summary from its bytes, which the report keeps.
bool ReadStatistics(std::shared_ptr<const StatisticsBytes> Bytes, StatisticsReport& Report, std::string& error) {
  TerminationPoints Points;
  if (!ReadEndBlock(*Bytes, Report, Points, error)) {
    if (error.empty()) error = "not a statistics file: no drive line with its sector count before \"Termination:\"";
    return false;
  }
  const MapSteps Steps = ReportMapSteps(Report);
  Report.SectorsPerCell = Whole64(Steps.Normalized);
  const views::CellGrid Grid(Steps);
  views::TotalsTaker Totals(Report.Totals, Report.Map, Grid);
  ZoneFlags Zones;
  ZoneTaker ZonesOf(Grid, Zones);
  const bool read = ForEachRecordLine(
      *Bytes, Report.Sectors,
      [&](const LogReader& Line) {
        Totals(Line);
        ZonesOf(Line);
      },
      error);
  if (!read) return false;
  ReadResumePoints(Points, Zones, Report);
  const auto [lastCell, pastLast] = Grid.Span(Report.Sectors - 1, 1);
  Report.CellsOnDrive = pastLast > lastCell ? pastLast : MapCells;
  Report.Bytes = std::move(Bytes);
  return true;
}

}  // namespace

MapSteps ReportMapSteps(const StatisticsReport& Report) {
  return MapStepsOf(static_cast<long double>(Report.Sectors), Report.BytesPerSector);
}

bool ReadStatisticsText(std::string_view Text, StatisticsReport& Report, std::string& error) {
  return ReadStatistics(std::make_shared<TextBytes>(Text), Report, error);
}

bool ReadStatisticsFile(const std::string& Path, HostLinks Links, StatisticsReport& Report, std::string& error) {
  auto bytes = std::make_shared<FileBytes>();
  if (!bytes->Open(Path, Links, error)) return false;
  if (!ReadStatistics(std::move(bytes), Report, error)) {
    error = Path + ": " + error;
    return false;
  }
  Report.File = Path;
  return true;
}

bool ForEachRange(const StatisticsReport& Report, const std::function<void(const ScannedRange&)>& Take,
                  std::string& Error) {
  RangeTaker Ranges(Take);
  return ForEachRecordLine(*Report.Bytes, Report.Sectors, [&](const LogReader& Line) { Ranges(Line); }, Error);
}

bool ForEachFinding(const StatisticsReport& Report, const std::function<void(const Finding&)>& Take,
                    std::string& Error) {
  FindingTaker Findings(Take);
  if (!ForEachRecordLine(*Report.Bytes, Report.Sectors, [&](const LogReader& Line) { Findings(Line); }, Error))
    return false;
  Findings.Finish();
  return true;
}
