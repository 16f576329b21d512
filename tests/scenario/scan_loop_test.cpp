// The scan loop on simulated drives: what it reads, what it writes to the
// session log, what it shows, and how it stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "screens/Screens.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/bios/Bios.h"
#include "platform/bios/SimulatedDrive.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "support/ChosenScan.h"
#include "support/Regeneration.h"
#include "support/Scenario.h"

// The scan's block buffers can be refused, as a full heap would.
static bool RefuseLargeBuffers = false;

// Array allocations that are nothrow and over-aligned come through here in the whole test program.
// std::aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
// 100 bytes at alignment 64 become 128.
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  // Only this exact size is refused, and with nullptr, since a nothrow form must not throw. Other
  // arrays are still served while the flag is set.
  if (RefuseLargeBuffers && size == LargeBufferSize) return nullptr;
  return std::aligned_alloc(static_cast<std::size_t>(alignment),
                            (size + static_cast<std::size_t>(alignment) - 1) / static_cast<std::size_t>(alignment) *
                                static_cast<std::size_t>(alignment));
}
// Has to stay paired with the operator above: what std::aligned_alloc returned goes back through
// std::free. Replacing one without the other would mix two allocators.
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }

namespace {

// A simulated drive that calls a hook before every transfer.
class HookedDrive final : public BiosDrive {
 public:
  using Hook = std::function<void(bool write, uint64_t lba, uint16_t count)>;
  HookedDrive(std::unique_ptr<SimulatedDrive> inner, Hook hook) : inner_(std::move(inner)), hook_(std::move(hook)) {}
  const BiosDriveParameters& Parameters() const override { return inner_->Parameters(); }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override {
    hook_(false, lba, count);
    return inner_->Read(lba, count, buffer);
  }
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
    hook_(true, lba, count);
    return inner_->Write(lba, count, buffer);
  }
  bool Identify(uint16_t words[256]) override { return inner_->Identify(words); }
  bool SerialIsMadeUp() const override { return inner_->SerialIsMadeUp(); }
  std::string HostName() const override { return inner_->HostName(); }

 private:
  std::unique_ptr<SimulatedDrive> inner_;
  Hook hook_;
};

// The sector count is cast to an integer first, as std::to_string of a long double would print
// decimals. `extra` lands directly behind the number, so it must bring its own leading comma, as
// in `, "mb_per_s": 1000000`.
std::string DriveJson(long double sectors, const std::string& defects, const std::string& extra = "") {
  return R"({"sectors": )" + std::to_string(static_cast<unsigned long long>(sectors)) + extra +
         R"(, "defects": [)" + defects + "]}";
}

// Recording is switched on here, before any scan, so Operations() holds the transfers from the
// first one on. A drive of another class ends the test with an exception.
SimulatedDrive& AddDrive(Scenario& s, const std::string& json) {
  SimulatedDrive* drive = dynamic_cast<SimulatedDrive*>(&s.AddDrive(json));
  if (!drive) throw std::runtime_error("not a simulated drive");
  drive->RecordOperations(true);
  return *drive;
}

SimulatedDrive& AddHookedDrive(const std::string& json, HookedDrive::Hook hook) {
  std::string error;
  std::unique_ptr<SimulatedDrive> inner = MakeSimulatedDrive(json, "hooked.drive", "", error);
  if (!inner) throw std::runtime_error(error);
  // The reference is taken before the unique_ptr moves into the wrapper. It stays good because the
  // move hands over ownership and not the object, but only as long as the wrapper registered with
  // the BIOS lives.
  SimulatedDrive& drive = *inner;
  drive.RecordOperations(true);
  BiosAddDrive(std::make_unique<HookedDrive>(std::move(inner), std::move(hook)));
  return drive;
}

// The parameter type lets callers write a bare list such as {13, 32}; Keys itself also accepts
// text, so the tests elsewhere spell out the vector.
void Press(Scenario& s, const std::vector<int>& keys) { s.Keys(keys); }

std::string SessionLog(Scenario& s) { return ReadWholeFile(s.WorkFile("session.log")); }
// The record lines of the session log, each with its CR LF.
std::string SessionBody(Scenario& s) {
  const std::string log = SessionLog(s);
  // The records end at the first blank line. Its CR LF CR LF begins with the line end of the last
  // record, and keeping two characters past `end` preserves that one. A log without a blank line
  // is returned whole.
  const size_t end = log.find("\r\n\r\n");
  return end == std::string::npos ? log : log.substr(0, end + 2);
}

std::vector<Op> Reads(const SimulatedDrive& drive) {
  std::vector<Op> reads;
  for (const Op& op : drive.Operations())
    if (!op.write) reads.push_back(op);
  return reads;
}

// Scans, and at the end-of-scan statistics records the session log and
// leaves with ESC.
int ScanToTheEnd(Scenario& s, std::string& body, const std::function<void()>& atEnd = [] {}) {
  // The step is only queued here and runs inside the s.Run below, so the references to `s` and
  // `body` are still valid then. `body` is filled before atEnd is called, and ESC comes last
  // because it lets the program go on and finish.
  s.Then([&s, &body, atEnd] {
    body = SessionBody(s);
    atEnd();
    Press(s, {27});
  });
  // The result is the program's exit code, which the callers compare with 0.
  return s.Run([] { ScanDrive(); });
}

// CloseMapping has run: the screen shows how to start again.
bool ShowsTheRerunHint(Scenario& s) { return s.Text(1).rfind(U8(u8"如果你要重新运行KOVRIN"), 0) == 0; }

