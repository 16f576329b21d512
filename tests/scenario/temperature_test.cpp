// The drive's temperature during a scan: read between blocks at most every
// 30 s while the drive answers, and a wait at the limit until the drive is
// two degrees cooler.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/HeadlessScan.h"
#include "platform/bios/SimulatedDrive.h"
#include "report/Report.h"
#include "scan/Temperature.h"
#include "state/AppGlobals.h"
#include "support/Scenario.h"

namespace {

// 200000 sectors at 1 Mb/s: about 98 s of reads. It heats to 64 C at 40 s,
// then cools by a degree every 10 s: above the limit of 60 C from about
// 33 s to 80 s, at 58 C or cooler from 100 s.
std::string HotDrive(const std::string& more = "") {
  return R"({"sectors": 200000, "interface": "SATA", "model": "KV HOT", "mb_per_s": 1,
             "temperature": [[0, 40], [40, 64], [400, 28]])" + more + "}";
}

struct HeatRecorder : HeadlessFrontEnd {
  Scenario* scenario = nullptr;
  std::vector<HeatNotice> notices;
  std::vector<std::string> notes;  // row 20 of the screen at each notice
  void Heat(const HeatNotice& notice) override {
    HeadlessFrontEnd::Heat(notice);
    notices.push_back(notice);
    notes.push_back(scenario->Text(20, 5, 29));
  }
};

SimulatedDrive& AddDrive(Scenario& s, const std::string& json) {
  auto* drive = dynamic_cast<SimulatedDrive*>(&s.AddDrive(json));
  EXPECT_NE(drive, nullptr);
  drive->RecordOperations(true);
  return *drive;
}

void RunScan(Scenario& s, HeatRecorder& frontEnd, int mode = 3) {
  frontEnd.scenario = &s;
  HeadlessScanRequest request;
  request.Mode = mode;
  EXPECT_EQ(s.Run([&] {
    std::string error;
    ASSERT_TRUE(PrepareHeadlessScan(request, frontEnd, error)) << error;
    RunPreparedScan();
  }), 0);
}

