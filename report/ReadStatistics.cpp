// Reading a statistics file into a report: the drive it names, the map and
// counts of the statistics screen, the scanned ranges and the logged sectors
// of the listings, and the resume points of the what-to-scan menu.
#include <cctype>
#include <cstring>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "report/Report.h"
#include "views/ViewsCommon.h"

namespace {

bool ReadWholeDosFile(const char* DosPath, std::string& text) {
  int handle = DosOpen(DosPath, DOS_RDONLY | DOS_BINARY);
  if (handle < 0) return false;
  char chunk[4096];
  int n;
  while ((n = DosRead(handle, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  DosClose(handle);
  return n == 0;
}

// The decimal number at `at`; false when no digit stands there.
bool NumberAt(const std::string& text, size_t at, uint64_t& number) {
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  number = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); at++)
    number = number * 10 + static_cast<uint64_t>(text[at] - '0');
  return true;
}

// The drive's slot and sector count from its line: "HDD n: ", the size, then
// the count between "共 " or "在 " and " 扇区".
bool ParseDriveLine(const std::string& line, StatisticsReport& Report) {
  uint64_t slot = 0;
  if (line.compare(0, 4, "HDD ") != 0 || !NumberAt(line, 4, slot)) return false;
  Report.DriveNumber = static_cast<int>(slot);
  for (const char* word : {"共 ", "在 "}) {
    size_t at = line.find(word);
    if (at == std::string::npos) continue;
    at += std::strlen(word);
    uint64_t sectors = 0;
    if (NumberAt(line, at, sectors) && line.find(" 扇区", at) != std::string::npos && sectors > 0) {
      Report.Sectors = sectors;
      return true;
    }
  }
  return false;
}

// The text of a drive line after "HDD n: ".
std::string AfterSlot(const std::string& line) {
  size_t at = line.find(": ");
  return at == std::string::npos ? line : line.substr(at + 2);
}

// The drive line names the size, which the sector size decides: the first
// sector size whose line, as drive discovery forms it, begins the same way.
uint32_t SectorSizeOfLine(const std::string& line, uint64_t sectors) {
  for (uint32_t size : {512u, 1024u, 2048u, 4096u}) {
    DriveListStruc entry;
    entry.NumberOfSectors = static_cast<long double>(sectors);
    entry.BytesPerSector = static_cast<uint16_t>(size);
    entry.InterfaceType[0] = 0;
    entry.Model[0] = 0;
    FormDriveString(0, &entry);
    if (AfterSlot(line).rfind(AfterSlot(FullDriveString), 0) == 0) return size;
  }
  return 512;
}

// The end block: the drive line stands before "Termination:", the time
// after "Log Created=".
bool ReadEndBlock(const std::string& text, StatisticsReport& Report) {
  const size_t tag = text.rfind("\r\nTermination:");
  if (tag == std::string::npos) return false;
  const size_t lineStart = text.rfind("\r\n", tag == 0 ? 0 : tag - 1);
  if (lineStart == std::string::npos) return false;
  Report.DriveLine = text.substr(lineStart + 2, tag - lineStart - 2);
  const size_t created = text.find("Log Created=", tag);
  if (created != std::string::npos) {
    const size_t from = created + std::strlen("Log Created=");
    Report.Created = text.substr(from, text.find('\r', from) - from);
  }
  return ParseDriveLine(Report.DriveLine, Report);
}

void SetUpDrive(const char* DosPath, const StatisticsReport& Report) {
  TotalNumberOfSectors = static_cast<long double>(Report.Sectors);
  BytesPerSector = Report.BytesPerSector;
  SetDriveSteps();
  std::snprintf(FullDriveString, sizeof FullDriveString, "%s", Report.DriveLine.c_str());
  std::snprintf(PathResult, sizeof PathResult, "%s", DosPath);
  PathSession[0] = 0;  // no session: the views count the cumulative log alone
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

// The scanned ranges with their counts and the listed sectors, in one pass
// over the log, as the listings take them: a record's run at a time.
void ReadRangesAndFindings(StatisticsReport& Report) {
  LogReader Log = views::OpenLogForView<LogReader>(PathResult);
  bool InRange = false;
  ScannedRange range;
  views::SectorLegend legend;
  for (GetValue(Log); Log.Sector != LogEnd; GetValue(Log)) {
    const uint64_t Run = SectorsLeftInRun(Log);
    const uint64_t Sector = Log.Sector;
    if (Log.ModeSignature == 'S') {
      // Of a run of S the last starts the range.
      const uint64_t Last = Sector + Run - 1;
      range = ScannedRange{Last, Last, SectorsCount{}};
      InRange = true;
    } else if (Log.ModeSignature == 'L') {
      // Of a run of L the first ends the range.
      if (InRange) {
        range.Last = Sector;
        Report.Ranges.push_back(range);
        InRange = false;
      }
    } else {
      views::CountLetter(range.Counts, Log.ModeSignature, Run);
      if (views::LegendOf(Log.ModeSignature, legend))
        AddToFindings(Report.Findings, Sector, Log.ModeSignature, Run);
    }
    SkipInRun(Log, Run - 1);
  }
  views::CloseLogForView(Log);
}

void ReadResumePoints(const char* DosPath, StatisticsReport& Report) {
  for (int k = 0; k < 4; k++) {
    TerminationPointSector[k] = 0;
    TerminationPointMode[k] = 0;
  }
  ReadTerminationSectors(DosPath);
  for (int k = 0; k < 4; k++) {
    ResumePoint& point = Report.Resume[k];
    point.Sector = SectorNumber(TerminationPointSector[k]);
    point.ZoneTable = TerminationPointMode[k];
    option = k + 1;
    point.Offered = ContinuationOffered();
    if (!point.Offered) continue;
    FormContinuationTable();
    point.ContinuesAt = SectorNumber(start[0]);
  }
}

}  // namespace

uint64_t SectorNumber(MaxUnsignedType Sector) {
  return (static_cast<uint64_t>(Sector.GetHigh()) << 32) | Sector.GetLow();
}

bool ReadStatisticsReport(const char* DosPath, StatisticsReport& Report, std::string& error) {
  std::string text;
  if (!ReadWholeDosFile(DosPath, text)) {
    error = "cannot read the statistics file";
    return false;
  }
  if (!ReadEndBlock(text, Report)) {
    error = "not a statistics file: no drive line with its sector count before \"Termination:\"";
    return false;
  }
  Report.BytesPerSector = SectorSizeOfLine(Report.DriveLine, Report.Sectors);
  SetUpDrive(DosPath, Report);
  Report.SectorsPerCell = SectorNumber(MapStepNormalized);
  FillTotalSessionMap(Report.Totals, Report.Map);
  ReadRangesAndFindings(Report);
  ReadResumePoints(DosPath, Report);
  return true;
}
