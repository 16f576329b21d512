// Shared fixture of the views tests: a headless console with a key script,
// the fake clock, C: and D: over temporary folders, and the chosen drive's
// globals set by hand, so the views run without the rest of the program.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "support/Scenario.h"
#include "support/TempFolder.h"
#include "views/Views.h"

// The UTF-8 bytes of a u8 literal (plain literals here are GBK bytes).

// A log file: the record lines, each ended by CR LF, then an end block.
inline std::string LogFile(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text + "\r\nHDD 1: test\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=Mon Dec 01 03:16:14 2025";
}

inline std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class ViewsTest : public ::testing::Test {
 protected:
  // The program's globals reset, headless console, fake clock, C: boot and
  // D: work folders (D: current), an exit hook that unwinds, and key-wait
  // steps (Then).
  Scenario s;

  void SetUp() override {
    SetDrive(52000, 100, 100);
    std::strcpy(PathResult, "result.log");
    std::strcpy(PathSession, "session.log");
    std::strcpy(PathKovrin, "kovrin.log");
    std::strcpy(PathTempResult, "result.tmp");
    std::strcpy(DriveStringToUse, "HDD 1: test drive");
    std::strcpy(FullDriveString, "HDD 1: test");  // as the logs of LogFile have it
  }

  // The drive's geometry as drive discovery would leave it.
  static void SetDrive(MaxUnsignedType sectors, MaxUnsignedType mapStep, MaxUnsignedType mapStepNormalized,
                       uint32_t bytesPerSector = 512) {
    TotalNumberOfSectors = sectors;
    BytesPerSector = bytesPerSector;
    MaxNumberOfSectors = 65024 / bytesPerSector;
    MapStep = mapStep;
    MapStepNormalized = mapStepNormalized;
    BarStep = (sectors + 49) / 50;
  }

  void WriteResult(std::initializer_list<const char*> lines) { WriteWholeFile(s.WorkFile("result.log"), LogFile(lines)); }
  void WriteSession(std::initializer_list<const char*> lines) {
    WriteWholeFile(s.WorkFile("session.log"), LogFile(lines));
  }

  // A step run when the code under test waits for a key and the script is
  // empty; every step must have run by the end of the test.
  void Then(std::function<void()> step) {
    planned_++;
    s.Then([this, step] {
      ran_++;
      step();
    });
  }
  void TearDown() override { EXPECT_EQ(ran_, planned_) << "a key-wait step never ran"; }

  // Row y from column x, trailing blanks dropped, as UTF-8.
  static std::string Row(int y, int x = 1, int width = 0) {
    return TrimRight(ScreenText(y, x, width > 0 ? width : ScreenColumns - x + 1));
  }

 private:
  int planned_ = 0;
  int ran_ = 0;
};
