// Reports of statistics files: the worked examples' files and a fixture with
// one kind of finding per map cell, read as the report command reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "report/Report.h"
#include "report/SideData.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"

using nlohmann::json;

namespace {

// Plain literals here are GBK bytes; the report's text is UTF-8.
std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

const std::filesystem::path Golden = std::filesystem::path(__FILE__).parent_path() / "../golden";

class ReportTest : public ::testing::Test {
 protected:
  TempFolder folder;

  void SetUp() override { ResetProgramGlobals(); }

  // The golden file read in its place, as the command reads it.
  static StatisticsReport ReadFile(const std::string& path) {
    StatisticsReport report;
    std::string error;
    EXPECT_TRUE(ReadStatisticsFile(path, HostLinks::Refuse, report, error)) << error;
    return report;
  }
  static StatisticsReport Read(const std::string& relative) { return ReadFile((Golden / relative).string()); }

  json ReadJson(const std::string& relative) { return json::parse(ReportJson(Read(relative), Language::English)); }
};

json Counts(int slow, int bad, bool zones, int repaired, int fresh, bool newZones, int again) {
  return {{"slow", slow}, {"bad", bad},          {"bad_zones", zones}, {"repaired", repaired},
          {"new", fresh}, {"new_zones", newZones}, {"bad_again", again}};
}

// The local zone of a test, put back at its end.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(ReportTest, MergeExampleResultAsJson) {
  const ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const json r = ReadJson("merge/result.log");
  EXPECT_EQ(r["schema"], ReportSchemaVersion);
  EXPECT_EQ(r["tool"]["name"], "kovrin");
  EXPECT_FALSE(r["tool"]["version"].get<std::string>().empty());
  // The drive line in the report's language; the model beside it, and no identity the file does not hold.
  EXPECT_EQ(r["drive"]["line"], "HDD 1: 76 Gb in 160086528 sectors  KV DEMO 160                             ");
  EXPECT_EQ(r["drive"]["slot"], 1);
  EXPECT_EQ(r["drive"]["model"], "KV DEMO 160");
  for (const char* unknown : {"path", "by_id", "serial", "wwn"}) EXPECT_EQ(r["drive"][unknown], nullptr) << unknown;
  EXPECT_EQ(r["drive"]["sectors"], 160086528u);
  EXPECT_EQ(r["drive"]["sector_size"], 512);
  EXPECT_EQ(r["created"], "2025-12-01T03:16:14+01:00");
  // R at 500, N at 700, B at 900: two bad (one of them new), one repaired.
  EXPECT_EQ(r["counts"], Counts(0, 2, false, 1, 1, false, 0));
  EXPECT_EQ(r["passes"], 0);
  EXPECT_EQ(r["scanned"], json({{"sectors", 1000}, {"mb", 0}}));

  ASSERT_EQ(r["ranges"].size(), 1u);
  EXPECT_EQ(r["ranges"][0]["first"], 0);
  EXPECT_EQ(r["ranges"][0]["last"], 999);
  EXPECT_EQ(r["ranges"][0]["counts"], Counts(0, 2, false, 1, 1, false, 0));

  const json findings = r["findings"];
  ASSERT_EQ(findings.size(), 3u);
  const struct {
    int first;
    const char* letter;
    const char* kind;
    const char* legend;
  } expected[] = {{500, "R", "repaired", "recovered sector"},
                  {700, "N", "new_bad", "new bad sector appear"},
                  {900, "B", "bad", "bad sector"}};
  for (size_t k = 0; k < 3; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(findings[k]["first"], expected[k].first);
    EXPECT_EQ(findings[k]["last"], expected[k].first);
    EXPECT_EQ(findings[k]["count"], 1);
    EXPECT_EQ(findings[k]["letter"], expected[k].letter);
    EXPECT_EQ(findings[k]["kind"], expected[k].kind);
    EXPECT_EQ(findings[k]["legend"], expected[k].legend);
    EXPECT_EQ(findings[k]["first_mb"], 0);
  }

  // Mode 2 stopped at 999 and continues at 1000; the others have nothing to continue.
  ASSERT_EQ(r["resume"].size(), 4u);
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r["resume"][k]["mode"], k + 1);
    EXPECT_EQ(r["resume"][k]["offered"], k == 1);
    EXPECT_EQ(r["resume"][k]["sector"], k == 1 ? 999 : 0);
    EXPECT_EQ(r["resume"][k]["continues_at"], k == 1 ? json(1000) : json(nullptr));
  }

  // All findings lie in cell 0, whose highest kind is N; the rest was never scanned.
  ASSERT_EQ(r["map"]["cells"].size(), 520u);
  EXPECT_EQ(r["map"]["cells"][0], "new");
  for (int k = 1; k < 520; k++) ASSERT_EQ(r["map"]["cells"][k], "unscanned") << k;
  EXPECT_EQ(r["latency"], nullptr);
}

