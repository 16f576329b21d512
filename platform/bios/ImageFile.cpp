#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/bios/Bios.h"
#include "platform/bios/HostFileDrive.h"

// An image file is a drive of 512-byte sectors; a tail shorter than one
// sector is not part of it. A file that cannot be written is a write-
// protected drive.
std::unique_ptr<BiosDrive> OpenImageFile(const std::string& path, std::string& error) {
  bool readOnly = false;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    readOnly = true;
  }
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    close(fd);
    return nullptr;
  }
  BiosDriveParameters params;
  params.bytesPerSector = 512;
  params.sectors = static_cast<uint64_t>(st.st_size) / 512;
  if (params.sectors == 0) {
    error = path + ": an image file must hold at least one sector of 512 bytes";
    close(fd);
    return nullptr;
  }
  params.hasDevicePath = true;
  return std::make_unique<HostFileDrive>(fd, false, readOnly, params,
                                         "image file " + path + (readOnly ? " (read-only)" : ""), nullptr);
}
