// Metrics of drives' statistics in Prometheus' text exposition format, for
// node_exporter's textfile collector. The names are kept: a metric whose
// meaning changes gets a new name, and the old one stays until it is retired.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "report/ReportCommon.h"

namespace {

// One line of the format, written as it is made.
class Lines {
 public:
  explicit Lines(ReportSink& sink) : sink_(sink) {}

  void Family(const char* name, const char* type, const char* help) {
    sink_.Write(std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n");
  }
  void Sample(const std::string& series, double value) { sink_.Write(series + " " + Number(value) + "\n"); }

 private:
  // The shortest text that reads back as the same double.
  static std::string Number(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
  }

  ReportSink& sink_;
};

// Valid UTF-8 as it is; any other byte as U+FFFD. Label values must be UTF-8.
std::string Utf8Or(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[k]);
    const size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && k + length <= text.size();
    for (size_t c = 1; valid && c < length; c++) valid = (static_cast<unsigned char>(text[k + c]) >> 6) == 2;
    if (valid) {
      out.append(text, k, length);
      k += length;
    } else {
      AppendUtf8(out, 0xFFFD);
      k++;
    }
  }
  return out;
}

// A label's value between its quotes.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : Utf8Or(value)) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The drive's name in every series: its /dev/disk/by-id name, else the
// device the side data name, else the statistics file.
std::string Device(const StatisticsReport& r) {
  if (!r.Identity.ById.empty()) return r.Identity.ById;
  if (!r.Identity.Path.empty()) return r.Identity.Path;
  return r.File;
}

std::string Series(const char* name, const StatisticsReport& r, const std::string& more = "") {
  return std::string(name) + "{device=" + Quoted(Device(r)) + more + "}";
}

// The share of the drive the statistics hold as scanned in the current pass.
double ScannedShare(const StatisticsReport& r) {
  const long double scanned = r.Totals.SectorsScanned.MainDoubleValue;
  if (r.Sectors == 0) return 0;
  if (scanned == 0 && r.Totals.NumberOfPasses > 0) return 1;  // a pass just completed
  return static_cast<double>(std::fmin(scanned / r.Sectors, 1.0L));
}

using Reports = std::vector<const StatisticsReport*>;

// One family: `each` gives each drive's samples, where it has some; a
// family without a sample is left out.
template <typename Each>
void Family(Lines& out, const Reports& reports, const char* name, const char* type, const char* help, Each each) {
  bool any = false;
  auto sample = [&](const std::string& series, double value) {
    if (!any) out.Family(name, type, help);
    any = true;
    out.Sample(series, value);
  };
  for (const StatisticsReport* r : reports) each(*r, sample);
}

// A gauge of one value per drive, where `value` gives one.
template <typename Value>
void Gauge(Lines& out, const Reports& reports, const char* name, const char* help, Value value) {
  Family(out, reports, name, "gauge", help, [&](const StatisticsReport& r, auto sample) {
    if (const std::optional<double> v = value(r)) sample(Series(name, r), *v);
  });
}

void Identity(Lines& out, const Reports& reports) {
  Family(out, reports, "kovrin_drive_info", "gauge",
         "The drive of the statistics: its model, serial and WWN where they are known; always 1.",
         [](const StatisticsReport& r, auto sample) {
           const DriveIdentity& id = r.Identity;
           const std::string model = id.Model.empty() ? "" : GbkTextToUtf8(id.Model);
           sample("kovrin_drive_info{device=" + Quoted(Device(r)) + ",model=" + Quoted(model) +
                      ",serial=" + Quoted(id.Serial) + ",wwn=" + Quoted(id.Wwn) + "}",
                  1);
         });
}

void Counts(Lines& out, const Reports& reports) {
  auto count = [](uint32_t SectorsCount::*field) {
    return [field](const StatisticsReport& r) -> std::optional<double> { return r.Totals.*field; };
  };
  Gauge(out, reports, "kovrin_bad_sectors", "Sectors the statistics hold as bad and not repaired.",
        count(&SectorsCount::BadSectors));
  Gauge(out, reports, "kovrin_repaired_sectors", "Bad sectors the statistics hold as repaired.",
        count(&SectorsCount::RecoveredSectors));
  Gauge(out, reports, "kovrin_new_bad_sectors", "Bad sectors the statistics hold as new: found where no session had found one before.",
        count(&SectorsCount::NewSectors));
  Gauge(out, reports, "kovrin_bad_again_sectors", "Sectors found bad again by a later session (still bad, or repaired again).",
        count(&SectorsCount::ApearedAgainSectors));
  Gauge(out, reports, "kovrin_slow_sectors", "Sectors the statistics hold as slow (a read of more than 0.2 s).",
        count(&SectorsCount::Delays));
  Gauge(out, reports, "kovrin_scanned_ratio", "The share of the drive scanned in the current pass, 0 to 1.",
        [](const StatisticsReport& r) -> std::optional<double> { return ScannedShare(r); });
  Gauge(out, reports, "kovrin_complete_passes", "Scans of the whole drive the statistics hold.",
        [](const StatisticsReport& r) -> std::optional<double> { return r.Totals.NumberOfPasses; });
}