TEST_F(ReportTest, EveryKindInItsCell) {
  const json r = ReadJson("report/kinds.log");
  EXPECT_EQ(r["drive"]["slot"], 2);
  EXPECT_EQ(r["drive"]["sectors"], 132080);
  EXPECT_EQ(r["map"]["sectors_per_cell"], 254);
  // B2 N A Z F E B: 8 bad, with zones (F, and E new); R C D repaired; N E D new; A C again.
  EXPECT_EQ(r["counts"], Counts(2, 8, true, 3, 3, true, 2));
  EXPECT_EQ(r["scanned"]["sectors"], 66040);

  const char* cells[] = {"scanned", "bad", "repaired", "new", "bad_again", "slow", "stopped_answering",
                         "bad",     "new", "bad_again", "new", "bad"};
  for (int k = 0; k < 12; k++) EXPECT_EQ(r["map"]["cells"][k], cells[k]) << "cell " << k;
  EXPECT_EQ(r["map"]["cells"][259], "scanned");  // holds the range's last sector, 66039
  EXPECT_EQ(r["map"]["cells"][260], "unscanned");
  EXPECT_EQ(r["map"]["cells_on_drive"], 520);

  // Each kind by its name, with the log's letter and the letter the screens' map shows.
  std::map<std::string, std::pair<std::string, std::string>> kinds;
  for (const json& f : r["findings"]) kinds[f["kind"]] = {f["letter"], f["map_letter"]};
  const std::map<std::string, std::pair<std::string, std::string>> named = {
      {"bad", {"B", "B"}},           {"repaired", {"R", "R"}},          {"new_bad", {"N", "N"}},
      {"bad_again", {"A", "R"}},     {"slow", {"Y", "D"}},              {"stopped_answering", {"Z", "X"}},
      {"bad_zone", {"F", "B"}},      {"new_bad_zone", {"E", "N"}},      {"repaired_again", {"C", "R"}},
      {"new_repaired", {"D", "N"}}};
  EXPECT_EQ(kinds, named);
  EXPECT_EQ(r["drive"]["model"], "KV FIXTURE");

  // A zone of the prescan: the rest of its cell, in Mb.
  const json zone = r["findings"][6];
  EXPECT_EQ(zone["letter"], "F");
  EXPECT_EQ(zone["first"], 1778);
  EXPECT_EQ(zone["zone_mb"], 0);
  EXPECT_EQ(r["findings"][0]["count"], 2);

  // Mode 1 continues after 2793; mode 3 continues its "B" zone table after 300.
  EXPECT_EQ(r["resume"][0]["continues_at"], 2794);
  EXPECT_EQ(r["resume"][2]["table"], "bad-zones");
  EXPECT_EQ(r["resume"][2]["continues_at"], 301);
}

// Records whose counts cover many sectors: a run of S starts the range at its
// last sector, a run of L ends it at its first, a run of B is one finding.
TEST_F(ReportTest, RunsOfSectorsAsRangesAndFindings) {
  const std::string example = ReadWholeFile((Golden / "merge/result.log").string());
  WriteWholeFile(folder.File("stats.log"), "0=S3\r\n1000=B100000000\r\n100001000=Y2\r\n100001002=B5\r\n"
                                           "100002000=L2\r\n" + example.substr(example.find("\r\n\r\n") + 2));
  const json r = json::parse(ReportJson(ReadFile(folder.File("stats.log")), Language::English));
  ASSERT_EQ(r["ranges"].size(), 1u);
  EXPECT_EQ(r["ranges"][0]["first"], 2);
  EXPECT_EQ(r["ranges"][0]["last"], 100002000);
  EXPECT_EQ(r["ranges"][0]["counts"], Counts(2, 100000005, false, 0, 0, false, 0));
  const json findings = r["findings"];
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0]["first"], 1000);
  EXPECT_EQ(findings[0]["count"], 100000000);
  EXPECT_EQ(findings[1]["letter"], "Y");
  EXPECT_EQ(findings[1]["count"], 2);
  EXPECT_EQ(findings[2]["first"], 100001002);
  EXPECT_EQ(findings[2]["count"], 5);
  // The text lists a long run on one line, numbered as the sector listing
  // numbers its first and last sector; a short run sector by sector.
  const std::string text = ReportText(ReadFile(folder.File("stats.log")), Language::English);
  const std::string listed = text.substr(text.find("\nSectors:\n"), text.find("\nRead times") - text.find("\nSectors:\n"));
  EXPECT_EQ(listed,
            "\nSectors:\n"
            "  1 - 100000000. SECTORS 1000 - 100000999 (0 - 48828 Mb) - bad sector\n"
            "  100000001. SECTOR 100001000 (48828 Mb) - delay\n"
            "  100000002. SECTOR 100001001 (48828 Mb) - delay\n"
            "  100000003. SECTOR 100001002 (48828 Mb) - bad sector\n"
            "  100000004. SECTOR 100001003 (48828 Mb) - bad sector\n"
            "  100000005. SECTOR 100001004 (48828 Mb) - bad sector\n"
            "  100000006. SECTOR 100001005 (48828 Mb) - bad sector\n"
            "  100000007. SECTOR 100001006 (48828 Mb) - bad sector\n");
}