TEST(ScanLoop, WorkedExampleInModeTwo) {
  RunScenario([](Scenario& s) {
    std::string lines;  // the bar cell and the count lines when the last sector is read
    AddHookedDrive(DriveJson(160086528, R"({"first": 500, "count": 3, "kind": "bad"},
                                          {"first": 700, "kind": "slow", "ms": 300},
                                          {"first": 800, "kind": "weak"})"),
                   [&](bool write, uint64_t lba, uint16_t) {
                     // A read starting exactly at 999 happens only because the failures before it
                     // made the scan go sector by sector. In whole blocks, 999 would lie inside
                     // the one that starts at 889 (7 × 127), and the hook would not fire.
                     if (write || lba != 999) return;
                     // ScreenText takes the row first and ScreenCell the column first: (17, 15, 1)
                     // here and (15, 17) below are the same bar cell.
                     lines = ScreenText(17, 15, 1) + ScreenText(23, 5, 18) + ScreenText(24, 5, 18);
                     EXPECT_EQ(ScreenCell(15, 17).attr, 0x03);
                   });
    std::string body, log;
    ChooseScan(2, {{0, 999}});
    EXPECT_EQ(ScanToTheEnd(s, body, [&] { log = SessionLog(s); }), 0);
    EXPECT_EQ(body, "0=S1\r\n500=B3\r\n700=Y1\r\n800=R1\r\n999=L1\r\n");
    // 160086528 sectors of 512 bytes are 81964302336 bytes, or 76.3 units of 1024³, shown as 76.
    // The line starts with the CR LF of the blank line, which SessionBody leaves out of `body`.
    const std::string driveLine = "\r\n" + Gbk(U8(u8"HDD 1: 76 Gb 共 160086528 扇区   "));
    EXPECT_EQ(log.substr(body.size(), driveLine.size()), driveLine);
    EXPECT_NE(log.find("\r\nTermination:\r\n0\r\n999\r\n0\r\n0\r\nLog Created="), std::string::npos);
    // The table is indexed by mode less one, so mode 2 is entry 1, matching the second line under
    // "Termination:" in the log.
    EXPECT_EQ(TerminationPointSector[1], MaxUnsignedType(999));
    // The repaired sector counts in both totals: 500, 501, 502 and 800 were found bad, and 800 of
    // them was recovered.
    EXPECT_EQ(bad, 4u);
    EXPECT_EQ(recovered, 1u);
    EXPECT_EQ(delayed, 1u);
    // One cell: B, then R (a slow mark does not replace B); the repaired
    // count is shown since there are bad sectors.
    EXPECT_EQ(lines, U8(u8"RB - 4 已发现坏扇区R - 1 已修复坏扇区"));
    EXPECT_TRUE(ShowsTheRerunHint(s));
  });
}

TEST(ScanLoop, BlocksAreAlignedToTheBlockSize) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, DriveJson(2000, ""));
    std::string body;
    ChooseScan(3, {{130, 1000}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    std::vector<Op> expected;
    // The range starts inside the block 127 to 253, so the 124 sectors from 130 to 253 are read
    // singly until the boundary at 254 (2 × 127).
    for (uint64_t lba = 130; lba < 254; lba++) expected.push_back(R(lba));
    for (uint64_t lba : {254, 381, 508, 635, 762}) expected.push_back(R(lba, 127));
    expected.push_back(R(889, 112));  // the last block ends at the range's end
    EXPECT_EQ(Reads(drive), expected);
    EXPECT_EQ(body, "130=S1\r\n1000=L1\r\n");
  });
}

// The failed read of block 254 to 380 does not tell which sector is bad. Only the single reads
// after it do, which is why the record says 300 and the count is 1 and not 127.
TEST(ScanLoop, FailedBlockIsReadAgainSectorBySectorForFiveMegabytes) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, DriveJson(40000, R"({"first": 300, "kind": "bad"})"));
    std::string body;
    ChooseScan(3, {{0, 39999}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    const std::vector<Op> reads = Reads(drive);
    std::vector<Op> expected = {R(0, 127), R(127, 127), R(254, 127, 0x10)};
    // One sector at a time until 10240 sectors past the bad one, then up to
    // the next block boundary.
    for (uint64_t lba = 254; lba <= 10540; lba++) expected.push_back(R(lba, 1, lba == 300 ? 0x10 : 0));
    // 300 + 10240 = 10540, and 10541 is 83 × 127, already a block boundary. So whole blocks start
    // again at once, with no single reads in between to reach one.
    expected.push_back(R(10541, 127));
    // Must stop the test if it fails: the iterator range in the next comparison would run past the
    // end of a shorter list. Only the beginning of the list is compared, the rest being plain
    // blocks.
    ASSERT_GE(reads.size(), expected.size());
    EXPECT_EQ(std::vector<Op>(reads.begin(), reads.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(body, "0=S1\r\n300=B1\r\n39999=L1\r\n");
  });
}

TEST(ScanLoop, PrescanSkipsTheRestOfTheMapCell) {
  RunScenario([](Scenario& s) {
    // 520 cells of 1270 sectors, ten blocks each.
    bool checked = false;
    SimulatedDrive& drive = AddHookedDrive(DriveJson(520 * 1270, R"({"first": 300, "kind": "bad"})"),
                                           [&](bool write, uint64_t lba, uint16_t) {
                                             // 1270 is the first sector of the second map cell and
                                             // so the first read after the jump. By then the first
                                             // cell has its mark. `checked` keeps the checks to
                                             // one pass and proves at the end that they ran at
                                             // all.
                                             if (write || lba != 1270 || checked) return;
                                             checked = true;
                                             EXPECT_EQ(ScreenCell(15, 17).ch, 'B');
                                             EXPECT_EQ(ScreenCell(15, 17).attr, 0x0C);
                                             EXPECT_EQ(ScreenText(23, 5, 18), U8(u8"B - 已发现坏扇区！"));
                                             // Column 5 holds the letter B and column 7 the dash
                                             // behind it: the letter has its own attribute, the
                                             // text does not share it.
                                             EXPECT_EQ(ScreenCell(5, 23).attr, 0x0C);
                                             EXPECT_EQ(ScreenCell(7, 23).attr, 0x07);
                                           });
    std::string body;
    ChooseScan(1, {{0, 520 * 1270 - 1}});
    // The expected jump from 254 to 1270 rests on this cell size, so it is checked before the
    // scan.
    EXPECT_EQ(MapStepNormalized, MaxUnsignedType(1270));
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    const std::vector<Op> reads = Reads(drive);
    ASSERT_GE(reads.size(), 5u);
    EXPECT_EQ(std::vector<Op>(reads.begin(), reads.begin() + 5),
              (std::vector<Op>{R(0, 127), R(127, 127), R(254, 127, 0x10), R(1270, 127), R(1397, 127)}));
    EXPECT_TRUE(checked);
    // The prescan never reads sector 300 alone, so the finding carries the first sector of the
    // failed block, 254. The last sector is 520 × 1270 - 1 = 660399.
    EXPECT_EQ(body, "0=S1\r\n254=F1\r\n660399=L1\r\n");
  });
}

TEST(ScanLoop, PrescanJumpStopsAtTheRangeEnd) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, DriveJson(520 * 1270, R"({"first": 900, "kind": "bad"})"));
    std::string body;
    ChooseScan(1, {{0, 1000}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    // Sector 900 lies in the range's last block, 889 to 1000, which is 112 sectors long. The jump
    // would lead to 1270, beyond the range, so this failed read has to be the last one.
    EXPECT_EQ(Reads(drive).back(), R(889, 112, 0x10));
    // The end line and the resume point stay inside the range, not at the
    // end of the map cell.
    EXPECT_EQ(body, "0=S1\r\n889=F1\r\n1000=L1\r\n");
    EXPECT_EQ(TerminationPointSector[0], MaxUnsignedType(1000));
  });
}