// What the last run of `kovrin scan` left beside the statistics.
void LastRun(Lines& out, const Reports& reports) {
  auto run = [](auto field) {
    return [field](const StatisticsReport& r) -> std::optional<double> {
      if (!r.LastRun) return std::nullopt;
      return field(*r.LastRun, r);
    };
  };
  Gauge(out, reports, "kovrin_last_scan_start_timestamp_seconds", "When the last kovrin scan started, Unix time.",
        run([](const ScanRunRecord& s, const StatisticsReport&) { return static_cast<double>(s.Started); }));
  Gauge(out, reports, "kovrin_last_scan_end_timestamp_seconds", "When the last kovrin scan ended, Unix time.",
        run([](const ScanRunRecord& s, const StatisticsReport&) { return static_cast<double>(s.Ended); }));
  Gauge(out, reports, "kovrin_last_scan_exit_status",
        "The exit status of the last kovrin scan, a sum of bits: 1 bad sectors left, 4 repaired, 8 the drive "
        "stopped answering, 16 the statistics not saved, 32 the time budget spent; 128 + n ended by signal n.",
        run([](const ScanRunRecord& s, const StatisticsReport&) { return static_cast<double>(s.ExitStatus); }));
  Gauge(out, reports, "kovrin_last_scan_read_bytes", "The bytes of the drive the last kovrin scan went over.",
        run([](const ScanRunRecord& s, const StatisticsReport& r) {
          return static_cast<double>(s.Sectors) * r.BytesPerSector;
        }));
  Gauge(out, reports, "kovrin_last_scan_throughput_bytes_per_second",
        "The bytes the last kovrin scan went over by the time it took.",
        [](const StatisticsReport& r) -> std::optional<double> {
          if (!r.LastRun || r.LastRun->ElapsedMs <= 0) return std::nullopt;
          return static_cast<double>(r.LastRun->Sectors) * r.BytesPerSector * 1000.0 / r.LastRun->ElapsedMs;
        });
}

// The read times of the last scan: a histogram of the reads that succeeded,
// their slow ones apart, and the reads that failed.
void Latency(Lines& out, const Reports& reports) {
  using H = ReadLatencyHistogram;
  Family(out, reports, "kovrin_last_scan_read_duration_seconds", "histogram",
         "The time of each read of the last scan that succeeded.", [](const StatisticsReport& r, auto sample) {
           if (!r.Latency || !r.LatencySumKnown) return;
           uint64_t below = 0;
           for (int k = 0; k < H::Classes; k++) {
             below += r.Latency->Reads[k];
             char le[16] = "+Inf";
             if (k < H::Classes - 1) std::snprintf(le, sizeof le, "%g", H::ClassLimitMs[k] / 1000.0);
             sample(Series("kovrin_last_scan_read_duration_seconds_bucket", r, std::string(",le=\"") + le + "\""),
                    static_cast<double>(below));
           }
           sample(Series("kovrin_last_scan_read_duration_seconds_sum", r), r.Latency->SumMs / 1000.0);
           sample(Series("kovrin_last_scan_read_duration_seconds_count", r), static_cast<double>(below));
         });
  Family(out, reports, "kovrin_last_scan_slow_reads", "gauge",
         "Reads of the last scan that succeeded after at least min_seconds.",
         [](const StatisticsReport& r, auto sample) {
           if (!r.Latency) return;
           // The classes from 150 ms up: the reads a technician calls slow.
           for (int from = H::Classes - 2; from < H::Classes; from++) {
             uint64_t reads = 0;
             for (int k = from; k < H::Classes; k++) reads += r.Latency->Reads[k];
             char least[16];
             std::snprintf(least, sizeof least, "%g", H::ClassLimitMs[from - 1] / 1000.0);
             sample(Series("kovrin_last_scan_slow_reads", r, std::string(",min_seconds=\"") + least + "\""),
                    static_cast<double>(reads));
           }
         });
  auto latency = [](uint64_t H::*field) {
    return [field](const StatisticsReport& r) -> std::optional<double> {
      if (!r.Latency) return std::nullopt;
      return static_cast<double>((*r.Latency).*field);
    };
  };
  Gauge(out, reports, "kovrin_last_scan_read_errors", "Reads of the last scan that failed.", latency(&H::Errors));
  Gauge(out, reports, "kovrin_last_scan_reads_not_answered",
        "Reads of the last scan that the drive did not answer (a time-out or a seek failure).",
        latency(&H::NotAnswered));
}

}  // namespace

void WriteReportPrometheus(const std::vector<const StatisticsReport*>& Drives, ReportSink& Sink) {
  Lines out(Sink);
  Identity(out, Drives);
  Counts(out, Drives);
  LastRun(out, Drives);
  Latency(out, Drives);
}
