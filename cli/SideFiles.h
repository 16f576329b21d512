// SMART snapshots from smartctl and the side files beside the statistics.
#pragma once

#include <optional>
#include <string>

#include "report/Report.h"
#include "state/AppGlobals.h"

// `smartctl --json -a DEVICE`; its JSON output, or nothing when smartctl
// cannot be run (said once on standard error, in `language`) or gave no
// output in time.
std::optional<std::string> TakeSmartSnapshot(const std::string& Device, Language language);

// Writes the side files of the statistics file that DriveMapFilePath names:
// the read times of the last scan when `WithLatency`, and the SMART
// snapshots that are given, with the run of `kovrin scan` that read them.
// Trouble is said on standard error, in `language`; the statistics
// themselves are never touched.
void SaveSideData(Language language, bool WithLatency, const std::optional<std::string>& Before,
                  const std::optional<std::string>& After, const std::optional<ScanRunRecord>& Run = std::nullopt);
