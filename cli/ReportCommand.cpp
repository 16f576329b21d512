// `kovrin report`: a statistics file as JSON, HTML, text or a badblocks
// list. The file is only read: the program's readers work on a private copy.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/App.h"
#include "cli/Cli.h"
#include "host/Host.h"
#include "host/WorkFolder.h"
#include "platform/dos/Dos.h"
#include "report/Report.h"
#include "report/SideData.h"

namespace fs = std::filesystem;

namespace {

// Zero in slot and blockSize means "not given". No accepted value can collide with it, since a
// slot starts at 1 and a block size at 512.
struct ReportOptions {
  std::string path;
  std::string bootFolder;
  int slot = 0;
  std::string format = "text";
  uint64_t blockSize = 0;
  bool help = false;
};

// Checks each option's own value inside the loop and the rules between options after it, so the
// order on the command line does not matter.
bool ParseReportOptions(const std::vector<std::string>& args, ReportOptions& o, std::string& error) {
  for (size_t k = 0; k < args.size(); k++) {
    const std::string& arg = args[k];
    auto value = [&](std::string& into) { return TakeValue(args, k, into, error); };
    std::string text;
    uint64_t number = 0;
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a later unknown option still fails. Only the checks
      // between options are skipped.
      o.help = true;
    } else if (arg == "--boot") {
      if (!value(o.bootFolder)) return false;
    } else if (arg == "--slot") {
      if (!value(text)) return false;
      // The range is tested on the 64-bit number, before the cast to int below. Slots 1 to 127
      // correspond to BIOS drives 80h to FEh.
      if (!WholeNumberText(text, number) || number < 1 || number > 127) {
        error = "--slot takes a drive number from 1 to 127, not " + text;
        return false;
      }
      o.slot = static_cast<int>(number);
    } else if (arg == "--format") {
      if (!value(o.format)) return false;
      if (o.format != "json" && o.format != "html" && o.format != "badblocks" && o.format != "text") {
        error = "--format is json, html, badblocks or text, not " + o.format;
        return false;
      }
    } else if (arg == "--block-size") {
      if (!value(text)) return false;
      // A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 1536 & 1535
      // is 1024. Zero would pass that bit test too; the lower limit of 512 keeps it out.
      if (!WholeNumberText(text, o.blockSize) || o.blockSize < 512 || o.blockSize > 65536 ||
          (o.blockSize & (o.blockSize - 1)) != 0) {
        error = "--block-size is a power of two from 512 to 65536, not " + text;
        return false;
      }
    } else if (!arg.empty() && arg[0] != '-' && o.path.empty()) {
      // Only the first bare word becomes the path. A second one, an empty argument or a lone "-"
      // ends up as an unknown option.
      o.path = arg;
    } else {
      error = "unknown option: " + arg;
      return false;
    }
  }
  if (o.help) return true;
  // The two sides are equal when both sources are missing or both are given, so exactly one of
  // FILE and --slot gets past this.
  if (o.path.empty() == (o.slot == 0)) {
    error = "name a statistics file, or a drive with --slot N (and --boot DIR)";
    return false;
  }
  // The boot folder is used only to look up a slot, so with a file it would be ignored without a
  // word.
  if (!o.path.empty() && !o.bootFolder.empty()) {
    error = "--boot goes with --slot, not with a file";
    return false;
  }
  // The other formats accept --block-size but make no use of it.
  if (o.format == "badblocks" && o.blockSize == 0) {
    error = "--format badblocks needs --block-size (the file system's block size, such as 4096)";
    return false;
  }
  return true;
}

// The host file of the statistics: the path, or the slot's file in the
// boot medium's HDDSTAT folder (names matched as the program matches them).
bool StatisticsFile(const ReportOptions& o, std::string& file, std::string& error) {
  // A path is passed on unchecked; a file that cannot be opened is reported by PrivateCopy::Make.
  if (!o.path.empty()) {
    file = o.path;
    return true;
  }
  HostOptions host;
  host.bootFolder = o.bootFolder;
  const std::string boot = HostBootFolder(host);
  if (!fs::is_directory(boot)) {
    error = "no boot folder " + boot;
    return false;
  }
  // Drive C: is mapped just long enough to turn the DOS name into a host path, for slot 3
  // C:\HDDSTAT\HDD3.log. The translation has to come before DosUnmapAll.
  DosMapDrive('C', boot);
  const std::string dosPath = "C:\\HDDSTAT\\HDD" + std::to_string(o.slot) + ".log";
  file = DosHostPath(dosPath.c_str());
  DosUnmapAll();
  if (file.empty() || !fs::is_regular_file(file)) {
    error = "no statistics of drive " + std::to_string(o.slot) + " in " + boot + "/HDDSTAT";
    return false;
  }
  return true;
}

