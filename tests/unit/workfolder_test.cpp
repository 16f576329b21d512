// The host's private work folders: a killed run's folder is cleared away at
// the next start, a running one's never, nor one that holds statistics.

#include "host/WorkFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TempFolder.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace {

// A private work folder made by a child process that has ended, as a run
// that was killed leaves it.
std::string FolderOfAnEndedProcess(const std::string& temp) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  if (child == 0) {
    std::string folder, error;
    if (!MakePrivateWorkFolder(temp, folder, error, Language::English)) _exit(1);
    if (write(pipeFds[1], folder.data(), folder.size()) < 0) _exit(1);
    _exit(0);
  }
  close(pipeFds[1]);
  char path[4096];
  ssize_t n = read(pipeFds[0], path, sizeof path);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(WorkFolder, StaleFoldersOfEndedRunsAreRemovedAndNoOthers) {
  TempFolder temp("kovrin-temp");
  const std::string stale = FolderOfAnEndedProcess(temp.Path());
  const std::string staleWithStatistics = FolderOfAnEndedProcess(temp.Path());
  fs::create_directory(staleWithStatistics + "/HDDSTAT");
  WriteWholeFile(staleWithStatistics + "/HDDSTAT/HDD1.log", "statistics");
  const std::string staleEmptyStatistics = FolderOfAnEndedProcess(temp.Path());
  fs::create_directory(staleEmptyStatistics + "/HDDSTAT");
  std::string running, error;
  ASSERT_TRUE(MakePrivateWorkFolder(temp.Path(), running, error, Language::English)) << error;  // this process runs
  const std::string unmarked = temp.File("kovrin-work-unmarked");              // no owner lock: not judged
  fs::create_directory(unmarked);
  const std::string otherName = temp.File("other-folder");
  fs::create_directory(otherName);
  WriteWholeFile(otherName + "/.kovrin-owner", "1\n");

  RemoveStaleWorkFolders(temp.Path());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleEmptyStatistics));
  EXPECT_EQ(ReadWholeFile(staleWithStatistics + "/HDDSTAT/HDD1.log"), "statistics");
  EXPECT_TRUE(fs::exists(running + "/.kovrin-owner"));
  EXPECT_TRUE(fs::exists(unmarked));
  EXPECT_TRUE(fs::exists(otherName));
  EXPECT_TRUE(HoldsStatistics(staleWithStatistics));
  EXPECT_FALSE(HoldsStatistics(running));
}

TEST(WorkFolder, OwnerLockHoldsThePid) {
  TempFolder temp("kovrin-temp");
  std::string folder, error;
  ASSERT_TRUE(MakePrivateWorkFolder(temp.Path(), folder, error, Language::English)) << error;
  EXPECT_EQ(ReadWholeFile(folder + "/.kovrin-owner"), std::to_string(getpid()) + "\n");
  EXPECT_FALSE(fs::exists(folder + "/.kovrin-owner.new"));
}

// A work folder that cannot be made says where and why, in the language asked for.
TEST(WorkFolder, RefusalInEitherLanguage) {
  TempFolder temp("kovrin-temp");
  const std::string missing = temp.File("missing");
  const struct {
    Language language;
    std::string error;
  } cases[] = {
      {Language::English, "cannot make a work folder under " + missing + ": No such file or directory"},
      {Language::Chinese, U8(u8"无法在 ") + missing + U8(u8" 下建立工作文件夹：No such file or directory")},
  };
  for (const auto& c : cases) {
    std::string folder, error;
    EXPECT_FALSE(MakePrivateWorkFolder(missing, folder, error, c.language));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
