/*
 * Runs smartctl for SMART snapshots and writes side files next to the statistics file. The caller
 * keeps the snapshot texts and hands them back to SaveSideData once the scan is over. There the
 * DOS name of the statistics becomes a host path, from which each side file's path is derived.
 * Failures are reported on standard error and do not stop the caller.
 */
#include "cli/SideFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "disk/Disk.h"
#include "host/RunProgram.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "report/SideData.h"
#include "scan/Scan.h"

namespace fs = std::filesystem;

namespace {

// smartctl answers in a second or two; a drive that hangs it must not hang us.
constexpr int SmartctlSeconds = 60;

bool SmartctlMissingSaid = false;

// Writes a temporary file beside the target and renames it over the target, so a reader finds
// either the old content or the whole new one.
bool WriteFileWhole(const std::string& path, const std::string& text) {
  std::error_code ec;
  // An error here is not checked, because opening the file below then fails anyway.
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string temporary = path + ".new";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) return false;
  }
  fs::rename(temporary, path, ec);
  return !ec;
}

void WriteSide(const std::string& statistics, SideKind kind, const std::string& text) {
  const std::string path = SideDataPath(statistics, kind);
  if (!WriteFileWhole(path, text)) std::fprintf(stderr, "kovrin: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace

std::optional<std::string> TakeSmartSnapshot(const std::string& Device) {
  // The limit is passed in milliseconds: 60 s becomes 60000.
  const ProgramRun run = RunProgram({"smartctl", "--json", "-a", Device}, SmartctlSeconds * 1000);
  switch (run.outcome) {
    case ProgramRun::Outcome::NotStarted:
      if (!SmartctlMissingSaid)
        std::fprintf(stderr, "kovrin: smartctl (smartmontools) cannot be run: %s; no SMART snapshots are taken\n",
                     run.whyNotStarted.c_str());
      SmartctlMissingSaid = true;
      return std::nullopt;
    case ProgramRun::Outcome::TimedOut:
      std::fprintf(stderr, "kovrin: smartctl gave no answer for %s within %d s; no SMART snapshot\n", Device.c_str(),
                   SmartctlSeconds);
      return std::nullopt;
    case ProgramRun::Outcome::Finished:
      break;
  }
  // smartctl's exit status is a bit mask of what it found; its output says more.
  if (run.output.empty()) return std::nullopt;
  return run.output;
}

void SaveSideData(bool WithLatency, const std::optional<std::string>& Before, const std::optional<std::string>& After) {
  if (DriveMapFilePath[0] == 0) return;  // nothing was saved, nothing to stand beside
  const std::string statistics = DosHostPath(DriveMapFilePath);
  if (statistics.empty()) return;
  // Each file is written on its own, so a failure with one does not keep the others from being
  // written.
  if (WithLatency) WriteSide(statistics, SideKind::Latency, LatencySideJson(ReadLatency, FullDriveString));
  if (Before) WriteSide(statistics, SideKind::SmartBefore, SmartSideJson(*Before, FullDriveString));
  if (After) WriteSide(statistics, SideKind::SmartAfter, SmartSideJson(*After, FullDriveString));
}
