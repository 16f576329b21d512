// The JSON report, written member by member as nlohmann's dump with an
// indent of 2 lays the whole object out: the ranges and the findings one at
// a time as the file is read.
#include <nlohmann/json.hpp>

#include "Version.h"
#include "report/ReportCommon.h"

using json = nlohmann::ordered_json;

namespace {

// Serves both the whole drive's totals and each range, so the number of passes and of scanned
// sectors is left out here and written by WriteReportJson itself. ordered_json keeps the members
// in the order given.
json Counts(const SectorsCount& c) {
  return {{"slow", c.Delays},
          {"bad", c.BadSectors},
          {"bad_zones", c.BadZones},
          {"repaired", c.RecoveredSectors},
          {"new", c.NewSectors},
          {"new_zones", c.NewZones},
          {"bad_again", c.ApearedAgainSectors}};
}

// `last` is the last sector itself, not one past it.
json Sectors(const StatisticsReport& r, uint64_t first, uint64_t last) {
  return {{"first", first}, {"last", last}, {"first_mb", Megabytes(r, first)}, {"last_mb", Megabytes(r, last)}};
}

json Range(const StatisticsReport& r, const ScannedRange& range) {
  json item = Sectors(r, range.First, range.Last);
  // Both ends belong to the range, hence the + 1: sectors 100 to 100 are one sector.
  item["mb"] = Megabytes(r, range.Last - range.First + 1);
  item["counts"] = Counts(range.Counts);
  return item;
}

// A value as dump(2) writes it inside an object or array `Depth` levels deep.
std::string Dumped(const json& value, int Depth) {
  // Without the replace handler, dump throws on a string that is not valid UTF-8.
  const std::string text = value.dump(2, ' ', false, json::error_handler_t::replace);
  // Only the lines after the first are indented, as the caller has already written what stands
  // before the value. At Depth 2 a member that dump puts at 2 spaces ends up at 6. dump escapes
  // line breaks inside strings, so each one found here belongs to the layout.
  const std::string indent(2 * static_cast<size_t>(Depth), ' ');
  std::string indented;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from))
    indented.append(text, from, at + 1 - from).append(indent);
  return indented.append(text, from);
}

// What a finding of a letter holds before its sector numbers, as dump(2)
// writes it in the findings array: the same for every finding of the letter.
const std::string& FindingHead(char Letter) {
  // Kept from one report to the next, so a head may hold only what follows from the letter,
  // nothing of the drive or the language.
  static std::string heads[256];
  // char may be signed; without the cast a letter from 0x80 up would give a negative index.
  std::string& head = heads[static_cast<unsigned char>(Letter)];
  if (head.empty()) {
    const json item = {{"kind", LetterKindName(Letter)},
                       {"letter", std::string(1, Letter)},
                       {"map_letter", MapLetter(Letter)},
                       {"legend", LegendText(Letter)}};
    // The dump ends in a line break, four spaces and a brace. Cutting from the last line break
    // drops all three, and the comma then lets WriteFinding go on with "first".
    head = Dumped(item, 2);
    head.erase(head.rfind('\n'));  // the closing brace, which the numbers come before
    head += ",\n";
  }
  return head;
}

// A finding as dump(2) writes it in the findings array.
void WriteFinding(ReportOut& out, const StatisticsReport& r, const Finding& f) {
  // Count must be at least 1. First 1000 and Count 8 give last 1007.
  const uint64_t last = f.First + f.Count - 1;
  // Six spaces, the depth FindingHead's members get from Dumped at Depth 2; the two must change
  // together.
  const char* const member = "      \"";
  out += FindingHead(f.Letter);
  out += member + std::string("first\": ") + Decimal(f.First) + ",\n" + member + "last\": " + Decimal(last) + ",\n" +
         member + "first_mb\": " + Decimal(Megabytes(r, f.First)) + ",\n" + member + "last_mb\": " +
         Decimal(Megabytes(r, last)) + ",\n" + member + "count\": " + Decimal(f.Count);
  // The comma goes before the member, so the object is well formed with or without it.
  if (IsBadZone(f.Letter)) out += ",\n" + std::string(member) + "zone_mb\": " + Decimal(ZoneMegabytes(r, f));
  out += "\n    }";
}

// A member of the report's object whose value is an array written item by
// item by `Items`, which calls the Item it is given for each.
template <typename Items>
bool WriteArray(ReportOut& out, const char* Key, Items ForEachItem) {
  // Starts with a comma, so another member must already have been written.
  out += std::string(",\n  \"") + Key + "\": [";
  bool first = true;
  // The separator goes before an item, so nobody has to know which item is the last. It has to be
  // called before the item's own text is written.
  auto item = [&]() {
    out += first ? "\n    " : ",\n    ";
    first = false;
  };
  // The array stays unclosed here, and the caller must stop as well.
  if (!ForEachItem(item)) return false;
  // An array without items closes on the same line, as "[]", just as dump writes it.
  out += first ? "]" : "\n  ]";
  return true;
}

