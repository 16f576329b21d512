// Metrics of statistics files in Prometheus' text format: the worked
// examples value by value, and every file written here passed through
// promtool, as the textfile collector's Prometheus would read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "report/Report.h"
#include "report/SideData.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"

namespace {

// The path comes from this source file's own name as the compiler was given it, so the golden
// files need no copy beside the test binary.
const std::filesystem::path Golden = std::filesystem::path(__FILE__).parent_path() / "../golden";

// Appends each piece in the order it is written, so the report may arrive in one call or in many.
struct StringSink : ReportSink {
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

class PrometheusTest : public ::testing::Test {
 protected:
  TempFolder folder;

  void SetUp() override { ResetProgramGlobals(); }

  // The metrics of the reports; `promtool check metrics` must pass them.
  std::string Metrics(const std::vector<const StatisticsReport*>& reports) {
    StringSink sink;
    WriteReportPrometheus(reports, sink);
    const std::string file = folder.File("metrics.prom");
    WriteWholeFile(file, sink.text);
    // `2>&1` comes after the output redirection, so promtool's errors land in the .out file too
    // and can be shown when the check fails.
    const std::string command = "promtool check metrics < '" + file + "' > '" + file + ".out' 2>&1";
    const int status = std::system(command.c_str());
    // A missing promtool also gives a nonzero status, so the test then fails instead of passing
    // unchecked. EXPECT is used because gtest's ASSERT macros return nothing and do not compile in
    // a function that returns a string.
    EXPECT_EQ(status, 0) << "promtool check metrics:\n" << ReadWholeFile(file + ".out") << "\n" << sink.text;
    return sink.text;
  }

  // A golden statistics file copied into the folder as HDD<n>.log, with side data.
  StatisticsReport Statistics(const std::string& golden, const std::string& name) {
    // Side data is placed by the statistics file's path, so reading a copy keeps the side files in
    // the test's folder and out of the golden one.
    const std::string file = folder.File(name);
    WriteWholeFile(file, ReadWholeFile((Golden / golden).string()));
    StatisticsReport r;
    std::string error;
    EXPECT_TRUE(ReadStatisticsFile(file, HostLinks::Refuse, r, error)) << error;
    return r;
  }

  // Only writes the file. The report does not change until LoadSideData reads it, so call this
  // first.
  void Side(const StatisticsReport& r, SideKind kind, const std::string& text) {
    std::filesystem::create_directories(folder.File("side"));
    WriteWholeFile(SideDataPath(r.File, kind), text);
  }
};

// Series to value, from the samples of a metrics file.
std::map<std::string, std::string> Samples(const std::string& text) {
  std::map<std::string, std::string> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Splits at the last blank, because label values may hold blanks themselves, as model="KV DEMO
    // 160" does. This relies on samples without a timestamp after the value. A series given twice
    // would keep only its last value here.
    const size_t blank = line.rfind(' ');
    samples[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return samples;
}

// Each family's TYPE line, in order.
std::vector<std::string> Types(const std::string& text) {
  std::vector<std::string> types;
  std::istringstream lines(text);
  // Searching backwards from position 0 matches only at the line's start. Cutting the 7 characters
  // of "# TYPE " leaves the family's name and type.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("# TYPE ", 0) == 0) types.push_back(line.substr(7));
  return types;
}

// A scan of the whole drive by kovrin scan, with reads of every kind and a
// SMART snapshot that names the drive.
TEST_F(PrometheusTest, WorkedExampleValueByValue) {
  StatisticsReport r = Statistics("merge/result.log", "HDD1.log");
  ReadLatencyHistogram latency;
  // Values on both sides of the limits: 149 falls in the 0.15 bucket and 150 in the next, likewise
  // 499 and 500 around 0.5. Cumulated, the buckets hold 3, 4, 5, 7, 9 and 11 reads, and the times
  // add up to 3679 ms, the sum of 3.679 s.
  for (int ms : {1, 2, 2, 4, 12, 60, 149, 150, 499, 500, 2300}) latency.Count(ms, 0);
  // Reads with a nonzero status: both count as errors and one of them as not answered, but their
  // times enter neither the buckets nor the sum.
  latency.Count(7, 0x10);
  latency.Count(4500, 0x80);
  // Start and end are 600 s apart, as the 600000 ms say. The 160086528 sectors of 512 bytes make
  // the 81964302336 bytes read, and 33 is the exit status.
  const ScanRunRecord run{1764558974, 1764559574, 600000, 160086528, 33};
  Side(r, SideKind::Latency, LatencySideJson(latency, {}, r.DriveLine, "/dev/sdb", run));
  // The WWN is joined from hexadecimal fields of fixed width: 5, then 3502 as 000dae, then 1193046
  // as 000123456, giving 0x5000dae000123456.
  Side(r, SideKind::SmartAfter,
       SmartSideJson(R"({"device": {"name": "/dev/sdb"}, "model_name": "KV DEMO 160", "serial_number": "KV-0001",
                         "wwn": {"naa": 5, "oui": 3502, "id": 1193046}})",
                     r.DriveLine, "/dev/sdb"));
  ASSERT_TRUE(LoadSideData(r.File, r).empty());