TEST(ScanLoop, SlowMeansMoreThanTwoTenthsOfASecond) {
  struct Case {
    int ms;
    const char* body;
  };
  // Exactly 200 ms is not yet slow, 210 ms is. Sector 500 belongs to the block starting at 381 (3
  // × 127), which is why the Y record names 381.
  for (const Case& c : {Case{200, "0=S1\r\n999=L1\r\n"}, Case{210, "0=S1\r\n381=Y1\r\n999=L1\r\n"}}) {
    RunScenario([&c](Scenario& s) {
      // At this transfer rate the reading itself takes next to no time, so the defect's delay
      // alone decides on which side of the limit the block falls.
      AddDrive(s, DriveJson(2000, R"({"first": 500, "kind": "slow", "ms": )" + std::to_string(c.ms) + "}",
                            R"(, "mb_per_s": 1000000)"));
      std::string body;
      ChooseScan(3, {{0, 999}});
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      EXPECT_EQ(body, c.body) << c.ms << " ms";  // one finding per block, at its first sector
    });
  }
}

// The scan's screens, whose progress hook lets time pass before each read.
struct StallingScreens : ScanScreens {
  int64_t ms = 0;
  void Progress(const ScanPosition&) override { SpendTime(ms); }
};

// A read is timed from its own start: time that passes between two reads,
// as the operator's key script waits or a front end takes its time, makes
// no block slow, while a slow sector still does.
TEST(ScanLoop, TimeBetweenReadsIsNoReadTime) {
  const struct {
    const char* name;
    int keyScriptMs, progressMs;
    std::string defects, body;
  } cases[] = {
      {"the key script waits", 300, 0, "", "0=S1\r\n999=L1\r\n"},
      {"the progress hook waits", 0, 300, "", "0=S1\r\n999=L1\r\n"},
      {"both, and a slow sector", 300, 300, R"({"first": 500, "kind": "slow", "ms": 210})",
       "0=S1\r\n381=Y1\r\n999=L1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunScenario([&c](Scenario& s) {
      AddDrive(s, DriveJson(2000, c.defects, R"(, "mb_per_s": 1000000)"));
      for (int k = 0; k < 20; k++) PushDelay(c.keyScriptMs);
      std::string body;
      ChooseScan(3, {{0, 999}});
      StallingScreens screens;
      screens.ms = c.progressMs;
      SetScanFrontEnd(&screens);
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      EXPECT_EQ(body, c.body);
      SetScanFrontEnd(nullptr);
    });
  }
}

std::vector<Op> Writes(const SimulatedDrive& drive) {
  std::vector<Op> writes;
  for (const Op& op : drive.Operations())
    if (op.write) writes.push_back(op);
  return writes;
}

// A zone of bad sectors on a drive that goes on answering is scanned
// through, however long; in the repair mode every sector of it is tried.
TEST(ScanLoop, BadZoneOfADriveThatAnswersIsScannedThrough) {
  struct Case {
    int option;
    int count;
  };
  for (const Case& c : {Case{3, 200}, Case{3, 250}, Case{3, 1000}, Case{2, 250}, Case{4, 401}}) {
    RunScenario([&c](Scenario& s) {
      const std::string zone = R"({"first": 1000, "count": )" + std::to_string(c.count) + R"(, "kind": "bad"})";
      SimulatedDrive& drive = AddDrive(s, DriveJson(10000, zone));
      std::string body;
      ChooseScan(c.option, {{0, 5000}});
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      EXPECT_EQ(body, "0=S1\r\n1000=B" + std::to_string(c.count) + "\r\n5000=L1\r\n")
          << "mode " << c.option << ", " << c.count;
      EXPECT_EQ(bad, static_cast<unsigned>(c.count));
      EXPECT_EQ(recovered, 0u);
      if (c.option == 3) {
        EXPECT_TRUE(Writes(drive).empty());
        return;
      }
      std::vector<bool> tried(c.count);
      for (const Op& op : Writes(drive))
        for (uint64_t lba = op.lba; lba < op.lba + op.count; lba++)
          if (lba >= 1000 && lba < 1000u + c.count) tried[lba - 1000] = true;
      EXPECT_EQ(std::count(tried.begin(), tried.end(), false), 0) << "zone sectors never given a pattern";
    });
  }
}

