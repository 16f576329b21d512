// Compaction of result.log: touching ranges joined as the merge's writer
// writes, complete coverage counted as a pass.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"
#include "support/LogText.h"

namespace {


// The end block of the fixture's drive with termination points 0, 250B, 0, 7E.
std::string EndBlock(const std::string& created) {
  return std::string("\r\n") + FullDriveString + "\r\nTermination:\r\n0\r\n250B\r\n0\r\n7E\r\nLog Created=" + created;
}


class CompactionTest : public ::testing::Test {
 protected:
  TempFolder work{"kovrin-compaction"};

  void SetUp() override {
    ResetProgramGlobals();
    UseFakeClock();
    DosUnmapAll();
    DosMapDrive('D', work.Path());
    DosSetDrive('D');
    TotalNumberOfSectors = 1000;
    std::strcpy(FullDriveString, "HDD 1: 0 Gb 在 1000 扇区     KV TEST");
    std::strcpy(PathResult, "result.log");
    std::strcpy(PathTempResult, "result.tmp");
    const int modes[4] = {0, 1, 0, 2};
    const long double sectors[4] = {0, 250, 0, 7};
    for (int i = 0; i < 4; i++) {
      TerminationPointSector[i] = sectors[i];
      TerminationPointMode[i] = modes[i];
    }
  }
  void TearDown() override { DosUnmapAll(); }

  // result.log as the merge left it: its end block carries an older time.
  void WriteResult(const std::string& records) {
    WriteWholeFile(work.File("result.log"), LogBody(records) + EndBlock("Sun Nov 30 22:05:41 2025"));
  }
  void ExpectResult(const std::string& records) {
    const std::string result = ReadWholeFile(work.File("result.log"));
    EXPECT_EQ(MaskCreationTime(result), LogBody(records) + EndBlock("*"));
    EXPECT_EQ(result.find("Sun Nov 30"), std::string::npos) << "the old end block must be replaced";
    EXPECT_FALSE(std::filesystem::exists(work.File("result.tmp")));
  }
};

// "0=S1 500=B3" put into the writer one record at a time.
void PutRecords(LogWriter& writer, const std::string& records) {
  std::istringstream in(records);
  uint64_t sector, count;
  char equals, letter;
  while (in >> sector >> equals >> letter >> count) writer.PutRun(sector, letter, count);
}

TEST_F(CompactionTest, JoiningWriterJoinsTouchingRanges) {
  struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"0=S1 100=B1 499=L1 500=S1 999=L1", "0=S1 100=B1 999=L1"},
      {"0=S1 499=L1 501=S1 999=L1", "0=S1 499=L1 501=S1 999=L1"},
      {"0=S1 99=L1 100=S1 199=L1 200=S1 299=L1", "0=S1 299=L1"},
      {"0=S1 99=L1 100=S1 150=B2 199=L1 200=S1 299=L1 600=S1 699=L1", "0=S1 150=B2 299=L1 600=S1 699=L1"},
      // Only the record right after an L is looked at.
      {"0=S1 99=L1 100=B1 100=S1 199=L1", "0=S1 99=L1 100=B1 100=S1 199=L1"},
      {"0=X2 0=S1 9=L1 10=S1 20=L1", "0=X2 0=S1 20=L1"},
      // Runs written one record at a time come out whole again.
      {"0=S1 10=B3 13=B2 20=Y1 99=L1", "0=S1 10=B5 20=Y1 99=L1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WriteResult("0=S1 999=L1");  // an older result, longer than some
    LogWriter writer("result.log", LogWriter::Ranges::JoinTouching);
    PutRecords(writer, c.before);
    EXPECT_TRUE(writer.Close());
    ExpectResult(c.after);
  }
}

TEST_F(CompactionTest, RecalculatePassesPutsOnePassRecordFirst) {
  struct {
    long double oldPasses;
    const char* before;
    const char* after;
  } cases[] = {
      {0, "0=S1 100=B1 700=Y1 999=L1", "0=X1 100=B1 700=Y1"},
      {2, "0=X2 0=S1 100=A1 999=L1", "0=X3 100=A1"},
      {4, "0=X4 0=S1 999=L1", "0=X5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WriteResult(c.before);
    RecalculatePasses(c.oldPasses);
    ExpectResult(c.after);
  }
}

// A load counts a pass for a wholly scanned drive as it writes the merged
// log: what it writes must be what RecalculatePasses makes of that log.
// Past its limit it writes the lines it held, and the pass is counted by
// rewriting the file: the result is the same.
TEST_F(CompactionTest, WriterCountingAPassWritesWhatRecalculatePassesMakes) {
  std::mt19937 random(5);
  int heldUnderASmallLimit = 0, givenUpUnderIt = 0;
  for (int round = 0; round < 300; round++) {
    struct Put {
      uint64_t sector;
      char letter;
      uint64_t count;
    };
    std::vector<Put> puts;
    for (uint64_t sector = random() % 3; sector < 990; sector += random() % 4) {
      const char letter = "SLLXBBRYFZN"[random() % 11];
      const uint64_t count = 1 + random() % 4;
      if (sector + count > 1000) break;
      puts.push_back({sector, letter, count});
      sector += random() % 3 == 0 ? 0 : count - 1;
    }
    const MaxUnsignedType oldPasses = static_cast<long double>(random() % 3);
    auto write = [&](LogWriter& writer) {
      for (const Put& p : puts) writer.PutRun(p.sector, p.letter, p.count);
    };
    {
      LogWriter writer("result.log", LogWriter::Ranges::JoinTouching);
      write(writer);
      EXPECT_TRUE(writer.Close());
    }
    RecalculatePasses(oldPasses);
    const std::string recalculated = ReadWholeFile(work.File("result.log"));
    {
      LogWriter writer("result.log", LogWriter::Ranges::JoinTouchingMayCountAPass);
      write(writer);
      ASSERT_TRUE(writer.HoldsPassCountedCopy());
      EXPECT_TRUE(writer.CloseCountingAPass(oldPasses));
    }
    ASSERT_EQ(ReadWholeFile(work.File("result.log")), recalculated) << "round " << round;
    for (const size_t limit : {size_t{0}, size_t{200}}) {
      {
        LogWriter small("result.log", LogWriter::Ranges::JoinTouchingMayCountAPass, limit);
        write(small);
        const bool holds = small.HoldsPassCountedCopy();
        (holds ? heldUnderASmallLimit : givenUpUnderIt)++;
        if (holds) {
          EXPECT_TRUE(small.CloseCountingAPass(oldPasses));
        } else {
          EXPECT_TRUE(small.Close());
          RecalculatePasses(oldPasses);
        }
      }
      ASSERT_EQ(ReadWholeFile(work.File("result.log")), recalculated) << "round " << round << ", limit " << limit;
    }
  }
  // The rounds met the limits both ways.
  EXPECT_GT(heldUnderASmallLimit, 0);
  EXPECT_GT(givenUpUnderIt, 0);
}

TEST_F(CompactionTest, EmptyOrMissingResultGivesThePassAlone) {
  WriteResult("");
  RecalculatePasses(0);
  ExpectResult("0=X1");
  std::filesystem::remove(work.File("result.log"));
  RecalculatePasses(1);
  ExpectResult("0=X2");
}

TEST_F(CompactionTest, StaleTemporaryFileIsReplaced) {
  WriteWholeFile(work.File("result.tmp"), LogBody("0=S1 5=B1 9=L1"));
  WriteResult("0=S1 499=L1 500=S1 700=Y1 999=L1");
  RecalculatePasses(0);
  ExpectResult("0=X1 700=Y1");
}

}  // namespace
