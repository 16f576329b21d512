// The scan without screens against the screens: the same statistics from
// the same drive, and the same place to continue from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/HeadlessScan.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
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

// A terminal narrower than the whole line loses the time gone first, then
// the sector number, then the speed; never the time left.
TEST(HeadlessScan, TheProgressLineKeepsTheTimeLeftAtAnyWidth) {
  const ProgressFigures figures{1953525167, 42.17, "bad 12, repaired 3, slow 40; 41 C", 123.4, 11565, 15910};
  const std::string all = "sector 1953525167 (42.17%): bad 12, repaired 3, slow 40; 41 C; 123.4 Mb/s, ";
  const struct {
    size_t width;
    std::string line;
  } cases[] = {
      {0, all + "3:12:45 elapsed, 4:25:10 left"},
      {104, all + "3:12:45 elapsed, 4:25:10 left"},
      {103, all + "4:25:10 left"},
      {87, all + "4:25:10 left"},
      {79, "42.17%: bad 12, repaired 3, slow 40; 41 C; 123.4 Mb/s, 4:25:10 left"},
      {66, "42.17%, 4:25:10 left: bad 12, repaired 3, slow 40; 41 C"},
      {30, "42.17%, 4:25:10 left: bad 12, "},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(figures, c.width), c.line) << "width " << c.width;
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

// kovrin scan has no screen: nothing is written to the screen model, and
// every finding, count and repair is what it is with the model kept.
TEST(HeadlessScan, WithoutAScreenFindsAndRepairsWhatItDoesWithOne) {
  for (const int mode : {2, 3}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    TempFolder out;
    for (const bool screen : {true, false}) {
      RunScenario([&](Scenario& s) {
        s.AddDrive(Drive);
        HeadlessScanRequest request;
        request.Mode = mode;
        EXPECT_EQ(s.Run([&] {
          std::string error;
          ASSERT_TRUE(PrepareHeadlessScan(request, error)) << error;
          if (!screen) StartScreenlessFrontend();
          RunPreparedScan();
        }), 0);
        WriteWholeFile(out.File(screen ? "screen.log" : "none.log"), ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log")));
        if (screen) return;
        for (int row = 1; row <= ScreenRows; row++) EXPECT_EQ(s.Text(row), std::string(80, ' ')) << "row " << row;
        EXPECT_EQ(wherex(), 1);
        EXPECT_EQ(wherey(), 1);
        EXPECT_EQ(CursorShape(), _NORMALCURSOR);
      });
    }
    const std::string kept = ReadWholeFile(out.File("screen.log"));
    EXPECT_NE(kept.find(mode == 2 ? "150000=R2" : "500=B3"), std::string::npos) << kept;
    EXPECT_EQ(ReadWholeFile(out.File("none.log")), kept);
  }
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
      EXPECT_EQ(Whole64(start[0]), offeredSector);
      EXPECT_EQ(Whole64(start[1]), 299999u);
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

// After the drive stopped answering, the continuation starts at the break
// sector: the drive answers again, and the sector is read, not passed over.
TEST(HeadlessScan, ContinuesABreakAtItsSector) {
  RunScenario([](Scenario& s) {
    s.AddDrive(R"({"sectors": 40000, "defects": [{"first": 1000, "count": 199, "kind": "bad"},
                                                 {"first": 1199, "kind": "outage", "ms": 1000}]})");
    HeadlessScanRequest request;
    request.Mode = 3;
    RunHeadless(s, request);
    ASSERT_EQ(HeadlessExitStatus(), 9);
    SpendTime(1000);  // the drive is back

    request.Continue = true;
    EXPECT_EQ(s.Run([&] {
      std::string error;
      ASSERT_TRUE(PrepareHeadlessScan(request, error)) << error;
      EXPECT_EQ(Whole64(start[0]), 1000u);
      RunPreparedScan();
    }), 0);
    EXPECT_EQ(HeadlessExitStatus(), 1);
    EXPECT_EQ(bad, 199u);
    const std::string stats = ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log"));
    EXPECT_NE(stats.find("\r\n39999=L1\r\n"), std::string::npos) << stats;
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

// The tests' front end: the headless one, which also asks for a pause or
// takes a termination signal once the scan reaches a sector, and keeps what
// the scan told it.
struct RecordingFrontEnd : HeadlessFrontEnd {
  std::optional<uint64_t> pauseAt, signalAt;
  uint64_t next = 0;
  std::vector<ScanFinding> findings;
  std::vector<SaveOutcome> saves;
  std::vector<RunEnd> endings;

  bool PauseWanted(int32_t) override { return pauseAt && next >= *pauseAt; }
  void Progress(const ScanPosition& position) override {
    HeadlessFrontEnd::Progress(position);
    next = Whole64(position.Next);
    if (signalAt && next >= *signalAt && PendingSignal() == 0) RaisePendingSignal(SIGTERM);
  }
  void Finding(const ScanFinding& finding) override {
    HeadlessFrontEnd::Finding(finding);
    findings.push_back(finding);
  }
  void Saved(const SaveOutcome& outcome) override {
    HeadlessFrontEnd::Saved(outcome);
    saves.push_back(outcome);
  }
  void Ended(const ScanEnding& ending) override {
    HeadlessFrontEnd::Ended(ending);
    endings.push_back(ending.Kind);
  }
};

void RunRecorded(Scenario& s, const HeadlessScanRequest& request, RecordingFrontEnd& frontEnd) {
  EXPECT_EQ(s.Run([&] {
    std::string error;
    ASSERT_TRUE(PrepareHeadlessScan(request, frontEnd, error)) << error;
    RunPreparedScan();
  }), 0);
}

// The sector of the statistics' last range end line ("<n>=L1").
std::string EndLineSector(const std::string& stats) {
  static const std::regex endLine("\r\n(\\d+)=L1\r\n");
  std::string last;
  for (auto it = std::sregex_iterator(stats.begin(), stats.end(), endLine);
       it != std::sregex_iterator(); ++it)
    last = (*it)[1];
  return last;
}

std::string Replaced(std::string text, const std::string& name, const std::string& value) {
  for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  return text;
}

// Every way a run of the scan without screens ends: the ending it is told,
// the exit status and the summary line ({stats} the boot medium's
// statistics file, {work} the work folder's, {L} the sector of the saved
// range's end line).
TEST(HeadlessScan, EachEndingHasItsStatusAndSummary) {
  const std::string clean = R"({"sectors": 40000, "interface": "ATA", "model": "KV ENDINGS"})";
  const struct {
    const char* name;
    std::string drive;
    int mode;
    std::optional<uint64_t> pauseAt, signalAt;
    bool bootRefuses;
    RunEnd ending;
    int status;
    const char* summary;
  } cases[] = {
      {"done", clean, 3, {}, {}, false, RunEnd::Done, 0,
       "kovrin scan: bad 0, repaired 0, slow 0; statistics saved in {stats}"},
      {"paused and left", clean, 3, 8000, {}, false, RunEnd::Left, 0,
       "kovrin scan: bad 0, repaired 0, slow 0; statistics saved in {stats}; left at a pause after sector {L}"},
      {"bad zone", R"({"sectors": 40000, "defects": [{"first": 1000, "count": 250, "kind": "bad"}]})", 3, {}, {},
       false, RunEnd::Done, 1, "kovrin scan: bad 250, repaired 0, slow 0; statistics saved in {stats}"},
      // The drive stops answering at the 200th bad sector of a zone.
      {"break",
       R"({"sectors": 40000, "defects": [{"first": 1000, "count": 199, "kind": "bad"},
                                          {"first": 1199, "kind": "outage", "ms": 60000}]})",
       3, {}, {}, false, RunEnd::Break, 9,
       "kovrin scan: bad 1, repaired 0, slow 0; statistics saved in {stats}; stopped at break sector 1000, "
       "2.50 % of the drive: the drive stopped answering"},
      {"not ready", R"({"sectors": 40000, "defects": [{"first": 5000, "kind": "timeout", "ms": 10}]})", 1, {}, {},
       false, RunEnd::DriveNotReady, 9,
       "kovrin scan: failed blocks 1, not answered 1; statistics saved in {stats}; stopped at sector 4953: the drive "
       "did not answer (at 12.38 % of the drive)"},
      {"save refused", clean, 3, {}, {}, true, RunEnd::Done, 16,
       "kovrin scan: bad 0, repaired 0, slow 0; the statistics could not be saved on the boot medium; they are in "
       "{work}"},
      {"signal", clean, 3, {}, 8000, false, RunEnd::Signal, 128 + SIGTERM,
       "kovrin scan: bad 0, repaired 0, slow 0; statistics saved in {stats}; ended by signal 15 after sector {L}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunScenario([&](Scenario& s) {
      s.AddDrive(c.drive);
      if (c.bootRefuses) {
        ASSERT_EQ(mkdir(s.BootFile("HDDSTAT").c_str(), 0555), 0);
      }
      RecordingFrontEnd frontEnd;
      frontEnd.pauseAt = c.pauseAt;
      frontEnd.signalAt = c.signalAt;
      HeadlessScanRequest request;
      request.Mode = c.mode;
      RunRecorded(s, request, frontEnd);
      EXPECT_EQ(frontEnd.endings, std::vector<RunEnd>{c.ending});
      EXPECT_EQ(HeadlessExitStatus(), c.status);

      const std::string statsPath = s.BootFile("HDDSTAT/HDD1.log"), workPath = s.WorkFile("HDDSTAT/HDD1.log");
      const std::string stats = ReadWholeFile(c.bootRefuses ? workPath : statsPath);
      const std::string end = EndLineSector(stats);
      ASSERT_FALSE(end.empty()) << stats;
      if (c.pauseAt || c.signalAt) {
        // It stopped within a block or two of where it was asked to.
        const uint64_t at = c.pauseAt ? *c.pauseAt : *c.signalAt;
        EXPECT_GE(std::stoull(end), at) << stats;
        EXPECT_LT(std::stoull(end), at + 2 * 127) << stats;
      }
      EXPECT_EQ(HeadlessSummary(),
                Replaced(Replaced(Replaced(c.summary, "{stats}", statsPath), "{work}", workPath), "{L}", end));
      if (c.mode != 1) {
        // The summary counts the bad sectors as the reports of the statistics do.
        StatisticsReport report;
        std::string error;
        ASSERT_TRUE(ReadStatisticsFile(c.bootRefuses ? workPath : statsPath, HostLinks::Refuse, report, error)) << error;
        EXPECT_EQ(HeadlessSummary().rfind("kovrin scan: bad " + std::to_string(report.Totals.BadSectors) + ",", 0), 0u);
      }
      if (c.bootRefuses) chmod(s.BootFile("HDDSTAT").c_str(), 0755);
    });
  }
}

