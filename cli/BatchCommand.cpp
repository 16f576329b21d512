// `kovrin batch`: several drives at once, each scanned by a `kovrin scan`
// process of its own (a drive that hangs or drops off stalls no other),
// supervised from here: one table, keys to stop one drive or all, drives
// that join and leave with --watch, and one record of the batch for
// `kovrin report --batch`.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "cli/BatchDrive.h"
#include "cli/BatchRecord.h"
#include "cli/BatchTable.h"
#include "cli/Cli.h"
#include "cli/HeadlessScan.h"
#include "host/DriveList.h"
#include "host/Host.h"
#include "platform/bios/Bios.h"
#include "platform/bios/Sysfs.h"
#include "platform/charset/Charset.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/HostFiles.h"
#include "platform/process/Process.h"

namespace fs = std::filesystem;

namespace {

constexpr int ChildProgressFd = 3;
constexpr unsigned MaxSlot = 127;  // BIOS drives 80h to FEh

struct BatchOptions {
  HostOptions host;
  std::vector<std::string> scanArgs;  // the work, the same for every drive
  int mode = 0;
  bool yes = false;
  bool all = false;
  bool watch = false;
  std::string record;  // empty: HDDSTAT/side/batch-<time>.json on the boot medium
};

bool ParseBatchOptions(const std::vector<std::string>& args, BatchOptions& o, std::string& error) {
  bool range = false, resume = false;
  auto own = [&](const std::vector<std::string>& args, size_t& k, std::string& error) {
    const std::string& arg = args[k];
    std::string value;
    uint64_t number = 0;
    if (arg == "--all") {
      o.all = true;
    } else if (arg == "--watch") {
      o.watch = true;
    } else if (arg == "--record") {
      if (TakeValue(args, k, o.record, error) && o.record.empty()) error = "--record takes a file name";
    } else if (arg == "--mode") {
      if (!TakeValue(args, k, value, error)) return true;
      for (int m = 0; m < 4; m++)
        if (value == ScanModeNames[m]) o.mode = m + 1;
      if (o.mode == 0) error = "--mode is prescan, repair, scan or rewrite, not " + value;
      o.scanArgs.insert(o.scanArgs.end(), {arg, value});
    } else if (arg == "--from" || arg == "--to") {
      if (!TakeValue(args, k, value, error)) return true;
      if (!WholeNumberText(value, number)) error = arg + " takes a sector number, not " + value;
      o.scanArgs.insert(o.scanArgs.end(), {arg, value});
      range = true;
    } else if (arg == "--continue" || arg == "--continue-or-start" || arg == "--put-back") {
      o.scanArgs.push_back(arg);
      resume = resume || arg != "--put-back";
    } else if (arg == "--budget") {
      // Each drive's scan checks the time as kovrin scan does.
      if (TakeValue(args, k, value, error)) o.scanArgs.insert(o.scanArgs.end(), {arg, value});
    } else if (arg == "--yes") {
      o.yes = true;
    } else if (!arg.empty() && arg[0] != '-') {
      o.host.drives.push_back(arg);  // a device, by-id or by-path name, or a file
    } else {
      return false;
    }
    return true;
  };
  if (!ParseHostOptions(args, o.host, error, own)) return false;
  if (o.host.help) return true;
  if (o.host.list || o.host.version || o.host.demo) {
    error = "--list, --version and --demo are options of kovrin itself";
  } else if (!o.host.workFolder.empty()) {
    error = "every drive of a batch gets a work folder of its own: --work goes with kovrin scan";
  } else if (o.all && !o.host.drives.empty()) {
    error = "name the drives or give --all, not both";
  } else if (!o.all && !o.watch && o.host.drives.empty()) {
    error = "name the drives to scan, or give --all (every drive kovrin --list offers)";
  } else if (o.mode == 0) {
    error = "choose the work with --mode prescan|repair|scan|rewrite";
  } else if (range && resume) {
    error = "--continue goes without --from and --to";
  }
  return error.empty();
}

bool WritingMode(int mode) { return mode == 2 || mode == 4; }

// A writing mode goes on for every drive once the operator has read them
// all and said so.
bool Confirmed(const BatchOptions& o, const std::vector<BatchDrive>& drives, std::string& error) {
  if (!WritingMode(o.mode) || o.yes) return true;
  if (!IsTerminal(StandardStream::Input)) {
    error = "this mode writes to the drives: give --yes to go on without a question";
    return false;
  }
  std::fprintf(stderr, "kovrin batch: mode %s writes to these drives:\n", ScanModeNames[o.mode - 1]);
  for (const BatchDrive& drive : drives)
    std::fprintf(stderr, "  %s  model \"%s\"  serial \"%s\"  %llu sectors\n", EscapedText(drive.Drive.path).c_str(),
                 EscapedText(drive.Drive.model).c_str(), EscapedText(drive.Drive.serial).c_str(),
                 static_cast<unsigned long long>(drive.Drive.sectors));
  std::fprintf(stderr,
               "Every sector it touches gets its own content back, but a failing drive may lose sectors.\n"
               "Type yes to go on: ");
  char answer[64] = {0};
  if (!std::fgets(answer, sizeof answer, stdin) || std::string(answer) != "yes\n") {
    error = "not confirmed; nothing was written";
    return false;
  }
  return true;
}

std::string Now() { return IsoTime(std::time(nullptr)); }

// The host settings that mean for each drive's scan what they mean here.
std::vector<std::string> HostSettingArgs(const HostOptions& h) {
  std::vector<std::string> args;
  if (!h.bootFolder.empty()) args.insert(args.end(), {"--boot", h.bootFolder});
  if (h.bootFloppy) args.push_back("--boot-floppy");
  if (h.ioTimeoutSeconds != HostOptions().ioTimeoutSeconds)
    args.insert(args.end(), {"--io-timeout", std::to_string(h.ioTimeoutSeconds)});
  if (h.ercTenths >= 0) args.insert(args.end(), {"--erc", h.ercTenths == 0 ? "off" : std::to_string(h.ercTenths)});
  if (h.blockLayerOnly) args.push_back("--block-layer");
  if (h.maxTemp.Off) args.insert(args.end(), {"--max-temp", "off"});
  if (h.maxTemp.Celsius) args.insert(args.end(), {"--max-temp", std::to_string(*h.maxTemp.Celsius)});
  args.insert(args.end(), {"--lang", h.language == Language::English ? "en" : "zh"});
  return args;
}

class Supervisor {
 public:
  explicit Supervisor(const BatchOptions& options) : options_(options) {}