// The longest run listed sector by sector, and the shortest on one line;
// a zone's line gives the megabytes to its cell's end from its first sector.
TEST_F(ReportTest, TextListsShortRunsBySectorAndLongOnesByRun) {
  const std::string kinds = ReadWholeFile((Golden / "report/kinds.log").string());
  WriteWholeFile(folder.File("runs.log"), "0=S1\r\n100=B8\r\n300=Y9\r\n600=F20\r\n66039=L1" +
                                              kinds.substr(kinds.find("\r\n\r\nHDD")));
  const std::string text = ReportText(ReadFile(folder.File("runs.log")), Language::English);
  for (int k = 0; k < 8; k++)
    EXPECT_NE(text.find("  " + std::to_string(k + 1) + ". SECTOR " + std::to_string(100 + k) + " (0 Mb) - bad sector\n"),
              std::string::npos) << k << "\n" << text;
  EXPECT_NE(text.find("\n  9 - 17. SECTORS 300 - 308 (0 - 0 Mb) - delay\n"
                      "  18 - 37. SECTORS 600 - 619 (0 - 0 Mb) - some bad sectors in next 0 Mb\n\nRead times"),
            std::string::npos) << text;
}

std::set<uint64_t> Lines(const std::string& text) {
  std::set<uint64_t> numbers;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) numbers.insert(std::stoull(line));
  return numbers;
}

TEST_F(ReportTest, BadblocksHoldEveryBadSectorAndNoOther) {
  const StatisticsReport r = Read("report/kinds.log");
  // Bad now: B 254-255, N 762, A 1016, Z 1524, B 2795; the zones F at 1778 and
  // E at 2032 to the ends of their cells (2031, 2285). R, C, D, Y are not bad.
  std::vector<uint64_t> bad = {254, 255, 762, 1016, 1524, 2795};
  for (uint64_t s = 1778; s <= 2285; s++) bad.push_back(s);
  for (uint64_t blockSize : {512u, 1024u, 4096u}) {
    SCOPED_TRACE(blockSize);
    std::set<uint64_t> expected;
    for (uint64_t s : bad) expected.insert(s * 512 / blockSize);
    const std::string list = ReportBadblocks(r, blockSize, {0, r.Sectors});
    EXPECT_EQ(Lines(list), expected);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), static_cast<long>(expected.size()));  // no repeats
  }
}

// Zones whose stretch to the end of their cell holds later bad sectors, and
// stretches whose numbers carry into another digit: the list in ascending
// order, each block once. Cells are 254 sectors: 0 - 253, 762 - 1015,
// 99822 - 100075.
TEST_F(ReportTest, BadblocksOfZonesInOrderOnce) {
  const std::string kinds = ReadWholeFile((Golden / "report/kinds.log").string());
  WriteWholeFile(folder.File("zones.log"), "0=S1\r\n5=F1\r\n100=B1\r\n253=B1\r\n990=E1\r\n1000=B2\r\n1020=Y1\r\n"
                                           "9999=B1\r\n99990=F2\r\n100000=B1\r\n132079=L1" +
                                               kinds.substr(kinds.find("\r\n\r\nHDD")));
  const StatisticsReport r = ReadFile(folder.File("zones.log"));
  std::set<uint64_t> bad;
  for (auto [first, last] : {std::pair<uint64_t, uint64_t>{5, 253}, {990, 1015}, {9999, 9999}, {99990, 100075}})
    for (uint64_t s = first; s <= last; s++) bad.insert(s);
  for (uint64_t blockSize : {512u, 2048u}) {
    SCOPED_TRACE(blockSize);
    std::string expected;
    uint64_t previous = UINT64_MAX;
    for (uint64_t s : bad) {
      const uint64_t block = s * 512 / blockSize;
      if (block != previous) expected += std::to_string(block) + "\n";
      previous = block;
    }
    EXPECT_EQ(ReportBadblocks(r, blockSize, {0, r.Sectors}), expected);
  }
}

// A partition's list: only its whole blocks, numbered from its start. The
// zone E runs 2032 - 2285, the sectors B 254 - 255 and 2795.
TEST_F(ReportTest, BadblocksOfAPartitionCountFromItsStart) {
  const StatisticsReport r = Read("report/kinds.log");
  const struct {
    const char* name;
    SectorSpan span;
    uint64_t blockSize;
    std::vector<uint64_t> blocks;
  } cases[] = {
      // Sectors 255 - 262 are block 0: sector 255 bad, 254 left outside.
      {"starts inside a bad pair", {255, 100}, 4096, {0}},
      // From 2034: the zone's 2034 - 2285 are blocks 0 - 31; 2795 is block 95.
      {"starts inside a zone", {2034, 800}, 4096, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                                 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 95}},
      // 2795 - 2034 = 761 is sector 1 of block 95, whose last sector, 2801, lies past the span's end.
      {"a block cut by the end", {2034, 767}, 4096, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                                    19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
      {"no bad sector inside", {3000, 129080}, 1024, {}},
      {"the last sector alone", {2795, 1}, 512, {0}},
      {"smaller than a block", {2795, 7}, 4096, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string list = ReportBadblocks(r, c.blockSize, c.span);
    EXPECT_EQ(Lines(list), std::set<uint64_t>(c.blocks.begin(), c.blocks.end())) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), static_cast<long>(c.blocks.size()));
  }
}

