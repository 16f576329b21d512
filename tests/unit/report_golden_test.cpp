// One golden report per format, of a fixture with one finding of each kind,
// its read times, its last run and a SMART snapshot: every byte a format
// writes is held here, and tests/golden/formats/check-versions fails when a
// golden changes while its format's version stays. KOVRIN_RECORD_GOLDEN=1
// writes the goldens anew instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "Version.h"
#include "cli/BatchDrive.h"
#include "cli/BatchRecord.h"
#include "report/ReportBatch.h"
#include "report/Report.h"
#include "report/SideData.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"

namespace {

const std::filesystem::path Formats = std::filesystem::path(__FILE__).parent_path() / "../golden/formats";
const std::filesystem::path Source = std::filesystem::path(__FILE__).parent_path() / "../..";

struct StringSink : ReportSink {
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// The fixture as kovrin report reads it: the statistics with their side
// data, named as the user named them, in a zone without summer time.
class GoldenReports : public ::testing::Test {
 protected:
  StatisticsReport report;

  void SetUp() override {
    ResetProgramGlobals();
    setenv("TZ", "UTC", 1);
    tzset();
    std::string error;
    ASSERT_TRUE(ReadStatisticsFile((Formats / "HDD2.log").string(), HostLinks::Refuse, report, error)) << error;
    ASSERT_TRUE(LoadSideData(report.File, report).empty());
    report.File = "HDD2.log";
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

// The tool's version changes with every commit; the golden holds a stand-in.
std::string WithoutToolVersion(std::string text) {
  const std::string version = std::string("\"version\": \"") + KovrinVersion + "\"";
  const size_t at = text.find(version);
  if (at != std::string::npos) text.replace(at, version.size(), "\"version\": \"VERSION\"");
  return text;
}

TEST_F(GoldenReports, EachFormatWritesItsGolden) {
  using Writer = std::function<void(ReportSink&)>;
  std::string error;
  const std::pair<const char*, Writer> formats[] = {
      {"HDD2.json", [&](ReportSink& s) { EXPECT_TRUE(WriteReportJson(report, Language::English, s, error)); }},
      {"HDD2.txt", [&](ReportSink& s) { EXPECT_TRUE(WriteReportText(report, Language::English, s, error)); }},
      {"HDD2.html", [&](ReportSink& s) { EXPECT_TRUE(WriteReportHtml(report, Language::English, s, error)); }},
      {"HDD2.badblocks",
       [&](ReportSink& s) { EXPECT_TRUE(WriteReportBadblocks(report, 4096, {0, report.Sectors}, s, error)); }},
      {"HDD2.prom", [&](ReportSink& s) { WriteReportPrometheus({&report}, s); }},
  };
  const bool record = std::getenv("KOVRIN_RECORD_GOLDEN") != nullptr;
  for (const auto& [name, write] : formats) {
    SCOPED_TRACE(name);
    StringSink sink;
    write(sink);
    const std::string written = WithoutToolVersion(sink.text);
    const std::string golden = (Formats / name).string();
    if (record) WriteWholeFile(golden, written);
    EXPECT_EQ(written, ReadWholeFile(golden))
        << "the report changed: if it should, record it (KOVRIN_RECORD_GOLDEN=1), raise the format's version in "
           "report/Report.h and add its line to tests/golden/formats/VERSIONS";
  }
}

// A batch's record and its JSON report, of three drives that ended each
// its own way: clean, bad sectors where the drive stopped answering, and
// ended in its set-up.
TEST(GoldenBatch, TheRecordAndItsReportWriteTheirGoldens) {
  auto ended = [](unsigned slot, const std::string& path, const std::string& endLine, int exitStatus) {
    BatchDrive d;
    d.Slot = slot;
    d.Drive.path = path;
    d.Drive.model = "KV GOLDEN " + std::to_string(slot);
    d.Drive.serial = "KVG-" + std::to_string(slot);
    d.Drive.sectors = 200000;
    d.Drive.sectorSize = 512;
    d.Mode = "scan";
    d.StartedAt = "2027-01-04T05:00:00+01:00";
    d.EndedAt = "2027-01-04T05:00:09+01:00";
    if (!endLine.empty()) EXPECT_TRUE(TakeProgressLine(d, endLine));
    d.ExitStatus = exitStatus;
    d.State = BatchState::Ended;
    return d;
  };
  std::vector<BatchDrive> drives = {
      ended(1, "/dev/sda", R"({"event":"end","bits":0,"ended":"done","done":200000,"elapsed_s":8,"statistics":"HDD1.log"})", 0),
      ended(2, "/dev/sdb",
            R"({"event":"end","bits":9,"ended":"break","bad":4,"failed_blocks":2,"done":1200,"elapsed_s":2,)"
            R"("statistics":"HDD2.log","summary":"kovrin scan: bad 3"})", 9),
      ended(3, "/dev/sdc", "", 128 + 15)};
  drives[2].EndedInSetUp = true;
  drives[1].Said = {"sector 1000: bad"};
  const std::string record = BatchRecordJson(drives, "2027-01-04T05:00:00+01:00", "2027-01-04T05:00:09+01:00",
                                             BatchStatus(drives));
  BatchReport report;
  std::string error;
  ASSERT_TRUE(ReadBatchRecordText(record, report, error)) << error;
  report.File = "batch-20270104T050000.json";
  const bool recording = std::getenv("KOVRIN_RECORD_GOLDEN") != nullptr;
  for (const auto& [name, written] : {std::pair<const char*, std::string>{"batch-record.json", record},
                                      {"batch.json", WithoutToolVersion(BatchReportJson(report))}}) {
    const std::string golden = (Formats / name).string();
    if (recording) WriteWholeFile(golden, written);
    EXPECT_EQ(written, ReadWholeFile(golden))
        << name << " changed: if it should, record it (KOVRIN_RECORD_GOLDEN=1), raise BatchSchemaVersion in "
           "report/Report.h and add its line to tests/golden/formats/VERSIONS";
    EXPECT_EQ(nlohmann::json::parse(written)["schema"], BatchSchemaVersion) << name;
  }
  const nlohmann::json schema = nlohmann::json::parse(ReadWholeFile((Source / "doc/batch.schema.json").string()));
  for (const char* shape : {"record", "report"})
    EXPECT_EQ(schema["$defs"][shape]["properties"]["schema"]["const"], BatchSchemaVersion) << shape;
}

// The JSON report, its golden and its schema name one version.
TEST_F(GoldenReports, TheSchemaCarriesTheReportsVersion) {
  using nlohmann::json;
  const json schema = json::parse(ReadWholeFile((Source / "doc/report.schema.json").string()));
  EXPECT_EQ(schema["properties"]["schema"]["const"], ReportSchemaVersion);
  EXPECT_EQ(json::parse(ReadWholeFile((Formats / "HDD2.json").string()))["schema"], ReportSchemaVersion);
}

}  // namespace
