#include "platform/dos/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

bool Descriptor::Close() {
  const int fd = fd_;
  fd_ = -1;
  return close(fd) == 0;
}

namespace {

std::string Reason(const std::string& Path) { return Path + ": " + std::strerror(errno); }

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool WriteAll(int fd, const std::string& Text) {
  const char* p = Text.data();
  size_t left = Text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadHostFile(const std::string& Path, size_t Limit, HostLinks Links, std::string& Text, std::string& Error) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (Links == HostLinks::Refuse ? O_NOFOLLOW : 0);
  Descriptor file(open(Path.c_str(), flags));
  if (file.Get() < 0) {
    Error = errno == ELOOP && Links == HostLinks::Refuse ? Path + " is a symbolic link" : Reason(Path);
    return false;
  }
  struct stat st;
  if (fstat(file.Get(), &st) != 0) {
    Error = Reason(Path);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Error = Path + " is " + KindOf(st.st_mode);
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > Limit) {
    Error = Path + " is larger than " + std::to_string(Limit) + " bytes";
    return false;
  }
  Text.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(file.Get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error = Reason(Path);
      return false;
    }
    if (n == 0) return true;
    // A file that grows while it is read is held to the same bound.
    if (Text.size() + static_cast<size_t>(n) > Limit) {
      Error = Path + " is larger than " + std::to_string(Limit) + " bytes";
      return false;
    }
    Text.append(chunk, static_cast<size_t>(n));
  }
}

bool ReplaceHostFile(const std::string& Path, const std::string& Text, std::string& Error) {
  std::string fresh = Path + ".XXXXXX";
  Descriptor file(mkostemp(fresh.data(), O_CLOEXEC));
  if (file.Get() < 0) {
    Error = Reason(fresh);
    return false;
  }
  // mkstemp makes it 0600; the file takes the mode a created file gets.
  const mode_t mask = umask(0);
  umask(mask);
  const bool written = fchmod(file.Get(), 0666 & ~mask) == 0 && WriteAll(file.Get(), Text) && fsync(file.Get()) == 0;
  if (!written || !file.Close() || rename(fresh.c_str(), Path.c_str()) != 0) {
    Error = Reason(Path);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}
