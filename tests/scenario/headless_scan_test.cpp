// The scan without screens against the screens: the same statistics from
// the same drive, and the same place to continue from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/HeadlessScan.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "ranges/Ranges.h"
#include "report/Report.h"
#include "support/Scenario.h"

namespace {

constexpr int Enter = 13, Esc = 27;

// Bad, slow and weak sectors, a drive of some map cells.
const char* const Drive = R"({"sectors": 300000, "interface": "ATA", "model": "KV HEADLESS TEST", "mb_per_s": 100,
  "defects": [{"first": 500, "count": 3, "kind": "bad"}, {"first": 70000, "kind": "slow", "ms": 300},
              {"first": 150000, "count": 2, "kind": "weak"}]})";

// Mode 3 from the drive choice to the what-to-scan menu.
const std::vector<int> ToWhatToScan = {Enter, '2', Enter, '2', Enter};

void RunHeadless(Scenario& s, const HeadlessScanRequest& request) {
  EXPECT_EQ(s.Run([&] {
    std::string error;
    if (!PrepareHeadlessScan(request, error)) {
      ADD_FAILURE() << error;
      return;
    }
    RunPreparedScan();
  }), 0);
}

TEST(HeadlessScan, LeavesTheStatisticsTheScreensLeave) {
  TempFolder out;
  RunScenario([&](Scenario& s) {
    s.AddDrive(Drive);
    s.Keys(ToWhatToScan);
    s.Keys(std::vector<int>{'1', Enter});
    s.Then([&] { s.Keys(std::vector<int>{Esc}); });  // the end-of-scan statistics
    ASSERT_EQ(s.Run(), 0);
    WriteWholeFile(out.File("screens.log"), ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log")));
  });
  RunScenario([&](Scenario& s) {
    s.AddDrive(Drive);
    HeadlessScanRequest request;
    request.Mode = 3;
    RunHeadless(s, request);
    WriteWholeFile(out.File("headless.log"), ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log")));
    EXPECT_EQ(HeadlessExitStatus(), 1);  // bad sectors left, nothing repaired
  });
  const std::string screens = ReadWholeFile(out.File("screens.log"));
  ASSERT_NE(screens.find("500=B3"), std::string::npos) << screens;
  EXPECT_EQ(ReadWholeFile(out.File("headless.log")), screens);
}

TEST(HeadlessScan, ContinuesWhereTheScreensOfferToContinue) {
  RunScenario([](Scenario& s) {
    s.AddDrive(Drive);
    // A scan on the screens, left at the pause.
    s.Keys(ToWhatToScan);
    s.Keys(std::vector<int>{'1', Enter});
    for (int block = 0; block < 300; block++) PushDelay(0);
    s.Keys(std::vector<int>{Esc});
    s.Then([&] { s.Keys(std::vector<int>{'5', Enter}); });
    s.Then([&] { s.Keys(std::vector<int>{Esc}); });
    ASSERT_EQ(s.Run(), 0);

    // What the what-to-scan menu offers in the next run.
    std::string offered;
    s.Keys(ToWhatToScan);
    s.Then([&] {
      offered = s.Text(16, 10, 60);
      s.Keys(std::vector<int>{Esc, Esc});
    });
    ASSERT_EQ(s.Run(), 0);
    const std::string label = U8(u8"2. 开始扇区     ");
    ASSERT_EQ(offered.rfind(label, 0), 0u) << offered;
    const uint64_t offeredSector = std::stoull(offered.substr(label.size()));
    ASSERT_GT(offeredSector, 0u);
    ASSERT_LT(offeredSector, 300000u);

    HeadlessScanRequest request;
    request.Mode = 3;
    request.Continue = true;
    EXPECT_EQ(s.Run([&] {
      std::string error;
      ASSERT_TRUE(PrepareHeadlessScan(request, error)) << error;
      EXPECT_EQ(SectorNumber(start[0]), offeredSector);
      EXPECT_EQ(SectorNumber(start[1]), 299999u);
      RunPreparedScan();
    }), 0);
    // The two parts make the whole drive, and mode 3 has nothing left to continue.
    const std::string stats = ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log"));
    EXPECT_EQ(stats.find("0=S1\r\n"), 0u) << stats;
    EXPECT_EQ(stats.find("=S1", 4), std::string::npos) << stats;
    EXPECT_NE(stats.find("\r\n299999=L1\r\n"), std::string::npos) << stats;
    const size_t at = stats.find("Termination:\r\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(stats.substr(at, 24), "Termination:\r\n0\r\n0\r\n0\r\n0");
  });
}

// The screens slide the side panel of a SATA or USB drive in and out at a
// pace; a scan without screens draws it without the waits. Its reads cost
// next to no time here, so the program time it spends is the waits'.
TEST(HeadlessScan, SpendsNoTimeOnTheSidePanel) {
  for (const char* interface : {"SATA", "USB"}) {
    SCOPED_TRACE(interface);
    RunScenario([&](Scenario& s) {
      s.AddDrive(std::string(R"({"sectors": 20000, "model": "KV PANEL", "mb_per_s": 1000000, "interface": ")") +
                 interface + "\"}");
      HeadlessScanRequest request;
      request.Mode = 3;
      int32_t before = 0;
      EXPECT_EQ(s.Run([&] {
        std::string error;
        ASSERT_TRUE(PrepareHeadlessScan(request, error)) << error;
        before = ClockMs();
        RunPreparedScan();
      }), 0);
      EXPECT_TRUE(ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log")).find("\r\n19999=L1\r\n") != std::string::npos);
      EXPECT_EQ(ClockMs() - before, 0);
    });
  }
}

TEST(HeadlessScan, RefusesWhatTheMenusWouldNotOffer) {
  RunScenario([](Scenario& s) {
    s.AddDrive(Drive);
    const struct {
      HeadlessScanRequest request;
      const char* mention;
    } cases[] = {
        {{3, true, std::nullopt, std::nullopt}, "nothing to continue"},
        {{3, false, 10, 300000}, "not within"},
        {{3, false, 2000, 1000}, "not within"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.mention);
      s.Run([&] {
        std::string error;
        EXPECT_FALSE(PrepareHeadlessScan(c.request, error));
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
      });
    }
  });
}

}  // namespace