  // The brace stays open so that each series can add its own labels before closing it.
  const std::string d = "{device=\"/dev/sdb\"";
  // The whole map is compared, so a series too many fails the test just as a missing or wrong one
  // does.
  const std::map<std::string, std::string> expected = {
      {"kovrin_drive_info" + d + ",model=\"KV DEMO 160\",serial=\"KV-0001\",wwn=\"0x5000dae000123456\"}", "1"},
      {"kovrin_bad_sectors" + d + "}", "2"},
      {"kovrin_repaired_sectors" + d + "}", "1"},
      {"kovrin_new_bad_sectors" + d + "}", "1"},
      {"kovrin_bad_again_sectors" + d + "}", "0"},
      {"kovrin_slow_sectors" + d + "}", "0"},
      // 1000 of 160086528 sectors
      {"kovrin_scanned_ratio" + d + "}", "6.246621826916004e-06"},
      {"kovrin_complete_passes" + d + "}", "0"},
      {"kovrin_last_scan_start_timestamp_seconds" + d + "}", "1764558974"},
      {"kovrin_last_scan_end_timestamp_seconds" + d + "}", "1764559574"},
      {"kovrin_last_scan_exit_status" + d + "}", "33"},
      {"kovrin_last_scan_read_bytes" + d + "}", "81964302336"},
      // 81964302336 bytes in 600 s
      {"kovrin_last_scan_throughput_bytes_per_second" + d + "}", "136607170.56"},
      {"kovrin_last_scan_read_duration_seconds_bucket" + d + ",le=\"0.003\"}", "3"},
      {"kovrin_last_scan_read_duration_seconds_bucket" + d + ",le=\"0.01\"}", "4"},
      {"kovrin_last_scan_read_duration_seconds_bucket" + d + ",le=\"0.05\"}", "5"},
      {"kovrin_last_scan_read_duration_seconds_bucket" + d + ",le=\"0.15\"}", "7"},
      {"kovrin_last_scan_read_duration_seconds_bucket" + d + ",le=\"0.5\"}", "9"},
      {"kovrin_last_scan_read_duration_seconds_bucket" + d + ",le=\"+Inf\"}", "11"},
      {"kovrin_last_scan_read_duration_seconds_sum" + d + "}", "3.679"},
      {"kovrin_last_scan_read_duration_seconds_count" + d + "}", "11"},
      {"kovrin_last_scan_slow_reads" + d + ",min_seconds=\"0.15\"}", "4"},
      {"kovrin_last_scan_slow_reads" + d + ",min_seconds=\"0.5\"}", "2"},
      {"kovrin_last_scan_read_errors" + d + "}", "2"},
      {"kovrin_last_scan_reads_not_answered" + d + "}", "1"},
  };
  EXPECT_EQ(Samples(Metrics({&r})), expected);
}

// Several drives in one file: each family once, a series per drive; a drive
// scanned on the screens, or never, has no last-scan series, and one of an
// older version's side data no histogram, which would need the reads' time.
TEST_F(PrometheusTest, ABatchOfDrivesInOneFile) {
  StatisticsReport scanned = Statistics("merge/result.log", "HDD1.log");
  ReadLatencyHistogram latency;
  latency.Count(20, 0);
  // 2000 sectors of 512 bytes in 10000 ms give the 102400 bytes per second expected below.
  Side(scanned, SideKind::Latency,
       LatencySideJson(latency, {}, scanned.DriveLine, "/dev/sdb", ScanRunRecord{10, 20, 10000, 2000, 0}));
  LoadSideData(scanned.File, scanned);
  StatisticsReport bare = Statistics("report/kinds.log", "HDD2.log");
  StatisticsReport older = Statistics("report/kinds.log", "HDD3.log");
  // This side data holds counts of reads but no record of a run, and its device is null, so the
  // series are labelled with the statistics file's path.
  Side(older, SideKind::Latency, R"({"drive": {"slot": 2, "sectors": 132080, "sector_size": 512, "model": "KV FIXTURE",
      "line": "HDD 2: 64 Mb in 132080 sectors  KV FIXTURE                             "},
      "device": null, "reads": [0, 0, 1, 0, 0, 0], "errors": 0, "not_answered": 0, "temperature": null})");
  LoadSideData(older.File, older);
  // Makes sure the side data was accepted; otherwise the missing histogram below would prove
  // nothing.
  ASSERT_TRUE(older.Latency.has_value());

  const std::string text = Metrics({&scanned, &bare, &older});
  const std::vector<std::string> types = Types(text);
  // The set drops repeats, so equal sizes mean that no family is declared twice.
  EXPECT_EQ(types.size(), std::set<std::string>(types.begin(), types.end()).size()) << text;
  const std::map<std::string, std::string> samples = Samples(text);
  const std::string a = "{device=\"/dev/sdb\"", b = "{device=\"" + bare.File + "\"", c = "{device=\"" + older.File + "\"";
  // The second drive has 66040 of its 132080 sectors scanned, hence the ratio of 0.5.
  const struct {
    std::string series;
    const char* value;  // nullptr: no such series
  } cases[] = {
      {"kovrin_bad_sectors" + a + "}", "2"},
      {"kovrin_bad_sectors" + b + "}", "8"},
      {"kovrin_slow_sectors" + b + "}", "2"},
      {"kovrin_scanned_ratio" + b + "}", "0.5"},
      {"kovrin_last_scan_exit_status" + a + "}", "0"},
      {"kovrin_last_scan_throughput_bytes_per_second" + a + "}", "102400"},
      {"kovrin_last_scan_exit_status" + b + "}", nullptr},
      {"kovrin_last_scan_exit_status" + c + "}", nullptr},
      {"kovrin_last_scan_read_duration_seconds_count" + a + "}", "1"},
      {"kovrin_last_scan_read_duration_seconds_count" + b + "}", nullptr},
      {"kovrin_last_scan_read_duration_seconds_count" + c + "}", nullptr},
      {"kovrin_last_scan_read_errors" + c + "}", "0"},
      {"kovrin_last_scan_read_errors" + b + "}", nullptr},
  };
  for (const auto& e : cases) {
    SCOPED_TRACE(e.series);
    const auto found = samples.find(e.series);
    if (!e.value) {
      EXPECT_EQ(found, samples.end());
      continue;
    }
    // Must stop the test here, since the next line reads through the iterator.
    ASSERT_NE(found, samples.end()) << text;
    EXPECT_EQ(found->second, e.value);
  }
}