// The drive stops answering at the 200th bad sector in a row: the run is a
// break at its first sector.
TEST(ScanLoop, DriveThatStopsAnsweringInABadZoneBreaksTheScan) {
  RunScenario([](Scenario& s) {
    AddDrive(s, DriveJson(10000, R"({"first": 1000, "count": 199, "kind": "bad"},
                                   {"first": 1199, "kind": "outage", "ms": 60000})"));
    ChooseScan(3, {{0, 5000}});
    s.Then([&s] {
      EXPECT_EQ(s.Text(1, 1, 24), "Break Sector 1000 (0 Mb)");
      EXPECT_EQ(SessionBody(s), "0=S1\r\n1000=Z1\r\n1000=L1\r\n");
      EXPECT_EQ(bad, 200u);
      Press(s, {13, 32});  // only the space bar goes on
    });
    s.Then([&s] { Press(s, {27}); });  // the statistics
    EXPECT_EQ(s.Run([] { ScanDrive(); }), 0);
    EXPECT_TRUE(ShowsTheRerunHint(s));
  });
}

// Past the first 200 the drive answered for, the run stays bad up to the
// last time it answered; the sectors since are the break.
TEST(ScanLoop, DriveThatStopsAnsweringLaterInABadZoneKeepsTheRunBeforeIt) {
  RunScenario([](Scenario& s) {
    AddDrive(s, DriveJson(10000, R"({"first": 1000, "count": 399, "kind": "bad"},
                                   {"first": 1399, "kind": "outage", "ms": 60000})"));
    ChooseScan(3, {{0, 5000}});
    s.Then([&s] {
      EXPECT_EQ(s.Text(1, 1, 24), "Break Sector 1200 (0 Mb)");
      EXPECT_EQ(SessionBody(s), "0=S1\r\n1000=B200\r\n1200=Z1\r\n1200=L1\r\n");
      Press(s, {32});
    });
    s.Then([&s] { Press(s, {27}); });
    EXPECT_EQ(s.Run([] { ScanDrive(); }), 0);
  });
}

TEST(ScanLoop, DriveThatStopsAnsweringBreaksThePrescan) {
  for (const char* kind : {"timeout", "seek"}) {
    RunScenario([kind](Scenario& s) {
      AddDrive(s, DriveJson(10000, R"({"first": 500, "kind": ")" + std::string(kind) + R"("})"));
      ChooseScan(1, {{0, 9999}});
      s.Then([&s] {
        // One failure is enough here, unlike the run of 200 bad sectors above. The prescan reads
        // whole blocks, so the place is the start of the block holding sector 500, which is 3 ×
        // 127 = 381.
        EXPECT_EQ(s.Text(1, 1, 23), "Break Sector 381 (0 Mb)");
        EXPECT_EQ(s.Text(5, 28, 22), U8(u8"磁盘驱动器还没准备好！"));
        EXPECT_EQ(SessionBody(s), "0=S1\r\n381=Z1\r\n381=L1\r\n");
        Press(s, {32});
      });
      s.Then([&s] { Press(s, {27}); });
      EXPECT_EQ(s.Run([] { ScanDrive(); }), 0) << kind;
    });
  }
}

// In mode 3 the same two failures do not end the scan: the sector is recorded as B, a note appears
// for a while, and the range is read to its end at 2000.
TEST(ScanLoop, DriveThatStopsAnsweringCountsAsBadInModeThree) {
  struct Case {
    const char* kind;
    const char8_t* note;
  };
  for (const Case& c : {Case{"timeout", u8"驱动器还没有准备好!          "},
                        Case{"seek", u8"DISK PROBLEM - SEEK FAILURE! "}}) {
    RunScenario([&c](Scenario& s) {
      std::string shown, later;
      int shownAttr = 0;
      // 10 ms per sector: the note expires about 1000 sectors after the failure.
      AddHookedDrive(DriveJson(3000, R"({"first": 500, "kind": ")" + std::string(c.kind) + R"("})",
                               R"(, "mb_per_s": 0.0512)"),
                     [&](bool write, uint64_t lba, uint16_t) {
                       if (write) return;
                       if (lba == 1000) {
                         shown = ScreenText(20, 5, 29);
                         shownAttr = ScreenCell(5, 20).attr;
                       }
                       if (lba == 1800) later = ScreenText(20, 5, 29);
                     });
      std::string body;
      ChooseScan(3, {{381, 2000}});
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      EXPECT_EQ(shown, U8(c.note)) << c.kind;
      EXPECT_EQ(shownAttr, 0x84);
      EXPECT_EQ(later, std::string(29, ' ')) << c.kind;
      EXPECT_EQ(body, "381=S1\r\n500=B1\r\n2000=L1\r\n");
      EXPECT_EQ(bad, 1u);
    });
  }
}

// A drive without a bad sector whose link resets when sector `at` is first
// read: every transfer fails for a while. Ten sectors a millisecond, so that
// many single-sector reads and regenerations fit into the outage, and a
// block's regeneration is not slow.
std::string DriveWithAnOutage(int ms, int at = 1000) {
  return DriveJson(4000, R"({"first": )" + std::to_string(at) + R"(, "kind": "outage", "ms": )" +
                             std::to_string(ms) + "}",
                   R"(, "mb_per_s": 4.8828125)");
}

// While the drive does not answer, nothing is taken for a bad sector and
// nothing is written: a sector is read again once the drive answers, and
// then it reads. An outage at the first block comes before any read has
// worked.
TEST(ScanLoop, OutageUnderARepairFindsNothingAndWritesNoPattern) {
  struct Case {
    int option, ms, at;
  };
  for (const Case& c : {Case{2, 200, 1000}, Case{2, 1000, 1000}, Case{2, 20000, 1000}, Case{4, 200, 1000},
                        Case{4, 1000, 1000}, Case{2, 1000, 100}, Case{4, 1000, 0}}) {
    RunScenario([&c](Scenario& s) {
      SimulatedDrive& drive = AddDrive(s, DriveWithAnOutage(c.ms, c.at));
      std::string body;
      ChooseScan(c.option, {{0, 3999}});
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      EXPECT_EQ(body, "0=S1\r\n3999=L1\r\n") << "mode " << c.option << ", " << c.ms << " ms at " << c.at;
      EXPECT_EQ(bad, 0u);
      EXPECT_EQ(recovered, 0u);
      if (c.option == 2) {
        EXPECT_TRUE(Writes(drive).empty()) << Writes(drive).size() << " writes";
      }
      for (uint64_t lba = 0; lba < 4000; lba++) ASSERT_EQ(drive.SectorContents(lba), Pattern(lba)) << lba;
    });
  }
}

// A drive that does not answer again within half a minute ends the scan at
// the sector it failed, as a prescan ends at a drive that is not ready.
TEST(ScanLoop, DriveThatDoesNotComeBackBreaksTheRepairWithoutWriting) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, DriveWithAnOutage(60000));
    ChooseScan(2, {{0, 3999}});
    s.Then([&s, &drive] {
      EXPECT_EQ(s.Text(1, 1, 23), "Break Sector 889 (0 Mb)");
      EXPECT_EQ(SessionBody(s), "0=S1\r\n889=Z1\r\n889=L1\r\n");
      EXPECT_TRUE(Writes(drive).empty()) << Writes(drive).size() << " writes";
      Press(s, {32});
    });
    s.Then([&s] { Press(s, {27}); });
    EXPECT_EQ(s.Run([] { ScanDrive(); }), 0);
  });
}