  // Drives that give one serial are not told apart by it: neither takes a
  // slot by it, and each one's scan is told of the other.
  void Add(const std::vector<OfferedDrive>& offered) {
    for (const OfferedDrive& drive : offered) {
      const auto same = [&drive](const std::string& serial) { return !drive.serial.empty() && serial == drive.serial; };
      const bool shared = std::count_if(offered.begin(), offered.end(), [&](const OfferedDrive& d) { return same(d.serial); }) > 1 ||
                          std::any_of(drives_.begin(), drives_.end(), [&](const BatchDrive& d) { return same(d.Drive.serial); });
      Add(drive, shared);
    }
  }
  std::vector<BatchDrive>& Drives() { return drives_; }

  // Starts the scans of the drives not started yet.
  void StartWaiting() {
    for (size_t k = 0; k < drives_.size(); k++)
      if (children_[k].pid < 0 && drives_[k].StartedAt.empty()) Start(k);
  }

  // Until every drive has ended (and, with --watch, the operator quits).
  void Run() {
    RawKeyboard keyboard;
    const bool terminal = IsTerminal(StandardStream::Error);
    int32_t drawnMs = ClockMs() - 1000, watchedMs = ClockMs();
    if (options_.watch) known_ = KnownOf(ListHostDisks());
    while (!Finished()) {
      Read(WaitReadable(OpenPipes(), 100));
      Keys(keyboard.Typed());
      if (PendingSignal() != 0) QuitAll();
      SignalStopping();
      Reap();
      if (options_.watch && !quitting_ && ClockMs() - watchedMs >= 1000) {
        watchedMs = ClockMs();
        Watch();
      }
      if (terminal && ClockMs() - drawnMs >= 250) {
        drawnMs = ClockMs();
        Show(table_.Draw(drives_, Footer(), TerminalColumns(StandardStream::Error)));
      }
      if (!terminal) ShowChanges();
    }
    if (terminal) Show(table_.Draw(drives_, "", TerminalColumns(StandardStream::Error)));
    if (!terminal) ShowChanges();
  }

