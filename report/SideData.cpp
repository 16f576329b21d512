/*
 * Turns the results of a scan into JSON side files and reads them back into a statistics report.
 * Each file carries a description of its drive, built from the drive line; on loading, the
 * description is built anew from the report's line and must be equal, or the file counts for
 * nothing. Report.DriveLine must therefore be filled before LoadSideData runs. Loading checks the
 * type of a field before using it, so a damaged field costs its own value or its group, not the
 * whole report. Device and identity come from several sources, and the order in which they are
 * asked decides which one wins.
 */
#include "report/SideData.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "logs/SlotOwners.h"
#include "platform/console/Console.h"
#include "platform/dos/HostFiles.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The enum's value is the index, so a new kind needs its suffix at the same position in
// SideFileSuffixes.
const char* Suffix(SideKind Kind) { return SideFileSuffixes[static_cast<int>(Kind)]; }

// smartctl's JSON of a drive is tens of kilobytes, a latency file less.
constexpr size_t SideFileLimit = size_t{4} << 20;

// The drive a side file belongs to, from its statistics' drive line (GBK):
// its slot, size and model, and the line in English.
json SideDrive(const std::string& DriveLine) {
  StatisticsReport drive;
  // A line that cannot be parsed still gives an object, holding only the line. Writing and loading
  // both come through here, so such a file can still be matched.
  if (!ReadDriveLine(DriveLine, drive)) return {{"line", DriveLineIn(drive, Language::English)}};
  drive.DriveLine = DriveLine;
  return {{"slot", drive.DriveNumber},
          {"sectors", drive.Sectors},
          {"sector_size", drive.BytesPerSector},
          {"model", drive.Identity.Model},
          {"line", DriveLineIn(drive, Language::English)}};
}

// Whether a side file was written for the drive of this drive line; files
// written before the drive was named by its fields name its line in UTF-8.
bool ForDrive(const json& side, const std::string& DriveLine) {
  if (!side.is_object()) return false;
  if (side.contains("drive_line")) return side["drive_line"] == GbkTextToUtf8(DriveLine);
  // The whole object is compared: a change to the fields SideDrive gives, or to the English
  // wording of the line, stops files already written from matching. A missing "drive" gives null,
  // which equals no object.
  return side.value("drive", json()) == SideDrive(DriveLine);
}

// The file's JSON when it exists and was written for this drive line; why
// it was passed over, in Trouble, when it stands there but cannot be read.
json ReadForDrive(const std::string& path, const std::string& DriveLine, std::vector<std::string>& Trouble) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and goes on to the read, which is told to refuse links.
  if (!fs::exists(fs::symlink_status(path, ec))) return nullptr;
  std::string text, error;
  if (!ReadHostFile(path, SideFileLimit, HostLinks::Refuse, text, error)) {
    Trouble.push_back(error);
    return nullptr;
  }
  // With exceptions off, malformed text gives a discarded value; that is not an object, so
  // ForDrive turns it down.
  json side = json::parse(text, nullptr, false);
  if (!ForDrive(side, DriveLine)) return nullptr;
  return side;
}

json Degrees(const std::optional<int>& value) { return value ? json(*value) : json(nullptr); }

// Null when the drive told no temperature.
json TemperatureField(const TemperatureRecord& t) {
  // Least stands for the whole record: without it the other values are not written either.
  if (!t.Least) return nullptr;
  return {{"least", *t.Least}, {"most", Degrees(t.Most)}, {"limit", Degrees(t.Limit)}, {"waits", t.Pauses}};
}

// Degrees of the temperature field, where they are whole numbers of a sane size.
std::optional<int> DegreesOf(const json& field, const char* key) {
  // value() throws on anything but an object, so the caller must have checked the field first.
  const json v = field.value(key, json());
  if (!v.is_number_integer() || v.get<int64_t>() < -273 || v.get<int64_t>() > 1000) return std::nullopt;
  return static_cast<int>(v.get<int64_t>());
}