// A private folder holding a copy of the file, mapped as the current drive.
class PrivateCopy {
 public:
  // Cleans up on every return of RunReportCommand, after a failed Make as well. The error_code
  // form keeps a failed removal from throwing out of the destructor.
  ~PrivateCopy() {
    DosUnmapAll();
    if (!folder_.empty()) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
    }
  }
  // The source is opened first, so an unreadable file leaves no folder behind. Once the folder
  // exists, folder_ holds its name and the destructor removes it even if the copying fails.
  bool Make(const std::string& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      error = std::string("cannot read it: ") + std::strerror(errno);
      return false;
    }
    if (!MakeFreshWorkFolder(folder_, error)) return false;
    std::ofstream out(folder_ + "/stats.log", std::ios::binary);
    // Inserting a stream buffer that yields no characters sets the fail bit, so an empty file ends
    // here too. The flush brings out write errors, such as a full disk, before the copy is read.
    if (!(out << in.rdbuf()) || !out.flush()) {
      error = "cannot copy it to " + folder_;
      return false;
    }
    DosMapDrive('R', folder_);
    // With R: as the current drive, DOS names without a drive letter resolve inside the private
    // folder.
    DosSetDrive('R');
    return true;
  }

 private:
  std::string folder_;
};

}  // namespace

std::string ReportUsage() {
  return "Usage: kovrin report [--boot DIR] --slot N [--format FORMAT] [--block-size BYTES]\n"
         "       kovrin report FILE [--format FORMAT] [--block-size BYTES]\n"
         "\n"
         "Reads a statistics file (never writes it) and writes a report on standard output.\n"
         "\n"
         "  --slot N           the statistics of drive N (HDDSTAT/HDDN.log on the boot medium)\n"
         "  --boot DIR         the boot medium (default $XDG_DATA_HOME/kovrin)\n"
         "  FILE               a statistics file by its path\n"
         "  --format text      what the statistics screen and its listings show (default)\n"
         "  --format json      the same for programs: counts, ranges, sectors, resume points, map\n"
         "  --format html      a page with the drive map as a picture\n"
         "  --format badblocks the blocks holding bad sectors, as e2fsck -l and mke2fs -l read\n"
         "                     them; a prescan's bad zone counts to the end of its map cell\n"
         "  --block-size BYTES the block size of the badblocks list (the file system's)\n"
         "\n"
         "Exit status: 0 written, 2 bad options or a file that is not a statistics file.\n";
}

// Finds the file, copies it, reads the copy and builds the whole report in memory before anything
// goes to standard output. A failure on the way therefore leaves no partial report there.
int RunReportCommand(const std::vector<std::string>& args) {
  ReportOptions options;
  std::string error;
  if (!ParseReportOptions(args, options, error)) {
    std::fprintf(stderr, "kovrin report: %s\n%s", error.c_str(), ReportUsage().c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", ReportUsage().c_str());
    return 0;
  }
  std::string file;
  PrivateCopy copy;
  StatisticsReport report;
  if (!StatisticsFile(options, file, error)) {
    std::fprintf(stderr, "kovrin report: %s\n", error.c_str());
    return 2;
  }
  // The second call runs only if the copy succeeded, so error holds the message of the step that
  // failed.
  if (!copy.Make(file, error) || !ReadStatisticsReport("R:\\stats.log", report, error)) {
    std::fprintf(stderr, "kovrin report: %s: %s\n", file.c_str(), error.c_str());
    return 2;
  }
  // The report names the host file, not the copy on R:. Side data are looked up by that same name,
  // because only the statistics file itself was copied.
  report.File = file;
  LoadSideData(file, report);
  std::string out;
  if (options.format == "json") out = ReportJson(report);
  else if (options.format == "html") out = ReportHtml(report);
  else if (options.format == "badblocks") out = ReportBadblocks(report, options.blockSize);
  else out = ReportText(report);
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Output may sit in the stdio buffer until this flush, so a failure to write it out shows up
  // here and gives status 2.
  return std::fflush(stdout) == 0 ? 0 : 2;
}
