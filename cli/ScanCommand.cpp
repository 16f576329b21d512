// `kovrin scan`: one drive scanned without screens, on the same statistics
// as the screens, with an exit status that tells what was found.
#include <cstdio>
#include <optional>

#include "cli/Cli.h"
#include "cli/HeadlessScan.h"
#include "cli/SideFiles.h"
#include "disk/Disk.h"
#include "host/Host.h"
#include "host/HostDrives.h"
#include "host/HostTexts.h"
#include "platform/bios/Bios.h"
#include "platform/bios/BlockDeviceDrive.h"
#include "platform/charset/Charset.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"

namespace {

// Runs one drive's scan from the command line, from the arguments to the exit status.
// ParseScanOptions sorts the arguments into a ScanOptions, and RunScanCommand then sets up the
// drive, asks Confirmed before a writing mode, and starts the scan. Control does not come back
// from there: the end of the run goes through the exit hook, which is ExitBeforeTheScan during
// set-up and HeadlessExit afterwards. HeadlessExit gets only a number, so the first SMART snapshot
// reaches it through the file-wide SmartBefore. Refused options or set-up give status 2.
struct ScanOptions {
  HostOptions host;
  HeadlessScanRequest request;
  // Kept apart from request.Mode so that a missing --mode is refused instead of falling back on
  // some default work.
  bool modeGiven = false;
  bool yes = false;
  // Below 0 means no progress stream. The option itself accepts 3 and up, as 0 to 2 are the
  // standard streams.
  int progressFd = -1;
};

// The longest budget: program time counts in milliseconds of 32 bits.
constexpr uint64_t LongestBudgetSeconds = 7 * 24 * 3600;

// "6h", "90m", "1h30m", "45s", "2d" or plain seconds: the seconds, from 1
// to a week; false when the text is none of them.
bool BudgetSeconds(const std::string& text, uint64_t& seconds) {
  static const struct {
    char unit;
    uint64_t seconds;
  } Units[] = {{'d', 86400}, {'h', 3600}, {'m', 60}, {'s', 1}};
  uint64_t number = 0;
  // Plain digits are taken as seconds at once; their range is checked at the end together with
  // that of the other form.
  if (WholeNumberText(text, number)) {
    seconds = number;
  } else {
    seconds = 0;
    size_t at = 0;
    // The units run from the largest to the smallest and each search starts behind the last unit
    // found, so each unit counts once at most and in this order only. "1h30m" gives 3600 with `at`
    // 2, then 30 * 60 with `at` 5, the whole length: 5400 seconds. In "30m1h" the h is found
    // first, and "30m1" before it is no number.
    for (const auto& unit : Units) {
      const size_t end = text.find(unit.unit, at);
      if (end == std::string::npos) continue;
      // The limit comes before the multiplication: with at most 604800 per unit, the sum of four
      // products stays far inside 64 bits.
      if (!WholeNumberText(text.substr(at, end - at), number) || number > LongestBudgetSeconds) return false;
      seconds += number * unit.seconds;
      at = end + 1;
    }
    // "1h30" stops here: `at` is 2 behind the h, but the text has 4 characters.
    if (at != text.size()) return false;  // something without a unit, or units out of order
  }
  // The parts can each be within the limit and their sum not: "6d25h" is 608400 seconds, above
  // 604800, and is refused. A sum of 0, as from "0m", is refused too.
  return seconds >= 1 && seconds <= LongestBudgetSeconds;
}

// The scan's own options beside the host's (drive, folders, block device
// settings), which mean here what they mean for the screens.
bool ParseScanOptions(const std::vector<std::string>& args, ScanOptions& o, std::string& error) {
  // Returns true when the option is one of the scan's own, even if its value is bad: the failure
  // is told in `error`, not by the result. False means only that the option is not known here.
  auto own = [&o](const std::vector<std::string>& args, size_t& k, std::string& error) {
    const std::string& arg = args[k];
    std::string value;
    uint64_t number = 0;
    if (arg == "--mode") {
      if (!TakeValue(args, k, value, error)) return true;
      // Cleared for each --mode, so the last one decides and a wrong name after a good one does
      // not leave the earlier choice standing.
      o.modeGiven = false;
      for (int m = 0; m < 4; m++)
        if (value == ScanModeNames[m]) {
          // Modes count from 1 and the names from 0; Confirmed takes the 1 off again to print the
          // name.
          o.request.Mode = m + 1;
          o.modeGiven = true;
        }
      if (!o.modeGiven) error = "--mode is prescan, repair, scan or rewrite, not " + value;
    } else if (arg == "--from" || arg == "--to") {
      if (!TakeValue(args, k, value, error)) return true;
      if (WholeNumberText(value, number))
        (arg == "--from" ? o.request.From : o.request.To) = number;
      else
        error = arg + " takes a sector number, not " + value;
    } else if (arg == "--continue" || arg == "--continue-or-start") {
      o.request.Continue = true;
      // Assigned both ways, not just set, so when both forms are given the later one decides.
      o.request.OrFromStart = arg == "--continue-or-start";
    } else if (arg == "--budget") {
      if (!TakeValue(args, k, value, error)) return true;
      // The week's limit keeps the cast whole: 604800 * 1000 is 604800000, below the 2147483647
      // that an int32_t holds.
      if (BudgetSeconds(value, number))
        o.request.BudgetMs = static_cast<int32_t>(number * 1000);
      else
        error = "--budget takes a time from 1s to 7d, such as 6h, 90m or 1h30m, not " + value;
    } else if (arg == "--yes") {
      o.yes = true;
    } else if (arg == "--put-back") {
      o.request.PutBack = true;
    } else if (arg == "--slot") {
      if (!TakeValue(args, k, value, error)) return true;
      // Slot n becomes BIOS drive 80h + n - 1, so 1 to 127 covers 80h to FEh and still fits the
      // one byte.
      if (WholeNumberText(value, number) && number >= 1 && number <= 127)
        o.request.Slot = static_cast<unsigned>(number);
      else
        error = "--slot takes a drive number from 1 to 127, not " + value;
    } else if (arg == "--same-size-beside") {
      o.request.SameSizeBeside = true;
    } else if (arg == "--serial-shared-with") {
      if (!TakeValue(args, k, value, error)) return true;
      if (WholeNumberText(value, number) && number >= 1 && number <= 127)
        o.request.SerialSharedWith = static_cast<unsigned>(number);
      else
        error = "--serial-shared-with takes a drive number from 1 to 127, not " + value;
    } else if (arg == "--progress-fd") {
      if (!TakeValue(args, k, value, error)) return true;
      if (WholeNumberText(value, number) && number >= 3 && number <= 1024)
        o.progressFd = static_cast<int>(number);
      else
        error = "--progress-fd takes an open descriptor from 3, not " + value;
    } else {
      return false;
    }
    return true;
  };
  if (!ParseHostOptions(args, o.host, error, own)) return false;
  // Help leaves before the checks below, so `kovrin scan --help` needs neither a drive nor a mode.
  if (o.host.help) return true;
  if (o.host.list || o.host.version) {
    error = "--list and --version are options of kovrin itself";
    return false;
  }
  // The demo counts as one drive: no drive gives 0, while two drives, or one with --demo, give 2.
  // RunScanCommand relies on this when it takes drives[0].
  if (o.host.drives.size() + (o.host.demo ? 1 : 0) != 1) {
    error = "name the one drive to scan with --drive PATH (or --demo)";
    return false;
  }
  if (!o.modeGiven) {
    error = "choose the work with --mode prescan|repair|scan|rewrite";
    return false;
  }
  // Continuing takes its start from where the last scan stopped, so a range given beside it would
  // contradict it.
  if (o.request.Continue && (o.request.From || o.request.To)) {
    error = std::string(o.request.OrFromStart ? "--continue-or-start" : "--continue") + " goes without --from and --to";
    return false;
  }
  return true;
}

// Repair (2) and rewrite (4). Both the question to the operator and the opening for writing hang
// on this test, so a new mode that writes must be added here.
bool WritingMode(int mode) { return mode == 2 || mode == 4; }

// A writing mode goes on only when the operator said so: --yes, or "yes"
// typed at the terminal after the drive has been named.
bool Confirmed(const ScanOptions& o, const std::string& path, std::string& error) {
  if (!WritingMode(o.request.Mode) || o.yes) return true;
  // Without a terminal nobody can answer, so a script is refused at once and must say --yes; input
  // piped in is not read as consent.
  if (!IsTerminal(StandardStream::Input)) {
    error = "this mode writes to the drive: give --yes to go on without a question";
    return false;
  }
  // FullDriveString is GBK text that FormDriveString fills, so the drive must have been set up
  // before this runs.
  std::string line = GbkTextToUtf8(FullDriveString);
  // Cuts the blanks at the end. For a line of blanks only, the search gives npos, and npos + 1 is
  // 0, so the whole line goes.
  line.erase(line.find_last_not_of(' ') + 1);
  std::fprintf(stderr,
               "kovrin scan: mode %s writes to %s\n  %s\n"
               "Every sector it touches gets its own content back, but a failing drive may lose sectors.\n"
               "Type yes to go on: ",
               ScanModeNames[o.request.Mode - 1], EscapedText(path).c_str(), line.c_str());
  char answer[64] = {0};
  // Only the exact line counts: "Yes", "yes " or a "yes" ended by end of input without a newline
  // is a refusal, and so is no input at all.
  if (!std::fgets(answer, sizeof answer, stdin) || std::string(answer) != "yes\n") {
    error = "not confirmed; nothing was written";
    return false;
  }
  return true;
}

// The drive, after as many empty bays as put it at its slot's number.
bool SetUpDriveInSlot(const ScanOptions& o, HostDrives& drives, std::string& error) {
  if (!SetUpDrives(o.host, drives, error, Language::English)) return false;
  // Slot 3 puts two empty bays in front, which makes the drive number 82h; slot 1 adds none.
  BiosLeadingEmptyBays(o.request.Slot - 1);
  return true;
}

// Filled just before the scan and read in HeadlessExit. Empty when the drive has no device path or
// smartctl gave nothing.
std::optional<std::string> SmartBefore;

// An end before the scan starts (a second instance on the drive): only the
// closing notes say why.
[[noreturn]] void ExitBeforeTheScan(int code) {
  // The caller's code becomes the exit status unchanged, while HeadlessExit ignores its argument
  // and works the status out from the scan.
  FinishHostRun();
  std::exit(code);
}

[[noreturn]] void HeadlessExit(int) {
  // Progress ends first, so that the notes and the summary follow it on standard error.
  EndHeadlessProgress();
  for (const DriveNote& note : RestoreErcOfBlockDevices())
    std::fprintf(stderr, "kovrin scan: %s\n", DriveNoteText(note, Language::English).c_str());
  // Taken once, so that the summary, the run record, the progress stream and the process all give
  // the same number.
  const int status = HeadlessExitStatus();
  std::fprintf(stderr, "%s (exit status %d)\n", EscapedText(HeadlessSummary()).c_str(), status);
  std::optional<std::string> after;
  // An "after" is of use only beside a "before". A snapshot taken earlier also shows that the
  // drive has a device path to ask again.
  if (SmartBefore) after = TakeSmartSnapshot(BiosDriveAt(Drive)->DevicePath(), Language::English);
  SaveSideData(Language::English, true, SmartBefore, after, HeadlessRunRecord(status));
  // Comes after SaveSideData, so a program that watches the stream sees its end only when the side
  // files have been dealt with.
  EndHeadlessStream(status);
  FinishHostRun();
  std::exit(status);
}

}  // namespace