  bool Quit() const { return quitting_; }

 private:
  const BatchOptions& options_;
  std::vector<BatchDrive> drives_;
  struct Child : ChildProcess {
    bool signalled = false;
  };
  std::vector<Child> children_;  // beside drives_; pid -1 once reaped
  bool quitting_ = false;
  std::set<std::string> known_;  // the host's disks seen by --watch, as Known gives them
  LiveTable table_;
  ChangeLines changes_;

  void Add(const OfferedDrive& offered, bool serialShared) {
    BatchDrive drive;
    drive.Slot = SlotFor(offered, serialShared);
    drive.Drive = offered;
    drive.Mode = ScanModeNames[options_.mode - 1];
    drive.DiskName = HostBlockDeviceName(offered.path);
    drive.DiskSequence = SysfsDiskSequence("/sys", drive.DiskName);
    drives_.push_back(std::move(drive));
    children_.emplace_back();
    if (const BatchDrive* other = serialShared ? SerialTwin(drives_.back()) : nullptr)
      Show("kovrin batch: " + EscapedText(offered.path) + " gives the serial \"" + EscapedText(offered.serial) + "\", as " +
           EscapedText(other->Drive.path) + " does, which is not trusted: its statistics are found by its slot HDD" +
           std::to_string(drives_.back().Slot) + " and its sector count\n");
  }

  bool Taken(unsigned slot) const {
    return std::any_of(drives_.begin(), drives_.end(), [slot](const BatchDrive& d) { return d.Slot == slot; });
  }

  // The slot whose owner file names the drive's serial (one it shares with
  // no other drive of the batch), so that a drive keeps its history wherever
  // it sits; else the first slot no drive of the batch has and no other
  // drive owns; else one no drive of the batch has, whose owner's history
  // the scan keeps apart. 0 when every slot has a drive of the batch.
  unsigned SlotFor(const OfferedDrive& drive, bool serialShared) const {
    const fs::path folder = fs::path(HostBootFolder(options_.host)) / "HDDSTAT";
    auto owner = [&folder](unsigned slot) {
      std::string text, error;
      ReadHostFile((folder / ("~HDD" + std::to_string(slot) + ".own")).string(), 256, HostLinks::Refuse, text, error);
      return text;
    };
    const std::string serial = "serial " + drive.serial;
    for (unsigned slot = 1; slot <= MaxSlot && !drive.serial.empty() && !serialShared; slot++) {
      const std::string own = owner(slot);
      if (!Taken(slot) && own.rfind(serial, 0) == 0 && (own.size() == serial.size() || own[serial.size()] == ','))
        return slot;
    }
    for (unsigned slot = 1; slot <= MaxSlot; slot++)
      if (!Taken(slot) && owner(slot).empty()) return slot;
    for (unsigned slot = 1; slot <= MaxSlot; slot++)
      if (!Taken(slot)) return slot;
    return 0;
  }

  std::vector<std::string> ChildArgs(const BatchDrive& drive) const {
    std::vector<std::string> args = {OwnExecutable(), "scan", "--drive", drive.Drive.path};
    args.insert(args.end(), options_.scanArgs.begin(), options_.scanArgs.end());
    if (WritingMode(options_.mode)) args.push_back("--yes");  // the batch asked
    args.insert(args.end(), {"--slot", std::to_string(drive.Slot), "--progress-fd", std::to_string(ChildProgressFd)});
    for (const BatchDrive& other : drives_)
      if (other.Slot != drive.Slot && other.Drive.sectors == drive.Drive.sectors) {
        args.push_back("--same-size-beside");
        break;
      }
    if (const BatchDrive* other = SerialTwin(drive))
      args.insert(args.end(), {"--serial-shared-with", std::to_string(other->Slot)});
    const std::vector<std::string> settings = HostSettingArgs(options_.host);
    args.insert(args.end(), settings.begin(), settings.end());
    return args;
  }