json Resume(const StatisticsReport& r) {
  static const char* const Tables[] = {"plain", "bad-zones", "good-zones"};
  json points = json::array();
  for (int k = 0; k < 4; k++) {
    const ResumePoint& p = r.Resume[k];
    // Modes count from 1 and the array from 0: Resume[0] is mode 1. A table number outside 0 to 2
    // becomes "unknown" instead of indexing past Tables.
    json item = {{"mode", k + 1},
                 {"name", ModeName(k + 1)},
                 {"sector", p.Sector},
                 {"table", p.ZoneTable >= 0 && p.ZoneTable <= 2 ? Tables[p.ZoneTable] : "unknown"},
                 {"offered", p.Offered}};
    // The key is there even when nothing is offered, with null as its value.
    item["continues_at"] = p.Offered ? json(p.ContinuesAt) : json(nullptr);
    points.push_back(item);
  }
  return points;
}

// The cells are one flat list, row after row: with 65 columns, cell 66 is the second cell of the
// second row.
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
  // Each class holds its own reads, not a running sum as in the Prometheus buckets: 5 and 3 reads
  // stay 5 and 3 here, but are 5 and 8 there.
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++)
    classes.push_back({{"class", LatencyClassName(k)}, {"reads", r.Latency->Reads[k]}});
  return {{"classes", classes},
          {"errors", r.Latency->Errors},
          {"not_answered", r.Latency->NotAnswered},
          {"reads", r.Latency->Total()}};
}

json Snapshot(const std::optional<SmartCounts>& s) {
  if (!s) return nullptr;
  // Indexed by the value of `kind`, so the names must stay in the order of that enum.
  static const char* const Kinds[] = {"none", "ata", "nvme", "other"};
  json item = {{"kind", Kinds[static_cast<int>(s->kind)]}, {"model", s->Model}, {"serial", s->Serial}};
  // A negative count means no value and its key is left out, while 0 is written.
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

// Lang affects only "line"; the other fields are the same in either language.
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

bool WriteReportJson(const StatisticsReport& r, Language Lang, ReportSink& Sink, std::string& error) {
  ReportOut out(Sink);
  // Each member is led by a comma, which is why "schema" is written by hand first. Only the fields
  // passed in are held in memory.
  auto members = [&](const json& fields) {
    for (const auto& member : fields.items()) out += ",\n  " + Dumped(member.key(), 1) + ": " + Dumped(member.value(), 1);
  };
  out += "{\n  \"schema\": " + Decimal(ReportSchemaVersion);
  members({
      {"tool", {{"name", "kovrin"}, {"version", KovrinVersion}}},
      {"file", r.File},
      {"drive", DriveFields(r, Lang)},
      {"created", Known(CreatedIso(r.Created))},
      {"counts", Counts(r.Totals)},
      {"passes", r.Totals.NumberOfPasses},
      {"scanned", {{"sectors", Whole64(r.Totals.SectorsScanned)},
                   {"mb", Megabytes(r, Whole64(r.Totals.SectorsScanned))}}},
      {"resume", Resume(r)},
  });
  // If the ranges fail, && keeps the findings from being started.
  const bool read =
      WriteArray(out, "ranges",
                 [&](auto item) {
                   return ForEachRange(r, [&](const ScannedRange& range) {
                     item();
                     out += Dumped(Range(r, range), 2);
                   }, error);
                 }) &&
      WriteArray(out, "findings", [&](auto item) {
        return ForEachFinding(r, [&](const Finding& f) {
          item();
          WriteFinding(out, r, f);
        }, error);
      });
  // What was written so far is an unfinished object, so on false the output can't be used as JSON.
  if (!read) return false;
  members({
      {"map", Map(r)},
      {"latency", Latency(r)},
      {"temperature", Temperature(r)},
      {"smart", {{"before", Snapshot(r.Smart.Before)}, {"after", Snapshot(r.Smart.After)}}},
  });
  // A file name need not be UTF-8; its odd bytes become U+FFFD (Dumped).
  out += "\n}\n";
  return true;
}

std::string ReportJson(const StatisticsReport& r, Language Lang) {
  // Holds the whole document in memory, unlike WriteReportJson with a sink of the caller's own.
  return ReportString([&](ReportSink& sink, std::string& error) { return WriteReportJson(r, Lang, sink, error); });
}
