// Locks that keep a second instance off what one instance works on: flock,
// held until the process ends, and /proc/locks to name who holds one.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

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

int DosLockFile(const char* dosPath) {
  const std::string host = DosHostPath(dosPath);
  if (host.empty()) return 0;
  // Never closed: the lock lasts as long as the process.
  const int fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  return fd < 0 ? 0 : LockForThisProcess(fd);
}

std::string ProcessName(int pid) {
  if (pid <= 0) return "another process";
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}
