// The supervisor's pieces that decide what a batch says: a drive's progress
// stream, its verdict and bits, the table and the change lines, and the
// batch report's outlier flag.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli/BatchDrive.h"
#include "cli/BatchRecord.h"
#include "cli/BatchTable.h"
#include "report/ReportBatch.h"
#include "report/SideData.h"
#include "support/TempFolder.h"

namespace {

// Tests a batch from the bottom up: one drive's JSON progress lines and process status become a
// verdict and bits, rows of drives become a live table or change lines, and a saved record becomes
// a report. A BatchDrive carries the state between these stages, so the cases fill it through
// TakeProgressLine or set its fields directly. The order matters where an object remembers the
// last call, as LiveTable and ChangeLines do. This helper builds a drive whose process has ended;
// an empty end line stands for a process that never wrote one.
BatchDrive Ended(const std::string& endLine, std::optional<int> exitStatus, bool gone = false) {
  BatchDrive drive;
  if (!endLine.empty()) {
    EXPECT_TRUE(TakeProgressLine(drive, endLine));
  }
  drive.ExitStatus = exitStatus;
  drive.State = BatchState::Ended;
  drive.Gone = gone;
  return drive;
}

TEST(BatchDrive, VerdictAndBitsFollowTheEndLineAndTheProcessStatus) {
  // With an end line, its bits lead and not the process status: exit 130 with bits 1 stays 1.
  // Without one the status is all there is: 2 reads as a refusal, and 137 is 128 + 9, so signal 9,
  // with bit 16 set because nothing was saved.
  const struct {
    const char* name;
    std::string end;
    std::optional<int> exit;
    bool gone;
    std::string verdict;
    int bits;
  } cases[] = {
      {"clean", R"({"event":"end","bits":0,"ended":"done"})", 0, false, "clean", 0},
      {"bad and repaired", R"({"event":"end","bits":5,"ended":"done"})", 5, false, "bad sectors, repaired", 5},
      // The sector where the drive stopped is counted bad by the scan; it is the drive's, not its surface's.
      {"pulled out", R"({"event":"end","bits":9,"ended":"not_ready","bad":1})", 9, true, "gone", 8},
      // 200 bad sectors of a zone, then the drive stopped answering: the break is one more.
      {"stopped answering in a bad zone", R"({"event":"end","bits":9,"ended":"break","bad":201})", 9, false,
       "stopped answering, bad sectors", 9},
      {"stopped answering at a zone's 200th", R"({"event":"end","bits":9,"ended":"break","bad":1})", 9, false,
       "stopped answering", 8},
      {"stopped answering", R"({"event":"end","bits":8,"ended":"not_ready"})", 8, false, "stopped answering", 8},
      // Stopped by the operator: the process says 130, the bits say what it found.
      {"stopped", R"({"event":"end","bits":1,"ended":"signal"})", 130, false, "bad sectors, stopped", 1},
      {"budget", R"({"event":"end","bits":32,"ended":"left"})", 32, false, "budget spent", 32},
      {"not saved", R"({"event":"end","bits":16,"ended":"done"})", 16, false, "not saved", 16},
      {"refused before the scan", "", 2, false, "refused", 2},
      {"killed before saving", "", 137, false, "killed by signal 9", 16},
  };
  for (const auto& c : cases) {
    const BatchDrive drive = Ended(c.end, c.exit, c.gone);
    EXPECT_EQ(Verdict(drive), c.verdict) << c.name;
    EXPECT_EQ(DriveBits(drive), c.bits) << c.name;
  }
  std::vector<BatchDrive> batch = {Ended(cases[1].end, 5), Ended(cases[3].end, 8), Ended(cases[0].end, 0)};
  // The drives' bits are merged, not added: 5 is 0101 and the second drive's end line holds 9,
  // 1001, which together make 1101, or 13, where a sum would give 14.
  EXPECT_EQ(BatchStatus(batch), 13);
}

TEST(BatchDrive, ProgressLinesSetTheRowAndOtherLinesAreRefused) {
  BatchDrive drive;
  // Progress lines count sectors and don't give their size, so the size must be set here for
  // Throughput to give megabytes.
  drive.Drive.sectorSize = 512;
  EXPECT_TRUE(TakeProgressLine(drive, R"({"event":"start","bay":"/dev/disk/by-path/pci-0-ata-3"})"));
  EXPECT_EQ(drive.Drive.bay, "/dev/disk/by-path/pci-0-ata-3");
  EXPECT_TRUE(TakeProgressLine(drive, R"({"event":"progress","percent":42.5,"mb_per_s":120.5,"left_s":30,)"
                                      R"("bad":3,"repaired":1,"slow":2,"done":2048,"elapsed_s":2})"));
  EXPECT_DOUBLE_EQ(drive.Percent, 42.5);
  EXPECT_DOUBLE_EQ(drive.MbPerSecond, 120.5);
  // Stops the test here when the value is empty, since the next check dereferences it.
  ASSERT_TRUE(drive.SecondsLeft);
  EXPECT_EQ(*drive.SecondsLeft, 30);
  EXPECT_EQ(drive.Bad, 3u);
  EXPECT_EQ(drive.Repaired, 1u);
  EXPECT_EQ(drive.Slow, 2u);
  // 2048 sectors of 512 bytes are 1 MB, over 2 seconds 0.5 MB/s. This is worked out from the
  // totals, apart from the 120.5 that the line itself reports.
  EXPECT_DOUBLE_EQ(Throughput(drive), 2048 * 512.0 / 1048576 / 2);
  EXPECT_EQ(Verdict(drive), "running");
  // An end line alone does not end the drive: its process must end too.
  EXPECT_TRUE(TakeProgressLine(drive, R"({"event":"end","bits":1,"ended":"done","bad":4,"done":4096,"elapsed_s":4})"));
  // The end line gives no percent; taking it sets 100, replaces the earlier count of 3 bad with 4
  // and clears the time left.
  EXPECT_EQ(drive.Percent, 100);
  EXPECT_EQ(drive.Bad, 4u);
  EXPECT_FALSE(drive.SecondsLeft);
  EXPECT_EQ(Verdict(drive), "running");
  // In turn: no JSON at all, JSON that is not an object, an event of unknown name, and an object
  // with no event.
  for (const char* line : {"not json", "[1,2]", R"({"event":"other"})", R"({"percent":5})"})
    EXPECT_FALSE(TakeProgressLine(drive, line)) << line;
  BatchDrive prescan;
  // The mode has to be set before the line is taken, as it decides which count goes into Bad.
  prescan.Mode = "prescan";
  EXPECT_TRUE(TakeProgressLine(prescan, R"({"event":"progress","bad":0,"failed_blocks":7})"));
  EXPECT_EQ(prescan.Bad, 7u) << "a prescan's bad are its failing blocks";
}

TEST(BatchDrive, PipeBytesBecomeWholeLinesAndProgressIsLeftOutOfWhatWasSaid) {
  // Holds the unfinished end of one read until the next, so the same string must be passed to each
  // call for a pipe.
  std::string tail;
  EXPECT_TRUE(WholeLines(tail, "kovrin scan: sec").empty());
  // The held "sec" joins "tor 1000: bad", the carriage return is dropped with the line end, and
  // the last "kovrin" waits in the tail.
  EXPECT_EQ(WholeLines(tail, "tor 1000: bad\r\nkovrin scan: sector 5 (1.00%): bad 0\nkovrin"),
            (std::vector<std::string>{"kovrin scan: sector 1000: bad", "kovrin scan: sector 5 (1.00%): bad 0"}));
  EXPECT_EQ(tail, "kovrin");
  BatchDrive drive;
  // The second line is progress and is dropped. The third also has brackets after its sectors, yet
  // must be kept, so brackets alone can't mark progress. The program's own prefix is cut off,
  // while a line without it is kept whole.
  for (const char* line : {"kovrin scan: sector 1000: bad",
                           "kovrin scan: sector 3545967 (42.27%): bad 9, repaired 0, slow 0; 346.3 Mb/s",
                           "kovrin scan: sectors 5 - 9 (a zone): bad zone", "another program's line"})
    TakeErrorLine(drive, line);
  EXPECT_EQ(drive.Said, (std::vector<std::string>{"sector 1000: bad", "sectors 5 - 9 (a zone): bad zone",
                                                  "another program's line"}));
}

// A drive that has joined but reported nothing: it counts as running, and its slot gives the HDD
// label.
BatchDrive Row(unsigned slot, const std::string& path) {
  BatchDrive drive;
  drive.Slot = slot;
  drive.Drive.path = path;
  drive.Drive.sectorSize = 512;
  drive.Mode = "scan";
  return drive;
}

TEST(BatchTable, RowsKeepTheirPlaceAndEachDrawRewritesTheLastOne) {
  std::vector<BatchDrive> drives = {Row(2, "/dev/sdb"), Row(1, "/dev/sda")};
  LiveTable table;
  const std::string first = table.Draw(drives, "keys", 200);
  // Both searches find the same place only if the first escape sequence is an erase to the line's
  // end, with no cursor movement before it.
  EXPECT_EQ(first.find("\033["), first.find("\033[K"));  // the first draw moves up over nothing
  ASSERT_LT(first.find("HDD2"), first.find("HDD1"));     // in the order the drives joined, not by slot
  drives.push_back(Row(3, "/dev/sdc"));
  const std::string second = table.Draw(drives, "keys", 200);
  // The move up counts the lines of the previous draw, not of this one: 1 + 2 + 1 = 4 although
  // there are now three rows. The draw after it goes up 5.
  EXPECT_EQ(second.rfind("\r\033[4A", 0), 0u) << "up over the header, two rows and the footer";
  EXPECT_EQ(table.Draw(drives, "keys", 200).rfind("\r\033[5A", 0), 0u);
  // Cut to the terminal's width, so that no row wraps and breaks the count.
  const std::string narrow = table.Draw(drives, "keys", 40);
  // Each line is measured from after its carriage return to its erase sequence. The limit is 39
  // for a width of 40, which leaves the last column free; the step of 4 skips the sequence and its
  // newline.
  for (size_t at = 0, end; (end = narrow.find("\033[K\n", at)) != std::string::npos; at = end + 4)
    EXPECT_LE(end - (narrow.rfind('\r', end) + 1), 39u);
  EXPECT_EQ(RowKey(0), '1');
  EXPECT_EQ(RowKey(9), 'a');
  EXPECT_EQ(RowOfKey('q', 30), std::nullopt) << "q quits all";
  // Digits 1 to 9 are rows 0 to 8 and a to p are rows 9 to 24. As q is left out, r is row 25 and
  // not 26.
  EXPECT_EQ(RowOfKey('r', 30), std::optional<size_t>(25));
  // Key 3 means index 2, one past the end of a table of two rows.
  EXPECT_EQ(RowOfKey('3', 2), std::nullopt);
}

TEST(BatchTable, ChangeLinesComeOnlyWhenARowChanges) {
  std::vector<BatchDrive> drives = {Row(1, "a.drive")};
  ChangeLines lines;
  // The first call reports a row even though nothing has happened to it yet; later calls compare
  // with what was last reported.
  EXPECT_EQ(lines.Changes(drives), (std::vector<std::string>{"HDD1 a.drive: 0.0%, bad 0, repaired 0, slow 0; 0.0 Mb/s; running"}));
  drives[0].Percent = 9.9;
  // Percent alone doesn't give a line at each small move: 9.9 is silent and 10 is reported. A new
  // bad sector is reported at once.
  EXPECT_TRUE(lines.Changes(drives).empty());
  drives[0].Percent = 10;
  EXPECT_EQ(lines.Changes(drives).size(), 1u);
  drives[0].Bad = 1;
  EXPECT_EQ(lines.Changes(drives).size(), 1u);
  // Its end line came, its process has not ended: nothing yet, then the verdict once.
  EXPECT_TRUE(TakeProgressLine(drives[0], R"({"event":"end","bits":1,"ended":"done","bad":1})"));
  EXPECT_TRUE(lines.Changes(drives).empty());
  drives[0].State = BatchState::Ended;
  drives[0].ExitStatus = 1;
  EXPECT_EQ(lines.Changes(drives), (std::vector<std::string>{"HDD1 a.drive: 100.0%, bad 1, repaired 0, slow 0; 0.0 Mb/s; bad sectors"}));
  EXPECT_TRUE(lines.Changes(drives).empty());
}

TEST(BatchReport, ADriveUnderHalfItsPeersMedianIsAnOutlier) {
  // Flags stand in the order of the speeds. Each drive is held against half the median of the
  // others: 40 against 100 is under 50 and flagged, 60 is not. In the "at half" case 49.9 has
  // peers 100, 100 and 50, so its limit is 50 and it is flagged, while 50 itself is not.
  const struct {
    const char* name;
    std::vector<double> mbPerSecond;
    std::vector<bool> outliers;
  } cases[] = {
      {"a quarter of the others", {200, 200, 50, 200}, {false, false, true, false}},
      {"two drives", {100, 40}, {false, true}},
      {"just above half", {100, 60}, {false, false}},
      // Peers are the others: 50 against 100, 100, 49.9 is not under half of 100's median.
      {"at half", {100, 100, 49.9, 50}, {false, false, true, false}},
      {"one that read nothing is neither flagged nor a peer", {0, 100, 30}, {false, false, true}},
      {"alone", {10}, {false}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ThroughputOutliers(c.mbPerSecond), c.outliers) << c.name;
}

TEST(BatchReport, TheRecordGivesARowPerDriveWithItsFlag) {
  std::vector<BatchDrive> drives = {Row(1, "a.drive"), Row(2, "b.drive")};
  for (BatchDrive& d : drives) d.State = BatchState::Ended;
  drives[0].Done = 2048 * 100, drives[0].Seconds = 1;  // 100 MB/s
  drives[1].Done = 2048 * 10, drives[1].Seconds = 1;   // 10 MB/s
  // There is no end line here, so this field alone supplies the "bad sectors" verdict.
  drives[1].FoundBits = 1;
  BatchReport report;
  std::string error;
  // Goes through the JSON text and back, so writer and reader are checked against each other.
  ASSERT_TRUE(ReadBatchRecordText(BatchRecordJson(drives, "t0", "t1", 1), report, error)) << error;
  ASSERT_EQ(report.Drives.size(), 2u);
  EXPECT_EQ(report.Status, 1);
  EXPECT_FALSE(report.Drives[0].Outlier);
  EXPECT_TRUE(report.Drives[1].Outlier);
  EXPECT_EQ(report.Drives[1].Verdict, "bad sectors");
  // This median takes in both drives, (100 + 10) / 2. The flag uses the peers alone: 10 is under
  // half of 100.
  EXPECT_DOUBLE_EQ(report.MedianMbPerSecond, 55);
  EXPECT_NE(BatchReportHtml(report, Language::English).find("<tr class=\"outlier\"><td>HDD2</td>"), std::string::npos);
  EXPECT_NE(BatchReportJson(report).find("\"outlier\": true"), std::string::npos);
  BatchReport other;
  // A record without drives is refused even though it is valid JSON, just like one that is cut
  // short.
  EXPECT_FALSE(ReadBatchRecordText(R"({"drives": []})", other, error));
  EXPECT_FALSE(ReadBatchRecordText("{", other, error));
}

// The SMART change comes from the snapshots beside each drive's statistics.
TEST(BatchReport, SmartBeforeAndAfterFromBesideTheStatistics) {
  const std::filesystem::path golden = std::filesystem::path(__FILE__).parent_path() / "../golden";
  TempFolder folder;
  const std::string statistics = folder.File("HDD1.log");
  // Works on a copy, because the snapshots are written to paths derived from the statistics file
  // and must not land among the golden files.
  std::filesystem::copy_file(golden / "merge/result.log", statistics);
  StatisticsReport r;
  std::string error;
  ASSERT_TRUE(ReadStatisticsFile(statistics, HostLinks::Refuse, r, error)) << error;
  const std::string before = ReadWholeFile((golden / "smart/qemu-ahci.json").string());
  nlohmann::json after = nlohmann::json::parse(before);
  // Attribute 5 is the reallocated sector count. Only its raw value changes, so any other
  // difference in the report would be an error.
  for (auto& attribute : after["ata_smart_attributes"]["table"])
    if (attribute["id"] == 5) attribute["raw"]["value"] = 8;
  std::filesystem::create_directories(folder.File("side"));
  // Both snapshots carry the drive line read from the statistics, so that they describe the same
  // drive as the log.
  WriteWholeFile(SideDataPath(statistics, SideKind::SmartBefore), SmartSideJson(before, r.DriveLine, "/dev/sdz"));
  WriteWholeFile(SideDataPath(statistics, SideKind::SmartAfter), SmartSideJson(after.dump(), r.DriveLine, "/dev/sdz"));

  std::vector<BatchDrive> drives = {Row(1, "/dev/sdz"), Row(2, "b.drive")};
  // This path is the row's only link to its snapshots; the second drive gets none and must come
  // out with an empty object.
  drives[0].Statistics = statistics;
  BatchReport report;
  ASSERT_TRUE(ReadBatchRecordText(BatchRecordJson(drives, "t0", "t1", 0), report, error)) << error;
  const nlohmann::json rows = nlohmann::json::parse(BatchReportJson(report))["drives"];
  EXPECT_EQ(rows[0]["smart"]["reallocated"], nlohmann::json({{"before", 0}, {"after", 8}}));
  EXPECT_FALSE(rows[0]["smart"].contains("pending")) << "this disk does not report it";
  EXPECT_EQ(rows[1]["smart"], nlohmann::json::object()) << "no statistics, no snapshots";
  const std::string html = BatchReportHtml(report, Language::English);
  EXPECT_NE(html.find("<td>reallocated 0 &gt; 8</td></tr>"), std::string::npos) << html;
}

}  // namespace
