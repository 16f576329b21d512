#include "cli/Cli.h"

#include <map>
#include <optional>

#include "cli/SideFiles.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "host/Host.h"
#include "platform/bios/Bios.h"
#include "scan/Scan.h"

namespace {

// The snapshots taken before the screens, by BIOS drive: the operator
// chooses the drive only on the screens.
std::map<unsigned, std::string> SnapshotsBefore;

void SnapshotEveryDrive() {
  for (unsigned k = 0; k < BiosDriveCount(); k++) {
    const std::string device = BiosDriveAt(k)->DevicePath();
    if (device.empty()) continue;
    if (std::optional<std::string> snapshot = TakeSmartSnapshot(device, ScreenLanguage)) SnapshotsBefore[k] = *snapshot;
  }
}

// After the screens: the chosen drive's snapshots and read times go beside
// its statistics.
void SnapshotChosenDrive() {
  if (DriveMapFilePath[0] == 0) return;  // no statistics to stand beside
  std::optional<std::string> before, after;
  auto found = SnapshotsBefore.find(Drive);
  if (found != SnapshotsBefore.end()) {
    before = found->second;
    after = TakeSmartSnapshot(BiosDriveAt(Drive)->DevicePath(), ScreenLanguage);
  }
  SaveSideData(ScreenLanguage, ReadLatency.Total() > 0, before, after);
}

}  // namespace

int RunKovrin(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "report") return RunReportCommand({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "scan") return RunScanCommand({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "batch") return RunBatchCommand({args.begin() + 1, args.end()});
  SetScreenHooks({SnapshotEveryDrive, SnapshotChosenDrive});
  return RunHost(argc, argv);
}
