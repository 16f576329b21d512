// The side files a scan leaves beside the statistics, in a boot folder that
// others may be able to write: written whole, never through a link planted
// in the side folder or as the side folder.

#include "cli/SideFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos/Dos.h"
#include "report/SideData.h"
#include "state/DiskGlobals.h"
#include "state/LogsGlobals.h"
#include "state/ScanGlobals.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace {

const std::string Smartctl = R"({"smartctl": {"exit_status": 0}})";
const std::string Precious = "the link's target, which must stay as it is\n";

class SideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramGlobals();
    fs::create_directories(boot.File("HDDSTAT"));
    DosMapDrive('C', boot.Path());
    std::strcpy(DriveMapFilePath, "C:\\HDDSTAT\\HDD1.log");
    std::strcpy(FullDriveString, "KV TEST DRIVE");
    ReadLatency.Count(3, 0);
    WriteWholeFile(elsewhere.File("target"), Precious);
  }

  std::string Side(SideKind kind) const { return SideDataPath(boot.File("HDDSTAT/HDD1.log"), kind); }

  // What SaveSideData says on standard error.
  std::string Save(Language language = Language::English) {
    testing::internal::CaptureStderr();
    SaveSideData(language, true, Smartctl, Smartctl);
    return testing::internal::GetCapturedStderr();
  }

  TempFolder boot{"kovrin-side-boot"};
  TempFolder elsewhere{"kovrin-side-elsewhere"};
};

TEST_F(SideFilesTest, WritesEveryKindWhole) {
  // A temporary file that a cut-off run left behind is no obstacle.
  fs::create_directories(boot.File("HDDSTAT/side"));
  WriteWholeFile(Side(SideKind::Latency) + ".new", "half a fi");
  EXPECT_EQ(Save(), "");
  EXPECT_EQ(ReadWholeFile(Side(SideKind::Latency)), LatencySideJson(ReadLatency, ScanTemperature, FullDriveString, ""));
  EXPECT_EQ(ReadWholeFile(Side(SideKind::SmartBefore)), SmartSideJson(Smartctl, FullDriveString, ""));
  EXPECT_EQ(ReadWholeFile(Side(SideKind::SmartAfter)), SmartSideJson(Smartctl, FullDriveString, ""));
  EXPECT_FALSE(fs::exists(Side(SideKind::Latency) + ".new"));
}

// A link planted under the temporary name is refused and left as it is;
// one planted under the file's own name is replaced by the file.
TEST_F(SideFilesTest, LinksInTheSideFolderAreNotFollowed) {
  fs::create_directories(boot.File("HDDSTAT/side"));
  const std::string planted = Side(SideKind::Latency) + ".new";
  fs::create_symlink(elsewhere.File("target"), planted);
  fs::create_symlink(elsewhere.File("target"), Side(SideKind::SmartBefore));

  const std::string said = Save();
  EXPECT_NE(said.find("cannot write " + Side(SideKind::Latency) + ": " + planted + " is in the way"), std::string::npos)
      << said;
  EXPECT_EQ(ReadWholeFile(elsewhere.File("target")), Precious);
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_FALSE(fs::exists(Side(SideKind::Latency)));
  EXPECT_FALSE(fs::is_symlink(Side(SideKind::SmartBefore)));
  EXPECT_EQ(ReadWholeFile(Side(SideKind::SmartBefore)), SmartSideJson(Smartctl, FullDriveString, ""));
  EXPECT_EQ(ReadWholeFile(Side(SideKind::SmartAfter)), SmartSideJson(Smartctl, FullDriveString, ""));
}

TEST_F(SideFilesTest, LinkedSideFolderIsRefused) {
  fs::create_symlink(elsewhere.Path(), boot.File("HDDSTAT/side"));
  const std::string said = Save();
  EXPECT_NE(said.find("cannot write " + Side(SideKind::Latency) + ": its folder " + boot.File("HDDSTAT/side") +
                      " is a symbolic link; nothing was written"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("cannot write " + Side(SideKind::SmartAfter)), std::string::npos) << said;
  const std::string inChinese = Save(Language::Chinese);
  EXPECT_NE(inChinese.find(U8(u8"kovrin: 无法写入 ") + Side(SideKind::Latency) + U8(u8"：它的文件夹 ") +
                           boot.File("HDDSTAT/side") + U8(u8" 是符号链接；未写入任何内容\n")),
            std::string::npos)
      << inChinese;
  EXPECT_EQ(ReadWholeFile(elsewhere.File("target")), Precious);
  for (SideKind kind : {SideKind::Latency, SideKind::SmartBefore, SideKind::SmartAfter}) {
    const std::string name = fs::path(Side(kind)).filename().string();
    EXPECT_FALSE(fs::exists(elsewhere.File(name)) || fs::exists(elsewhere.File(name + ".new"))) << name;
  }
}

}  // namespace
