// Side data of a statistics file: the read times of the last scan and the
// SMART snapshots before and after it. They live in the folder "side" beside
// the statistics file (no HDD*.* search and no generation sees a folder), one
// file per kind named after the statistics file, and each names the drive
// line it was taken for: a slot that now holds another drive's statistics
// does not show the old drive's side data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/Report.h"

enum class SideKind { Latency, SmartBefore, SmartAfter };  // in the order of SideFileSuffixes

// Host paths.
std::string SideDataPath(const std::string& StatisticsFile, SideKind Kind);

// The files' contents; `DriveLine` in GBK, as the statistics file holds it,
// `Device` the drive's block device ("" for an image or a simulated drive).
// The latency file holds the scan's temperature too (null where none was read),
// the run of `kovrin scan` that read them (null for a scan on the screens),
// and what the drive said it is (its by-id name, serial and WWN, where known).
std::string LatencySideJson(const ReadLatencyHistogram& Latency, const TemperatureRecord& Temperature,
                            const std::string& DriveLine, const std::string& Device,
                            const std::optional<ScanRunRecord>& Run = std::nullopt, const DriveIdentity& Told = {});
std::string SmartSideJson(const std::string& SmartctlOutput, const std::string& DriveLine, const std::string& Device);

// Fills the report's side data from the files beside `StatisticsFile` that
// belong to the report's drive. Only regular files of a bounded size are
// read, never through a link; what was passed over for another reason than
// being absent comes back, one line each.
std::vector<std::string> LoadSideData(const std::string& StatisticsFile, StatisticsReport& Report);