std::optional<TemperatureRecord> ReadTemperatureField(const json& latency) {
  const json field = latency.is_object() ? latency.value("temperature", json()) : json();
  if (!field.is_object()) return std::nullopt;
  TemperatureRecord t;
  t.Least = DegreesOf(field, "least");
  t.Most = DegreesOf(field, "most");
  t.Limit = DegreesOf(field, "limit");
  const json waits = field.value("waits", json());
  // A count of waits that is missing, negative or too large becomes 0 and does not cost the
  // record, while a missing least or most does.
  t.Pauses = waits.is_number_unsigned() && waits.get<uint64_t>() <= UINT32_MAX ? static_cast<unsigned>(waits.get<uint64_t>()) : 0;
  if (!t.Least || !t.Most) return std::nullopt;
  return t;
}

json RunField(const std::optional<ScanRunRecord>& Run) {
  if (!Run) return nullptr;
  return {{"started", Run->Started},
          {"ended", Run->Ended},
          {"elapsed_ms", Run->ElapsedMs},
          {"sectors", Run->Sectors},
          {"exit_status", Run->ExitStatus}};
}

// The run's fields where each is a whole number of its kind; nothing otherwise.
std::optional<ScanRunRecord> ReadRunField(const json& latency) {
  const json field = latency.is_object() ? latency.value("run", json()) : json();
  if (!field.is_object()) return std::nullopt;
  // Stores a field only when it is a whole number from least to most; the cast then fits it to the
  // type of the record's member.
  auto number = [&](const char* key, int64_t least, int64_t most, auto& into) {
    const json v = field.value(key, json());
    if (!v.is_number_integer() || v.get<int64_t>() < least || v.get<int64_t>() > most) return false;
    into = static_cast<std::remove_reference_t<decltype(into)>>(v.get<int64_t>());
    return true;
  };
  ScanRunRecord run;
  // "started" must be read first, as it is the lower bound for "ended": a run with started 100 and
  // ended 90 is dropped whole.
  if (!number("started", 0, INT64_MAX, run.Started) || !number("ended", run.Started, INT64_MAX, run.Ended) ||
      !number("elapsed_ms", 0, INT64_MAX, run.ElapsedMs) || !number("sectors", 0, INT64_MAX, run.Sectors) ||
      !number("exit_status", 0, 255, run.ExitStatus))
    return std::nullopt;
  return run;
}

// Null for no device.
json DeviceField(const std::string& Device) { return Device.empty() ? json(nullptr) : json(Device); }

}  // namespace

std::string SideDataPath(const std::string& StatisticsFile, SideKind Kind) {
  // For "a/b.c" this gives "a/side/b.c" followed by the suffix. A bare file name has an empty
  // parent path and gives a path relative to the current folder.
  const fs::path file(StatisticsFile);
  return (file.parent_path() / "side" / (file.filename().string() + Suffix(Kind))).string();
}

