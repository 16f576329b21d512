// The record a batch leaves: one JSON file with a row per drive (who it
// is, how its scan ended, what it found, its time and throughput), which
// `kovrin report --batch` turns into the batch's report.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "cli/BatchDrive.h"

// ISO 8601 local time with its offset: "2026-12-22T08:49:32+01:00".
std::string IsoTime(std::time_t when);
// <boot>/HDDSTAT/side/batch-<local time>.json, where no statistics search looks.
std::string DefaultRecordPath(const std::string& bootFolder);
// The OR of the drives' bits.
int BatchStatus(const std::vector<BatchDrive>& drives);
// The record's text, and the record written whole (its folder made) or not at all.
std::string BatchRecordJson(const std::vector<BatchDrive>& drives, const std::string& started, const std::string& ended,
                            int status);
bool WriteBatchRecord(const std::string& path, const std::vector<BatchDrive>& drives, const std::string& started,
                      const std::string& ended, int status, std::string& error);
