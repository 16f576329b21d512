/*
 * Turns what a scan process writes into a BatchDrive's fields, and those fields into a judgement.
 * WholeLines cuts raw bytes into lines, keeping the unfinished end in the caller's tail between
 * calls. TakeProgressLine and TakeErrorLine write the fields; DriveBits, Verdict and Throughput
 * only read them. FoundBits, set by the end event, comes before the process's exit status in both
 * judgements.
 */
#include "cli/BatchDrive.h"

#include <nlohmann/json.hpp>

namespace {

// A name that is absent, null or not a number leaves the field at its earlier value.
template <typename T>
void Take(const nlohmann::json& line, const char* name, T& into) {
  if (auto found = line.find(name); found != line.end() && found->is_number()) into = found->get<T>();
}

// The counts are totals, so they overwrite and are never added up. Mode must be set beforehand:
// the start event's mode is not read here.
void TakeCounts(BatchDrive& drive, const nlohmann::json& line) {
  Take(line, "bad", drive.Bad);
  Take(line, "repaired", drive.Repaired);
  Take(line, "slow", drive.Slow);
  Take(line, "failed_blocks", drive.FailedBlocks);
  Take(line, "done", drive.Done);
  Take(line, "elapsed_s", drive.Seconds);
  // A prescan finds failing blocks, not sectors: they are its bad, as kovrin scan counts them.
  if (drive.Mode == "prescan") drive.Bad = drive.FailedBlocks;
}

std::string Text(const nlohmann::json& line, const char* name) {
  auto found = line.find(name);
  return found != line.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

bool TakeProgressLine(BatchDrive& drive, const std::string& text) {
  // With exceptions off, text that is not JSON parses to a discarded value, which the object test
  // below turns away.
  const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
  if (!line.is_object()) return false;
  const std::string event = Text(line, "event");
  if (event == "start") {
    drive.Scanning = true;
    if (const std::string bay = Text(line, "bay"); !bay.empty()) drive.Drive.bay = bay;
  } else if (event == "progress") {
    TakeCounts(drive, line);
    Take(line, "percent", drive.Percent);
    Take(line, "mb_per_s", drive.MbPerSecond);
    // Cleared first, because a null left_s means no estimate; Take would keep the old one.
    drive.SecondsLeft.reset();
    if (line.contains("left_s") && line["left_s"].is_number()) drive.SecondsLeft = line["left_s"].get<double>();
  } else if (event == "end") {
    TakeCounts(drive, line);
    int bits = 0;
    Take(line, "bits", bits);
    drive.Ended = Text(line, "ended");
    // Where the drive stopped answering the scan counts one bad sector (or
    // failing block) more: the drive's, not its surface's. A pulled drive is
    // gone, never bad.
    if ((drive.Ended == "break" || drive.Ended == "not_ready") && drive.Bad > 0 && --drive.Bad == 0) bits &= ~1;
    drive.FoundBits = bits;
    drive.Statistics = Text(line, "statistics");
    drive.Summary = Text(line, "summary");
    // The last progress event may fall short of the end, so only a finished run is set to 100.
    if (drive.Ended == "done") drive.Percent = 100;
    drive.MbPerSecond = 0;
    drive.SecondsLeft.reset();
  } else {
    return false;
  }
  return true;
}

void TakeErrorLine(BatchDrive& drive, const std::string& line) {
  const std::string prefix = "kovrin scan: ";
  std::string text = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
  // "sector N (12.34%): ..." is progress, which the stream tells.
  const size_t open = text.find(" (");
  // All three marks are needed: a finding such as "sector 5: bad" has no percentage and is kept.
  if (text.rfind("sector ", 0) == 0 && open != std::string::npos && text.find("%): ", open) != std::string::npos) return;
  if (!text.empty()) drive.Said.push_back(text);
}

// With "ab" in the tail, the bytes "c\r\nde" give the line "abc" and leave "de" for the next call.
std::vector<std::string> WholeLines(std::string& tail, const std::string& bytes) {
  tail += bytes;
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = tail.find('\n', begin)) != std::string::npos; begin = end + 1) {
    std::string line = tail.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  tail.erase(0, begin);
  return lines;
}

int DriveBits(const BatchDrive& drive) {
  // A scan ended by a signal can exit with 130 and still have reported bits 1: its end line makes
  // that 1, where the status alone would make it 16.
  if (drive.FoundBits) return *drive.FoundBits;
  if (!drive.ExitStatus || drive.EndedInSetUp) return 0;
  return *drive.ExitStatus >= 128 ? 16 : *drive.ExitStatus;
}

std::string Verdict(const BatchDrive& drive) {
  if (drive.State == BatchState::Running) return "running";
  if (drive.State == BatchState::Stopping) return drive.EndedInSetUp ? "ending its set-up" : "stopping";
  if (!drive.FoundBits) {
    if (drive.EndedInSetUp) return "ended in set-up";
    if (drive.ExitStatus && *drive.ExitStatus >= 128)
      return "killed by signal " + std::to_string(*drive.ExitStatus - 128);
    return "refused";
  }
  const int bits = *drive.FoundBits;
  // Bit 2 hides every other bit; the rest are joined, so 5 reads "bad sectors, repaired".
  if (bits & 2) return "refused";
  std::string words;
  auto add = [&words](const std::string& word) { words += (words.empty() ? "" : ", ") + word; };
  if (drive.Gone) add("gone");
  else if (bits & 8) add("stopped answering");
  if (bits & 1) add("bad sectors");
  if (bits & 4) add("repaired");
  if (bits & 16) add("not saved");
  // A run that spent its budget also ends as "left", so the else keeps "stopped" from being added
  // to it.
  if (bits & 32) add("budget spent");
  else if (drive.Ended == "signal" || drive.Ended == "left") add("stopped");
  return words.empty() ? "clean" : words;
}

// 2048 sectors of 512 bytes in half a second give 2.
double Throughput(const BatchDrive& drive) {
  return drive.Seconds > 0 ? drive.Done * static_cast<double>(drive.Drive.sectorSize) / 1048576 / drive.Seconds : 0;
}
