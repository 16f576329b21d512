/*
 * Turns the JSON record of a batch run into a BatchReport and renders that report as JSON or as an
 * HTML page. ReadBatchRecord loads the text and hands it to ReadBatchRecordText, which builds a
 * drive from each object in the drives array and adds its SMART counts. The outlier flags and the
 * median come last, because they need the throughputs of the whole batch. Both writers work from
 * the filled report alone and open no file, so a successful read has to come before them.
 */
#include "report/ReportBatch.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Version.h"
#include "platform/charset/Charset.h"
#include "platform/dos/HostFiles.h"
#include "report/ReportCommon.h"
#include "report/SideData.h"

using json = nlohmann::json;

namespace {

// The size limit handed to ReadHostFile, 16777216 bytes. The record is held in memory whole, first
// as text and then as a parsed tree.
constexpr size_t MaxRecordBytes = 16 << 20;

// Takes its values by copy, so sorting leaves the caller's order alone. An even count gives the
// mean of the middle two: 80, 100, 120, 200 gives 110. No values give 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A missing name and a value of another type both read as "", so a caller cannot tell them apart
// from an empty string.
std::string Text(const json& item, const char* name) {
  auto found = item.find(name);
  return found != item.end() && found->is_string() ? found->get<std::string>() : "";
}

template <typename T>
T Number(const json& item, const char* name) {
  auto found = item.find(name);
  return found != item.end() && found->is_number() ? found->get<T>() : T{};
}

// The snapshots beside the drive's statistics, when they are the drive's.
void LoadSmart(BatchDriveReport& drive) {
  // No statistics were saved for this drive, so its SMART snapshots and WWN stay empty.
  if (drive.Statistics.empty()) return;
  StatisticsReport statistics;
  std::string error;
  // This path comes out of the record's text, and links are refused for it, while the record
  // itself is opened through links. A failure drops its message and costs the drive only its SMART
  // counts and WWN; the batch is still read.
  if (!ReadStatisticsFile(drive.Statistics, HostLinks::Refuse, statistics, error)) return;
  LoadSideData(drive.Statistics, statistics);
  drive.Smart = statistics.Smart;
  drive.Wwn = statistics.Identity.Wwn;
}

// Leaves Smart, Wwn and Outlier at their defaults: LoadSmart fills the first two,
// ReadBatchRecordText the last.
BatchDriveReport DriveOf(const json& item) {
  BatchDriveReport d;
  d.Slot = Number<int>(item, "slot");
  d.Path = Text(item, "path");
  d.Bay = Text(item, "bay");
  d.Model = Text(item, "model");
  d.Serial = Text(item, "serial");
  d.Mode = Text(item, "mode");
  d.Sectors = Number<uint64_t>(item, "sectors");
  d.SectorSize = Number<uint32_t>(item, "sector_size");
  d.Verdict = Text(item, "verdict");
  d.End = Text(item, "end");
  d.Started = Text(item, "started");
  d.Ended = Text(item, "ended");
  d.Bits = Number<int>(item, "bits");
  // Kept apart from Number so that a missing status stays unset and is reported as null instead of
  // 0.
  if (item.contains("exit_status") && item["exit_status"].is_number()) d.ExitStatus = item["exit_status"].get<int>();
  d.Gone = item.value("gone", false);
  d.Seconds = Number<double>(item, "seconds");
  d.MbPerSecond = Number<double>(item, "mb_per_s");
  d.Bad = Number<uint64_t>(item, "bad");
  d.Repaired = Number<uint64_t>(item, "repaired");
  d.Slow = Number<uint64_t>(item, "slow");
  d.Statistics = Text(item, "statistics");
  return d;
}

// Empty text means not known here, and becomes null in the JSON.
json Known(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// A negative count is treated like a missing snapshot and gives null; 0 is a real count and is
// kept.
json SmartCount(const std::optional<SmartCounts>& s, int64_t SmartCounts::*field) {
  return s && (*s).*field >= 0 ? json((*s).*field) : json(nullptr);
}

// Before and after, for each count either snapshot tells.
json SmartJson(const SmartChange& smart) {
  json counts = json::object();
  const struct {
    const char* name;
    int64_t SmartCounts::*field;
  } fields[] = {{"reallocated", &SmartCounts::Reallocated},
                {"pending", &SmartCounts::Pending},
                {"offline_uncorrectable", &SmartCounts::OfflineUncorrectable},
                {"media_errors", &SmartCounts::MediaErrors},
                {"available_spare", &SmartCounts::AvailableSpare}};
  for (const auto& [name, field] : fields) {
    const json before = SmartCount(smart.Before, field), after = SmartCount(smart.After, field);
    // A count told on one side only is still listed, with null on the other. One that neither side
    // tells is left out, so the object can be empty.
    if (!before.is_null() || !after.is_null()) counts[name] = {{"before", before}, {"after", after}};
  }
  return counts;
}

// The values index both tables in Word, so a new word needs its entry at the same position in
// each. Slot is 5, the sixth string of either table.
enum class BatchWord { Title, Started, Ended, Status, Median, Slot, Bay, Model, Serial, Size, Mode, Verdict, Bad, Repaired,
                       Slow, Time, Throughput, Smart, Outlier, None };

// The page's words: English, and Chinese (GBK here, UTF-8 on the page).
const char* Word(Language Lang, BatchWord word) {
  static const char* const English[] = {"Batch of drives", "Started", "Ended", "Exit status",
                                        "Median throughput", "Slot", "Bay", "Model", "Serial", "Size", "Mode",
                                        "Verdict", "Bad", "Repaired", "Slow", "Time", "MB/s",
                                        "SMART before → after", "under half the median", "none"};
  static const char* const Chinese[] = {"批量检测", "开始", "结束", "退出状态", "吞吐量中位数", "序号", "位置", "型号",
                                        "序列号", "容量", "模式", "结论", "坏扇区", "已修复", "慢扇区", "用时",
                                        "MB/秒", "SMART 之前 → 之后", "低于中位数的一半", "无"};
  const int k = static_cast<int>(word);
  return Lang == Language::English ? English[k] : Chinese[k];
}

// English goes through the conversion too, since its SMART heading holds an arrow that is not
// ASCII.
std::string Words(Language Lang, BatchWord word) { return GbkTextToUtf8(Word(Lang, word)); }

// Gives plain text such as "pending 0 > 8, reallocated ? > 3", in the key order of the JSON
// object, which is alphabetical. The caller has to escape it for the page.
std::string SmartCell(const SmartChange& smart, Language Lang) {
  std::string text;
  const json change = SmartJson(smart);
  for (const auto& [name, counts] : change.items()) {
    auto shown = [](const json& v) { return v.is_null() ? std::string("?") : v.dump(); };
    text += (text.empty() ? "" : ", ") + name + " " + shown(counts["before"]) + " > " + shown(counts["after"]);
  }
  return text.empty() ? Words(Lang, BatchWord::None) : text;
}

// Rounds to the nearest second, and hours run on past a day: 3725.6 gives 1:02:06 and 90000 gives
// 25:00:00.
std::string Duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[48];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// The format must take exactly one double and may carry a unit after it; text over 47 characters
// is cut.
std::string Fixed(double value, const char* format) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::vector<bool> ThroughputOutliers(const std::vector<double>& mbPerSecond) {
  std::vector<bool> outliers(mbPerSecond.size(), false);
  for (size_t k = 0; k < mbPerSecond.size(); k++) {
    // A drive that read nothing is neither flagged nor counted among the peers of others.
    if (mbPerSecond[k] <= 0) continue;
    std::vector<double> peers;
    for (size_t j = 0; j < mbPerSecond.size(); j++)
      if (j != k && mbPerSecond[j] > 0) peers.push_back(mbPerSecond[j]);
    // Each drive is held against the others without itself, so a slow one does not lower its own
    // bar. With 100 and 40, the 40 has one peer, half of which is 50, and is flagged. The batch
    // median of both is 70, so flags cannot be worked out from that figure. Exactly half is not
    // flagged.
    outliers[k] = !peers.empty() && mbPerSecond[k] < Median(peers) / 2;
  }
  return outliers;
}

// Expects a report whose Drives is empty, since the flags are later assigned by position from 0.
bool ReadBatchRecordText(const std::string& text, BatchReport& report, std::string& error) {
  // With exceptions off, malformed text gives a discarded value, which is no object and so fails
  // the check below.
  const json record = json::parse(text, nullptr, false);
  // The order matters: the lookup of drives on a const object is valid only once the key is known
  // to exist.
  if (!record.is_object() || Text(record, "kind") != "kovrin batch" || !record.contains("drives") ||
      !record["drives"].is_array()) {
    error = "not the record of a kovrin batch";
    return false;
  }
  report.Started = Text(record, "started");
  report.Ended = Text(record, "ended");
  report.Status = Number<int>(record, "status");
  std::vector<double> throughputs;
  for (const json& item : record["drives"]) {
    // Skipped before either list grows, so throughputs and report.Drives keep matching positions.
    if (!item.is_object()) continue;
    report.Drives.push_back(DriveOf(item));
    LoadSmart(report.Drives.back());
    throughputs.push_back(report.Drives.back().MbPerSecond);
  }
  const std::vector<bool> outliers = ThroughputOutliers(throughputs);
  std::vector<double> read;
  for (size_t k = 0; k < outliers.size(); k++) {
    report.Drives[k].Outlier = outliers[k];
    // Drives that read nothing stay out of the median; two at 100 and 200 beside one at 0 give
    // 150.
    if (throughputs[k] > 0) read.push_back(throughputs[k]);
  }
  report.MedianMbPerSecond = Median(read);
  return true;
}

bool ReadBatchRecord(const std::string& path, BatchReport& report, std::string& error) {
  std::string text;
  if (!ReadHostFile(path, MaxRecordBytes, HostLinks::Follow, text, error)) return false;
  // Set before parsing, so File names the record even when its text is rejected.
  report.File = path;
  if (ReadBatchRecordText(text, report, error)) return true;
  error = path + ": " + error;
  return false;
}

std::string BatchReportJson(const BatchReport& r) {
  json drives = json::array();
  for (const BatchDriveReport& d : r.Drives)
    drives.push_back({{"slot", d.Slot},
                      {"path", d.Path},
                      {"bay", Known(d.Bay)},
                      {"model", Known(d.Model)},
                      {"serial", Known(d.Serial)},
                      {"wwn", Known(d.Wwn)},
                      {"sectors", d.Sectors},
                      {"sector_size", d.SectorSize},
                      {"mode", d.Mode},
                      {"verdict", d.Verdict},
                      {"bits", d.Bits},
                      {"exit_status", d.ExitStatus ? json(*d.ExitStatus) : json(nullptr)},
                      {"end", Known(d.End)},
                      {"gone", d.Gone},
                      {"started", Known(d.Started)},
                      {"ended", Known(d.Ended)},
                      {"seconds", d.Seconds},
                      {"mb_per_s", d.MbPerSecond},
                      {"outlier", d.Outlier},
                      {"bad", d.Bad},
                      {"repaired", d.Repaired},
                      {"slow", d.Slow},
                      {"smart", SmartJson(d.Smart)},
                      {"statistics", Known(d.Statistics)}});
  const json report = {{"kind", "batch"},
                       {"schema", BatchSchemaVersion},
                       {"tool", {{"name", "kovrin"}, {"version", KovrinVersion}}},
                       {"record", Known(r.File)},
                       {"started", Known(r.Started)},
                       {"ended", Known(r.Ended)},
                       {"status", r.Status},
                       {"median_mb_per_s", r.MedianMbPerSecond},
                       {"drives", drives}};
  // Bytes that are not UTF-8, which a host path may hold, are replaced; the library's default
  // handling would throw.
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string BatchReportHtml(const BatchReport& r, Language Lang) {
  auto w = [Lang](BatchWord word) { return Escaped(Words(Lang, word)); };
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + w(BatchWord::Title) +
                     "</title>\n<style>body{font-family:sans-serif}table{border-collapse:collapse}"
                     "td,th{border:1px solid #999;padding:2px 6px;text-align:left}"
                     "tr.outlier td{background:#fdd}td.n{text-align:right}</style></head><body>\n";
  html += "<h1>" + w(BatchWord::Title) + "</h1>\n<p>" + w(BatchWord::Started) + " " + Escaped(r.Started) + ", " +
          w(BatchWord::Ended) + " " + Escaped(r.Ended) + "; " + w(BatchWord::Status) + " " + std::to_string(r.Status) +
          "; " + w(BatchWord::Median) + " " + Fixed(r.MedianMbPerSecond, "%.1f") + " MB/s</p>\n<table>\n<tr>";
  // The order of these headings must match the order of the cells written for each drive below.
  for (BatchWord word : {BatchWord::Slot, BatchWord::Bay, BatchWord::Model, BatchWord::Serial, BatchWord::Size,
                         BatchWord::Mode, BatchWord::Verdict, BatchWord::Bad, BatchWord::Repaired, BatchWord::Slow,
                         BatchWord::Time, BatchWord::Throughput, BatchWord::Smart})
    html += "<th>" + w(word) + "</th>";
  html += "</tr>\n";
  for (const BatchDriveReport& d : r.Drives) {
    auto cell = [](const std::string& text, bool number = false) {
      return std::string(number ? "<td class=\"n\">" : "<td>") + Escaped(text) + "</td>";
    };
    // Converted to double before multiplying, so the product cannot overflow an integer:
    // 7814037168 sectors of 512 bytes give 4000.8 GB.
    const double gb = static_cast<double>(d.Sectors) * d.SectorSize / 1e9;
    // Text from the record is escaped inside cell. The throughput cell is put together by hand
    // because w already returns escaped words, and cell would escape them twice.
    html += std::string(d.Outlier ? "<tr class=\"outlier\">" : "<tr>") + cell("HDD" + std::to_string(d.Slot)) +
            cell(d.Bay.empty() ? d.Path : d.Bay) + cell(d.Model) + cell(d.Serial) + cell(Fixed(gb, "%.1f GB"), true) +
            cell(d.Mode) + cell(d.Verdict) + cell(std::to_string(d.Bad), true) + cell(std::to_string(d.Repaired), true) +
            cell(std::to_string(d.Slow), true) + cell(Duration(d.Seconds), true) +
            "<td class=\"n\">" + Fixed(d.MbPerSecond, "%.1f") + (d.Outlier ? " (" + w(BatchWord::Outlier) + ")" : "") +
            "</td>" + cell(SmartCell(d.Smart, Lang)) + "</tr>\n";
  }
  return html + "</table>\n</body></html>\n";
}