// A sector the drive answers for with anything but a medium error counts as
// bad, as before, but gets no patterns: the drive or its link failed, not
// the sector's surface.
TEST(ScanLoop, NotReadySectorCountsAsBadButIsNeverWritten) {
  for (const char* kind : {"timeout", "seek"}) {
    RunScenario([kind](Scenario& s) {
      SimulatedDrive& drive = AddDrive(s, DriveJson(3000, R"({"first": 500, "kind": ")" + std::string(kind) + R"("})"));
      std::string body;
      ChooseScan(2, {{0, 1999}});
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      EXPECT_EQ(body, "0=S1\r\n500=B1\r\n1999=L1\r\n") << kind;
      EXPECT_EQ(bad, 1u);
      EXPECT_TRUE(Writes(drive).empty()) << kind << ": " << Writes(drive).size() << " writes";
    });
  }
}

// Repaired means the sector reads back with what it was given: here the
// last write of a weak sector never reaches the medium.
TEST(ScanLoop, SectorThatDoesNotHoldItsContentIsNotRepaired) {
  RunScenario([](Scenario& s) {
    SimulatedDrive* recorded = nullptr;
    SimulatedDrive& drive = AddHookedDrive(DriveJson(2000, R"({"first": 500, "kind": "weak"})"),
                                           [&](bool write, uint64_t lba, uint16_t) {
                                             const std::vector<Op>& ops = recorded->Operations();
                                             if (write || lba != 500 || ops.size() < 2) return;
                                             if (ops.back() == W(500) && ops[ops.size() - 2] == W(499))
                                               recorded->SetSectorContents(500, Pattern(7).data());
                                           });
    recorded = &drive;
    std::string body;
    ChooseScan(2, {{0, 1999}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    EXPECT_EQ(body, "0=S1\r\n500=B1\r\n1999=L1\r\n");
    EXPECT_EQ(recovered, 0u);
  });
}

TEST(ScanLoop, SlowSectorsAreRewrittenWhileDelaysMayBeRegenerated) {
  for (bool allowed : {false, true}) {
    RunScenario([allowed](Scenario& s) {
      SimulatedDrive& drive = AddDrive(s, DriveJson(20000, R"({"first": 300, "kind": "slow", "ms": 300})"));
      std::string body;
      ChooseScan(2, {{0, 19999}});
      AllowRegenerateDelays = allowed;
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      // Start values for a minimum and two maxima. Without a write, lastWritten keeps its 0, which
      // the branch for `allowed` being false relies on.
      uint64_t firstWritten = UINT64_MAX, lastWritten = 0, lastSingleRead = 0;
      for (const Op& op : drive.Operations()) {
        if (op.write) {
          EXPECT_EQ(op.count, 1) << op.lba;
          firstWritten = std::min(firstWritten, op.lba);
          lastWritten = std::max(lastWritten, op.lba);
        } else if (op.count == 1) {
          lastSingleRead = std::max(lastSingleRead, op.lba);
        }
      }
      if (!allowed) {
        EXPECT_EQ(lastWritten, 0u) << "nothing is rewritten";
        EXPECT_EQ(body, "0=S1\r\n254=Y1\r\n19999=L1\r\n");  // the slow block, once
        // Leaves only the lambda of this round; the loop still goes on to the round with
        // regeneration allowed.
        return;
      }
      // From the slow block's first sector on, one sector at a time, each
      // with its neighbour. Reading 300 alone is slow again, and so is the
      // rewrite of 301, whose neighbour is 300: each starts the stretch
      // anew, which ends 127 sectors past 301.
      EXPECT_EQ(firstWritten, 253u);
      EXPECT_EQ(lastWritten, 428u);
      EXPECT_EQ(body, "0=S1\r\n254=Y1\r\n300=Y2\r\n19999=L1\r\n");
      // One for the slow block 254, and two for sector 300: its own slow read and the slow rewrite
      // of its neighbour 301.
      EXPECT_EQ(delayed, 3u);
      // A rewrite must put back what was there. Checking the whole drive also catches a write that
      // went to a wrong sector.
      for (uint64_t lba = 0; lba < 20000; lba++) ASSERT_EQ(drive.SectorContents(lba), Pattern(lba)) << lba;
      EXPECT_EQ(lastSingleRead, 10540u);  // up to 10240 sectors past the last slow one
    });
  }
}

// The signal arrives just before the last block, 889 to 1000, is read. That read still completes
// and counts, so the saved end line is 1000.
TEST(ScanLoop, TerminationSignalAtTheLastReadEndsWithoutTheStatistics) {
  RunScenario([](Scenario& s) {
    AddHookedDrive(DriveJson(2000, ""), [](bool write, uint64_t lba, uint16_t) {
      if (!write && lba == 889) RaisePendingSignal(SIGTERM);
    });
    ChooseScan(3, {{0, 1000}});
    // No step and no key is queued, so a scan that stopped at the statistics would have nothing to
    // answer it.
    EXPECT_EQ(s.Run([] { ScanDrive(); }), 0);  // no key was waited for
    bool saved = false;
    for (const auto& entry : std::filesystem::directory_iterator(s.BootFile("HDDSTAT")))
      saved = saved || ReadWholeFile(entry.path().string()).find("0=S1\r\n1000=L1\r\n") != std::string::npos;
    EXPECT_TRUE(saved);
    EXPECT_TRUE(ShowsTheRerunHint(s));
  });
}

TEST(ScanLoop, BlockRegenerationOfHalfASecondMakesTheBlockSlow) {
  struct Case {
    int neighbourMs;  // five reads of the neighbour in a block regeneration
    const char* body;
  };
  // Five reads at 98 ms make 490 ms and at 100 ms make 500 ms: the limit of half a second itself
  // already counts as slow.
  for (const Case& c : {Case{98, "0=S1\r\n380=L1\r\n"}, Case{100, "0=S1\r\n254=Y1\r\n380=L1\r\n"}}) {
    RunScenario([&c](Scenario& s) {
      // Sector 253 is the neighbour of the block 254 to 380, the last one of the range. Its delay
      // weighs on that block's regeneration although it lies outside the block, so the Y record
      // names 254.
      AddDrive(s, DriveJson(2000, R"({"first": 253, "kind": "slow", "ms": )" + std::to_string(c.neighbourMs) + "}",
                            R"(, "mb_per_s": 1000000)"));
      std::string body;
      ChooseScan(4, {{0, 380}});
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      EXPECT_EQ(body, c.body) << c.neighbourMs;
    });
  }
}

// The first block's regeneration reads the blocks after it ahead for its
// undo entry, a slow sector among them: that time is the journal's, not the
// block's, which stays a fast one. The slow sector's own block is slow.
TEST(ScanLoop, TheUndoJournalsReadAheadIsNoneOfTheBlocksTime) {
  RunScenario([](Scenario& s) {
    AddDrive(s, DriveJson(2000, R"({"first": 300, "kind": "slow", "ms": 600})", R"(, "mb_per_s": 1000000)"));
    std::string body;
    ChooseScan(4, {{0, 380}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    EXPECT_EQ(body, "0=S1\r\n254=Y1\r\n380=L1\r\n");
  });
}

TEST(ScanLoop, ModeFourRewritesEveryBlockWithItsOwnData) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, DriveJson(2000, ""));
    std::string body;
    ChooseScan(4, {{0, 1000}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    std::vector<Op> expected;
    for (uint64_t first = 0; first <= 1000; first += 127) {
      const uint16_t n = first == 889 ? 112 : 127;
      const uint64_t next = first == 0 ? 127 : first - 1;
      expected.push_back(R(first, n));  // the scan's read
      std::vector<Op> block = BlockSequence(first, n, next);
      // The first block's undo entry holds the rest of the range too, read
      // ahead once the neighbour has been rewritten.
      if (first == 0)
        block.insert(block.begin() + 3, {R(128, 127), R(255, 127), R(382, 127), R(509, 127), R(636, 127),
                                         R(763, 127), R(890, 111)});
      expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(drive.Operations(), expected);
    for (uint64_t lba = 0; lba <= 1001; lba++) ASSERT_EQ(drive.SectorContents(lba), Pattern(lba)) << lba;
    EXPECT_EQ(body, "0=S1\r\n1000=L1\r\n");
  });
}

TEST(ScanLoop, FailedWriteMarksWAndRewritesSectorBySector) {
  RunScenario([](Scenario& s) {
    std::string cells;  // bar cells 6 and 7 (sectors 240 to 319), as characters and attributes
    SimulatedDrive& drive = AddHookedDrive(DriveJson(2000, R"({"first": 300, "kind": "write-fail"})"),
                                           [&](bool write, uint64_t lba, uint16_t) {
                                             if (!write && lba == 500 && cells.empty())
                                               for (int x : {21, 22})
                                                 cells += {static_cast<char>(ScreenCell(x, 17).ch),
                                                           static_cast<char>(ScreenCell(x, 17).attr)};
                                           });
    std::string body;
    ChooseScan(4, {{0, 1000}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    EXPECT_EQ(cells, "W\x0CW\x0C");
    const std::vector<Op>& ops = drive.Operations();
    // The failed block got no pattern: its only block write is the failed one.
    int blockWrites = 0;
    for (const Op& op : ops)
      if (op.write && op.lba == 254) blockWrites += op.count == 127;
    EXPECT_EQ(blockWrites, 1);
    const auto failed = std::find_if(ops.begin(), ops.end(), [](const Op& op) { return op.write && op.status != 0; });
    ASSERT_NE(failed, ops.end());
    std::vector<Op> reads;
    for (auto op = failed; op != ops.end(); ++op)
      if (!op->write && op->lba > 254 && op->lba <= 812 && op->count > 1) reads.push_back(*op);
    EXPECT_TRUE(reads.empty()) << "after the failed write the sectors are read one at a time";
    for (uint64_t lba = 0; lba <= 1001; lba++) ASSERT_EQ(drive.SectorContents(lba), Pattern(lba)) << lba;
  });
}

TEST(ScanLoop, PositionLineCountsMegabytesAndSectorsRead) {
  RunScenario([](Scenario& s) {
    // At these block reads, the line as the block before left it: up to and
    // including that block's first sector.
    std::vector<std::string> lines;
    AddHookedDrive(DriveJson(40000, ""), [&](bool write, uint64_t lba, uint16_t) {
      // Each line is one block behind. At the read of 254 the block before began at 127, so
      // sectors 0 to 127 count as 128. Ten megabytes are 20480 sectors: 20448 still shows 9, and
      // 20575 shows 10.
      if (!write && (lba == 254 || lba == 2286 || lba == 20574 || lba == 20701)) lines.push_back(ScreenText(22, 5, 30));
    });
    std::string body;
    ChooseScan(3, {{0, 39999}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{U8(u8"已扫描  0 Mb (128   扇区）    "),
                                               U8(u8"已扫描  1 Mb (2160   扇区）   "),
                                               U8(u8"已扫描  9 Mb (20448   扇区）  "),
                                               U8(u8"已扫描  10 Mb (20575   扇区） ")}));
  });
}

TEST(ScanLoop, VeryLongReadsBringUpTheHangupLine) {
  struct Case {
    const char* defect;
    bool shown;
  };
  const Case cases[] = {
      {R"({"first": 1000, "kind": "slow", "ms": 20000})", false},
      {R"({"first": 1000, "kind": "slow", "ms": 20010})", true},   // more than 20 s, and read
      {R"({"first": 1000, "kind": "timeout", "ms": 45000})", false},
      {R"({"first": 1000, "kind": "timeout", "ms": 45010})", true},  // more than 45 s, and failed
  };
  for (const Case& c : cases) {
    RunScenario([&c](Scenario& s) {
      std::string row1;
      AddHookedDrive(DriveJson(4000, c.defect, R"(, "interface": "ATA", "mb_per_s": 1000000)"),
                     [&](bool write, uint64_t lba, uint16_t) {
                       // 2032 is 16 × 127, a block boundary, so a read starts there whether the
                       // scan is going by blocks or by single sectors.
                       if (!write && lba == 2032) row1 = ScreenText(1, 1, 60);
                     });
      std::string body;
      ChooseScan(3, {{0, 3999}});
      EXPECT_EQ(ScanToTheEnd(s, body), 0);
      // rfind with position 0 can match only at the start of the row, so the comparison asks
      // whether the row begins with this text.
      EXPECT_EQ(row1.rfind("ATA interface HANG-UP! Set-up BIOS to compatible IDE mode!", 0) == 0, c.shown)
          << c.defect << "\n" << row1;
    });
  }
}

TEST(ScanLoop, RangesFollowOneAnother) {
  RunScenario([](Scenario& s) {
    AddDrive(s, DriveJson(2000, R"({"first": 1050, "kind": "bad"})"));
    std::string body;
    ChooseScan(3, {{0, 99}, {1000, 1099}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    // Each range has its own S and L records, and the gap from 100 to 999 leaves no trace in the
    // log.
    EXPECT_EQ(body, "0=S1\r\n99=L1\r\n1000=S1\r\n1050=B1\r\n1099=L1\r\n");
  });
}

TEST(ScanLoop, PairsThatCoverNothingArePassedOver) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, DriveJson(2000, ""));
    std::string body;
    // Both ends of a pair belong to the range, so {700, 699} is the nearest case that covers
    // nothing, while {700, 700} would be one sector. Empty pairs stand first, in the middle and
    // last, as each place could end the walk through the table early.
    ChooseScan(3, {{500, 400}, {0, 99}, {700, 699}, {1000, 1099}, {1500, 1499}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    EXPECT_EQ(body, "0=S1\r\n99=L1\r\n1000=S1\r\n1099=L1\r\n");
    for (const Op& read : Reads(drive)) EXPECT_TRUE(read.lba < 100 || (read.lba >= 1000 && read.lba < 1100)) << read.lba;
  });
}

TEST(ScanLoop, ATableWithNothingToScanReadsNothing) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, DriveJson(2000, ""));
    std::string body;
    ChooseScan(3, {{500, 400}});
    EXPECT_EQ(ScanToTheEnd(s, body), 0);
    EXPECT_EQ(body, "");
    EXPECT_TRUE(Reads(drive).empty());
  });
}

TEST(ScanLoop, EscBeforeTheFirstReadEndsTheLogAtTheRangesFirstSector) {
  RunScenario([](Scenario& s) {
    SimulatedDrive& drive = AddDrive(s, DriveJson(20000, ""));
    ChooseScan(3, {{0, 9999}});
    // ESC is already waiting when the scan starts, so the pause comes before any transfer. The end
    // line then names sector 0 although nothing was read.
    Press(s, {27});
    s.Then([&] {
      EXPECT_EQ(SessionBody(s), "0=S1\r\n0=L1\r\n");
      EXPECT_TRUE(Reads(drive).empty());
      Press(s, {'5', 13});  // leave
    });
    s.Then([&s] { Press(s, {27}); });  // the statistics before the end
    EXPECT_EQ(s.Run([] { ScanDrive(); }), 0);
  });
}

// The scan reaches the menus only through the front end registered for it:
// here the screens with a pause menu that goes on and a menu chain that
// records its level.
TEST(ScanLoop, PauseAndEndEnterTheRegisteredMenus) {
  RunScenario([](Scenario& s) {
    AddDrive(s, DriveJson(20000, ""));
    ChooseScan(3, {{0, 19999}});
    struct Menus : ScanScreens {
      int pauses = 0;
      std::vector<int> levels;
      uint8_t AtPause() override {
        ++pauses;
        return PauseGoOn;
      }
      bool MenusFromLevel(int Level, bool) override {
        levels.push_back(Level);
        return true;
      }
    };
    static Menus menus;
    SetScanFrontEnd(&menus);
    Press(s, {27});
    s.Then([&s] { Press(s, {' '}); });  // the end-of-scan statistics: on to the menus
    bool backedOut = false;
    EXPECT_EQ(s.Run([&] { backedOut = ScanDrive(); }), 0);
    EXPECT_TRUE(backedOut);
    EXPECT_EQ(menus.pauses, 1);
    EXPECT_EQ(menus.levels, std::vector<int>{2});
  });
}

TEST(ScanLoop, PauseAndGoOn) {
  RunScenario([](Scenario& s) {
    bool resumed = false;
    std::vector<std::string> percents;  // at the first two reads after the pause
    std::string elapsed;
    AddHookedDrive(DriveJson(20000, R"({"first": 5000, "kind": "bad"})"), [&](bool write, uint64_t, uint16_t) {
      // Records nothing until the step at the pause sets `resumed`, and then only for two reads:
      // 1270, where the scan goes on, and 1397, one block later.
      if (!write && resumed && percents.size() < 2) {
        percents.push_back(ScreenText(17, 8, 6));
        elapsed = ScreenText(1, 66, 14);
      }
    });
    ChooseScan(3, {{0, 19999}});
    // Ten blocks, then ESC; another key on the way does not pause.
    for (int k = 0; k < 5; k++) PushDelay(0);
    // One queued entry is used up per block: five empty ones, the 'x' and four more make ten
    // blocks. That is 1270 sectors, so the end line written at the pause is 1269.
    Press(s, {'x'});
    for (int k = 0; k < 4; k++) PushDelay(0);
    Press(s, {27});
    s.Then([&] {
      EXPECT_EQ(SessionBody(s), "0=S1\r\n1269=L1\r\n");
      AdvanceFakeClock(100000);  // a long pause: not scan time
      // Set before the key that ends the pause is queued, so the very next read already finds it
      // set.
      resumed = true;
      Press(s, {'1', 13});
    });
    std::string body;
    // The clock was moved on by 100000 during the pause; the small elapsed time shows that this
    // was taken out again.
    EXPECT_EQ(ScanToTheEnd(s, body, [] { EXPECT_LT(TimeElapsedGlobal, 100); }), 0);
    // The redraw starts again from 0.00%, the next iteration brings it up to
    // date (1397 of 0 .. 19999).
    EXPECT_EQ(percents, (std::vector<std::string>{"0.00% ", "6.98% "}));
    EXPECT_EQ(elapsed, " 00 : 00 : 00 ");  // the redrawn screen shows the time again
    // The end line of the pause was overwritten by the next finding.
    EXPECT_EQ(body, "0=S1\r\n5000=B1\r\n19999=L1\r\n");
  });
}

TEST(ScanLoop, TerminationSignalDuringARegenerationWaitsForItsEnd) {
  RunScenario([](Scenario& s) {
    size_t signalledAt = 0;
    // The hook needs the drive's list of operations, but the drive exists only once AddHookedDrive
    // returns. The pointer is filled in right after that and before the scan, so it is set when
    // the first transfer calls the hook.
    SimulatedDrive* recorded = nullptr;
    SimulatedDrive& drive = AddHookedDrive(DriveJson(2000, R"({"first": 500, "kind": "weak"})"),
                                           [&](bool write, uint64_t lba, uint16_t) {
                                             if (write && lba == 500 && signalledAt == 0) {
                                               // The hook runs before the write is carried out, so
                                               // this is the number of operations finished before
                                               // it. The condition on 0 keeps the signal to the
                                               // first write of sector 500.
                                               signalledAt = recorded->Operations().size();
                                               RaisePendingSignal(SIGTERM);
                                             }
                                           });
    recorded = &drive;
    ChooseScan(2, {{0, 1999}});
    // No keys and no steps: leaving must not wait for any.
    EXPECT_EQ(s.Run([] { ScanDrive(); }), 0);

    const std::vector<Op>& ops = drive.Operations();
    // Shows that the hook fired, and keeps the unsigned subtraction below from wrapping around.
    ASSERT_GT(signalledAt, 2u);
    // The regeneration began two operations before the signal and ran all
    // 31; nothing was read after it.
    EXPECT_EQ(ops.size(), signalledAt - 3 + 31);
    EXPECT_EQ(ops.back(), R(500));
    // 499 is the neighbour rewritten along with 500. Breaking off in the middle of the
    // regeneration could have left something else than its own data there.
    EXPECT_EQ(drive.SectorContents(499), Pattern(499));
    EXPECT_EQ(drive.SectorContents(500), std::vector<uint8_t>(512, 0));  // it delivered nothing: zeros
    // The statistics were saved with the finding and the end line.
    bool saved = false;
    for (const auto& entry : std::filesystem::directory_iterator(s.BootFile("HDDSTAT"))) {
      const std::string text = ReadWholeFile(entry.path().string());
      // The scan ends at the sector it was working on, so 500 carries both the R record and the
      // end line.
      saved = saved || text.find("0=S1\r\n500=R1\r\n500=L1\r\n") != std::string::npos;
    }
    EXPECT_TRUE(saved);
    EXPECT_EQ(CursorShape(), _NORMALCURSOR);
    EXPECT_TRUE(ShowsTheRerunHint(s));
    // The session log is gone once its records are in the statistics.
    EXPECT_FALSE(std::filesystem::exists(s.WorkFile("session.log")));
  });
}

TEST(ScanLoop, NoScanWithoutItsBuffers) {
  RunScenario([](Scenario& s) {
    AddDrive(s, DriveJson(2000, ""));
    ChooseScan(3, {{0, 999}});
    s.Then([&s] {
      EXPECT_EQ(s.Text(15, 29, 24), U8(u8"内存不足，无法开始扫描！"));
      EXPECT_FALSE(std::filesystem::exists(s.WorkFile("session.log")));
      Press(s, {13});
    });
    // Set only around the run, after the drive and the scan have been set up. The flag acts on the
    // allocator of the whole test program, so it has to be cleared again or later scans would be
    // refused their buffers too.
    RefuseLargeBuffers = true;
    EXPECT_EQ(s.Run([] { ScanDrive(); }), 0);
    RefuseLargeBuffers = false;
  });
}

}  // namespace
