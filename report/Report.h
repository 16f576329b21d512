// Reports of a drive's statistics file outside the screens: what the
// statistics screen and the listings show, as JSON, HTML or plain text, and
// the bad sectors as a badblocks list. The file is read with the rules of
// the program's own log reader and views, for the drive its drive line
// names; nothing here writes a file or a program global. A report is
// written as the file is read: the summary is read first, and the scanned
// ranges and the findings are read again, a window at a time, each time a
// report lists them, so that no report holds more of them than one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/Disk.h"
#include "platform/dos/HostFiles.h"
#include "report/Smart.h"
#include "state/AppGlobals.h"
#include "scan/Scan.h"
#include "sectors/WholeNumbers.h"
#include "views/Views.h"

// One scanned range (an S record and its L record) with the counts of the
// records between them.
struct ScannedRange {
  uint64_t First = 0;
  uint64_t Last = 0;
  SectorsCount Counts{};
};

// Consecutive sectors that the log gives one letter.
struct Finding {
  uint64_t First = 0;
  uint64_t Count = 0;
  char Letter = 0;
};

// Where a mode's interrupted run stopped, and where the what-to-scan menu
// would continue it.
struct ResumePoint {
  uint64_t Sector = 0;       // the termination point, 0 for none
  int ZoneTable = 0;         // 0 plain, 1 "B" zones, 2 "E" zones
  bool Offered = false;      // the menu offers to continue
  uint64_t ContinuesAt = 0;  // the first sector the continuation reads (when offered)
};

// The last run of `kovrin scan` on the drive, kept in the side data.
struct ScanRunRecord {
  int64_t Started = 0;    // calendar times, seconds since the epoch
  int64_t Ended = 0;
  int64_t ElapsedMs = 0;  // program time from its first block to its end
  uint64_t Sectors = 0;   // the sectors it went over
  int ExitStatus = 0;
};

struct SmartChange {
  std::optional<SmartCounts> Before;
  std::optional<SmartCounts> After;
};

// What is known of the drive beyond its size: from the drive line (the
// model) and the side data (smartctl's device, serial and WWN). Empty where
// nothing tells.
struct DriveIdentity {
  std::string Path;
  std::string ById;
  std::string Model;
  std::string Serial;
  std::string Wwn;
};

// The bytes of the statistics file a report was read from.
class StatisticsBytes;

struct StatisticsReport {
  std::string File;            // where the statistics came from, as the user named it
  std::string DriveLine;       // GBK, as the file holds it
  int DriveNumber = 0;         // the slot the file was written for (HDD n)
  uint64_t Sectors = 0;
  uint32_t BytesPerSector = 0; // read from the drive line's size
  uint64_t SectorsPerCell = 0;
  std::string Created;         // the time after "Log Created="
  DriveIdentity Identity;
  SectorsCount Totals{};       // as the statistics screen counts all sessions
  uint8_t Map[MapCells] = {};
  int CellsOnDrive = MapCells; // the map cells that hold sectors of the drive; the rest lie past its end
  std::shared_ptr<const StatisticsBytes> Bytes;  // read again for the ranges and findings
  ResumePoint Resume[4];
  // Side data of the last session, when it belongs to this drive.
  std::optional<ReadLatencyHistogram> Latency;
  bool LatencySumKnown = false;  // side data of older versions hold no read time (SumMs)
  std::optional<TemperatureRecord> Temperature;  // of the last scan, where the drive told one
  std::optional<ScanRunRecord> LastRun;          // where `kovrin scan` ran it
  SmartChange Smart;
};

// Reads the statistics file at a host path (a regular file, opened for
// reading only, through a link when Links says so). False with a message
// when it cannot be read or is not a statistics file.
bool ReadStatisticsFile(const std::string& Path, HostLinks Links, StatisticsReport& Report, std::string& error);
// The same from a statistics file's text, which the report keeps a copy of
// (File is left as it is).
bool ReadStatisticsText(std::string_view Text, StatisticsReport& Report, std::string& error);
// The scanned ranges, and the findings (logged sectors), in the file's
// order, read from it again at each call. False with the reason in Error
// when the file can no longer be read.
bool ForEachRange(const StatisticsReport& Report, const std::function<void(const ScannedRange&)>& Take,
                  std::string& Error);