  // Another drive of the batch that gives this one's serial.
  const BatchDrive* SerialTwin(const BatchDrive& drive) const {
    for (const BatchDrive& other : drives_)
      if (other.Slot != drive.Slot && !drive.Drive.serial.empty() && other.Drive.serial == drive.Drive.serial)
        return &other;
    return nullptr;
  }

  void Start(size_t k) {
    BatchDrive& drive = drives_[k];
    drive.StartedAt = Now();
    std::string error;
    std::optional<ChildProcess> child;
    if (drive.Slot == 0) error = "every statistics slot (1 to 127) has a drive of this batch";
    else child = StartChild(ChildArgs(drive), ChildProgressFd, error);
    if (!child) {
      drive.Said.push_back(error);
      drive.ExitStatus = 2;
      drive.State = BatchState::Ended;
      drive.EndedAt = drive.StartedAt;
      return;
    }
    children_[k] = {*child};
  }

  bool Finished() const {
    for (const BatchDrive& drive : drives_)
      if (drive.State != BatchState::Ended) return false;
    return !options_.watch || quitting_;
  }

  std::vector<int> OpenPipes() const {
    std::vector<int> fds;
    for (const ChildProcess& child : children_)
      for (int fd : {child.progress, child.errors})
        if (fd >= 0) fds.push_back(fd);
    return fds;
  }

  // Takes what the ready pipes hold; a pipe at its end is closed.
  void Read(const std::vector<int>& ready) {
    for (size_t k = 0; k < drives_.size(); k++)
      for (int* fd : {&children_[k].progress, &children_[k].errors}) {
        if (*fd < 0 || std::find(ready.begin(), ready.end(), *fd) == ready.end()) continue;
        std::string bytes;
        const bool open = ReadAvailable(*fd, bytes);
        BatchDrive& drive = drives_[k];
        if (fd == &children_[k].progress) {
          for (const std::string& line : WholeLines(drive.ProgressTail, bytes)) TakeProgressLine(drive, line);
        } else {
          for (const std::string& line : WholeLines(drive.ErrorTail, bytes)) TakeErrorLine(drive, line);
        }
        if (!open) {
          CloseDescriptor(*fd);
          *fd = -1;
        }
      }
  }

  // A drive's process has ended once it has said everything (its pipes at
  // their end) and the kernel has its status.
  void Reap() {
    for (size_t k = 0; k < drives_.size(); k++) {
      ChildProcess& child = children_[k];
      if (child.pid < 0 || child.progress >= 0 || child.errors >= 0) continue;
      const std::optional<int> status = ChildEnded(child.pid);
      if (!status) continue;
      child.pid = -1;
      BatchDrive& drive = drives_[k];
      drive.ExitStatus = *status;
      drive.State = BatchState::Ended;
      drive.EndedAt = Now();
      drive.Gone = (DriveBits(drive) & 8) && Pulled(drive);
    }
  }

  // The kernel no longer has the drive: it was pulled out (another disk
  // may have come under its name since).
  static bool Pulled(const BatchDrive& drive) {
    return !drive.DiskName.empty() && (!SysfsDiskPresent("/sys", drive.DiskName) ||
                                       SysfsDiskSequence("/sys", drive.DiskName) != drive.DiskSequence);
  }

  void Stop(size_t k) {
    if (drives_[k].State != BatchState::Running || children_[k].pid < 0) return;
    drives_[k].State = BatchState::Stopping;
    SignalStopping();
  }

