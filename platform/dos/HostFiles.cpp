/*
 * Reads whole host files and replaces them, with descriptors that close themselves. Reading starts
 * in OpenRegularFile, which judges type and size on the open descriptor, so the name is looked up
 * once. Writing gathers bytes in memory, passes them to a temporary file beside the target and
 * renames that over it in Commit. Failure texts come from errno and are built before another call
 * can change it.
 */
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

int Descriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Must not be given the number it already holds, which would be closed and then kept.
void Descriptor::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool Descriptor::Close() {
  const int fd = fd_;
  // Cleared whatever close returns, so that the destructor cannot close a number that may by then
  // belong to another file.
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
      // A write of 0 sets no errno, and the caller's Reason would print a stale one.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The regular file at Path, opened for reading, its size below Limit.
int OpenRegularFile(const std::string& Path, size_t Limit, HostLinks Links, std::string& Error) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (Links == HostLinks::Refuse ? O_NOFOLLOW : 0);
  Descriptor file(open(Path.c_str(), flags));
  if (file.Get() < 0) {
    // O_NOFOLLOW concerns only the last name of the path; links among its folders are still
    // followed.
    Error = errno == ELOOP && Links == HostLinks::Refuse ? Path + " is a symbolic link" : Reason(Path);
    return -1;
  }
  struct stat st;
  if (fstat(file.Get(), &st) != 0) {
    Error = Reason(Path);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    Error = Path + " is " + KindOf(st.st_mode);
    return -1;
  }
  // A file of exactly Limit bytes passes: with a limit of 100, 100 is accepted and 101 refused.
  if (static_cast<unsigned long long>(st.st_size) > Limit) {
    Error = Path + " is larger than " + std::to_string(Limit) + " bytes";
    return -1;
  }
  return file.Release();
}

}  // namespace

bool ReadHostFile(const std::string& Path, size_t Limit, HostLinks Links, std::string& Text, std::string& Error) {
  Descriptor file(OpenRegularFile(Path, Limit, Links, Error));
  if (!file.Ok()) return false;
  // Text keeps its old content when the open fails, but holds a partial read when a later step
  // fails.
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

bool HostFileReader::Open(const std::string& Path, size_t Limit, HostLinks Links, std::string& Error) {
  path_ = Path;
  file_.Reset(OpenRegularFile(Path, Limit, Links, Error));
  return file_.Ok();
}

long HostFileReader::ReadAt(uint64_t Offset, char* Bytes, size_t Size, std::string& Error) const {
  size_t got = 0;
  while (got < Size) {
    // pread leaves the file position alone, so calls are independent. Asking for 100 bytes at
    // offset 950 of a 1000-byte file gets 50, then 0, and returns 50.
    const ssize_t n = pread(file_.Get(), Bytes + got, Size - got, static_cast<off_t>(Offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error = Reason(path_);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

HostFileReplacement::HostFileReplacement(const std::string& Path) : path_(Path), fresh_(Path + ".XXXXXX") {
  // mkostemp writes the chosen name into fresh_ itself. Being in the target's folder lets the
  // rename stay on one file system.
  file_.Reset(mkostemp(fresh_.data(), O_CLOEXEC));
  if (!file_.Ok()) {
    error_ = Reason(fresh_);
    fresh_.clear();
    return;
  }
  // mkstemp makes it 0600; the file takes the mode a created file gets.
  const mode_t mask = umask(0);
  // umask can be read only by setting it, so the old mask is put back at once. A mask of 022 gives
  // 0666 & ~022 = 0644.
  umask(mask);
  if (fchmod(file_.Get(), 0666 & ~mask) != 0) error_ = Reason(Path);
}

HostFileReplacement::~HostFileReplacement() {
  if (!fresh_.empty()) unlink(fresh_.c_str());
}

void HostFileReplacement::Write(std::string_view Bytes) {
  if (!error_.empty()) return;
  pending_ += Bytes;
  if (pending_.size() >= 65536) Flush();
}

bool HostFileReplacement::Flush() {
  if (error_.empty() && !WriteAll(file_.Get(), pending_)) error_ = Reason(path_);
  pending_.clear();
  return error_.empty();
}

bool HostFileReplacement::Commit(std::string& Error) {
  // The order matters: data must be on the medium before the name points to it. An earlier failure
  // stops the chain at Flush, before the rename.
  if (!Flush() || fsync(file_.Get()) != 0 || !file_.Close() || rename(fresh_.c_str(), path_.c_str()) != 0) {
    if (error_.empty()) error_ = Reason(path_);
    Error = error_;
    return false;
  }
  fresh_.clear();
  return true;
}

bool ReplaceHostFile(const std::string& Path, const std::string& Text, std::string& Error) {
  HostFileReplacement file(Path);
  file.Write(Text);
  return file.Commit(Error);
}