TEST(Temperature, WaitsAtTheLimitUntilTwoDegreesCooler) {
  const struct {
    const char* name;
    TemperatureLimitChoice choice;
    std::string critical;  // the drive's own trip point
    std::optional<int> limit;
    Language language = Language::English;
  } cases[] = {
      {"given", {false, 60}, "", 60},
      {"the drive's own", {}, R"(, "temperature_critical": 60)", 60, Language::Chinese},
      {"given over the drive's", {false, 60}, R"(, "temperature_critical": 70)", 60},
      {"off", {true, std::nullopt}, R"(, "temperature_critical": 60)", std::nullopt},
      {"none known", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunScenario([&](Scenario& s) {
      SimulatedDrive& drive = AddDrive(s, HotDrive(c.critical));
      MaxTemperature = c.choice;
      ScreenLanguage = c.language;
      HeatRecorder frontEnd;
      testing::internal::CaptureStderr();
      ShowHeadlessProgress(false);
      RunScan(s, frontEnd);
      const std::string told = testing::internal::GetCapturedStderr();

      // Every sector was read, the wait or no wait.
      const std::string stats = ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log"));
      EXPECT_NE(stats.find("\r\n199999=L1\r\n"), std::string::npos) << stats;
      EXPECT_EQ(ScanTemperature.Least, 40);
      EXPECT_EQ(ScanTemperature.Limit, c.limit);
      ASSERT_TRUE(ScanTemperature.Most);
      EXPECT_GE(*ScanTemperature.Most, 61);
      // The progress lines show the temperature after the counts.
      EXPECT_TRUE(std::regex_search(told, std::regex(R"(slow 0; (4\d|5\d|6\d) C; [0-9.]+ Mb/s)"))) << told;
      if (!c.limit) {
        EXPECT_TRUE(frontEnd.notices.empty());
        EXPECT_EQ(ScanTemperature.Pauses, 0u);
        return;
      }
      ASSERT_EQ(frontEnd.notices.size(), 2u) << told;
      const HeatNotice hot = frontEnd.notices[0], cooled = frontEnd.notices[1];
      EXPECT_EQ(hot.Event, HeatEvent::Hot);
      EXPECT_GE(hot.Celsius, 60);
      EXPECT_EQ(cooled.Event, HeatEvent::Cooled);
      EXPECT_LE(cooled.Celsius, 58);
      EXPECT_EQ(ScanTemperature.Pauses, 1u);

      // While it waited no sector was read, and it read on at no reading
      // above 58 C, although one lay below the limit.
      const auto& reads = drive.TemperatureReads();
      size_t at = 0;
      while (at < reads.size() && reads[at].celsius < 60) at++;
      ASSERT_LT(at, reads.size());
      EXPECT_EQ(reads[at].celsius, hot.Celsius);
      std::vector<int> waiting;
      size_t k = at + 1;
      for (; k < reads.size() && reads[k].operations == reads[at].operations; k++) waiting.push_back(*reads[k].celsius);
      ASSERT_FALSE(waiting.empty());
      EXPECT_EQ(waiting.back(), cooled.Celsius);
      waiting.pop_back();
      EXPECT_NE(std::find(waiting.begin(), waiting.end(), 59), waiting.end());
      for (int celsius : waiting) EXPECT_GT(celsius, 58);
      for (k = 1; k < reads.size(); k++) EXPECT_GE(reads[k].ms - reads[k - 1].ms, TemperatureEveryMs);
      // The note on the screens while it waited, in the screens' language.
      const std::string note = c.language == Language::English ? "Drive too hot, waiting:" : U8(u8"硬盘过热，正在等待降温:");
      EXPECT_EQ(frontEnd.notes[0], note + " " + std::to_string(hot.Celsius) + " C ");
      EXPECT_NE(told.find("kovrin scan: the drive is at " + std::to_string(hot.Celsius) +
                          " C, its limit 60 C: the scan waits until it is 58 C or cooler\n"),
                std::string::npos)
          << told;
      EXPECT_NE(told.find("kovrin scan: the drive has cooled to " + std::to_string(cooled.Celsius) +
                          " C: the scan goes on\n"),
                std::string::npos)
          << told;
    });
  }
}

// A pause asked for while the drive cools leaves the wait for the pause
// menu; going on, the scan reads the temperature again before any sector,
// and waits on while the drive is still hot.
TEST(Temperature, APauseDuringTheWaitGoesOnWithTheWait) {
  struct PausingFrontEnd : HeatRecorder {
    bool paused = false;
    int pauses = 0;
    bool PauseWanted(int32_t) override {
      if (notices.empty() || paused) return false;
      paused = true;
      return true;
    }
    uint8_t AtPause() override {
      pauses++;
      return PauseGoOn;
    }
  };
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, HotDrive());
    MaxTemperature = {false, 60};
    PausingFrontEnd frontEnd;
    RunScan(s, frontEnd);
    EXPECT_EQ(frontEnd.pauses, 1);
    std::vector<HeatEvent> events;
    for (const HeatNotice& n : frontEnd.notices) events.push_back(n.Event);
    EXPECT_EQ(events, (std::vector<HeatEvent>{HeatEvent::Hot, HeatEvent::Hot, HeatEvent::Cooled}));
    // The readings of both waits, one right after the pause, with no sector read between.
    const auto& reads = drive.TemperatureReads();
    size_t at = 0;
    while (at < reads.size() && reads[at].celsius < 60) at++;
    ASSERT_LT(at + 1, reads.size());
    EXPECT_EQ(reads[at + 1].operations, reads[at].operations);
    EXPECT_LT(reads[at + 1].ms - reads[at].ms, TemperatureEveryMs);  // the wait was cut short by the pause
    const std::string stats = ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log"));
    EXPECT_NE(stats.find("\r\n199999=L1\r\n"), std::string::npos) << stats;
  });
}

// A block that fails with 80h is read again sector by sector: the drive has
// stopped answering meanwhile, and its temperature is not asked for until a
// read has its answer again.
TEST(Temperature, AsksOnlyBetweenBlocksWhileTheDriveAnswers) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive =
        AddDrive(s, HotDrive(R"(, "defects": [{"first": 20000, "count": 150, "kind": "timeout", "ms": 200}])"));
    MaxTemperature = {true, std::nullopt};
    HeatRecorder frontEnd;
    RunScan(s, frontEnd);
    const auto& reads = drive.TemperatureReads();
    const auto& ops = drive.Operations();
    ASSERT_GE(reads.size(), 3u);
    for (size_t k = 0; k < reads.size(); k++) {
      SCOPED_TRACE("reading at " + std::to_string(reads[k].ms) + " ms");
      if (k > 0) {
        EXPECT_GE(reads[k].ms - reads[k - 1].ms, TemperatureEveryMs);
      }
      if (reads[k].operations == 0) continue;
      const SimulatedDrive::Operation& last = ops[reads[k].operations - 1];
      EXPECT_TRUE(last.status == 0 || last.status == 0x10) << "after a read of status " << int(last.status);
    }
    // The scan spent two minutes among the sectors that time out, and read
    // the temperature again once past them.
    const auto past = std::find_if(ops.begin(), ops.end(), [](const SimulatedDrive::Operation& op) { return op.lba >= 20150; });
    ASSERT_NE(past, ops.end());
    const size_t pastAt = static_cast<size_t>(past - ops.begin());
    EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [&](const auto& r) { return r.operations > pastAt; }));
  });
}

}  // namespace