  // A scan stops at a block's end at SIGINT and saves. One still setting up
  // (opening its drive, taking SMART data, putting back a cut-off
  // regeneration) has scanned nothing and is ended at once: a put-back's
  // journal goes only once every sector is proven back, so the next start
  // puts the rest back. Its process may not end while a device call hangs:
  // the operator is told what the batch waits for.
  void SignalStopping() {
    for (size_t k = 0; k < drives_.size(); k++) {
      BatchDrive& drive = drives_[k];
      if (drive.State != BatchState::Stopping || children_[k].signalled) continue;
      if (!drive.Scanning) {
        drive.EndedInSetUp = true;
        if (!IsTerminal(StandardStream::Error)) Show("kovrin batch: " + EscapedText(Waiting(drive)) + "\n");
      }
      // SIGTERM, recorded by a scan that has just begun, stops it at a block's end as SIGINT does.
      SignalChild(children_[k].pid, drive.Scanning ? SIGINT : SIGTERM);
      children_[k].signalled = true;
    }
  }

  static std::string Waiting(const BatchDrive& drive) {
    return "waiting for " + DriveLabel(drive) + " (" + drive.Drive.path +
           ") to end: it is still in its set-up (opening the drive, SMART data or putting back a cut-off "
           "regeneration), nothing of it scanned; asked to end";
  }

  void QuitAll() {
    quitting_ = true;
    for (size_t k = 0; k < drives_.size(); k++) Stop(k);
  }

  void Keys(const std::string& typed) {
    for (char key : typed) {
      if (key == 'q' || key == 'Q' || key == 27) QuitAll();
      else if (std::optional<size_t> row = RowOfKey(key, drives_.size())) Stop(*row);
    }
  }

  // A disk by its path and the kernel's sequence number: one plugged in
  // under the name of one just pulled out is another.
  static std::string Known(const HostDisk& disk) {
    return disk.path + " " + SysfsDiskSequence("/sys", fs::path(disk.path).filename().string());
  }
  static std::set<std::string> KnownOf(const std::vector<HostDisk>& disks) {
    std::set<std::string> known;
    for (const HostDisk& disk : disks) known.insert(Known(disk));
    return known;
  }

  // A disk that appeared joins when --all would offer it; one that went may
  // come again later as a new row.
  void Watch() {
    const std::vector<HostDisk> disks = ListHostDisks();
    for (const HostDisk& disk : disks) {
      if (known_.count(Known(disk)) || disk.neverOffered != NeverOffered::No) continue;
      HostOptions one = options_.host;
      one.drives = {disk.path};
      std::vector<PassedOverDisk> passedOver;
      const size_t first = drives_.size();
      Add(OfferedDrives(one, passedOver));
      for (size_t k = first; k < drives_.size(); k++) Start(k);
    }
    known_ = KnownOf(disks);
  }

  std::string Footer() const {
    if (quitting_) {
      for (const BatchDrive& drive : drives_)
        if (drive.State == BatchState::Stopping && drive.EndedInSetUp && !drive.Scanning)
          return "Stopping; " + Waiting(drive) + ".";
      return "Stopping: each drive saves at the end of its block.";
    }
    return std::string("q quits all (each drive saves), a row's key stops its drive") +
           (options_.watch ? "; drives that appear join" : "");
  }

  static void Show(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }

  void ShowChanges() {
    for (const std::string& line : changes_.Changes(drives_)) Show("kovrin batch: " + EscapedText(line) + "\n");
  }
};

}  // namespace