std::string LatencySideJson(const ReadLatencyHistogram& Latency, const TemperatureRecord& Temperature,
                            const std::string& DriveLine, const std::string& Device,
                            const std::optional<ScanRunRecord>& Run, const DriveIdentity& Told) {
  json reads = json::array();
  // One entry per class, in order: LoadSideData takes the array only when its length is exactly
  // ReadLatencyHistogram::Classes.
  for (uint64_t n : Latency.Reads) reads.push_back(n);
  json side = {{"drive", SideDrive(DriveLine)},
               {"device", DeviceField(Device)},
               {"reads", reads},
               {"read_ms", Latency.SumMs},
               {"errors", Latency.Errors},
               {"not_answered", Latency.NotAnswered},
               {"temperature", TemperatureField(Temperature)},
               {"run", RunField(Run)}};
  // Names that are not known leave no key, so loading leaves the report's own value alone.
  for (const auto& [key, value] : {std::pair{"by_id", Told.ById}, {"serial", Told.Serial}, {"wwn", Told.Wwn}})
    if (!value.empty()) side[key] = value;
  // Bytes that are not valid UTF-8 are replaced; by default dump would throw on them.
  return side.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string SmartSideJson(const std::string& SmartctlOutput, const std::string& DriveLine, const std::string& Device) {
  // Output that does not parse is kept as a plain string, so what smartctl printed is not lost;
  // LoadSideData passes that string to ParseSmartctlJson.
  json smartctl = json::parse(SmartctlOutput, nullptr, false);
  json side = {{"drive", SideDrive(DriveLine)},
               {"device", DeviceField(Device)},
               {"smartctl", smartctl.is_discarded() ? json(SmartctlOutput) : smartctl}};
  return side.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::vector<std::string> LoadSideData(const std::string& StatisticsFile, StatisticsReport& Report) {
  std::vector<std::string> Trouble;
  // Null when the file is absent or passed over; each step below tests for an object, so the
  // report then gets no latency data.
  const json latency = ReadForDrive(SideDataPath(StatisticsFile, SideKind::Latency), Report.DriveLine, Trouble);
  const json reads = latency.is_object() ? latency.value("reads", json()) : json();
  // A histogram with another number of classes is left out entirely, as its counts could not be
  // assigned to classes. Temperature and run are still read.
  if (reads.is_array() && reads.size() == ReadLatencyHistogram::Classes) {
    ReadLatencyHistogram histogram;
    for (int k = 0; k < ReadLatencyHistogram::Classes; k++)
      histogram.Reads[k] = reads[k].is_number_unsigned() ? reads[k].get<uint64_t>() : 0;
    auto count = [&](const char* key) {
      const json n = latency.value(key, json());
      return n.is_number_unsigned() ? n.get<uint64_t>() : 0;
    };
    histogram.Errors = count("errors");
    histogram.NotAnswered = count("not_answered");
    histogram.SumMs = count("read_ms");
    // Tells a sum that was recorded as 0 from one that is missing, since count() gives 0 for both.
    Report.LatencySumKnown = latency.value("read_ms", json()).is_number_unsigned();
    Report.Latency = histogram;
  }
  Report.Temperature = ReadTemperatureField(latency);
  Report.LastRun = ReadRunField(latency);
  // Fills only an empty path, so the first file to name a device wins: latency, then the snapshot
  // before, then the one after.
  auto device = [&](const json& side) {
    const json named = side.is_object() ? side.value("device", json()) : json();
    if (named.is_string() && Report.Identity.Path.empty()) Report.Identity.Path = named.get<std::string>();
  };
  device(latency);
  // Unlike the device, these overwrite what the report already held. They must come before the
  // snapshots' names, which fill only what is still empty.
  for (const auto& [key, field] : {std::pair{"by_id", &Report.Identity.ById}, {"serial", &Report.Identity.Serial},
                                   {"wwn", &Report.Identity.Wwn}})
    if (latency.is_object() && latency.value(key, json()).is_string()) *field = latency[key].get<std::string>();
  auto snapshot = [&](SideKind Kind, std::optional<SmartCounts>& into) {
    const json side = ReadForDrive(SideDataPath(StatisticsFile, Kind), Report.DriveLine, Trouble);
    device(side);
    if (side.is_object() && side.contains("smartctl")) {
      const json& smartctl = side["smartctl"];
      // ParseSmartctlJson takes text, so an embedded object is written out again for it.
      into = ParseSmartctlJson(smartctl.is_string() ? smartctl.get<std::string>() : smartctl.dump());
    }
  };
  snapshot(SideKind::SmartBefore, Report.Smart.Before);
  snapshot(SideKind::SmartAfter, Report.Smart.After);
  // What smartctl read of the drive names it, the later snapshot first.
  for (const std::optional<SmartCounts>& smart : {Report.Smart.After, Report.Smart.Before}) {
    if (!smart) continue;
    DriveIdentity& id = Report.Identity;
    // Since only empty fields are filled, visiting After first lets it win: if both snapshots give
    // a serial, Before's is ignored, but Before can still supply a model that After lacks.
    auto take = [](std::string& field, const std::string& known) {
      if (field.empty()) field = known;
    };
    take(id.Path, smart->Device);
    take(id.Model, smart->Model);
    take(id.Serial, smart->Serial);
    take(id.Wwn, smart->Wwn);
  }
  return Trouble;
}
