#include "cli/HeadlessScan.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "logs/SlotOwners.h"
#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "platform/process/Process.h"
#include "ranges/Ranges.h"
#include "sectors/WholeNumbers.h"
#include "scan/Scan.h"
#include "scan/Temperature.h"
#include "scan/UndoJournal.h"
#include "screens/Screens.h"
#include "screens/Texts.h"

namespace {

HeadlessFrontEnd PlainFrontEnd;
HeadlessFrontEnd* Current = &PlainFrontEnd;
std::optional<int32_t> BudgetMs;  // the prepared scan's

struct Progress {
  bool shown = false;
  bool terminal = false;
  int32_t startMs = 0;
  std::time_t startedAt = 0;  // calendar time
  int32_t lastMs = 0;
  bool lineOpen = false;
  uint64_t total = 0;       // sectors of every range of the table
  uint64_t doneBefore = 0;  // sectors of the ranges already done
  std::optional<uint64_t> rangeFirst;  // the range of the latest position
  uint64_t rangeLast = 0;
  uint64_t lastDone = 0;    // sectors of the table read by the latest position
  uint32_t badInBreaks = 0; // sectors counted bad that breaks' records stand for, past their own
};
Progress progress;

// The progress lines for a watching program, and the rate over the latest
// second or more that they give.
struct Stream {
  int fd = -1;
  int32_t lastMs = 0;
  int32_t rateMs = 0;
  uint64_t rateDone = 0;
  double mbPerSecond = 0;
};
Stream stream;

void StreamLine(const nlohmann::json& line) {
  if (stream.fd < 0) return;
  WriteDescriptor(stream.fd, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  NoteWait();  // the watching program may have held the pipe up
}

// Bad sectors left as the statistics and the reports count them: the
// repaired apart, and a break one sector however many of the run it ended.
uint32_t BadLeft() { return bad - recovered - progress.badInBreaks; }

nlohmann::json CountsJson() {
  return {{"bad", BadLeft()},
          {"repaired", recovered},
          {"slow", delayed},
          {"failed_blocks", ReadLatency.Errors},
          {"not_answered", ReadLatency.NotAnswered}};
}

// The sectors of the range table up to `last`, in the table's order.
uint64_t TableSectorsTo(MaxUnsignedType last) {
  uint64_t total = 0;
  for (int k = 0; k < RangeTableEntries && !IsSentinelPair(start, k); k += 2) {
    if (start[k] > start[k + 1]) continue;
    if (last < start[k]) break;
    total += Whole64((last < start[k + 1] ? last : start[k + 1]) - start[k] + 1);
  }
  return total;
}

uint64_t TableSectors() { return TableSectorsTo(MAXSECTORNUMBER); }

void SayWhatIsScanned() {
  int ranges = 0;
  while (2 * ranges < RangeTableEntries && !IsSentinelPair(start, 2 * ranges)) ranges++;
  if (ranges == 0) return;
  std::string text = "kovrin scan: " + std::string(ScanModeNames[option - 1]) + " of sectors " +
                     std::to_string(Whole64(start[0])) + " - " + std::to_string(Whole64(start[2 * ranges - 1]));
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
  return "bad " + std::to_string(BadLeft()) + ", repaired " + std::to_string(recovered) + ", slow " +
         std::to_string(delayed);
}

// A line of its own on standard error, the progress line ended first.
void Say(const std::string& text) {
  if (progress.lineOpen) std::fprintf(stderr, "\r\033[K");
  progress.lineOpen = false;
  std::fprintf(stderr, "kovrin scan: %s\n", text.c_str());
  std::fflush(stderr);
  NoteWait();
}

std::string SectorsText(MaxUnsignedType first, uint16_t count) {
  const uint64_t from = Whole64(first);
  if (count <= 1) return "sector " + std::to_string(from);
  return "sectors " + std::to_string(from) + " - " + std::to_string(from + count - 1);
}

// Where a sector lies on a drive, as "2.50 % of the drive".
std::string ShareOfDrive(MaxUnsignedType sector, MaxUnsignedType sectors) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2Lf %% of the drive", 100.0L * sector.MainDoubleValue / sectors.MainDoubleValue);
  return text;
}

const char* FindingName(FindingKind kind) {
  switch (kind) {
    case FindingKind::Recovered: return "repaired";
    case FindingKind::Break: return "break sector";
    case FindingKind::Bad: return "bad";
    case FindingKind::Slow: return "slow";
    case FindingKind::BadZone: return "bad zone";
  }
  return "";
}

// A progress line for the watching program, at most four a second.
void StreamProgress(const ScanPosition& p, uint64_t done, int32_t now) {
  if (stream.fd < 0 || now - stream.lastMs < 250) return;
  stream.lastMs = now;
  // The first second's rate is the average so far; then each second's.
  if (stream.rateDone == 0) stream.mbPerSecond = done * static_cast<double>(BytesPerSector) / 1048576 /
                                                 std::max((now - progress.startMs) / 1000.0, 0.001);
  if (now - stream.rateMs >= 1000) {
    stream.mbPerSecond = (done - stream.rateDone) * static_cast<double>(BytesPerSector) / 1048576 /
                         ((now - stream.rateMs) / 1000.0);
    stream.rateMs = now;
    stream.rateDone = done;
  }
  const double seconds = (now - progress.startMs) / 1000.0;
  const double perSecond = seconds > 0 ? done / seconds : 0;
  nlohmann::json line = {{"event", "progress"},
                         {"sector", p.Next},
                         {"done", done},
                         {"total", progress.total},
                         {"percent", progress.total ? 100.0 * done / progress.total : 100.0},
                         {"mb_per_s", stream.mbPerSecond},
                         {"elapsed_s", seconds},
                         {"left_s", perSecond > 0 ? nlohmann::json((progress.total - done) / perSecond) : nullptr},
                         {"celsius", ScanTemperature.Last ? nlohmann::json(*ScanTemperature.Last) : nullptr}};
  line.update(CountsJson());
  StreamLine(line);
}

void OnScanPosition(const ScanPosition& p) {
  if (progress.rangeFirst != p.First) {
    if (progress.rangeFirst) progress.doneBefore += progress.rangeLast - *progress.rangeFirst + 1;
    progress.rangeFirst = p.First;
    progress.rangeLast = p.Last;
  }
  const int32_t now = p.Ms;
  progress.lastDone = progress.doneBefore + (p.Next - p.First);
  StreamProgress(p, progress.lastDone, now);
  if (!progress.shown || now - progress.lastMs < (progress.terminal ? 500 : 5000)) return;
  progress.lastMs = now;
  const uint64_t done = progress.lastDone;
  const double seconds = (now - progress.startMs) / 1000.0;
  const double bytesPerSecond = seconds > 0 ? done * static_cast<double>(BytesPerSector) / seconds : 0;
  const double left = bytesPerSecond > 0 ? (progress.total - done) * static_cast<double>(BytesPerSector) / bytesPerSecond : 0;
  const std::string heat = ScanTemperature.Last ? "; " + std::to_string(*ScanTemperature.Last) + " C" : "";
  const ProgressFigures figures{p.Next, progress.total ? 100.0 * done / progress.total : 100.0,
                                CountsText() + heat, bytesPerSecond / 1048576, static_cast<int64_t>(seconds),
                                static_cast<int64_t>(left)};
  if (progress.terminal) {
    // Longer than the terminal is wide, the line would wrap and \r would
    // rewrite only its last row.
    const int columns = TerminalColumns(StandardStream::Error);
    const std::string line = ProgressLine(figures, columns > 1 ? static_cast<size_t>(columns) - 1 : 0);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    progress.lineOpen = true;
  } else {
    std::fprintf(stderr, "kovrin scan: %s\n", ProgressLine(figures, 0).c_str());
  }
  std::fflush(stderr);
  NoteWait();  // a pipe or a terminal may have held the line up
}

// The statistics hold a break record at `sector`: the drive stopped
// answering there.
bool BreakRecordAt(MaxUnsignedType sector) {
  LogReader reader;
  OpenLogReader(reader, PathResult);
  const uint64_t at = Whole64(sector);
  bool found = false;
  for (GetValue(reader); reader.Sector != LogEnd && reader.Sector <= at && !found; GetValue(reader))
    found = reader.Sector == at && reader.ModeSignature == 'Z';
  CloseLogReader(reader);
  return found;
}

bool SetUpRange(const HeadlessScanRequest& request, std::string& error) {
  const uint64_t last = Whole64(TotalNumberOfSectors - 1);
  // Nothing to continue, when asked so, is a new scan of the whole drive.
  if (request.Continue && (ContinuationOffered() || !request.OrFromStart)) {
    if (!ContinuationOffered()) {
      error = "nothing to continue in this mode: no scan of it stopped before the drive's end";
      return false;
    }
    FormContinuationTable();
    // The sector a scan broke off at is where the drive stopped answering,
    // not a sector known to be bad: the continuation reads it again.
    const MaxUnsignedType stop = TerminationPointSector[option - 1];
    if (TerminationPointMode[option - 1] == 0 && stop + 1 == start[0] && BreakRecordAt(stop)) start[0] = stop;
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

void HeadlessFrontEnd::Ended(const ScanEnding& ending) {
  ending_ = ending;
  driveSectors_ = TotalNumberOfSectors;
  sectorsGoneOver_ = TableSectorsTo(ending.Sector);
}

void HeadlessFrontEnd::Progress(const ScanPosition& position) {
  blockRead_ = true;  // told before each read: it is done by the next question
  OnScanPosition(position);
}

// Never before the run's first block: a pause there would record its first
// sector as scanned, and the continuation would begin after it.
bool HeadlessFrontEnd::PauseWanted(int32_t nowMs) {
  if (budgetMs_ && blockRead_ && !budgetSpent_) budgetSpent_ = nowMs - budgetFromMs_ >= *budgetMs_;
  return budgetSpent_;
}

void HeadlessFrontEnd::StartBudget(std::optional<int32_t> budgetMs, int32_t nowMs) {
  budgetMs_ = budgetMs;
  budgetFromMs_ = nowMs;
  budgetSpent_ = blockRead_ = false;
}

bool HeadlessFrontEnd::LeftForTheBudget() const { return budgetSpent_ && ending_ && ending_->Kind == RunEnd::Left; }

void HeadlessFrontEnd::Finding(const ScanFinding& finding) {
  if (finding.Kind == FindingKind::Break) progress.badInBreaks += finding.CountedBad - 1;
  if (progress.shown) Say(SectorsText(finding.Sector, finding.Sectors) + ": " + FindingName(finding.Kind));
}

void HeadlessFrontEnd::Saved(const SaveOutcome& outcome) { save_ = outcome; }

// Said whether or not progress is shown: a scan that stands still is no hang.
void HeadlessFrontEnd::Heat(const HeatNotice& notice) {
  const std::string limit = std::to_string(notice.Limit) + " C";
  switch (notice.Event) {
    case HeatEvent::Hot:
      Say("the drive is at " + std::to_string(notice.Celsius) + " C, its limit " + limit +
          ": the scan waits until it is " + std::to_string(notice.Limit - TemperatureHysteresis) + " C or cooler");
      break;
    case HeatEvent::Cooled:
      Say("the drive has cooled to " + std::to_string(notice.Celsius) + " C: the scan goes on");
      break;
    case HeatEvent::Unreadable:
      Say("the drive's temperature can no longer be read: the scan goes on without waiting");
      break;
  }
}

bool HeadlessFrontEnd::StatisticsOnBootMedium() const {
  return save_ && save_->Status != SaveStatus::Refused && save_->Letter == BootDriveLetter && !save_->HostPath.empty();
}

int HeadlessFrontEnd::ExitStatus() const {
  if (ending_ && ending_->Signal != 0) return 128 + ending_->Signal;
  return FoundBits();
}

int HeadlessFrontEnd::FoundBits() const {
  if (ending_ && (ending_->Kind == RunEnd::NoMemory || ending_->Kind == RunEnd::NoJournal)) return 2;
  int status = 0;
  const bool badLeft = option == 1 ? ReadLatency.Errors > 0 : BadLeft() > 0;
  if (badLeft) status |= 1;
  if (recovered > 0) status |= 4;
  // A sector that timed out while the drive went on answering is a bad sector.
  const bool stopped = ending_ && (ending_->Kind == RunEnd::DriveNotReady || ending_->Kind == RunEnd::Break);
  if (DriveLapses > 0 || stopped) status |= 8;
  if (!StatisticsOnBootMedium()) status |= 16;
  if (LeftForTheBudget()) status |= BudgetSpentStatus;
  return status;
}

std::string HeadlessFrontEnd::EndName() const {
  if (!ending_) return "";
  if (ending_->Signal != 0) return "signal";
  switch (ending_->Kind) {
    case RunEnd::Done: return "done";
    case RunEnd::Left: return "left";
    case RunEnd::Break: return "break";
    case RunEnd::DriveNotReady: return "not_ready";
    case RunEnd::Signal: return "signal";
    case RunEnd::NoMemory: return "no_memory";
    case RunEnd::NoJournal: return "no_journal";
    case RunEnd::NewScan: return "new_scan";
  }
  return "";
}

std::string HeadlessFrontEnd::StatisticsFile() const {
  return save_ && save_->Status != SaveStatus::Refused ? save_->HostPath : "";
}

std::string HeadlessFrontEnd::Summary() const {
  std::string text = "kovrin scan: " + CountsText() + "; ";
  if (StatisticsOnBootMedium())
    text += "statistics saved in " + save_->HostPath;
  else if (save_ && save_->Status == SaveStatus::Saved)
    text += "the statistics could not be saved on the boot medium; they are in " + save_->HostPath;
  else if (save_ && save_->Status == SaveStatus::Refused)
    text += "the statistics could not be saved: " + save_->Reason;
  else
    text += "the statistics could not be saved on the boot medium";
  if (!ending_) return text;
  const std::string at = std::to_string(Whole64(ending_->Sector));
  const std::string share = ShareOfDrive(ending_->Sector, driveSectors_);
  switch (ending_->Kind) {
    case RunEnd::Left:
      text += LeftForTheBudget() ? "; the time budget of " + Duration(*budgetMs_ / 1000) + " was spent after sector " +
                                       at + ": --continue goes on from there"
                                 : "; left at a pause after sector " + at;
      break;
    case RunEnd::Break:
      text += "; stopped at break sector " + at + ", " + share + ": the drive stopped answering";
      break;
    case RunEnd::DriveNotReady:
      text += "; stopped at sector " + at + ": the drive did not answer (at " + share + ")";
      break;
    case RunEnd::NoMemory: text += "; no memory for the block buffers, nothing scanned"; break;
    case RunEnd::NoJournal: text += "; stopped without its undo journal, nothing written"; break;
    default: break;
  }
  if (ending_->Signal != 0) text += "; ended by signal " + std::to_string(ending_->Signal) + " after sector " + at;
  return text;
}

bool PrepareHeadlessScan(const HeadlessScanRequest& request, std::string& error) {
  PlainFrontEnd = HeadlessFrontEnd();
  return PrepareHeadlessScan(request, PlainFrontEnd, error);
}

bool PrepareHeadlessScan(const HeadlessScanRequest& request, HeadlessFrontEnd& frontEnd, std::string& error) {
  StartHeadlessFrontend();
  Current = &frontEnd;
  BudgetMs = request.BudgetMs;
  SetScanFrontEnd(&frontEnd);
  SidePanelPaced = false;
  if (!StartUp()) {
    error = "the work folder is the boot folder; the work files must not stand beside the statistics";
    return false;
  }
  // A regeneration cut off by a kill or a power cut is undone before any
  // drive is used, and only when the request says so.
  const PutBackOutcome putBack = PutBackPendingUndo([&request](const std::vector<std::string>& offer) {
    for (const std::string& line : offer) std::fprintf(stderr, "kovrin scan: %s\n", ForTheTerminal(line).c_str());
    return request.PutBack;
  });
  for (const std::string& line : putBack.told) std::fprintf(stderr, "kovrin scan: %s\n", ForTheTerminal(line).c_str());
  if (putBack.left) {
    error = "a cut-off regeneration left the sectors above holding a pattern; give --put-back to write their content "
            "back (nothing was written or scanned)";
    return false;
  }
  // As the drive choice finds the drives, without its screen; BIOS drive 80h is chosen.
  LastDriveNumber = 0;
  std::vector<DriveListStruc> DriveArray(DriveArraySize);
  FillDrivesArray(DriveArray.data());
  if (LastDriveNumber == 0) {
    error = "the drive gives no drive parameters";
    return false;
  }
  if (LastDriveNumber < request.Slot) {
    error = "the drive gives no drive parameters";
    return false;
  }
  Drive = static_cast<int>(request.Slot - 1);
  // As the drive choice knows of its twins: a moved drive's file is then not looked for by its size.
  if (request.SameSizeBeside) OtherDriveWithSameSectorsNumber = true;
  SerialSharedWithDrive = request.SerialSharedWith;
  InitialiseDriveVariables(DriveArray.data());
  option = request.Mode;
  return SetUpRange(request, error);
}

// The drive and the range, first of the lines for a watching program.
void StreamStart() {
  const uint8_t bios = static_cast<uint8_t>(0x80 + Drive);
  std::string model(CurrentDriveStruct.Model, sizeof CurrentDriveStruct.Model);
  model.erase(std::min(model.find('\0'), model.size()));
  model.erase(model.find_last_not_of(' ') + 1);
  StreamLine({{"event", "start"},
              {"slot", Drive + 1},
              {"mode", ScanModeNames[option - 1]},
              {"model", model},
              {"serial", BiosDriveProof(bios).serial},
              {"bay", BiosBayName(bios)},
              {"sectors", Whole64(TotalNumberOfSectors)},
              {"sector_size", BytesPerSector},
              {"first", Whole64(start[0])},
              {"total", progress.total}});
}

void RunPreparedScan() {
  SayWhatIsScanned();
  progress.total = TableSectors();
  progress.badInBreaks = 0;
  progress.startMs = progress.lastMs = ClockMs();
  progress.startedAt = CalendarTime();
  Current->StartBudget(BudgetMs, progress.startMs);
  stream.rateMs = progress.startMs;
  StreamStart();
  ScanDrive();  // leaves at its end: no further scan is set up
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

void StreamHeadlessProgress(int fd) {
  FollowSupervisor();
  stream.fd = fd;
}

void EndHeadlessStream(int status) {
  const double seconds = (ClockMs() - progress.startMs) / 1000.0;
  const uint64_t done = Current->EndName() == "done" ? progress.total : progress.lastDone;
  nlohmann::json line = {{"event", "end"},
                         {"status", status},
                         {"bits", Current->FoundBits()},
                         {"ended", Current->EndName()},
                         {"elapsed_s", seconds},
                         {"done", done},
                         {"statistics", Current->StatisticsFile()},
                         {"summary", Current->Summary()}};
  line.update(CountsJson());
  StreamLine(line);
}

int HeadlessExitStatus() { return Current->ExitStatus(); }

ScanRunRecord HeadlessRunRecord(int exitStatus) {
  return {progress.startedAt, CalendarTime(), ClockMs() - progress.startMs, Current->SectorsGoneOver(), exitStatus};
}

std::string HeadlessSummary() { return Current->Summary(); }

// Narrower forms leave out, in turn, the time gone, the sector number (the
// percentage stays) and the speed; the narrowest leads with the time left and
// is cut at its end.
std::string ProgressLine(const ProgressFigures& f, size_t width) {
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.2f%%", f.Percent);
  const std::string percent = figure;
  std::snprintf(figure, sizeof figure, "%.1f Mb/s", f.MbPerSecond);
  const std::string speed = figure;
  const std::string where = "sector " + std::to_string(f.Sector) + " (" + percent + ")";
  const std::string left = Duration(f.SecondsLeft) + " left";
  const std::string forms[] = {
      where + ": " + f.Counts + "; " + speed + ", " + Duration(f.SecondsGone) + " elapsed, " + left,
      where + ": " + f.Counts + "; " + speed + ", " + left,
      percent + ": " + f.Counts + "; " + speed + ", " + left,
      percent + ", " + left + ": " + f.Counts,
  };
  for (const std::string& form : forms)
    if (width == 0 || form.size() <= width) return form;
  return forms[3].substr(0, width);
}