bool ForEachFinding(const StatisticsReport& Report, const std::function<void(const Finding&)>& Take,
                    std::string& Error);
// The slot, sector count, sector size and model that a drive line (GBK)
// names; false when it is no drive line.
bool ReadDriveLine(std::string_view Line, StatisticsReport& Report);
// The map steps of the report's drive, as drive discovery sets them for it.
MapSteps ReportMapSteps(const StatisticsReport& Report);

// The mode names of the resume points, 1 to 4.
const char* ModeName(int Mode);
// The map cell codes by name ("unscanned", "bad" ...), and the colour the
// screen gives a cell ("#rrggbb", the fill of a whole cell).
const char* CellKindName(uint8_t Code);
std::string CellColour(uint8_t Code);
// A count line's number as the statistics screen writes it: "+" after a bad
// count when whole bad zones were found.
std::string BadCountText(const SectorsCount& Counts);

// The drive line in the words of `Lang`, in UTF-8, as the screens show it.
std::string DriveLineIn(const StatisticsReport& Report, Language Lang);
// "Log Created=" as ISO 8601 with the local offset it had then ("" when it
// is no time the program writes).
std::string CreatedIso(const std::string& Created);

// The version of the JSON report's shape (doc/report.schema.json), and
// those of the other formats: each is raised with every change of what its
// format writes (tests/golden/formats/VERSIONS keeps each version's golden).
constexpr int ReportSchemaVersion = 1;
constexpr int ReportTextVersion = 1;
constexpr int ReportHtmlVersion = 2;
constexpr int ReportBadblocksVersion = 1;
constexpr int ReportPrometheusVersion = 2;
// The shape of a batch's record and of its JSON report (doc/batch.schema.json).
constexpr int BatchSchemaVersion = 1;

// Where a report goes, piece by piece in order.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void Write(std::string_view Bytes) = 0;
};

// Each format written to a sink as the file is read; false with the reason
// in Error when the file could not be read to the end (the sink then holds
// a report cut short, which must not pass for one).
bool WriteReportJson(const StatisticsReport& Report, Language Lang, ReportSink& Sink, std::string& Error);
bool WriteReportText(const StatisticsReport& Report, Language Lang, ReportSink& Sink, std::string& Error);
bool WriteReportHtml(const StatisticsReport& Report, Language Lang, ReportSink& Sink, std::string& Error);

// The drives' metrics in Prometheus' text format (what node_exporter's
// textfile collector reads), each family once with a series per drive.
void WriteReportPrometheus(const std::vector<const StatisticsReport*>& Drives, ReportSink& Sink);

// Consecutive sectors of the drive: a partition's.
struct SectorSpan {
  uint64_t First = 0;
  uint64_t Count = 0;
};
// Block numbers (of `BlockSize` bytes from the start of `Within`) holding a
// bad sector, one per line, ascending: the list e2fsck -l and mke2fs -l
// read for a file system on those sectors. Only whole blocks of the span
// count. A bad zone of a prescan counts from its sector to the end of its
// map cell, as the listing reports it: every block of that stretch is listed.
bool WriteReportBadblocks(const StatisticsReport& Report, uint64_t BlockSize, const SectorSpan& Within,
                          ReportSink& Sink, std::string& Error);

// The same as one string, for a report known to be small.
std::string ReportJson(const StatisticsReport& Report, Language Lang);
std::string ReportText(const StatisticsReport& Report, Language Lang);
std::string ReportHtml(const StatisticsReport& Report, Language Lang);
std::string ReportBadblocks(const StatisticsReport& Report, uint64_t BlockSize, const SectorSpan& Within);
