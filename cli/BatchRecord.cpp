/*
 * Builds the JSON record of a batch and puts it in a file. BatchRecordJson makes a row of each
 * drive with DriveJson, which sets the results of DriveBits, Verdict and Throughput beside the
 * stored fields, and WriteBatchRecord makes the folder and passes the text on. The status and both
 * times come from the caller and are written as given, not worked out again from the drives.
 */
#include "cli/BatchRecord.h"

#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/dos/HostFiles.h"
#include "report/Report.h"

namespace fs = std::filesystem;

namespace {

// Empty text becomes null, except in path and mode, which are written as they are. "ended" is the
// time of the end, while "end" is the way the run ended.
nlohmann::json DriveJson(const BatchDrive& d) {
  auto text = [](const std::string& s) { return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(s); };
  return {{"slot", d.Slot},
          {"path", d.Drive.path},
          {"bay", text(d.Drive.bay)},
          {"model", text(d.Drive.model)},
          {"serial", text(d.Drive.serial)},
          {"interface", text(d.Drive.interface)},
          {"sectors", d.Drive.sectors},
          {"sector_size", d.Drive.sectorSize},
          {"mode", d.Mode},
          {"started", text(d.StartedAt)},
          {"ended", text(d.EndedAt)},
          {"seconds", d.Seconds},
          {"sectors_scanned", d.Done},
          {"mb_per_s", Throughput(d)},
          {"bad", d.Bad},
          {"repaired", d.Repaired},
          {"slow", d.Slow},
          {"failed_blocks", d.FailedBlocks},
          {"exit_status", d.ExitStatus ? nlohmann::json(*d.ExitStatus) : nullptr},
          {"bits", DriveBits(d)},
          {"verdict", Verdict(d)},
          {"end", text(d.Ended)},
          {"gone", d.Gone},
          {"statistics", text(d.Statistics)},
          {"summary", text(d.Summary)},
          {"said", d.Said}};
}

}  // namespace

std::string IsoTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string iso = text;
  if (iso.size() >= 5) iso.insert(iso.size() - 2, ":");  // +0100 as +01:00
  return iso;
}

// The time stamp has no colons, unlike IsoTime's, as FAT volumes refuse them in file names.
std::string DefaultRecordPath(const std::string& bootFolder) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char name[48];
  std::strftime(name, sizeof name, "batch-%Y%m%dT%H%M%S.json", &local);
  return (fs::path(bootFolder) / "HDDSTAT" / "side" / name).string();
}

// Drives with bits 1 and 4 give 5; an empty batch gives 0.
int BatchStatus(const std::vector<BatchDrive>& drives) {
  int status = 0;
  for (const BatchDrive& drive : drives) status |= DriveBits(drive);
  return status;
}

std::string BatchRecordJson(const std::vector<BatchDrive>& drives, const std::string& started, const std::string& ended,
                            int status) {
  // Made an array from the start, so that a batch without drives writes [] and not null.
  nlohmann::json rows = nlohmann::json::array();
  for (const BatchDrive& drive : drives) rows.push_back(DriveJson(drive));
  const nlohmann::json record = {
      {"kind", "kovrin batch"}, {"schema", BatchSchemaVersion}, {"started", started}, {"ended", ended}, {"status", status}, {"drives", rows}};
  // Models, serials and error lines may hold bytes that are not UTF-8. The replace handler writes
  // a substitute character for them, where the default one would throw and lose the record.
  return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool WriteBatchRecord(const std::string& path, const std::vector<BatchDrive>& drives, const std::string& started,
                      const std::string& ended, int status, std::string& error) {
  std::error_code ec;
  const fs::path folder = fs::path(path).parent_path();
  // A bare file name has no parent folder, and nothing is made for it. A folder that already
  // exists is no error, which is why ec is tested and not the call's result.
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) {
    error = folder.string() + ": " + ec.message();
    return false;
  }
  return ReplaceHostFile(path, BatchRecordJson(drives, started, ended, status), error);
}
