// `kovrin report`: a statistics file as JSON, HTML, text or a badblocks
// list. The file is only read, and nothing of the program's state is set.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cli/Cli.h"
#include "host/Host.h"
#include "platform/charset/Charset.h"
#include "platform/bios/Sysfs.h"
#include "platform/dos/Dos.h"
#include "platform/dos/HostFiles.h"
#include "report/Report.h"
#include "report/ReportBatch.h"
#include "report/SideData.h"

namespace fs = std::filesystem;

namespace {

struct ReportOptions {
  std::string path;
  std::string bootFolder;
  int slot = 0;
  std::string format = "text";
  uint64_t blockSize = 0;
  std::string partition;                 // a partition's device node
  std::optional<uint64_t> firstSector;   // or its sectors on the drive
  std::optional<uint64_t> sectors;
  Language language = Language::English;
  std::string output;  // empty: standard output
  bool batch = false;  // FILE is the record of a kovrin batch (else the newest in the boot folder)
  bool help = false;
};

bool ParseReportOptions(const std::vector<std::string>& args, ReportOptions& o, std::string& error) {
  for (size_t k = 0; k < args.size(); k++) {
    const std::string& arg = args[k];
    auto value = [&](std::string& into) { return TakeValue(args, k, into, error); };
    std::string text;
    uint64_t number = 0;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--batch") {
      o.batch = true;
    } else if (arg == "--boot") {
      if (!value(o.bootFolder)) return false;
    } else if (arg == "--slot") {
      if (!value(text)) return false;
      if (!WholeNumberText(text, number) || number < 1 || number > 127) {
        error = "--slot takes a drive number from 1 to 127, not " + text;
        return false;
      }
      o.slot = static_cast<int>(number);
    } else if (arg == "--format") {
      if (!value(o.format)) return false;
      if (o.format != "json" && o.format != "html" && o.format != "badblocks" && o.format != "text" &&
          o.format != "prometheus") {
        error = "--format is json, html, badblocks, text or prometheus, not " + o.format;
        return false;
      }
    } else if (arg == "--block-size") {
      if (!value(text)) return false;
      if (!WholeNumberText(text, o.blockSize) || o.blockSize < 512 || o.blockSize > 65536 ||
          (o.blockSize & (o.blockSize - 1)) != 0) {
        error = "--block-size is a power of two from 512 to 65536, not " + text;
        return false;
      }
    } else if (arg == "--partition") {
      if (!value(o.partition)) return false;
    } else if (arg == "--first-sector" || arg == "--sectors") {
      if (!value(text)) return false;
      if (!WholeNumberText(text, number) || (arg == "--sectors" && number == 0)) {
        error = arg + " takes a " + (arg == "--sectors" ? "number of sectors from 1" : "sector number") + ", not " + text;
        return false;
      }
      (arg == "--sectors" ? o.sectors : o.firstSector) = number;
    } else if (arg == "--lang") {
      if (!value(text)) return false;
      if (text != "zh" && text != "en") {
        error = "--lang takes zh or en, not " + text;
        return false;
      }
      o.language = text == "en" ? Language::English : Language::Chinese;
    } else if (arg == "--output") {
      if (!value(o.output)) return false;
      if (o.output.empty()) {
        error = "--output takes a file name";
        return false;
      }
    } else if (!arg.empty() && arg[0] != '-' && o.path.empty()) {
      o.path = arg;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (o.help) return true;
  if (o.batch) {
    if (o.slot != 0 || (!o.path.empty() && !o.bootFolder.empty())) error = "--batch takes a record FILE, or --boot DIR for its newest";
    else if (o.format != "json" && o.format != "html") error = "--batch writes --format json or --format html";
    return error.empty();
  }
  // The metrics of every drive of the boot medium, for a batch of them.
  const bool everySlot = o.format == "prometheus" && o.path.empty() && o.slot == 0;
  if (o.path.empty() == (o.slot == 0) && !everySlot) {
    error = "name a statistics file, or a drive with --slot N (and --boot DIR)";
    return false;
  }
  if (!o.path.empty() && !o.bootFolder.empty()) {
    error = "--boot goes with --slot, not with a file";
    return false;
  }
  if (o.format == "badblocks" && o.blockSize == 0) {
    error = "--format badblocks needs --block-size (the file system's block size, such as 4096)";
    return false;
  }
  if (o.firstSector.has_value() != o.sectors.has_value()) {
    error = "--first-sector and --sectors go together";
    return false;
  }
  if (!o.partition.empty() && o.firstSector) {
    error = "name the partition by --partition or by --first-sector and --sectors, not both";
    return false;
  }
  if ((!o.partition.empty() || o.firstSector) && o.format != "badblocks") {
    error = "a partition goes with --format badblocks";
    return false;
  }
  return true;
}

// The sectors of the drive that the badblocks list numbers from: the
// partition's, or the whole drive's. The partition must lie on a disk of
// the statistics' size, in whole sectors of it.
bool ListedSpan(const ReportOptions& o, const StatisticsReport& report, SectorSpan& span, std::string& error) {
  const uint64_t size = report.BytesPerSector;
  span = {0, report.Sectors};
  if (o.firstSector) {
    span = {*o.firstSector, *o.sectors};
  } else if (!o.partition.empty()) {
    SysfsPartition partition;
    if (!ReadHostPartition(o.partition, partition, error)) return false;
    if (partition.diskBytes % size != 0 || partition.diskBytes / size != report.Sectors) {
      error = o.partition + " lies on " + partition.disk + ", a disk of " + std::to_string(partition.diskBytes) +
              " bytes; the statistics are of a drive of " + std::to_string(report.Sectors) + " sectors of " +
              std::to_string(size) + " bytes";
      return false;
    }
    if (partition.startBytes % size != 0 || partition.sizeBytes % size != 0) {
      error = o.partition + " does not lie in whole sectors of " + std::to_string(size) + " bytes";
      return false;
    }
    span = {partition.startBytes / size, partition.sizeBytes / size};
  }
  if (span.First >= report.Sectors || span.Count > report.Sectors - span.First) {
    error = std::to_string(span.Count) + " sectors from sector " + std::to_string(span.First) +
            " are not within the drive's sectors 0 - " + std::to_string(report.Sectors - 1);
    return false;
  }
  return true;
}

// The host file of the statistics: the path, or the slot's file in the
// boot medium's HDDSTAT folder (names matched as the program matches them).
bool StatisticsFile(const ReportOptions& o, std::string& file, std::string& error) {
  if (!o.path.empty()) {
    file = o.path;
    return true;
  }
  HostOptions host;
  host.bootFolder = o.bootFolder;
  const std::string boot = HostBootFolder(host);
  std::error_code ec;
  if (!fs::is_directory(boot, ec)) {
    error = "no boot folder " + boot + (ec && ec != std::errc::no_such_file_or_directory ? ": " + ec.message() : "");
    return false;
  }
  const std::string dosPath = "HDDSTAT\\HDD" + std::to_string(o.slot) + ".log";
  file = DosHostPathIn(boot, dosPath.c_str());
  if (file.empty()) {
    error = DosLastError();  // a linked folder or file, which the program never follows there
    return false;
  }
  // Whatever else stands there is left to the reader, which takes only a regular file and says why not.
  if (!fs::exists(fs::symlink_status(file, ec))) {
    const bool missing = !ec || ec == std::errc::no_such_file_or_directory;
    error = missing ? "no statistics of drive " + std::to_string(o.slot) + " in " + boot + "/HDDSTAT"
                    : file + ": " + ec.message();
    return false;
  }
  return true;
}

// Standard output, written as the report is made. A report cut short by a
// full medium must never pass for a complete one (an empty badblocks list
// reads as "no bad blocks"): the first failed write is kept and told.
class StandardOutput : public ReportSink {
 public:
  void Write(std::string_view Bytes) override {
    if (writeErrno == 0 && std::fwrite(Bytes.data(), 1, Bytes.size(), stdout) != Bytes.size()) writeErrno = errno;
  }
  bool Close(std::string& error) {
    if (writeErrno == 0 && std::fflush(stdout) != 0) writeErrno = errno;
    // The close reports what the medium refused after the last write.
    if (std::fclose(stdout) != 0 && writeErrno == 0) writeErrno = errno;
    if (writeErrno == 0) return true;
    error = std::string("standard output: ") + std::strerror(writeErrno);
    return false;
  }

 private:
  int writeErrno = 0;
};

// The file named by --output, put in its place only once it is whole.
class OutputFile : public ReportSink {
 public:
  explicit OutputFile(const std::string& Path) : file(Path) {}
  void Write(std::string_view Bytes) override { file.Write(Bytes); }
  bool Close(std::string& error) { return file.Commit(error); }

 private:
  HostFileReplacement file;
};

bool WriteHelp(std::string& error) {
  StandardOutput out;
  out.Write(ReportUsage());
  return out.Close(error);
}

// The report in its format, read from the statistics as it is written.
bool WriteReport(const ReportOptions& o, const StatisticsReport& report, const SectorSpan& span, ReportSink& sink,
                 std::string& error) {
  if (o.format == "json") return WriteReportJson(report, o.language, sink, error);
  if (o.format == "html") return WriteReportHtml(report, o.language, sink, error);
  if (o.format == "badblocks") return WriteReportBadblocks(report, o.blockSize, span, sink, error);
  return WriteReportText(report, o.language, sink, error);
}

// The report to its sink, then the sink closed: false with the reason,
// a statistics file that could not be read to the end or an output that
// could not be written.
template <typename Sink>
bool WriteReportTo(Sink& sink, const ReportOptions& o, const StatisticsReport& report, const SectorSpan& span,
                   std::string& error) {
  std::string readError;
  const bool read = WriteReport(o, report, span, sink, readError);
  std::string closeError;
  const bool closed = read ? sink.Close(closeError) : false;
  if (!read) error = "cannot read the statistics to the end: " + readError;
  else if (!closed) error = "cannot write the report: " + closeError;
  return read && closed;
}

// The statistics files of the metrics: the one named, or every slot's of
// the boot medium.
bool MetricsFiles(ReportOptions o, std::vector<std::string>& files, std::string& error) {
  if (!o.path.empty() || o.slot != 0) {
    files.emplace_back();
    return StatisticsFile(o, files.back(), error);
  }
  for (o.slot = 1; o.slot <= 127; o.slot++) {
    std::string file;
    if (StatisticsFile(o, file, error)) files.push_back(file);
    else if (error.rfind("no statistics of drive ", 0) != 0) return false;
  }
  error.clear();
  return true;
}

// The drives' metrics, in a file of their own put in its place only once it
// is whole: the textfile collector never reads half of one.
bool WriteMetrics(const ReportOptions& o, std::string& error) {
  std::vector<std::string> files;
  if (!MetricsFiles(o, files, error)) return false;
  std::vector<StatisticsReport> reports(files.size());
  for (size_t k = 0; k < files.size(); k++) {
    if (!ReadStatisticsFile(files[k], o.path.empty() ? HostLinks::Refuse : HostLinks::Follow, reports[k], error))
      return false;
    for (const std::string& trouble : LoadSideData(files[k], reports[k]))
      std::fprintf(stderr, "kovrin report: side data left out: %s\n", EscapedText(trouble).c_str());
  }
  std::vector<const StatisticsReport*> drives;
  for (const StatisticsReport& r : reports) drives.push_back(&r);
  auto written = [&](auto& sink) {
    WriteReportPrometheus(drives, sink);
    if (sink.Close(error)) return true;
    error = "cannot write the report: " + error;
    return false;
  };
  if (o.output.empty()) {
    StandardOutput out;
    return written(out);
  }
  OutputFile out(o.output);
  return written(out);
}

// The record the options name: the file, or the newest batch record in the
// boot folder's side data.
bool BatchRecordFile(const ReportOptions& o, std::string& file, std::string& error) {
  if (!o.path.empty()) {
    file = o.path;
    return true;
  }
  HostOptions host;
  host.bootFolder = o.bootFolder;
  const fs::path side = fs::path(HostBootFolder(host)) / "HDDSTAT" / "side";
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(side, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("batch-", 0) == 0 && name.size() > 11 && name.compare(name.size() - 5, 5, ".json") == 0 &&
        entry.path().string() > file)
      file = entry.path().string();
  }
  if (file.empty()) error = "no batch record in " + side.string();
  return !file.empty();
}

int RunBatchReport(const ReportOptions& o) {
  std::string file, error;
  BatchReport report;
  if (!BatchRecordFile(o, file, error) || !ReadBatchRecord(file, report, error)) {
    std::fprintf(stderr, "kovrin report: %s\n", EscapedText(error).c_str());
    return 2;
  }
  const std::string text = o.format == "json" ? BatchReportJson(report) : BatchReportHtml(report, o.language);
  const bool written = [&] {
    if (o.output.empty()) {
      StandardOutput out;
      out.Write(text);
      return out.Close(error);
    }
    OutputFile out(o.output);
    out.Write(text);
    return out.Close(error);
  }();
  if (!written) {
    std::fprintf(stderr, "kovrin report: cannot write the report: %s\n", EscapedText(error).c_str());
    return 2;
  }
  return 0;
}

}  // namespace

