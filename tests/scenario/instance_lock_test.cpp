// One instance at a time on a drive and on a statistics slot: a second
// instance on a drive another process works on, or on the same slot of the
// same boot medium, is told who holds it and ends with exit code 2 before it
// touches any file or sector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/HostDrives.h"
#include "host/Options.h"
#include "platform/bios/Bios.h"
#include "platform/dos/Dos.h"
#include "state/AppGlobals.h"
#include "support/Scenario.h"
#include "support/TempFolder.h"
#include "support/Text.h"

namespace {

constexpr int Enter = 13;

// Another process that holds a flock on `path` until this object goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
      if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
  }
  ~LockHolder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

bool HasNoteWith(const std::string& text) {
  for (const std::string& note : ClosingNotes())
    if (note.find(text) != std::string::npos) return true;
  return false;
}

// The note in the screens' language, in UTF-8 on the terminal.
TEST(InstanceLockScenario, SecondInstanceIsToldWhoHoldsTheSlotAndTouchesNothing) {
  for (Language language : {Language::English, Language::Chinese}) {
    RunScenario([&](Scenario& s) {
      ScreenLanguage = language;
      s.AddDrive(R"({"sectors": 2048, "interface": "ATA", "model": "KV LOCKED"})");
      WriteWholeFile(s.WorkFile("result.log"), "another instance's work file");
      LockHolder other(s.BootFile("~HDD1.LCK"));
      s.Keys(std::vector<int>{Enter, '1', Enter, '1', Enter});
      EXPECT_EQ(s.Run(), 2) << s.Dump();
      const std::string holder = "process " + std::to_string(other.Pid());
      EXPECT_TRUE(HasNoteWith(language == Language::English
                                  ? "the statistics slot HDD1 of " + s.BootFolder() + " is in use by " + holder
                                  : s.BootFolder() + U8(u8" 的统计记录 HDD1 正被 ") + holder))
          << (ClosingNotes().empty() ? "no note" : ClosingNotes().back());
      EXPECT_EQ(ReadWholeFile(s.WorkFile("result.log")), "another instance's work file");
      EXPECT_FALSE(std::filesystem::exists(s.BootFile("HDDSTAT")));
    });
  }
}

// A drive whose image another process holds is passed over when the drives
// are set up, before anything (a put-back of a cut-off regeneration among
// them) touches it.
TEST(InstanceLockScenario, DriveAnotherInstanceHoldsIsRefusedAtTheSetUp) {
  TempFolder folder("kovrin-lock");
  const std::string image = folder.File("drive.img");
  WriteWholeFile(image, "");
  std::filesystem::resize_file(image, 2048 * 512);
  WriteWholeFile(folder.File("locked.drive"),
                 R"({"sectors": 2048, "interface": "ATA", "model": "KV LOCKED", "image": "drive.img"})");
  HostOptions options;
  options.drives = {folder.File("locked.drive")};
  HostDrives drives;
  std::string error;
  {
    LockHolder other(image);
    const std::string name = ProcessName(other.Pid());
    const struct {
      Language language;
      std::string error;
    } cases[] = {
        {Language::English, folder.File("locked.drive") + ": in use by " + name},
        {Language::Chinese, folder.File("locked.drive") + U8(u8"：正被 ") + name + U8(u8" 使用")},
    };
    for (const auto& c : cases) {
      EXPECT_FALSE(SetUpDrives(options, drives, error, c.language));
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(BiosDriveCount(), 0u);
    }
  }
  EXPECT_TRUE(SetUpDrives(options, drives, error, Language::English)) << error;  // its lock ended with the process
  EXPECT_EQ(BiosDriveCount(), 1u);
  BiosClearDrives();
}

// Once the other process has ended, its locks are gone with it.
TEST(InstanceLockScenario, LocksOfAnEndedProcessDoNotStopTheNext) {
  RunScenario([](Scenario& s) {
    s.AddDrive(R"({"sectors": 2048, "interface": "ATA", "model": "KV LOCKED"})");
    { LockHolder ended(s.BootFile("~HDD1.LCK")); }
    bool scanned = false;
    s.Keys(std::vector<int>{Enter, '1', Enter, '1', Enter});
    s.Then([&] {
      scanned = std::filesystem::exists(s.BootFile("HDDSTAT/HDD1.log"));
      s.Keys(std::vector<int>{27});
    });
    EXPECT_EQ(s.Run(), 0);
    EXPECT_TRUE(scanned);
  });
}

}  // namespace