// Each save is told: where the statistics went, or why not and whether the
// current drive is tried next.
TEST(HeadlessScan, TellsEverySave) {
  const struct {
    const char* name;
    bool bootRefuses, workRefuses;
    std::vector<SaveStatus> statuses;
    std::vector<char> letters;
    int status;
  } cases[] = {
      {"saved", false, false, {SaveStatus::Saved}, {'C'}, 0},
      {"on the work drive", true, false, {SaveStatus::Refused, SaveStatus::Saved}, {'C', 'D'}, 16},
      {"nowhere", true, true, {SaveStatus::Refused, SaveStatus::Refused}, {'C', 'D'}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunScenario([&](Scenario& s) {
      s.AddDrive(R"({"sectors": 20000, "interface": "ATA", "model": "KV SAVES"})");
      if (c.bootRefuses) {
        ASSERT_EQ(mkdir(s.BootFile("HDDSTAT").c_str(), 0555), 0);
      }
      if (c.workRefuses) {
        ASSERT_EQ(mkdir(s.WorkFile("HDDSTAT").c_str(), 0555), 0);
      }
      RecordingFrontEnd frontEnd;
      RunRecorded(s, HeadlessScanRequest{}, frontEnd);
      std::vector<SaveStatus> statuses;
      std::vector<char> letters;
      for (const SaveOutcome& o : frontEnd.saves) {
        statuses.push_back(o.Status);
        letters.push_back(o.Letter);
      }
      EXPECT_EQ(statuses, c.statuses);
      EXPECT_EQ(letters, c.letters);
      const SaveOutcome& first = frontEnd.saves.front();
      EXPECT_EQ(first.RetryFollows, c.bootRefuses);
      if (c.bootRefuses) {
        EXPECT_NE(first.Reason.find("read-only"), std::string::npos) << first.Reason;
      }
      const SaveOutcome& last = frontEnd.saves.back();
      EXPECT_FALSE(last.RetryFollows);
      if (last.Status == SaveStatus::Saved) {
        EXPECT_EQ(last.HostPath, (c.bootRefuses ? s.WorkFile("HDDSTAT/HDD1.log") : s.BootFile("HDDSTAT/HDD1.log")));
      }
      EXPECT_EQ(HeadlessExitStatus(), c.status);
      if (c.workRefuses) {
        EXPECT_NE(HeadlessSummary().find("the statistics could not be saved: "), std::string::npos) << HeadlessSummary();
      }
      chmod(s.BootFile("HDDSTAT").c_str(), 0755);
      chmod(s.WorkFile("HDDSTAT").c_str(), 0755);
    });
  }
}

// Each record of the session log is told as it is written, with the block it
// stands for: bad and repaired sectors one by one (after the block's read
// failed), a slow block, a prescan's bad zones.
TEST(HeadlessScan, TellsEachFindingAsItIsLogged) {
  using K = FindingKind;
  struct Told {
    K kind;
    uint64_t sector;
    uint16_t sectors;
    bool operator==(const Told&) const = default;
  };
  const struct {
    int mode;
    std::vector<Told> findings;
  } cases[] = {
      {3, {{K::Bad, 500, 1}, {K::Bad, 501, 1}, {K::Bad, 502, 1}, {K::Slow, 69977, 127}, {K::Bad, 150000, 1},
           {K::Bad, 150001, 1}}},
      {2, {{K::Bad, 500, 1}, {K::Bad, 501, 1}, {K::Bad, 502, 1}, {K::Slow, 69977, 127}, {K::Recovered, 150000, 1},
           {K::Recovered, 150001, 1}}},
      {1, {{K::BadZone, 381, 127}, {K::Slow, 69977, 127}, {K::BadZone, 149987, 127}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ScanModeNames[c.mode - 1]);
    RunScenario([&](Scenario& s) {
      s.AddDrive(Drive);
      RecordingFrontEnd frontEnd;
      HeadlessScanRequest request;
      request.Mode = c.mode;
      RunRecorded(s, request, frontEnd);
      std::vector<Told> told;
      for (const ScanFinding& f : frontEnd.findings) told.push_back({f.Kind, Whole64(f.Sector), f.Sectors});
      EXPECT_EQ(told, c.findings);
    });
  }
}

}  // namespace