// Label values as the format escapes them, and only in UTF-8.
TEST_F(PrometheusTest, LabelValuesAreEscaped) {
  // Each byte that is not valid UTF-8 becomes the replacement character, bytes ef bf bd, while the
  // valid pair c3 a9 passes unchanged.
  const struct {
    std::string device;
    std::string label;
  } cases[] = {
      {"/dev/disk/by-id/ata-KV_\"quoted\"", R"(/dev/disk/by-id/ata-KV_\"quoted\")"},
      {"C:\\HDDSTAT\\HDD1.log", R"(C:\\HDDSTAT\\HDD1.log)"},
      {"two\nlines", R"(two\nlines)"},
      {"latin1 \xe9t\xe9", "latin1 \xef\xbf\xbdt\xef\xbf\xbd"},
      {"utf-8 \xc3\xa9t\xc3\xa9", "utf-8 \xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StatisticsReport r = Statistics("report/kinds.log", "HDD2.log");
    // Set directly, without side data; a device path takes the place of the file's path in the
    // label.
    r.Identity.Path = c.device;
    // A line break left unescaped would cut the sample in two, and the series would not be found
    // under its full name.
    EXPECT_EQ(Samples(Metrics({&r})).count("kovrin_bad_sectors{device=\"" + c.label + "\"}"), 1u);
  }
}

}  // namespace
