#include <nlohmann/json.hpp>

#include "Version.h"
#include "report/ReportCommon.h"

using json = nlohmann::ordered_json;

namespace {

json Counts(const SectorsCount& c) {
  return {{"slow", c.Delays},
          {"bad", c.BadSectors},
          {"bad_zones", c.BadZones},
          {"repaired", c.RecoveredSectors},
          {"new", c.NewSectors},
          {"new_zones", c.NewZones},
          {"bad_again", c.ApearedAgainSectors}};
}

json Sectors(const StatisticsReport& r, uint64_t first, uint64_t last) {
  return {{"first", first}, {"last", last}, {"first_mb", Megabytes(r, first)}, {"last_mb", Megabytes(r, last)}};
}

json Ranges(const StatisticsReport& r) {
  json ranges = json::array();
  for (const ScannedRange& range : r.Ranges) {
    json item = Sectors(r, range.First, range.Last);
    item["mb"] = Megabytes(r, range.Last - range.First + 1);
    item["counts"] = Counts(range.Counts);
    ranges.push_back(item);
  }
  return ranges;
}

json Findings(const StatisticsReport& r) {
  json findings = json::array();
  for (const Finding& f : r.Findings) {
    json item = {{"kind", LetterKindName(f.Letter)},
                 {"letter", std::string(1, f.Letter)},
                 {"map_letter", MapLetter(f.Letter)},
                 {"legend", LegendText(f.Letter)}};
    item.update(Sectors(r, f.First, f.First + f.Count - 1));
    item["count"] = f.Count;
    if (IsBadZone(f.Letter)) item["zone_mb"] = ZoneMegabytes(r, f);
    findings.push_back(item);
  }
  return findings;
}

json Resume(const StatisticsReport& r) {
  static const char* const Tables[] = {"plain", "bad-zones", "good-zones"};
  json points = json::array();
  for (int k = 0; k < 4; k++) {
    const ResumePoint& p = r.Resume[k];
    json item = {{"mode", k + 1},
                 {"name", ModeName(k + 1)},
                 {"sector", p.Sector},
                 {"table", p.ZoneTable >= 0 && p.ZoneTable <= 2 ? Tables[p.ZoneTable] : "unknown"},
                 {"offered", p.Offered}};
    item["continues_at"] = p.Offered ? json(p.ContinuesAt) : json(nullptr);
    points.push_back(item);
  }
  return points;
}

json Map(const StatisticsReport& r) {
  json cells = json::array();
  for (int cell = 0; cell < MapCells; cell++) cells.push_back(CellKindName(ShownCell(r, cell)));
  return {{"columns", 65},
          {"rows", 8},
          {"sectors_per_cell", r.SectorsPerCell},
          {"cells_on_drive", r.CellsOnDrive},
          {"cells", cells}};
}

json Optional(const std::optional<int>& value) { return value ? json(*value) : json(nullptr); }

json Temperature(const StatisticsReport& r) {
  if (!r.Temperature) return nullptr;
  const TemperatureRecord& t = *r.Temperature;
  return {{"least_celsius", Optional(t.Least)},
          {"most_celsius", Optional(t.Most)},
          {"limit_celsius", Optional(t.Limit)},
          {"waits", t.Pauses}};
}

json Latency(const StatisticsReport& r) {
  if (!r.Latency) return nullptr;
  json classes = json::array();
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++)
    classes.push_back({{"class", LatencyClassName(k)}, {"reads", r.Latency->Reads[k]}});
  return {{"classes", classes},
          {"errors", r.Latency->Errors},
          {"not_answered", r.Latency->NotAnswered},
          {"reads", r.Latency->Total()}};
}

json Snapshot(const std::optional<SmartCounts>& s) {
  if (!s) return nullptr;
  static const char* const Kinds[] = {"none", "ata", "nvme", "other"};
  json item = {{"kind", Kinds[static_cast<int>(s->kind)]}, {"model", s->Model}, {"serial", s->Serial}};
  auto add = [&](const char* key, int64_t value) {
    if (value >= 0) item[key] = value;
  };
  add("reallocated", s->Reallocated);
  add("pending", s->Pending);
  add("offline_uncorrectable", s->OfflineUncorrectable);
  add("media_errors", s->MediaErrors);
  add("available_spare", s->AvailableSpare);
  add("available_spare_threshold", s->AvailableSpareThreshold);
  if (!s->Note.empty()) item["note"] = s->Note;
  return item;
}

// Null where nothing tells.
json Known(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json DriveFields(const StatisticsReport& r, Language Lang) {
  const DriveIdentity& id = r.Identity;
  return {{"slot", r.DriveNumber},
          {"line", DriveLineIn(r, Lang)},
          {"path", Known(id.Path)},
          {"by_id", Known(id.ById)},
          {"model", Known(id.Model)},
          {"serial", Known(id.Serial)},
          {"wwn", Known(id.Wwn)},
          {"sectors", r.Sectors},
          {"sector_size", r.BytesPerSector}};
}

}  // namespace

std::string ReportJson(const StatisticsReport& r, Language Lang) {
  json report = {
      {"schema", ReportSchemaVersion},
      {"tool", {{"name", "kovrin"}, {"version", KovrinVersion}}},
      {"file", r.File},
      {"drive", DriveFields(r, Lang)},
      {"created", Known(CreatedIso(r.Created))},
      {"counts", Counts(r.Totals)},
      {"passes", r.Totals.NumberOfPasses},
      {"scanned", {{"sectors", Whole64(r.Totals.SectorsScanned)},
                   {"mb", Megabytes(r, Whole64(r.Totals.SectorsScanned))}}},
      {"resume", Resume(r)},
      {"ranges", Ranges(r)},
      {"findings", Findings(r)},
      {"map", Map(r)},
      {"latency", Latency(r)},
      {"temperature", Temperature(r)},
      {"smart", {{"before", Snapshot(r.Smart.Before)}, {"after", Snapshot(r.Smart.After)}}},
  };
  // A file name need not be UTF-8; its odd bytes become U+FFFD.
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
