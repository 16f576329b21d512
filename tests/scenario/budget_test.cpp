// A scan under a time budget: it stops at a block's end once the budget is
// spent, keeps where it stopped as a pause does, and the next --continue
// goes on from there, so that the nights' parts add up to one whole scan.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/HeadlessScan.h"
#include "platform/clock/Clock.h"
#include "ranges/Ranges.h"
#include "report/Report.h"
#include "support/Scenario.h"

namespace {

// 10 Mb/s: a block of 127 sectors costs 6.5 ms of program time, the drive
// about 15 s; bad, slow and weak sectors on the way.
const char* const Drive = R"({"sectors": 300000, "interface": "ATA", "model": "KV BUDGET TEST", "mb_per_s": 10,
  "defects": [{"first": 500, "count": 3, "kind": "bad"}, {"first": 70000, "kind": "slow", "ms": 300},
              {"first": 150000, "count": 2, "kind": "weak"}, {"first": 260000, "count": 4, "kind": "bad"}]})";

struct Part {
  int status;
  uint64_t first;      // the range table's first sector
  int64_t spentMs;     // program time from the scan's start to its end
  std::string summary;
};

// One run of the scan, and what it left.
Part RunPart(Scenario& s, const HeadlessScanRequest& request) {
  Part part{};
  EXPECT_EQ(s.Run([&] {
    std::string error;
    ASSERT_TRUE(PrepareHeadlessScan(request, error)) << error;
    part.first = Whole64(start[0]);
    RunPreparedScan();  // ends in the program's exit
  }), 0);
  part.status = HeadlessExitStatus();
  part.summary = HeadlessSummary();
  part.spentMs = HeadlessRunRecord(part.status).ElapsedMs;
  return part;
}

HeadlessScanRequest Request(bool continues, std::optional<int32_t> budgetMs, bool orFromStart = false) {
  HeadlessScanRequest request;
  request.Mode = 3;
  request.Continue = continues;
  request.OrFromStart = orFromStart;
  request.BudgetMs = budgetMs;
  return request;
}

// The statistics without the time they were written.
std::string Statistics(const Scenario& s) {
  const std::string text = ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log"));
  return std::regex_replace(text, std::regex("Log Created=[^\r]*"), "Log Created=");
}

// The last range end line's sector.
uint64_t EndLine(const std::string& stats) {
  static const std::regex endLine("\r\n(\\d+)=L1\r\n");
  uint64_t last = 0;
  for (auto it = std::sregex_iterator(stats.begin(), stats.end(), endLine); it != std::sregex_iterator(); ++it)
    last = std::stoull((*it)[1]);
  return last;
}

TEST(Budget, NightsOfBudgetedScansAddUpToOneUnbrokenScan) {
  TempFolder out;  // each scenario runs in a child of its own
  RunScenario([&](Scenario& s) {
    s.AddDrive(Drive);
    const Part whole = RunPart(s, Request(false, std::nullopt));
    EXPECT_EQ(whole.status, 1);
    WriteWholeFile(out.File("unbroken.log"), Statistics(s));
  });
  const std::string unbroken = ReadWholeFile(out.File("unbroken.log"));
  ASSERT_NE(unbroken.find("260000=B4"), std::string::npos) << unbroken;

  RunScenario([&](Scenario& s) {
    s.AddDrive(Drive);
    constexpr int32_t BudgetMs = 4000;
    std::vector<Part> parts = {RunPart(s, Request(false, BudgetMs))};
    std::vector<uint64_t> stops = {EndLine(Statistics(s))};
    while (parts.back().status & BudgetSpentStatus && parts.size() < 10) {
      parts.push_back(RunPart(s, Request(true, BudgetMs)));
      stops.push_back(EndLine(Statistics(s)));
    }
    ASSERT_EQ(parts.size(), 4u);  // 15 s of scan in budgets of 4 s
    for (size_t k = 0; k < parts.size(); k++) {
      SCOPED_TRACE(k);
      const bool last = k + 1 == parts.size();
      // Bad sectors left (bit 1) where the part went over one of the drive's.
      int found = 0;
      for (uint64_t bad : {500, 150000, 260000}) found |= parts[k].first <= bad && bad <= stops[k] ? 1 : 0;
      EXPECT_EQ(parts[k].status, found | (last ? 0 : BudgetSpentStatus)) << parts[k].summary;
      // Each continues from the sector after the last one's end, and stops
      // within one block's time past its budget.
      EXPECT_EQ(parts[k].first, k == 0 ? 0 : stops[k - 1] + 1);
      if (!last) {
        EXPECT_GE(parts[k].spentMs, BudgetMs);
        EXPECT_LE(parts[k].spentMs, BudgetMs + 7);
        EXPECT_NE(parts[k].summary.find("the time budget of 0:00:04 was spent after sector " +
                                        std::to_string(stops[k]) + ": --continue goes on from there"),
                  std::string::npos)
            << parts[k].summary;
      }
    }
    EXPECT_EQ(stops.back(), 299999u);
    EXPECT_EQ(Statistics(s), unbroken);
  });
}

