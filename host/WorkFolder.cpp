#include "host/WorkFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/HostTexts.h"

namespace fs = std::filesystem;

namespace {

const char Prefix[] = "kovrin-work-";
const char OwnerLock[] = ".kovrin-owner";  // never a name the program's file rules match

// Takes the owner lock of a fresh folder. The lock file is made and locked
// under another name and only then given its own, so that a start looking
// for stale folders never finds it unlocked. The descriptor stays open for
// the life of the process.
bool TakeOwnerLock(const std::string& folder, std::string& error, Language language) {
  const std::string fresh = folder + "/" + OwnerLock + ".new";
  int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(fresh.c_str(), (folder + "/" + OwnerLock).c_str()) != 0) {
    error = HostNote(language, HostText::WorkFolderNotLocked, {folder, std::strerror(errno)});
    if (fd >= 0) close(fd);
    return false;
  }
  const std::string pid = std::to_string(getpid()) + "\n";  // for people; the lock is what counts
  if (write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
    error = HostNote(language, HostText::WorkLockNotWritten, {folder, std::strerror(errno)});
    close(fd);
    return false;
  }
  return true;
}

// A folder of ours whose owner no longer runs: its lock is free. While the
// lock is held here, no other start can judge it as well.
bool IsStale(const std::string& folder, int& lockFd) {
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  lockFd = open((folder + "/" + OwnerLock).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lockFd < 0) return false;
  if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) return true;
  close(lockFd);
  lockFd = -1;
  return false;
}

}  // namespace

bool MakePrivateWorkFolder(const std::string& temp, std::string& folder, std::string& error, Language language) {
  std::string pattern = temp + "/" + Prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error = HostNote(language, HostText::WorkFolderNotMade, {temp, std::strerror(errno)});
    return false;
  }
  folder = pattern;
  if (TakeOwnerLock(folder, error, language)) return true;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return false;
}

bool MakeFreshWorkFolder(std::string& folder, std::string& error, Language language) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string temp = tmp && *tmp ? tmp : "/tmp";
  RemoveStaleWorkFolders(temp);
  return MakePrivateWorkFolder(temp, folder, error, language);
}

void RemoveStaleWorkFolders(const std::string& temp) {
  DIR* dir = opendir(temp.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, Prefix, sizeof Prefix - 1) != 0) continue;
    const std::string folder = temp + "/" + entry->d_name;
    int lockFd = -1;
    if (!IsStale(folder, lockFd)) continue;
    if (!HoldsStatistics(folder)) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
    close(lockFd);
  }
  closedir(dir);
}

bool HoldsStatistics(const std::string& folder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "HDDSTAT" && !fs::is_empty(entry.path(), ec)) return true;
  }
  return false;
}
