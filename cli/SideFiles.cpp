#include "cli/SideFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "report/SideData.h"
#include "scan/Scan.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// smartctl answers in a second or two; a drive that hangs it must not hang us.
constexpr int SmartctlSeconds = 60;

bool SmartctlMissingSaid = false;

int64_t MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads the child's output until it closes it or the time is up.
bool ReadUntilClosed(int fd, std::string& out) {
  const int64_t deadline = MonotonicMs() + SmartctlSeconds * 1000;
  char chunk[4096];
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    out.append(chunk, static_cast<size_t>(n));
  }
}

bool WriteFileWhole(const std::string& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) return false;
  }
  fs::rename(temporary, path, ec);
  return !ec;
}

void WriteSide(const std::string& statistics, SideKind kind, const std::string& text) {
  const std::string path = SideDataPath(statistics, kind);
  if (!WriteFileWhole(path, text)) std::fprintf(stderr, "kovrin: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
}

}  // namespace

std::optional<std::string> TakeSmartSnapshot(const std::string& Device) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"smartctl", "--json", "-a", Device.c_str(), nullptr};
  pid_t child = 0;
  const int failed = posix_spawnp(&child, "smartctl", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (failed != 0) {
    close(pipeFds[0]);
    if (!SmartctlMissingSaid)
      std::fprintf(stderr, "kovrin: smartctl (smartmontools) cannot be run: %s; no SMART snapshots are taken\n",
                   std::strerror(failed));
    SmartctlMissingSaid = true;
    return std::nullopt;
  }
  std::string out;
  const bool complete = ReadUntilClosed(pipeFds[0], out);
  close(pipeFds[0]);
  if (!complete) {
    kill(child, SIGKILL);
    std::fprintf(stderr, "kovrin: smartctl gave no answer for %s within %d s; no SMART snapshot\n", Device.c_str(),
                 SmartctlSeconds);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!complete || out.empty()) return std::nullopt;
  return out;
}

void SaveSideData(bool WithLatency, const std::optional<std::string>& Before, const std::optional<std::string>& After) {
  if (DriveMapFilePath[0] == 0) return;  // nothing was saved, nothing to stand beside
  const std::string statistics = DosHostPath(DriveMapFilePath);
  if (statistics.empty()) return;
  if (WithLatency) WriteSide(statistics, SideKind::Latency, LatencySideJson(ReadLatency, FullDriveString));
  if (Before) WriteSide(statistics, SideKind::SmartBefore, SmartSideJson(*Before, FullDriveString));
  if (After) WriteSide(statistics, SideKind::SmartAfter, SmartSideJson(*After, FullDriveString));
}
