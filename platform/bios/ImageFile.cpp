#include "platform/bios/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/bios/Bios.h"
#include "platform/bios/HostFileDrive.h"

namespace {

// O_NOATIME is refused (EPERM) on a file of another owner; O_NONBLOCK keeps
// the open of a FIFO from waiting for a writer, and changes nothing for a
// regular file.
int OpenNoAtime(const std::string& path, int flags) {
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const int fd = open(path.c_str(), flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return open(path.c_str(), flags);
}

bool WriteRefused(int err) { return err == EACCES || err == EROFS || err == EPERM; }

}  // namespace

int OpenImage(const std::string& path, uint64_t minBytes, bool& readOnly, uint64_t& bytes, std::string& error) {
  readOnly = false;
  int fd = OpenNoAtime(path, O_RDWR);
  if (fd < 0 && WriteRefused(errno)) {
    fd = OpenNoAtime(path, O_RDONLY);
    readOnly = true;
  }
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    close(fd);
    return -1;
  }
  bytes = static_cast<uint64_t>(st.st_size);
  if (bytes < minBytes) {
    error = path + ": holds " + std::to_string(bytes) + " bytes, the drive needs " + std::to_string(minBytes);
    close(fd);
    return -1;
  }
  return fd;
}

// An image file is a drive of 512-byte sectors; a tail shorter than one
// sector is not part of it. A file that cannot be written is a write-
// protected drive.
std::unique_ptr<BiosDrive> OpenImageFile(const std::string& path, std::string& error) {
  bool readOnly = false;
  uint64_t bytes = 0;
  const int fd = OpenImage(path, 512, readOnly, bytes, error);
  if (fd < 0) return nullptr;
  BiosDriveParameters params;
  params.bytesPerSector = 512;
  params.sectors = bytes / 512;
  params.hasDevicePath = true;
  return std::make_unique<HostFileDrive>(fd, false, readOnly, params,
                                         "image file " + path + (readOnly ? " (read-only)" : ""), nullptr);
}
