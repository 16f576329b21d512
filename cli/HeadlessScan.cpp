#include "cli/HeadlessScan.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "report/Report.h"
#include "scan/Scan.h"
#include "scan/UndoJournal.h"
#include "screens/Screens.h"

namespace {

bool SaveFailureSeen = false;  // the failed-save note was on the screen

// The screens wait for the keys of an operator who leaves: SPACE goes on
// from the restart screen and from the failed-save note, and from the
// end-of-scan statistics to the menus, which are backed out of at once.
void AnswerLikeLeaving() {
  if (ScreenText(2).find("Statistics reports have not been processed successfully!") != std::string::npos)
    SaveFailureSeen = true;
  PushKeys({' '});
}

uint8_t LeaveAtPause() { return 5; }
bool BackOutOfMenus(int, bool) { return true; }

struct Progress {
  bool shown = false;
  bool terminal = false;
  int32_t startMs = 0;
  int32_t lastMs = 0;
  bool lineOpen = false;
  uint64_t total = 0;       // sectors of every range of the table
  uint64_t doneBefore = 0;  // sectors of the ranges already done
  MaxUnsignedType rangeFirst = -1.0L;
  MaxUnsignedType rangeLast = 0;
};
Progress progress;

uint64_t TableSectors() {
  uint64_t total = 0;
  for (int k = 0; k < RangeTableEntries && !IsSentinelPair(start, k); k += 2)
    if (start[k] <= start[k + 1]) total += SectorNumber(start[k + 1] - start[k] + 1);
  return total;
}

void SayWhatIsScanned() {
  int ranges = 0;
  while (2 * ranges < RangeTableEntries && !IsSentinelPair(start, 2 * ranges)) ranges++;
  if (ranges == 0) return;
  std::string text = "kovrin scan: " + std::string(ScanModeNames[option - 1]) + " of sectors " +
                     std::to_string(SectorNumber(start[0])) + " - " + std::to_string(SectorNumber(start[2 * ranges - 1]));
  if (ranges > 1) text += " in " + std::to_string(ranges) + " ranges";
  std::fprintf(stderr, "%s (%s sectors)\n", text.c_str(), std::to_string(TableSectors()).c_str());
}

std::string Duration(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string CountsText() {
  if (option == 1)
    return "failed blocks " + std::to_string(ReadLatency.Errors) + ", not answered " +
           std::to_string(ReadLatency.NotAnswered);
  return "bad " + std::to_string(bad) + ", repaired " + std::to_string(recovered) + ", slow " + std::to_string(delayed);
}

void OnScanPosition(const ScanPosition& p) {
  if (!(p.First == progress.rangeFirst)) {
    if (progress.rangeFirst >= 0) progress.doneBefore += SectorNumber(progress.rangeLast - progress.rangeFirst + 1);
    progress.rangeFirst = p.First;
    progress.rangeLast = p.Last;
  }
  const int32_t now = ClockMs();
  if (!progress.shown || now - progress.lastMs < (progress.terminal ? 500 : 5000)) return;
  progress.lastMs = now;
  const uint64_t done = progress.doneBefore + SectorNumber(p.Next - p.First);
  const double seconds = (now - progress.startMs) / 1000.0;
  const double bytesPerSecond = seconds > 0 ? done * static_cast<double>(BytesPerSector) / seconds : 0;
  const double left = bytesPerSecond > 0 ? (progress.total - done) * static_cast<double>(BytesPerSector) / bytesPerSecond : 0;
  char line[512];
  // The counts before the times: a narrow terminal cuts the line's end.
  std::snprintf(line, sizeof line, "sector %s (%.2f%%): %s; %.1f Mb/s, %s elapsed, %s left",
                std::to_string(SectorNumber(p.Next)).c_str(), progress.total ? 100.0 * done / progress.total : 100.0,
                CountsText().c_str(), bytesPerSecond / 1048576, Duration(static_cast<int64_t>(seconds)).c_str(),
                Duration(static_cast<int64_t>(left)).c_str());
  if (progress.terminal) {
    // Longer than the terminal is wide, the line would wrap and \r would
    // rewrite only its last row.
    const int columns = TerminalColumns(StandardStream::Error);
    if (columns > 1 && std::strlen(line) >= static_cast<size_t>(columns)) line[columns - 1] = 0;
    std::fprintf(stderr, "\r%s\033[K", line);
    progress.lineOpen = true;
  } else {
    std::fprintf(stderr, "kovrin scan: %s\n", line);
  }
  std::fflush(stderr);
}

bool StatisticsSaved() {
  return !SaveFailureSeen && DriveMapFilePath[0] == BootDriveLetter && DosFileExists(DriveMapFilePath);
}

bool SetUpRange(const HeadlessScanRequest& request, std::string& error) {
  const uint64_t last = SectorNumber(TotalNumberOfSectors - 1);
  if (request.Continue) {
    if (!ContinuationOffered()) {
      error = "nothing to continue in this mode: no scan of it stopped before the drive's end";
      return false;
    }
    FormContinuationTable();
    return true;
  }
  const uint64_t from = request.From.value_or(0);
  const uint64_t to = request.To.value_or(last);
  if (to > last || from > to) {
    error = "the range " + std::to_string(from) + " - " + std::to_string(to) + " is not within the drive's sectors 0 - " +
            std::to_string(last);
    return false;
  }
  SetSingleRange(start, static_cast<long double>(from), static_cast<long double>(to));
  // The whole drive is "from sector 0", which forgets where this mode stopped;
  // a range of one's own is a plain table.
  if (!request.From && !request.To) TerminationPointSector[option - 1] = 0;
  TerminationPointMode[option - 1] = 0;
  return true;
}

}  // namespace

bool PrepareHeadlessScan(const HeadlessScanRequest& request, std::string& error) {
  StartHeadlessFrontend();
  SetScriptExhaustedHook(AnswerLikeLeaving);
  InstallProgramHooks();
  SetScanMenus({LeaveAtPause, BackOutOfMenus});
  SidePanelPaced = false;
  SaveFailureSeen = false;
  if (!StartUp()) {
    error = "the work folder is the boot folder; the work files must not stand beside the statistics";
    return false;
  }
  // A regeneration cut off by a kill or a power cut is undone before any drive is used.
  for (const std::string& line : PutBackPendingUndo()) std::fprintf(stderr, "kovrin scan: %s\n", line.c_str());
  // As the drive choice finds the drives, without its screen; BIOS drive 80h is chosen.
  LastDriveNumber = 0;
  std::vector<DriveListStruc> DriveArray(DriveArraySize);
  FillDrivesArray(DriveArray.data());
  if (LastDriveNumber == 0) {
    error = "the drive gives no drive parameters";
    return false;
  }
  Drive = 0;
  InitialiseDriveVariables(DriveArray.data());
  option = request.Mode;
  return SetUpRange(request, error);
}

void RunPreparedScan() {
  SayWhatIsScanned();
  progress.total = TableSectors();
  progress.startMs = progress.lastMs = ClockMs();
  SetScanProgressHook(OnScanPosition);
  ScanDrive();  // backs out of the menus at its end: no further scan is set up
  CloseMapping(0);
}

void ShowHeadlessProgress(bool onTerminal) {
  progress.shown = true;
  progress.terminal = onTerminal;
}

void EndHeadlessProgress() {
  if (progress.lineOpen) std::fprintf(stderr, "\n");
  progress.lineOpen = false;
}

int HeadlessExitStatus() {
  if (PendingSignal() != 0) return 128 + PendingSignal();
  int status = 0;
  const bool badLeft = option == 1 ? ReadLatency.Errors > 0 : bad > recovered;
  if (badLeft) status |= 1;
  if (recovered > 0) status |= 4;
  if (ReadLatency.NotAnswered > 0) status |= 8;
  if (!StatisticsSaved()) status |= 16;
  return status;
}

std::string HeadlessSummary() {
  std::string text = "kovrin scan: " + CountsText() + "; ";
  if (StatisticsSaved())
    text += "statistics saved in " + DosHostPath(DriveMapFilePath);
  else
    text += "the statistics could not be saved on the boot medium";
  if (PendingSignal() != 0) text += "; ended by signal " + std::to_string(PendingSignal());
  return text;
}