// The options and exit statuses are described here by hand, so a change in ParseScanOptions or in
// the status bits needs one here too. The statuses add up: 5 means that some bad sectors were
// repaired (4) and others left (1).
std::string ScanUsage() {
  return "Usage: kovrin scan --drive PATH --mode MODE [--from SECTOR] [--to SECTOR | --continue]\n"
         "                   [--boot DIR] [--work DIR] [--boot-floppy] [--yes] [--put-back]\n"
         "                   [--budget TIME] [--slot N] [--same-size-beside] [--serial-shared-with N]\n"
         "                   [--progress-fd N]\n"
         "                   [--io-timeout SECONDS] [--erc TENTHS|off] [--block-layer]\n"
         "                   [--max-temp C|off] [--lang zh|en]\n"
         "\n"
         "Scans one drive without screens, with the same scan and the same statistics file as\n"
         "the screens: a scan started here can be continued on the screens and the other way round.\n"
         "\n"
         "  --drive PATH       the drive: a block device, an image file or a *.drive file\n"
         "  --demo             the built-in demo drive instead\n"
         "  --mode prescan     show bad zones only (mode 1)\n"
         "  --mode repair      scan and repair bad sectors (mode 2; writes to the drive)\n"
         "  --mode scan        scan without repair (mode 3)\n"
         "  --mode rewrite     regenerate every sector of the range (mode 4; writes to the drive)\n"
         "  --from SECTOR      the first sector (default 0)\n"
         "  --to SECTOR        the last sector (default the drive's last)\n"
         "  --continue         where the last scan of this mode stopped, as the screens offer it\n"
         "                     (after the drive stopped answering: from the break sector)\n"
         "  --continue-or-start the same, or the whole drive when there is nothing to continue\n"
         "                     (a drive never scanned in this mode, or its last scan ran to the end)\n"
         "  --budget TIME      stop at the end of a block once TIME is spent (6h, 90m, 1h30m, 45s),\n"
         "                     keeping where it stopped as a pause does: --continue goes on there\n"
         "  --yes              go on in a writing mode without asking\n"
         "  --put-back         give the sectors of a regeneration that a kill or a power cut\n"
         "                     cut off their content back (without it such a drive is refused)\n"
         "  --boot DIR         the boot medium with the statistics folder HDDSTAT\n"
         "                     (default $XDG_DATA_HOME/kovrin)\n"
         "  --work DIR         the folder for the work files (default: a fresh private one)\n"
         "  --boot-floppy      the boot medium counts as a floppy (A:)\n"
         "  --slot N           the drive's number among several (default 1), whose statistics\n"
         "                     are HDDSTAT/HDDN.log, as the screens number it among them\n"
         "  --same-size-beside another drive of this size is attached: a file of its size in\n"
         "                     another slot is never taken for this drive's\n"
         "  --serial-shared-with N  drive N, scanned beside this one, gives the same serial: the\n"
         "                     serial is not trusted, and the statistics are found by the sector count\n"
         "  --progress-fd N    progress as JSON lines on open descriptor N, for a program\n"
         "                     that watches the scan (kovrin batch)\n"
         + DriveSettingsUsage() +
         "  --help, -h         this text\n"
         "\n"
         "Progress and each finding go to standard error, then a summary: the counts, where the\n"
         "statistics are, and why the scan stopped if it stopped early. SIGINT (Ctrl-C) and SIGTERM\n"
         "end the scan as the pause menu's \"leave\" does: the session is merged and saved first.\n"
         "Where smartctl can read the drive, SMART data are taken before and after the scan;\n"
         "kovrin report shows the change.\n"
         "\n"
         "Exit status, a sum of:\n"
         "   0  nothing bad found\n"
         "   1  bad sectors found and left\n"
         "   2  bad options or set-up (nothing scanned), a cut-off regeneration not put back,\n"
         "      or no undo journal for a writing mode (nothing written)\n"
         "   4  sectors repaired\n"
         "   8  the drive stopped answering, for a while or for good (the scan stopped there)\n"
         "  16  the statistics could not be saved\n"
         "  32  the time budget was spent (the scan stopped there; --continue goes on)\n"
         "or 128 + n alone: ended by signal n, after saving.\n";
}

