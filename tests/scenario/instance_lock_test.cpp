// One instance at a time on a drive and on a statistics slot: a second
// instance that chooses a drive another process works on, or the same slot
// of the same boot medium, is told who holds it and ends with exit code 2
// before it touches any file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos/Dos.h"
#include "support/Scenario.h"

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

TEST(InstanceLockScenario, SecondInstanceIsToldWhoHoldsTheDriveOrTheSlotAndTouchesNothing) {
  for (bool slot : {true, false}) {
    RunScenario([&](Scenario& s) {
      const std::string image = s.WorkFile("drive.img");
      WriteWholeFile(image, "");
      std::filesystem::resize_file(image, 2048 * 512);
      s.AddDrive(R"({"sectors": 2048, "interface": "ATA", "model": "KV LOCKED", "image": ")" + image + R"("})");
      WriteWholeFile(s.WorkFile("result.log"), "another instance's work file");
      LockHolder other(slot ? s.BootFile("~HDD1.LCK") : image);
      s.Keys(std::vector<int>{Enter, '1', Enter, '1', Enter});
      EXPECT_EQ(s.Run(), 2) << s.Dump();
      const std::string what = slot ? "the statistics slot HDD1 of " : "drive 1 (";
      EXPECT_TRUE(HasNoteWith(what)) << (slot ? "slot" : "drive");
      EXPECT_TRUE(HasNoteWith("in use by process " + std::to_string(other.Pid()))) << (slot ? "slot" : "drive");
      EXPECT_EQ(ReadWholeFile(s.WorkFile("result.log")), "another instance's work file");
      EXPECT_FALSE(std::filesystem::exists(s.BootFile("HDDSTAT")));
    });
  }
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
