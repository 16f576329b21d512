// Reading a statistics file into a report: the drive it names, the map and
// counts of the statistics screen, the scanned ranges and the logged sectors
// of the listings, and the resume points of the what-to-scan menu. One pass
// over the file's text, which is only read; the drive is the one the file's
// drive line names, never the program's chosen drive.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "disk/Disk.h"
#include "logs/LogLetters.h"
#include "logs/Logs.h"
#include "report/Report.h"
#include "views/ViewsCommon.h"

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

// The end block: the drive line stands before "Termination:", the time
// after "Log Created=".
bool ReadEndBlock(std::string_view text, StatisticsReport& Report) {
  const size_t tag = text.rfind("\r\nTermination:");
  if (tag == std::string_view::npos) return false;
  const size_t lineStart = text.rfind("\r\n", tag == 0 ? 0 : tag - 1);
  if (lineStart == std::string_view::npos) return false;
  Report.DriveLine = text.substr(lineStart + 2, tag - lineStart - 2);
  const size_t created = text.find("Log Created=", tag);
  if (created != std::string_view::npos) {
    const size_t from = created + std::strlen("Log Created=");
    Report.Created = text.substr(from, text.find('\r', from) - from);
  }
  return ReadDriveLine(Report.DriveLine, Report);
}

// A finding grows while the log gives the next sectors the same letter.
void AddToFindings(std::vector<Finding>& Findings, uint64_t Sector, char Letter, uint64_t Count) {
  if (!Findings.empty()) {
    Finding& last = Findings.back();
    if (last.Letter == Letter && last.First + last.Count == Sector) {
      last.Count += Count;
      return;
    }
  }
  Findings.push_back({Sector, Count, Letter});
}

// The cells that hold sectors of a bad kind, and of a good kind, as the
// what-to-scan menu's zone tables take them.
struct ZoneFlags {
  bool Bad[MapCells] = {};
  bool Good[MapCells] = {};
  bool Found = false;
};

// What one pass over the record lines gathers besides the totals: the
// scanned ranges with their counts and the listed sectors, as the listings
// take them, and the zone flags.
class RangesAndFindings {
 public:
  RangesAndFindings(StatisticsReport& Report, const views::CellGrid& Grid, ZoneFlags& Zones)
      : Report(Report), Grid(Grid), Zones(Zones) {}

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
        Report.Ranges.push_back(range);
        InRange = false;
      }
    } else {
      views::CountLetter(range.Counts, Letter, Run);
      views::SectorLegend legend;
      if (views::LegendOf(Letter, legend)) AddToFindings(Report.Findings, Log.Sector, Letter, Run);
    }
    const SectorKind Kind = LogLetterOf(Letter).Kind;
    if (Kind == SectorKind::None) return;
    const auto [from, to] = Grid.Span(Log.Sector, Run);
    for (int cell = from; cell < to; cell++) {
      (Kind == SectorKind::Bad ? Zones.Bad : Zones.Good)[cell] = true;
      Zones.Found = true;
    }
  }

 private:
  StatisticsReport& Report;
  const views::CellGrid& Grid;
  ZoneFlags& Zones;
  bool InRange = false;
  ScannedRange range;
};

// Calls Take with a reader at the first sector of each record line, as the
// views' readers give the lines of the same file on a drive of `Sectors`.
template <typename TakeLine>
void ForEachRecordLine(std::string_view Text, uint64_t Sectors, TakeLine Take) {
  int32_t Counter = 0;
  uint64_t NextRecordFrom = 0;
  LogRecord Record;
  while (TakeRecordLine(Text, Sectors, Counter, NextRecordFrom, Record)) {
    LogReader Line;
    Line.Sector = Record.Sector;
    Line.ModeSignature = Record.Letter;
    Line.SectorsRepeation = Record.Count;
    Take(Line);
  }
}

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
void ReadResumePoints(std::string_view Text, const ZoneFlags& Zones, StatisticsReport& Report) {
  TerminationPoints Points;
  ReadTerminationPoints(Text, Points);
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

}  // namespace

MapSteps ReportMapSteps(const StatisticsReport& Report) {
  return MapStepsOf(static_cast<long double>(Report.Sectors), Report.BytesPerSector);
}

bool ReadStatisticsText(std::string_view Text, StatisticsReport& Report, std::string& error) {
  if (!ReadEndBlock(Text, Report)) {
    error = "not a statistics file: no drive line with its sector count before \"Termination:\"";
    return false;
  }
  const MapSteps Steps = ReportMapSteps(Report);
  Report.SectorsPerCell = Whole64(Steps.Normalized);
  const views::CellGrid Grid(Steps);
  views::TotalsTaker Totals(Report.Totals, Report.Map, Grid);
  ZoneFlags Zones;
  RangesAndFindings Listings(Report, Grid, Zones);
  ForEachRecordLine(Text, Report.Sectors, [&](const LogReader& Line) {
    Totals(Line);
    Listings(Line);
  });
  ReadResumePoints(Text, Zones, Report);
  const auto [lastCell, pastLast] = Grid.Span(Report.Sectors - 1, 1);
  Report.CellsOnDrive = pastLast > lastCell ? pastLast : MapCells;
  return true;
}

bool ReadStatisticsFile(const std::string& Path, HostLinks Links, StatisticsReport& Report, std::string& error) {
  std::string text;
  if (!ReadHostFile(Path, StatisticsLimit, Links, text, error)) return false;
  if (!ReadStatisticsText(text, Report, error)) {
    error = Path + ": " + error;
    return false;
  }
  Report.File = Path;
  return true;
}
