// The scan engine without screens: the same start-up, drive set-up,
// statistics, range table and scan loop as the screens, on BIOS drive 80h,
// with the screens' questions answered as an operator who leaves would
// answer them. The drives and folders must be set up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The names of modes 1 to 4 on the command line.
inline constexpr const char* ScanModeNames[4] = {"prescan", "repair", "scan", "rewrite"};

struct HeadlessScanRequest {
  int Mode = 3;                   // 1 prescan, 2 repair, 3 scan, 4 rewrite
  bool Continue = false;          // the mode's continuation, as the what-to-scan menu offers it
  std::optional<uint64_t> From;   // else sector 0 (or the continuation)
  std::optional<uint64_t> To;     // else the drive's last sector
};

// Start-up, the drive with its statistics, and the range table. False with
// a message when the request cannot run (nothing is scanned then).
bool PrepareHeadlessScan(const HeadlessScanRequest& request, std::string& error);

// The scan as prepared, said first on standard error (the mode and the
// sectors, where --continue starts among them); every way out ends in CloseMapping, then in the exit
// hook (DosExit): the normal end, a termination signal (after the session
// is merged and saved), a break sector.
[[noreturn]] void RunPreparedScan();

// Progress on standard error while the scan runs: one line rewritten in
// place on a terminal, plain lines every few seconds otherwise.
void ShowHeadlessProgress(bool onTerminal);
// Ends the progress line before other output.
void EndHeadlessProgress();

// Once the scan has ended: the exit status it earned, a bit mask (1 bad
// sectors left, 4 sectors repaired, 8 the drive stopped answering, 16 the
// statistics not saved), or 128 + n when signal n ended it.
int HeadlessExitStatus();
// One line saying what the scan did and where its statistics are.
std::string HeadlessSummary();
