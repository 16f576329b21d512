// The scan engine without screens: the same start-up, drive set-up,
// statistics, range table and scan loop as the screens, on BIOS drive 80h,
// driven by a front end of its own instead of the screens' questions. The
// drives and folders must be set up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "logs/Logs.h"
#include "report/Report.h"
#include "scan/Scan.h"

// The names of modes 1 to 4 on the command line.
inline constexpr const char* ScanModeNames[4] = {"prescan", "repair", "scan", "rewrite"};

struct HeadlessScanRequest {
  int Mode = 3;                   // 1 prescan, 2 repair, 3 scan, 4 rewrite
  bool Continue = false;          // the mode's continuation, as the what-to-scan menu offers it
  std::optional<uint64_t> From;   // else sector 0 (or the continuation)
  std::optional<uint64_t> To;     // else the drive's last sector
  bool PutBack = false;           // a cut-off regeneration's sectors may be given their content back
  bool OrFromStart = false;       // with Continue: the whole drive when there is nothing to continue
  std::optional<int32_t> BudgetMs = std::nullopt;  // program time the scan may take; it stops at a block's end then
  unsigned Slot = 1;              // the drive's BIOS number from 80h, so its statistics slot HDDn
  bool SameSizeBeside = false;    // another drive of its size is attached, as among the drives of a batch
  unsigned SerialSharedWith = 0;  // the number of a drive beside it that gives its serial, 0 none
};

// The exit status bit of a scan that stopped because its time budget was spent.
inline constexpr int BudgetSpentStatus = 32;

// A scan without screens as its front end: it never pauses of itself,
// leaves at a pause, backs out of the menus at the end, says each finding
// while progress is shown, and keeps why the run ended and where the last
// save put the statistics, for the exit status and the summary.
class HeadlessFrontEnd : public ScanFrontEnd {
 public:
  // Once the time budget is spent and a block has been read (never without a budget).
  bool PauseWanted(int32_t nowMs) override;
  uint8_t AtPause() override { return PauseLeave; }
  bool MenusFromLevel(int, bool) override { return true; }
  bool AtEnd() override { return false; }
  void Ended(const ScanEnding& ending) override;
  void Progress(const ScanPosition& position) override;
  void Finding(const ScanFinding& finding) override;
  void Saved(const SaveOutcome& outcome) override;
  void Heat(const HeatNotice& notice) override;

  // The budget counts from `nowMs` (ClockMs).
  void StartBudget(std::optional<int32_t> budgetMs, int32_t nowMs);

  // Once the scan has ended: the exit status it earned, a bit mask (1 bad
  // sectors left, 4 sectors repaired, 8 the drive stopped answering for a
  // while or for good, 16 the statistics not saved on the boot medium, 32 the
  // time budget spent), 128 + n when signal n ended it, 2 when it could not run.
  int ExitStatus() const;
  // What the scan found, the bits of the exit status, also when a signal
  // ended it.
  int FoundBits() const;
  // How the run ended, by name ("done", "break", "not_ready", "signal" ...),
  // "" before it has.
  std::string EndName() const;
  // The host path the statistics were last saved at, "" when none.
  std::string StatisticsFile() const;
  // One line saying what the scan did, where its statistics are and, unless
  // it ran to its end, why it stopped.
  std::string Summary() const;
  // The sectors of the range table the run went over, once it has ended.
  uint64_t SectorsGoneOver() const { return sectorsGoneOver_; }

 private:
  std::optional<ScanEnding> ending_;
  MaxUnsignedType driveSectors_;  // the drive's size when the run ended
  uint64_t sectorsGoneOver_ = 0;
  std::optional<SaveOutcome> save_;  // the latest save's outcome
  std::optional<int32_t> budgetMs_;
  int32_t budgetFromMs_ = 0;
  bool budgetSpent_ = false;  // the pause it asked for ended the run
  bool blockRead_ = false;    // since the budget started
  bool StatisticsOnBootMedium() const;
  bool LeftForTheBudget() const;
};

// What a progress line of kovrin scan tells.
struct ProgressFigures {
  uint64_t Sector;  // the next to read
  double Percent;  // of the sectors to go over
  std::string Counts;  // the findings (and the temperature)
  double MbPerSecond;
  int64_t SecondsGone;
  int64_t SecondsLeft;
};

// The progress line in at most `width` columns (0: any width): the time
// left stays whatever the width.
std::string ProgressLine(const ProgressFigures& figures, size_t width);

// Start-up, the drive with its statistics, and the range table, with the
// front end registered for the scan (the plain HeadlessFrontEnd when none is
// given). False with a message when the request cannot run (nothing is
// scanned then), as when a cut-off regeneration is pending and the request
// does not put it back.
bool PrepareHeadlessScan(const HeadlessScanRequest& request, std::string& error);
bool PrepareHeadlessScan(const HeadlessScanRequest& request, HeadlessFrontEnd& frontEnd, std::string& error);

// The scan as prepared, said first on standard error (the mode and the
// sectors, where --continue starts among them); every way out ends in
// CloseMapping, then in the exit hook (DosExit): the normal end, a
// termination signal (after the session is merged and saved), a break
// sector.
[[noreturn]] void RunPreparedScan();

// Progress on standard error while the scan runs: one line rewritten in
// place on a terminal, plain lines every few seconds otherwise.
void ShowHeadlessProgress(bool onTerminal);
// Ends the progress line before other output.
void EndHeadlessProgress();
// Progress for a program that watches the scan: one JSON object a line on
// descriptor `fd`: "start" (the drive and the range), "progress" (at most
// four a second), and "end" (the exit status and what was found), which
// EndHeadlessStream writes.
void StreamHeadlessProgress(int fd);
void EndHeadlessStream(int status);

// The exit status and the summary of the front end of the latest prepared scan.
int HeadlessExitStatus();
std::string HeadlessSummary();
// That scan's times, the sectors it went over and `exitStatus`, once it has ended.
ScanRunRecord HeadlessRunRecord(int exitStatus);