// A budget the scan does not use up leaves no trace.
TEST(Budget, AScanWithinItsBudgetEndsAsAnyOther) {
  RunScenario([](Scenario& s) {
    s.AddDrive(R"({"sectors": 20000, "mb_per_s": 10})");  // 1 s
    const Part part = RunPart(s, Request(false, 60000));
    EXPECT_EQ(part.status, 0) << part.summary;
    EXPECT_EQ(part.summary.find("budget"), std::string::npos) << part.summary;
    EXPECT_EQ(EndLine(Statistics(s)), 19999u);
  });
}

// --continue-or-start, what a nightly timer runs: the whole drive when there
// is nothing to continue (a new drive, or one whose last scan ran to the
// end), else the continuation.
TEST(Budget, ContinueOrStartBeginsANewScanWhenNothingIsLeft) {
  RunScenario([](Scenario& s) {
    s.AddDrive(R"({"sectors": 20000, "mb_per_s": 10})");
    const struct {
      const char* name;
      bool continues;
      int status;
    } nights[] = {
        {"a drive never scanned", false, BudgetSpentStatus},
        {"the continuation", true, BudgetSpentStatus},
        {"the continuation to the end", true, 0},
        {"a new scan after a whole one", false, BudgetSpentStatus},
    };
    uint64_t stoppedAt = 0;
    for (const auto& night : nights) {
      SCOPED_TRACE(night.name);
      const Part part = RunPart(s, Request(true, 400, true));  // 1 s of scan in budgets of 0.4 s
      EXPECT_EQ(part.first, night.continues ? stoppedAt + 1 : 0);
      EXPECT_EQ(part.status, night.status) << part.summary;
      stoppedAt = EndLine(Statistics(s));
    }
  });
}

// A drive too hot to scan: the wait for it to cool is time spent, and the
// budget ends the wait; the next night's part goes on where this one stopped.
TEST(Budget, AWaitForTheDriveToCoolSpendsTheBudget) {
  RunScenario([](Scenario& s) {
    // 100 s of scan; hot from 21 s to 1000 s, read at 30 s.
    s.AddDrive(R"({"sectors": 20000, "mb_per_s": 0.1, "temperature": [[0, 40], [20, 40], [21, 70], [1000, 70],
                   [1001, 40]], "temperature_critical": 60})");
    const Part hot = RunPart(s, Request(false, 120000));
    EXPECT_EQ(hot.status, BudgetSpentStatus) << hot.summary;
    EXPECT_GE(hot.spentMs, 120000);
    EXPECT_LE(hot.spentMs, 121000);
    EXPECT_NE(hot.summary.find("the time budget of 0:02:00 was spent"), std::string::npos) << hot.summary;
    const uint64_t stop = EndLine(Statistics(s));
    EXPECT_GT(stop, 0u);
    EXPECT_LT(stop, 19999u);
    SpendTime(1000 * 1000);  // cool again
    const Part cool = RunPart(s, Request(true, 120000));
    EXPECT_EQ(cool.first, stop + 1);
    EXPECT_EQ(cool.status, 0) << cool.summary;
  });
}

// A budget spent before the first block ends the scan after it: a stop
// before any sector was read would count the first one as scanned.
TEST(Budget, TheFirstBlockIsReadWhateverTheBudget) {
  RunScenario([](Scenario& s) {
    s.AddDrive(R"({"sectors": 20000, "mb_per_s": 10, "temperature": [[0, 70], [300, 70], [301, 40]],
                   "temperature_critical": 60})");
    const Part hot = RunPart(s, Request(false, 120000));
    EXPECT_EQ(hot.status, BudgetSpentStatus) << hot.summary;
    EXPECT_GE(hot.spentMs, 300000);  // the wait to cool outlasts the budget
    EXPECT_EQ(EndLine(Statistics(s)), 126u);  // one block of 127 sectors
    const Part next = RunPart(s, Request(true, 120000));
    EXPECT_EQ(next.first, 127u);
    EXPECT_EQ(next.status, 0) << next.summary;
  });
}

}  // namespace
