// An interrupted scan resumes in the next run of the program: the resume
// point survives in the statistics file on the boot medium.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "support/Scenario.h"

namespace {

constexpr int Enter = 13, Esc = 27;

const char* const Drive = R"({"sectors": 400000, "interface": "ATA", "model": "KV RESUME TEST"})";

// Mode 3 from the drive choice to the what-to-scan menu.
const std::vector<int> ToWhatToScan = {Enter, '2', Enter, '2', Enter};

std::string SessionStart(const Scenario& s) {
  const std::string log = ReadWholeFile(s.WorkFile("session.log"));
  return log.substr(0, log.find("\r\n"));
}

TEST(Resume, AScanLeftAtThePauseContinuesInTheNextRun) {
  RunScenario([](Scenario& s) {
    s.AddDrive(Drive);
    s.Keys(ToWhatToScan);
    s.Keys(std::vector<int>{'1', Enter});
    for (int block = 0; block < 300; block++) PushDelay(0);  // the scan reads on, then ESC
    s.Keys(std::vector<int>{Esc});
    s.Then([&] {
      ASSERT_NE(s.Dump().find(U8(u8"暂停")), std::string::npos) << "no pause menu";
      s.Keys(std::vector<int>{'5', Enter});
    });
    s.Then([&] { s.Keys(std::vector<int>{Esc}); });  // the statistics shown on leaving
    ASSERT_EQ(s.Run(), 0);
    const std::string stats = ReadWholeFile(s.BootFile("HDDSTAT/HDD1.log"));
    const size_t at = stats.find("Termination:\r\n");
    ASSERT_NE(at, std::string::npos) << stats;
    const std::vector<std::string> points = [&] {
      std::vector<std::string> lines;
      size_t from = at + 14;
      for (int k = 0; k < 4; k++) {
        size_t end = stats.find("\r\n", from);
        lines.push_back(stats.substr(from, end - from));
        from = end + 2;
      }
      return lines;
    }();
    const long stopped = std::stol(points[2]);  // mode 3
    ASSERT_GT(stopped, 0);
    ASSERT_LT(stopped, 399999);
    const std::string next = std::to_string(stopped + 1);

    // The next run of the program, with the same boot medium.
    s.Keys(ToWhatToScan);
    s.Then([&] {
      const std::string offered = U8(u8"2. 开始扇区     ") + next + " ";
      EXPECT_EQ(s.Text(16, 10).substr(0, offered.size()), offered) << s.Dump();
      s.Keys(std::vector<int>{'2', Enter});
    });
    s.Then([&] {
      EXPECT_NE(s.Dump().find(U8(u8"扫描过程已完成")), std::string::npos) << "the scan did not end";
      EXPECT_EQ(SessionStart(s), next + "=S1");
      s.Keys(std::vector<int>{Esc});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

}  // namespace