std::string ReportUsage() {
  return "Usage: kovrin report [--boot DIR] --slot N [--format FORMAT] [OPTIONS]\n"
         "       kovrin report FILE [--format FORMAT] [OPTIONS]\n"
         "       kovrin report [--boot DIR] --format prometheus [--output FILE]\n"
         "       kovrin report --batch [FILE | --boot DIR] --format json|html [--lang zh|en] [--output FILE]\n"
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
         "  --format prometheus the drive's metrics for node_exporter's textfile collector;\n"
         "                     without --slot and FILE, every drive's of the boot medium\n"
         "  --block-size BYTES the block size of the badblocks list (the file system's)\n"
         "  --partition DEV    the list of the file system on partition DEV (/dev/sdX1): only\n"
         "                     its blocks, numbered from its start (read from sysfs)\n"
         "  --first-sector N --sectors M\n"
         "                     the same for a partition of M sectors from sector N\n"
         "  --lang zh|en       the text and HTML reports and the drive line in Chinese, or in\n"
         "                     English (the default); JSON names stay as they are\n"
         "  --output FILE      the report as FILE, put in its place only once it is whole\n"
         "  --batch            the report of a kovrin batch from its record FILE (default the newest\n"
         "                     in the boot folder): a row per drive with its verdict, counts, SMART\n"
         "                     change, time and throughput; one under half its peers' median is flagged\n"
         "  --help, -h         this text\n"
         "\n"
         "Exit status: 0 written, 2 bad options, a file that is not a statistics file, or a\n"
         "report that could not be written whole.\n";
}