// The time after "Log Created=", with the offset the local zone had on that day.
TEST(ReportTime, CreatedAsIso8601WithItsOffset) {
  const struct {
    const char* zone;
    const char* created;
    const char* iso;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Mon Dec 01 03:16:14 2025", "2025-12-01T03:16:14+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Tue Jul 01 23:59:59 2025", "2025-07-01T23:59:59+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "Tue Dec 22 08:00:00 2026", "2026-12-22T08:00:00-05:00"},
      {"IST-5:30", "Tue Dec 22 08:00:00 2026", "2026-12-22T08:00:00+05:30"},
      {"UTC0", "Fri Jan 01 00:00:00 2027", "2027-01-01T00:00:00+00:00"},
      {"UTC0", "", ""},
      {"UTC0", "Fri Jan 01 00:00:00", ""},
      {"UTC0", "Fri Foo 01 00:00:00 2027", ""},
      {"UTC0", "Fri Jan 01 00:00:00 2027 and more", ""},
  };
  for (const auto& c : cases) {
    const ZoneForTest zone(c.zone);
    EXPECT_EQ(CreatedIso(c.created), c.iso) << c.zone << " " << c.created;
  }
}

// The JSON report is written member by member; it must read as the same
// document laid out whole, byte for byte, with or without ranges, findings
// and zones.
TEST_F(ReportTest, JsonLaidOutAsOneDocument) {
  const std::string kinds = ReadWholeFile((Golden / "report/kinds.log").string());
  const std::string end = kinds.substr(kinds.find("\r\n\r\nHDD"));
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"kinds", kinds},
      {"merge", ReadWholeFile((Golden / "merge/result.log").string())},
      {"nothing scanned", end.substr(2)},
      {"a range without findings", "0=S1\r\n66039=L1" + end},
      {"findings without a range", "5=F1\r\n700=B3" + end},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    WriteWholeFile(folder.File("stats.log"), f.text);
    StatisticsReport r = ReadFile(folder.File("stats.log"));
    r.Latency = ReadLatencyHistogram{};
    const std::string written = ReportJson(r, Language::Chinese);
    EXPECT_EQ(written, nlohmann::ordered_json::parse(written).dump(2) + "\n");
  }
}

// A drive smaller than the map: the cells past its end are told as such in
// every format, not as never scanned, once the drive was scanned whole.
TEST_F(ReportTest, CellsPastTheDrivesEnd) {
  WriteWholeFile(folder.File("small.log"),
                 "0=S1\r\n50=B1\r\n99=L1\r\n\r\nHDD 1: 0 Mb 在 100 扇区     KV SMALL" + std::string(32, ' ') +
                     "\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=Fri Jan 01 00:00:00 2027");
  const StatisticsReport r = ReadFile(folder.File("small.log"));
  ASSERT_EQ(r.SectorsPerCell, 1u);
  const json j = json::parse(ReportJson(r, Language::English));
  EXPECT_EQ(j["map"]["cells_on_drive"], 100);
  EXPECT_EQ(j["map"]["cells"][50], "bad");
  EXPECT_EQ(j["map"]["cells"][99], "scanned");
  for (int k = 100; k < 520; k++) ASSERT_EQ(j["map"]["cells"][k], "past_end") << k;
  const std::string text = ReportText(r, Language::English);
  // Row 1 holds cells 65 - 129: 35 scanned, then 30 past the end, drawn blank.
  std::string row = "  ";
  for (int k = 0; k < 35; k++) row += Utf8(u8"\u2588");
  row += std::string(30, ' ') + "\n";
  EXPECT_NE(text.find("\n" + row), std::string::npos) << text;
  EXPECT_NE(text.find("    past the drive's end\n"), std::string::npos) << text;
  const std::string html = ReportHtml(r, Language::English);
  size_t past = 0;
  const std::string pastEnd = "<title>past the drive's end</title>";
  for (size_t at = html.find(pastEnd); at != std::string::npos; at = html.find(pastEnd, at + 1)) past++;
  EXPECT_EQ(past, 420u);
  EXPECT_EQ(html.find("never scanned</title>"), std::string::npos);
}

// A map cell's hover text: the cell's sectors, what it shows and the findings
// in it, the fifth and later counted; the rows' axis in sectors and
// gigabytes; the drive's identity in ASCII whatever the language.
TEST_F(ReportTest, HtmlMapNamesEachCellsSectorsAndFindings) {
  std::string log = "0=S1\r\n";
  for (int sector = 300; sector < 312; sector += 2) log += std::to_string(sector) + "=B1\r\n";
  log += "2000=R3\r\n199999=L1\r\n\r\nHDD 1: 97 Mb 在 200000 扇区     KV AXIS" + std::string(33, ' ') +
         "\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=Fri Jan 01 00:00:00 2027";
  WriteWholeFile(folder.File("axis.log"), log);
  StatisticsReport r = ReadFile(folder.File("axis.log"));
  ASSERT_EQ(r.SectorsPerCell, 385u);
  r.Identity.Serial = "KV-42";
  const std::string english = ReportHtml(r, Language::English), chinese = ReportHtml(r, Language::Chinese);
  for (const std::string& found : {
           std::string("<title>sectors 0 - 384: bad sectors\nbad sector 300\nbad sector 302\nbad sector 304\n"
                       "bad sector 306\n... and 2 more</title>"),
           std::string("<title>sectors 1925 - 2309: repaired sectors\nrecovered sector 2000 - 2002</title>"),
           std::string("<title>sectors 199815 - 199999: scanned</title>"),
           std::string(">sector 0 \xC2\xB7 0.00 GB</text>"),
           std::string(">sector 75075 \xC2\xB7 0.04 GB</text>"),
           std::string("<h1>Statistics of HDD 1: 97 Mb in 200000 sectors  KV AXIS, serial KV-42</h1>"),
       })
    EXPECT_NE(english.find(found), std::string::npos) << found;
  EXPECT_NE(chinese.find(Utf8(u8"<h1>统计数据：HDD 1: 97 Mb in 200000 sectors  KV AXIS, serial KV-42</h1>")),
            std::string::npos);
  EXPECT_NE(chinese.find(Utf8(u8"<title>扇区 1925 - 2309: 已修复扇区\nrecovered sector 2000 - 2002</title>")),
            std::string::npos);
}

