// The report of a batch: its record (written by kovrin batch) with each
// drive's SMART change from the side data beside its statistics, and a flag
// on each drive whose throughput is under half of its peers' median.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/Report.h"

struct BatchDriveReport {
  int Slot = 0;
  std::string Path, Bay, Model, Serial, Wwn, Mode;
  uint64_t Sectors = 0;
  uint32_t SectorSize = 0;
  std::string Verdict, End, Started, Ended;
  int Bits = 0;                    // its part of the batch's exit status
  std::optional<int> ExitStatus;   // of its scan's process
  bool Gone = false;
  double Seconds = 0;
  double MbPerSecond = 0;          // average over its scan
  uint64_t Bad = 0, Repaired = 0, Slow = 0;
  std::string Statistics;          // its statistics file, "" when none was saved
  SmartChange Smart;
  bool Outlier = false;
};

struct BatchReport {
  std::string File;
  std::string Started, Ended;
  int Status = 0;
  double MedianMbPerSecond = 0;    // of the drives that read anything
  std::vector<BatchDriveReport> Drives;
};

// Which throughputs lie under half of the median of the others that read
// anything (0: read nothing, never flagged); none without such peers.
std::vector<bool> ThroughputOutliers(const std::vector<double>& mbPerSecond);

// Reads the record's text; each drive's SMART snapshots come from beside its
// statistics file, where they belong to it. False with a message when the
// text is no batch record.
bool ReadBatchRecordText(const std::string& text, BatchReport& report, std::string& error);
// The same from a record file.
bool ReadBatchRecord(const std::string& path, BatchReport& report, std::string& error);

std::string BatchReportJson(const BatchReport& report);
std::string BatchReportHtml(const BatchReport& report, Language Lang);