int RunReportCommand(const std::vector<std::string>& args) {
  ReportOptions options;
  std::string error;
  if (!ParseReportOptions(args, options, error)) {
    std::fprintf(stderr, "%s", BadCommandLine("kovrin report", EscapedText(error)).c_str());
    return 2;
  }
  if (options.help) {
    if (WriteHelp(error)) return 0;
    std::fprintf(stderr, "kovrin report: cannot write the help: %s\n", error.c_str());
    return 2;
  }
  if (options.batch) return RunBatchReport(options);
  if (options.format == "prometheus") {
    if (WriteMetrics(options, error)) return 0;
    std::fprintf(stderr, "kovrin report: %s\n", EscapedText(error).c_str());
    return 2;
  }
  std::string file;
  StatisticsReport report;
  if (!StatisticsFile(options, file, error)) {
    std::fprintf(stderr, "kovrin report: %s\n", EscapedText(error).c_str());
    return 2;
  }
  // A file named by the user is theirs to link; one found on the boot medium is taken only as it stands.
  if (!ReadStatisticsFile(file, options.path.empty() ? HostLinks::Refuse : HostLinks::Follow, report, error)) {
    std::fprintf(stderr, "kovrin report: %s\n", EscapedText(error).c_str());
    return 2;
  }
  for (const std::string& trouble : LoadSideData(file, report))
    std::fprintf(stderr, "kovrin report: side data left out: %s\n", EscapedText(trouble).c_str());
  SectorSpan span;
  if (!ListedSpan(options, report, span, error)) {
    std::fprintf(stderr, "kovrin report: %s\n", EscapedText(error).c_str());
    return 2;
  }
  // A report that could not be written whole leaves no file in the output's place.
  const bool written = [&] {
    if (options.output.empty()) {
      StandardOutput out;
      return WriteReportTo(out, options, report, span, error);
    }
    OutputFile out(options.output);
    return WriteReportTo(out, options, report, span, error);
  }();
  if (!written) {
    std::fprintf(stderr, "kovrin report: %s\n", EscapedText(error).c_str());
    return 2;
  }
  return 0;
}