int RunScanCommand(const std::vector<std::string>& args) {
  ScanOptions options;
  std::string error;
  if (!ParseScanOptions(args, options, error)) {
    std::fprintf(stderr, "%s", BadCommandLine("kovrin scan", EscapedText(error)).c_str());
    return 2;
  }
  if (options.host.help) {
    std::printf("%s", ScanUsage().c_str());
    return 0;
  }
  ScreenLanguage = options.host.language;  // the drive's line and the screens' texts it prints
  // std::exit does not unwind the stack, so this object still exists while HeadlessExit asks for
  // the drive, and its destructor does not run on that way out.
  HostDrives drives;
  // Set before the set-up, which may itself end the program: HeadlessExit would then sum up a scan
  // that never began.
  SetExitHook(ExitBeforeTheScan);
  const std::string path = options.host.demo ? "the demo drive" : options.host.drives[0];
  const unsigned bays = options.request.Slot - 1;
  // The steps stop at the first failure, which leaves its reason in `error`. Their order matters:
  // the question needs a drive already prepared, and the drive is opened for writing last, only
  // after the operator has agreed.
  if (!SetUpDriveInSlot(options, drives, error) || !SetUpHostFolders(options.host, error) ||
      !PrepareHeadlessScan(options.request, error) || !Confirmed(options, path, error) ||
      (WritingMode(options.request.Mode) && !BiosOpenForWriting(static_cast<uint8_t>(0x80 + bays), error))) {
    std::fprintf(stderr, "kovrin scan: %s\n", EscapedText(error).c_str());
    // The names are empty until the drive's variables are initialised, so a failure before that
    // has nothing to remove.
    for (const char* work : {PathSession, PathKovrin, PathResult, PathTempResult})
      if (work[0] != 0) DosRemove(work);
    FinishHostRun();
    return 2;
  }
  // An empty path means that there is no device for smartctl to read, and the snapshots are left
  // out.
  const std::string device = BiosDriveAt(bays)->DevicePath();
  if (!device.empty()) SmartBefore = TakeSmartSnapshot(device, Language::English);
  // Switched before the ERC settings are changed below, since it is HeadlessExit that puts them
  // back at a normal end.
  SetExitHook(HeadlessExit);
  InstallSignalHandlers();
  // A crash does not pass through HeadlessExit, so the ERC settings are restored from the signal
  // handler then; this too is arranged before they are changed.
  SetCrashAction(RestoreErcInSignalHandler);
  for (const DriveNote& note : SetErcOfBlockDevices())
    std::fprintf(stderr, "kovrin scan: %s\n", DriveNoteText(note, Language::English).c_str());
  StartScreenlessFrontend();  // no screen shows what the scan would draw: it is left out
  ShowHeadlessProgress(IsTerminal(StandardStream::Error));
  if (options.progressFd >= 0) StreamHeadlessProgress(options.progressFd);
  // Nothing is returned after this: the scan's end leads to HeadlessExit, which ends the process
  // with the scan's status.
  RunPreparedScan();
}
