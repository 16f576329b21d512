/*
 * Serves sector reads and writes of a drive from an open file descriptor. Read and Write both end
 * in Transfer, which checks the range, picks the caller's buffer or an aligned one and loops until
 * the bytes are moved or the file gives no more. Reads use fd_; writes and flushes go through
 * WriteFd(), which is writeFd_ once TakeWriteFd has supplied one. The object owns both descriptors
 * and the bounce buffer until it is destroyed.
 */
#include "platform/bios/HostFileDrive.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// O_DIRECT wants the buffer aligned to the logical block size; a page is
// enough for every sector size a drive may have.
constexpr size_t kDirectAlignment = 4096;
}  // namespace

HostFileDrive::HostFileDrive(int fd, bool direct, bool readOnly, const BiosDriveParameters& params,
                             std::string hostName, const uint16_t* identify)
    : fd_(fd), direct_(direct), readOnly_(readOnly), params_(params), hostName_(std::move(hostName)),
      hasIdentify_(identify != nullptr) {
  if (identify) std::memcpy(identify_, identify, sizeof identify_);
  params_.hasDpte = hasIdentify_;
}

HostFileDrive::~HostFileDrive() {
  if (writeFd_ >= 0) close(writeFd_);
  close(fd_);
  std::free(bounce_);
}

// Clearing readOnly_ is what lets Write and Flush past their first check. fd_ stays open, since
// LockFd() still hands it out.
void HostFileDrive::TakeWriteFd(int fd) {
  if (writeFd_ >= 0) close(writeFd_);
  writeFd_ = fd;
  readOnly_ = false;
}

bool HostFileDrive::Identify(uint16_t words[256]) {
  if (!hasIdentify_) return false;
  std::memcpy(words, identify_, sizeof identify_);
  return true;
}

// Grows but never shrinks. The new memory is obtained before the old is freed, so a failure leaves
// bounce_ and bounceSize_ valid; old contents are not carried over.
uint8_t* HostFileDrive::Bounce(size_t bytes) {
  if (bytes > bounceSize_) {
    void* memory = nullptr;
    if (posix_memalign(&memory, kDirectAlignment, bytes) != 0) return nullptr;
    std::free(bounce_);
    bounce_ = static_cast<uint8_t*>(memory);
    bounceSize_ = bytes;
  }
  return bounce_;
}

uint8_t HostFileDrive::Read(uint64_t lba, uint16_t count, void* buffer) {
  return Transfer(false, lba, count, static_cast<uint8_t*>(buffer));
}

uint8_t HostFileDrive::Flush() {
  if (readOnly_) return BIOS_OK;
  if (fdatasync(WriteFd()) == 0) return BIOS_OK;
  return BiosStatusFromErrno(errno);
}

uint8_t HostFileDrive::Write(uint64_t lba, uint16_t count, const void* buffer) {
  if (readOnly_) return BIOS_WRITE_PROTECTED;
  // Transfer does not write into the buffer of a write.
  return Transfer(true, lba, count, static_cast<uint8_t*>(const_cast<void*>(buffer)));
}

uint8_t HostFileDrive::Transfer(bool write, uint64_t lba, uint16_t count, uint8_t* buffer) {
  const size_t bytes = static_cast<size_t>(count) * params_.bytesPerSector;
  // A read is checked only at its start: with 100 sectors, reading 4 from 98 delivers 2, then
  // pread gives 0 and the answer is 04h.
  if (lba >= params_.sectors) return BIOS_SECTOR_NOT_FOUND;
  // Nothing is written past the drive's end: an image file is never grown.
  if (write && count > params_.sectors - lba) return BIOS_SECTOR_NOT_FOUND;
  const off_t offset = static_cast<off_t>(lba * params_.bytesPerSector);
  uint8_t* data = buffer;
  if (direct_ && reinterpret_cast<uintptr_t>(buffer) % kDirectAlignment != 0) {
    data = Bounce(bytes);
    if (!data) return BIOS_UNDEFINED_ERROR;
    if (write) std::memcpy(data, buffer, bytes);
  }
  size_t done = 0;
  uint8_t status = BIOS_OK;
  while (done < bytes) {
    const ssize_t n = write ? pwrite(WriteFd(), data + done, bytes - done, offset + static_cast<off_t>(done))
                            : pread(fd_, data + done, bytes - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = BiosStatusFromErrno(errno);
      break;
    }
    if (n == 0) {  // the device's end
      status = BIOS_SECTOR_NOT_FOUND;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Copies only what arrived, also after a failure.
  if (!write && data != buffer) std::memcpy(buffer, data, done);
  return status;
}