std::string BatchUsage() {
  return "Usage: kovrin batch DRIVE... --mode MODE [--from SECTOR] [--to SECTOR | --continue] [--budget TIME]\n"
         "       kovrin batch --all [--watch] --mode MODE ...\n"
         "                   [--boot DIR] [--boot-floppy] [--yes] [--put-back] [--record FILE]\n"
         "                   [--io-timeout SECONDS] [--erc TENTHS|off] [--block-layer]\n"
         "                   [--max-temp C|off] [--lang zh|en]\n"
         "\n"
         "Scans several drives at once, each in a kovrin scan process of its own, with one table of\n"
         "them all. Each drive keeps its statistics in the boot folder, in the slot of its place\n"
         "among the drives (HDDSTAT/HDDn.log), by its serial where it has one of its own.\n"
         "\n"
         "  DRIVE              a block device (also by its /dev/disk/by-id or by-path name), an\n"
         "                     image file or a *.drive file\n"
         "  --all              every drive that kovrin --list offers\n"
         "  --watch            drives that appear join the batch when --all would offer them, until\n"
         "                     q or Ctrl-C; a drive pulled out ends as gone, the others go on\n"
         "  --mode, --from, --to, --continue, --continue-or-start, --budget, --yes, --put-back\n"
         "                     as for kovrin scan, for every drive; a writing mode names every drive\n"
         "                     and asks once\n"
         "  --record FILE      the batch's record (default HDDSTAT/side/batch-TIME.json in the boot\n"
         "                     folder), which kovrin report --batch reads\n"
         "  --boot DIR         the boot medium with the statistics folder HDDSTAT\n"
         + DriveSettingsUsage() +
         "  --help, -h         this text\n"
         "\n"
         "On a terminal the table is redrawn in place, one row per drive that never moves: its slot,\n"
         "bay, model, serial, size, mode, share done, MB/s now, bad, repaired and slow sectors, time\n"
         "left and verdict. q (or ESC) stops every drive at the end of its block, which saves what was\n"
         "found; a row's key (1-9, then a-z without q) stops that drive alone. Ctrl-C and SIGTERM stop\n"
         "them all the same way. Without a terminal, a plain line for each change goes to standard error.\n"
         "\n"
         "Exit status: the OR of the drives' kovrin scan bits (1 bad sectors left, 4 repaired, 8 the\n"
         "drive stopped answering or was pulled out, 16 statistics not saved, 32 the time budget spent,\n"
         "2 a drive that could not be scanned); 2 alone for bad options or no drive; 128 + n when signal\n"
         "n ended the batch.\n";
}

int RunBatchCommand(const std::vector<std::string>& args) {
  BatchOptions options;
  std::string error;
  if (!ParseBatchOptions(args, options, error)) {
    std::fprintf(stderr, "%s", BadCommandLine("kovrin batch", EscapedText(error)).c_str());
    return 2;
  }
  if (options.host.help) {
    std::printf("%s", BatchUsage().c_str());
    return 0;
  }
  if (const std::string twice = DriveNamedTwice(options.host.drives); !twice.empty()) {
    std::fprintf(stderr, "kovrin batch: drive %s is named twice (the same file or device)\n", EscapedText(twice).c_str());
    return 2;
  }
  Supervisor supervisor(options);
  std::vector<PassedOverDisk> passedOver;
  supervisor.Add(OfferedDrives(options.host, passedOver));
  for (const PassedOverDisk& disk : passedOver)
    if (disk.neverOffered == NeverOffered::No)
      std::fprintf(stderr, "kovrin batch: passed over %s: %s\n", EscapedText(disk.path).c_str(),
                   EscapedText(ReasonText(disk, Language::English)).c_str());
  // A drive named and not scanned is a set-up refusal for that drive; --all only offers what it can.
  const int refused = !options.all && !passedOver.empty() ? 2 : 0;
  if (supervisor.Drives().empty() && !options.watch) {
    std::fprintf(stderr, "kovrin batch: no drive to scan\n");
    return 2;
  }
  if (!Confirmed(options, supervisor.Drives(), error)) {
    std::fprintf(stderr, "kovrin batch: %s\n", EscapedText(error).c_str());
    return 2;
  }
  InstallSignalHandlers();
  const std::string started = Now();
  supervisor.StartWaiting();
  supervisor.Run();
  const int status = BatchStatus(supervisor.Drives()) | refused;
  const std::string record = options.record.empty() ? DefaultRecordPath(HostBootFolder(options.host)) : options.record;
  if (!WriteBatchRecord(record, supervisor.Drives(), started, Now(), status, error))
    std::fprintf(stderr, "kovrin batch: the batch's record could not be written: %s\n", EscapedText(error).c_str());
  else
    std::fprintf(stderr, "kovrin batch: record in %s; kovrin report --batch %s shows it\n", EscapedText(record).c_str(),
                 EscapedText(record).c_str());
  const int signal = PendingSignal();
  std::fprintf(stderr, "kovrin batch: %zu drives (exit status %d)\n", supervisor.Drives().size(),
               signal ? 128 + signal : status);
  return signal ? 128 + signal : status;
}
