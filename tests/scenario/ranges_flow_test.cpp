// The whole program: a range picked by hand is what the scan covers, the
// next run offers to continue after it, and a zone table from the findings
// is scanned next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ranges/Ranges.h"
#include "support/Scenario.h"
#include "support/LogText.h"

namespace {

constexpr int Enter = 13, Esc = 27, Space = 32;

// 52000 sectors: 100 sectors per map zone; one bad sector in zone 15.
const char* const Drive = R"({"sectors": 52000, "interface": "ATA", "model": "KV RANGE TEST",
                              "defects": [{"first": 1500, "kind": "bad"}]})";


// The drive's statistics file in the boot medium's folder.
std::string StatisticsFile(const Scenario& s) {
  for (const auto& entry : std::filesystem::directory_iterator(s.BootFile("HDDSTAT")))
    if (entry.is_regular_file()) return ReadWholeFile(entry.path().string());
  return "";
}


std::string Termination(const std::string& log) {
  const size_t at = log.find("Termination:\r\n");
  return at == std::string::npos ? "" : log.substr(at + 14, log.find("\r\nLog Created") - at - 14);
}

TEST(RangeFlow, AHandPickedRangeIsScannedContinuedAndFollowedByItsZoneTable) {
  RunScenario([](Scenario& s) {
    s.AddDrive(Drive);
    // Drive, normal scan, scan without repair, by hand: 1000 to 1999.
    s.Keys(std::vector<int>{Enter, '2', Enter, '2', Enter, '3', Enter});
    s.Keys("1000\r1999\r");
    s.Then([&] {
      EXPECT_EQ(s.Text(23, 60, 17), U8(u8"   扫描过程已完成")) << s.Dump();
      const std::string log = StatisticsFile(s);
      EXPECT_EQ(BodyOf(log), "1000=S1\r\n1500=B1\r\n1999=L1\r\n");
      EXPECT_EQ(Termination(log), "0\r\n0\r\n1999\r\n0");
      s.Keys(std::vector<int>{Space, '2', Enter, '2', Enter});
    });
    s.Then([&] {
      EXPECT_EQ(s.Text(16, 10, 42), U8(u8"2. 开始扇区     2000 (继续上一次修复过程 )")) << s.Dump();
      // By hand again: "B" takes the zones with findings, and Enter scans them at once.
      s.Keys(std::vector<int>{'3', Enter, 'B', Enter});
    });
    s.Then([&] {
      const std::string log = StatisticsFile(s);
      EXPECT_EQ(BodyOf(log), "1000=S1\r\n1500=B1\r\n1999=L1\r\n") << "zone 15 lies inside the earlier range";
      EXPECT_EQ(Termination(log), "0\r\n0\r\n1599B\r\n0");
      s.Keys(std::vector<int>{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

TEST(RangeFlow, LeavingTheEditorsWithEscKeepsTheMenuChain) {
  RunScenario([](Scenario& s) {
    s.AddDrive(Drive);
    s.Keys(std::vector<int>{Enter, '1', Enter, '3', Enter});
    s.Keys("123");
    s.Keys(std::vector<int>{Esc});
    s.Then([&] {
      // Outside a scan, ESC in the editors goes back to the main menu.
      EXPECT_EQ(s.Text(15, 10, 14), U8(u8"1. 预扫描 （仅")) << s.Dump();
      EXPECT_EQ(start[0], MaxUnsignedType(0)) << "the shared table is the menu's, untouched by the editor";
      s.Keys(std::vector<int>{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

}  // namespace
