// Locks that keep a second instance off what one instance works on: flock,
// held until the process ends, and /proc/locks to name who holds one.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/Dos.h"

// /proc/locks lines read "1: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF",
// device numbers in hex.
int LockHolder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::string id, kind, mode, access, where;
    int pid = -1;
    in >> id >> kind;
    if (kind == "->") continue;  // a process waiting for the lock
    in >> mode >> access >> pid >> where;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (kind != "FLOCK" || std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
    if (major == major(st.st_dev) && minor == minor(st.st_dev) && inode == st.st_ino) return pid;
  }
  return -1;
}

int LockForThisProcess(int fd) {
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  const int holder = LockHolder(fd);
  return holder == getpid() ? 0 : holder == 0 ? -1 : holder;
}

namespace {

// The lock files this process took, removed when it ends.
struct HeldLock {
  std::string path;
  int fd;
};
std::vector<HeldLock> HeldLocks;

// Each lock file is removed while its lock is still held, so that no one
// takes a lock on a file that is gone; a kill leaves the file, its lock
// released, for the next one to take.
void RemoveLockFiles() {
  for (const HeldLock& lock : HeldLocks) {
    unlink(lock.path.c_str());
    close(lock.fd);
  }
  HeldLocks.clear();
}

// The file at `path` is still the one `fd` locked: an instance that ended
// between our open and our lock has removed it.
bool StillAtItsPath(int fd, const std::string& path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

int LockFileForThisProcess(const std::string& host) {
  for (;;) {
    const int fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int holder = LockHolder(fd);
      close(fd);
      return holder == getpid() ? 0 : holder == 0 ? -1 : holder;  // this process: through another descriptor
    }
    if (!StillAtItsPath(fd, host)) {
      close(fd);
      continue;
    }
    if (HeldLocks.empty()) std::atexit(RemoveLockFiles);
    HeldLocks.push_back({host, fd});
    return 0;
  }
}

std::string ProcessName(int pid) {
  if (pid <= 0) return "another process";
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}
