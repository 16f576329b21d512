// The subcommands beside the screens: `kovrin scan` (the scan engine without
// screens) and `kovrin report` (a statistics file as JSON, HTML, text or a
// badblocks list); without a subcommand the screens start as before, with
// SMART snapshots and the read times kept beside the statistics.
#pragma once

#include <string>
#include <vector>

// The process's main: returns its exit code.
int RunKovrin(int argc, char** argv);

int RunReportCommand(const std::vector<std::string>& args);
int RunScanCommand(const std::vector<std::string>& args);
int RunBatchCommand(const std::vector<std::string>& args);
std::string ReportUsage();
std::string ScanUsage();
std::string BatchUsage();