// The first Chinese (CJK or full-width) character of UTF-8 text, "" for none.
std::string FirstChinese(const std::string& text) {
  for (size_t k = 0; k < text.size(); k++) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c < 0xE0 || c > 0xEF || k + 2 >= text.size()) continue;
    const unsigned point = (c & 0x0F) << 12 | (text[k + 1] & 0x3F) << 6 | (text[k + 2] & 0x3F);
    if (point >= 0x3000) return text.substr(k, 3);
  }
  return "";
}

// Every report in its language: an English one holds no Chinese at all (the
// drive line's words were the statistics file's), a Chinese one the words
// of the Chinese screens; JSON keeps its names for programs in both.
TEST_F(ReportTest, EveryFormatInTheReportsLanguage) {
  const ZoneForTest zone("UTC0");
  StatisticsReport r = Read("report/kinds.log");
  r.Latency = ReadLatencyHistogram{};
  r.Smart.Before = ParseSmartctlJson(ReadWholeFile((Golden / "smart/qemu-ahci.json").string()));
  EXPECT_EQ(DriveLineIn(r, Language::English), "HDD 2: 64 Mb in 132080 sectors  KV FIXTURE" + std::string(29, ' '));
  EXPECT_EQ(DriveLineIn(r, Language::Chinese), Utf8(u8"HDD 2: 64 Mb 在 132080 扇区     KV FIXTURE") + std::string(29, ' '));
  const struct {
    const char* name;
    std::string english, chinese;
  } formats[] = {
      {"text", ReportText(r, Language::English), ReportText(r, Language::Chinese)},
      {"html", ReportHtml(r, Language::English), ReportHtml(r, Language::Chinese)},
      {"json", ReportJson(r, Language::English), ReportJson(r, Language::Chinese)},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    EXPECT_NE(f.english.find("HDD 2: 64 Mb in 132080 sectors  KV FIXTURE"), std::string::npos);
    EXPECT_EQ(FirstChinese(f.english), "");
    EXPECT_NE(f.chinese.find(Utf8(u8"HDD 2: 64 Mb 在 132080 扇区     KV FIXTURE")), std::string::npos);
  }
  for (const std::string& chinese : {formats[0].chinese, formats[1].chinese})
    for (const char8_t* word : {u8"无法修复的坏扇区", u8"扫描前后的 SMART", u8"超出磁盘末尾"})
      EXPECT_NE(chinese.find(Utf8(word)), std::string::npos) << Utf8(word);
  // The time as ISO 8601 in both: the file's "Tue Dec 22" is English.
  EXPECT_NE(formats[0].english.find("\nWritten: 2026-12-22T08:00:00+00:00\n"), std::string::npos);
  EXPECT_NE(formats[0].chinese.find(Utf8(u8"\n写入时间：2026-12-22T08:00:00+00:00\n")), std::string::npos);
  EXPECT_NE(formats[1].chinese.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(formats[1].english.find("<html lang=\"en\">"), std::string::npos);
  json english = json::parse(formats[2].english), chinese = json::parse(formats[2].chinese);
  english["drive"].erase("line");
  chinese["drive"].erase("line");
  EXPECT_EQ(english, chinese);
}

// A drive without a model has its interface and port in its line: no model then.
TEST_F(ReportTest, ModelOfTheDriveLine) {
  const struct {
    const char* line;
    const char* model;
  } lines[] = {
      {"HDD 1: 8 Gb 共 16777216 扇区     SATA  端口2", ""},
      {"HDD 1: 8 Gb 共 16777216 扇区     USB   ", ""},
      {"HDD 1: 8 Gb 共 16777216 扇区   ", ""},
      {"HDD 1: 8 Gb 共 16777216 扇区     WDC WD80 SATA 2                         ", "WDC WD80 SATA 2"},
  };
  for (const auto& c : lines) {
    StatisticsReport drive;
    ASSERT_TRUE(ReadDriveLine(c.line, drive)) << c.line;
    EXPECT_EQ(drive.Identity.Model, c.model) << c.line;
  }
}

TEST_F(ReportTest, TextShowsCountsAndListingLines) {
  const std::string text = ReportText(Read("logformat/session.log"), Language::English);
  for (const char* line : {"D - 1 slow sectors detected\n", "B - 3 bad sectors, not repaired\n",
                           "R - 1 bad sectors, repaired\n", "  3. SECTOR 502 (0 Mb) - bad sector\n",
                           "  2 scan and repair: stopped at sector 999, continues at sector 1000\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// Side data follows its drive: a slot that now holds another drive's statistics shows none.
TEST_F(ReportTest, SideDataOnlyForItsDrive) {
  StatisticsReport r = Read("merge/result.log");
  ReadLatencyHistogram latency;
  latency.Count(2, 0);
  latency.Count(499, 0);
  latency.Count(500, 0);
  latency.Count(7, 0x10);
  latency.Count(4500, 0x80);
  const std::string statistics = folder.File("HDD1.log");
  std::filesystem::create_directories(folder.File("side"));
  WriteWholeFile(SideDataPath(statistics, SideKind::Latency), LatencySideJson(latency, {}, r.DriveLine, ""));
  LoadSideData(statistics, r);
  ASSERT_TRUE(r.Latency.has_value());
  EXPECT_EQ(std::vector<uint64_t>(r.Latency->Reads, r.Latency->Reads + 6), (std::vector<uint64_t>{1, 0, 0, 0, 1, 1}));
  EXPECT_EQ(r.Latency->Errors, 2u);
  EXPECT_EQ(r.Latency->NotAnswered, 1u);

  StatisticsReport other = Read("report/kinds.log");
  LoadSideData(statistics, other);
  EXPECT_FALSE(other.Latency.has_value());

  // The side file names its drive by fields, never by the Chinese drive line;
  // one written before, with the line itself, still counts for its drive.
  const json side = json::parse(LatencySideJson(latency, {}, r.DriveLine, ""));
  EXPECT_EQ(side["drive"], json({{"slot", 1}, {"sectors", 160086528}, {"sector_size", 512}, {"model", "KV DEMO 160"},
                                 {"line", "HDD 1: 76 Gb in 160086528 sectors  KV DEMO 160                             "}}));
  EXPECT_EQ(side.dump().find(Utf8(u8"扇区")), std::string::npos);
  json older = side;
  older.erase("drive");
  older["drive_line"] = Utf8(u8"HDD 1: 76 Gb 共 160086528 扇区     KV DEMO 160                             ");
  WriteWholeFile(SideDataPath(statistics, SideKind::Latency), older.dump());
  StatisticsReport again = Read("merge/result.log");
  LoadSideData(statistics, again);
  EXPECT_TRUE(again.Latency.has_value());
}

// The scan's temperature as the latency file keeps it, in every format and
// both languages; a scan that read none adds nothing to the text and HTML.
TEST_F(ReportTest, TemperatureOfTheLastScanInEveryFormat) {
  const std::string statistics = folder.File("HDD1.log");
  std::filesystem::create_directories(folder.File("side"));
  TemperatureRecord waited;
  for (int celsius : {41, 62, 38}) waited.Count(celsius);
  waited.Limit = 60;
  waited.Pauses = 1;
  TemperatureRecord unlimited;
  unlimited.Count(35);
  const struct {
    const char* name;
    TemperatureRecord record;
    json field;
    std::string english, chinese;
  } cases[] = {
      {"waited", waited, {{"least_celsius", 38}, {"most_celsius", 62}, {"limit_celsius", 60}, {"waits", 1}},
       "Drive temperature in the last scan: 38 - 62 C; limit 60 C, waits to cool: 1",
       Utf8(u8"上次扫描的硬盘温度：38 - 62 C；温度上限 60 C，等待降温次数：1")},
      {"no limit", unlimited, {{"least_celsius", 35}, {"most_celsius", 35}, {"limit_celsius", nullptr}, {"waits", 0}},
       "Drive temperature in the last scan: 35 - 35 C; no limit", Utf8(u8"上次扫描的硬盘温度：35 - 35 C；没有温度上限")},
      {"none read", TemperatureRecord{}, nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatisticsReport r = Read("merge/result.log");
    WriteWholeFile(SideDataPath(statistics, SideKind::Latency),
                   LatencySideJson(ReadLatencyHistogram{}, c.record, r.DriveLine, ""));
    LoadSideData(statistics, r);
    EXPECT_EQ(json::parse(ReportJson(r, Language::English))["temperature"], c.field);
    for (const auto& [lang, line] : {std::pair{Language::English, c.english}, std::pair{Language::Chinese, c.chinese}}) {
      const std::string text = ReportText(r, lang), html = ReportHtml(r, lang);
      if (line.empty()) {
        EXPECT_EQ(text.find(lang == Language::English ? "Drive temperature" : Utf8(u8"硬盘温度")), std::string::npos) << text;
        continue;
      }
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << text;
      EXPECT_NE(html.find("<p>" + line + "</p>"), std::string::npos) << html;
    }
  }
}

// What the drive said it is, kept by the scan in the latency file, names it in
// the JSON before what smartctl read; a latency file of another drive line
// names nothing.
TEST_F(ReportTest, DrivesOwnIdentityFromTheLatencyFile) {
  const std::string statistics = folder.File("HDD1.log");
  std::filesystem::create_directories(folder.File("side"));
  StatisticsReport r = Read("merge/result.log");
  const DriveIdentity told{"/dev/nvme0n1", "nvme-QEMU_NVMe_Ctrl_KVN-TWIN-A", "", "KVN-TWIN-A", "eui.0011223344556677"};
  WriteWholeFile(SideDataPath(statistics, SideKind::Latency),
                 LatencySideJson(ReadLatencyHistogram{}, {}, r.DriveLine, told.Path, std::nullopt, told));
  WriteWholeFile(SideDataPath(statistics, SideKind::SmartAfter),
                 SmartSideJson(ReadWholeFile((Golden / "smart/qemu-ahci.json").string()), r.DriveLine, told.Path));
  LoadSideData(statistics, r);
  const json drive = json::parse(ReportJson(r, Language::English))["drive"];
  EXPECT_EQ(drive["path"], "/dev/nvme0n1");
  EXPECT_EQ(drive["by_id"], "nvme-QEMU_NVMe_Ctrl_KVN-TWIN-A");
  EXPECT_EQ(drive["serial"], "KVN-TWIN-A");
  EXPECT_EQ(drive["wwn"], "eui.0011223344556677");

  StatisticsReport other = Read("report/kinds.log");
  LoadSideData(statistics, other);
  EXPECT_TRUE(other.Identity.ById.empty() && other.Identity.Serial.empty() && other.Identity.Wwn.empty());
}

// SMART snapshots as a scan leaves them beside the statistics: the change
// of the reallocated count in every report format.
TEST_F(ReportTest, SmartSnapshotsInEveryFormat) {
  StatisticsReport r = Read("merge/result.log");
  const std::string recorded = ReadWholeFile((Golden / "smart/qemu-ahci.json").string());
  json after = json::parse(recorded);
  for (auto& attribute : after["ata_smart_attributes"]["table"])
    if (attribute["id"] == 5) attribute["raw"]["value"] = 8;
  const std::string statistics = folder.File("HDD1.log");
  std::filesystem::create_directories(folder.File("side"));
  after["wwn"] = {{"naa", 5}, {"oui", 0x000c50}, {"id", 0x0a1b2c3d4}};
  WriteWholeFile(SideDataPath(statistics, SideKind::SmartBefore), SmartSideJson(recorded, r.DriveLine, "/dev/sdz"));
  WriteWholeFile(SideDataPath(statistics, SideKind::SmartAfter), SmartSideJson(after.dump(), r.DriveLine, "/dev/sdz"));
  LoadSideData(statistics, r);

  // The drive named by what the side files tell: the device, and smartctl's serial and WWN; the model is the drive line's.
  const json drive = json::parse(ReportJson(r, Language::English))["drive"];
  EXPECT_EQ(drive["path"], "/dev/sdz");
  EXPECT_EQ(drive["serial"], after["serial_number"]);
  EXPECT_EQ(drive["wwn"], "0x5000c500a1b2c3d4");
  EXPECT_EQ(drive["model"], "KV DEMO 160");
  EXPECT_EQ(drive["by_id"], nullptr);

  const json smart = json::parse(ReportJson(r, Language::English))["smart"];
  EXPECT_EQ(smart["before"]["kind"], "ata");
  EXPECT_EQ(smart["before"]["model"], "QEMU-AHCI-DISK");
  EXPECT_EQ(smart["before"]["reallocated"], 0);
  EXPECT_EQ(smart["after"]["reallocated"], 8);
  EXPECT_FALSE(smart["after"].contains("pending"));  // this disk does not report it
  const std::string text = ReportText(r, Language::English);
  EXPECT_NE(text.find("  reallocated sectors (5): 0 -> 8\n  pending sectors (197): - -> -\n"), std::string::npos) << text;
  const std::string html = ReportHtml(r, Language::English);
  EXPECT_NE(html.find("<tr><td>reallocated sectors (5)</td><td>0</td><td>8</td></tr>"), std::string::npos) << html;

  // A drive smartctl cannot read is reported as such, in smartctl's words.
  const std::string none = ReadWholeFile((Golden / "smart/virtio-disk.json").string());
  WriteWholeFile(SideDataPath(statistics, SideKind::SmartBefore), SmartSideJson(none, r.DriveLine, ""));
  WriteWholeFile(SideDataPath(statistics, SideKind::SmartAfter), SmartSideJson(none, r.DriveLine, ""));
  StatisticsReport without = Read("merge/result.log");
  LoadSideData(statistics, without);
  EXPECT_EQ(json::parse(ReportJson(without, Language::English))["smart"]["after"]["kind"], "none");
  EXPECT_NE(ReportHtml(without, Language::English).find("<p>/dev/vda: Unable to detect device type</p>"), std::string::npos);
}

// A statistics file with other resume points, and with another size in its
// drive line (which names the sector size).
std::string WithEndBlock(std::string text, const std::string& size, const std::vector<std::string>& points) {
  const size_t line = text.rfind("\r\nHDD ") + 2;
  const size_t at = text.find(": ", line) + 2;
  text.replace(at, text.find(' ', at) - at, size);
  const size_t tag = text.find("Termination:\r\n") + std::strlen("Termination:\r\n");
  const size_t created = text.find("Log Created=");
  std::string lines;
  for (const std::string& point : points) lines += point + "\r\n";
  return text.replace(tag, created - tag, lines);
}

// The screens read the same file as the chosen drive's cumulative log: the
// statistics screen's counts and map, and for each mode whether the
// what-to-scan menu offers to continue and where it would start, are the
// report's. The report itself sets none of the screens' globals.
TEST_F(ReportTest, SameNumbersAsTheScreens) {
  const std::string kinds = ReadWholeFile((Golden / "report/kinds.log").string());
  const struct {
    const char* name;
    std::string text;
    uint32_t bytesPerSector;
  } cases[] = {
      {"merge", ReadWholeFile((Golden / "merge/result.log").string()), 512},
      {"session", ReadWholeFile((Golden / "logformat/session.log").string()), 512},
      {"kinds", kinds, 512},
      // Zone tables from the drive's start, inside a zone, at a zone's end, between zones.
      {"zones at 0 and 1", WithEndBlock(kinds, "64", {"0B", "0E", "1B", "1E"}), 512},
      {"zone borders", WithEndBlock(kinds, "64", {"253B", "254E", "507B", "2793E"}), 512},
      {"zones and the end", WithEndBlock(kinds, "64", {"1778E", "2285B", "66039B", "132078E"}), 512},
      {"beyond the drive", WithEndBlock(kinds, "64", {"132079", "132080B", "18446744073709551614E", "5"}), 512},
      // Zone tables of a log without a flagged zone continue as the plain table.
      {"no flagged zone", WithEndBlock("0=S1\r\n66039=L1\r\n" + kinds.substr(kinds.find("\r\nHDD")), "64",
                                       {"500B", "500E", "0B", "0"}), 512},
      // 128 Mb on 132080 sectors: 1024-byte sectors; 512 Mb: 4096, whose map step is whole 15-sector blocks.
      {"1024-byte sectors", WithEndBlock(kinds, "128", {"2793", "0", "300B", "2032E"}), 1024},
      {"4096-byte sectors", WithEndBlock(kinds, "512", {"2793", "1000E", "300B", "2032E"}), 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProgramGlobals();
    WriteWholeFile(folder.File("result.log"), c.text);
    // Globals the report must leave as they are.
    std::strcpy(PathResult, "elsewhere.log");
    TotalNumberOfSectors = 7;
    BytesPerSector = 2048;
    MapStepNormalized = 3;
    option = 3;
    start[0] = 5;
    TerminationPointSector[1] = 9;
    std::strcpy(FullDriveString, "HDD 9: other");
    const StatisticsReport r = ReadFile(folder.File("result.log"));
    EXPECT_EQ(r.BytesPerSector, c.bytesPerSector);
    EXPECT_STREQ(PathResult, "elsewhere.log");
    EXPECT_EQ(TotalNumberOfSectors, MaxUnsignedType(7));
    EXPECT_EQ(BytesPerSector, 2048u);
    EXPECT_EQ(MapStepNormalized, MaxUnsignedType(3));
    EXPECT_EQ(option, 3);
    EXPECT_EQ(start[0], MaxUnsignedType(5));
    EXPECT_EQ(TerminationPointSector[1], MaxUnsignedType(9));
    EXPECT_STREQ(FullDriveString, "HDD 9: other");

    // The screens, with the file's drive chosen.
    DosMapDrive('D', folder.Path());
    DosSetDrive('D');
    TotalNumberOfSectors = static_cast<long double>(r.Sectors);
    BytesPerSector = c.bytesPerSector;
    SetDriveSteps();
    std::strcpy(PathResult, "result.log");
    EXPECT_EQ(Whole64(MapStepNormalized), r.SectorsPerCell);
    SectorsCount totals{};
    uint8_t map[MapCells];
    FillTotalSessionMap(totals, map);
    EXPECT_EQ(json::parse(ReportJson(r, Language::English))["counts"],
              Counts(totals.Delays, totals.BadSectors, totals.BadZones, totals.RecoveredSectors, totals.NewSectors,
                     totals.NewZones, totals.ApearedAgainSectors));
    EXPECT_EQ(Whole64(totals.SectorsScanned), Whole64(r.Totals.SectorsScanned));
    EXPECT_EQ(totals.NumberOfPasses, r.Totals.NumberOfPasses);
    EXPECT_EQ(std::vector<uint8_t>(map, map + MapCells), std::vector<uint8_t>(r.Map, r.Map + MapCells));
    for (int mode = 1; mode <= 4; mode++) {
      SCOPED_TRACE(mode);
      for (int k = 0; k < 4; k++) TerminationPointSector[k] = 0, TerminationPointMode[k] = 0;
      ReadTerminationSectors(PathResult);
      option = mode;
      const ResumePoint& point = r.Resume[mode - 1];
      EXPECT_EQ(Whole64(TerminationPointSector[mode - 1]), point.Sector);
      EXPECT_EQ(TerminationPointMode[mode - 1], point.ZoneTable);
      ASSERT_EQ(ContinuationOffered(), point.Offered);
      if (!point.Offered) continue;
      FormContinuationTable();
      EXPECT_EQ(Whole64(start[0]), point.ContinuesAt);
    }
    DosUnmapAll();
  }
}

}  // namespace
