// A drive that is a host file: a block device (O_DIRECT, aligned transfers)
// or an image file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bios/Bios.h"

class HostFileDrive final : public BiosDrive {
 public:
  // Takes `fd`. `direct`: the file is open with O_DIRECT, so transfers go
  // through an aligned buffer. `identify`: the IDENTIFY words, or nullptr.
  HostFileDrive(int fd, bool direct, bool readOnly, const BiosDriveParameters& params, std::string hostName,
                const uint16_t* identify);
  ~HostFileDrive() override;
  HostFileDrive(const HostFileDrive&) = delete;
  HostFileDrive& operator=(const HostFileDrive&) = delete;

  const BiosDriveParameters& Parameters() const override { return params_; }
  // A write that reaches past the drive's end answers 04h and writes
  // nothing; a transfer that ends early is a failure: past the end it
  // answers 04h, otherwise the errno of the failing part. A failing read leaves the part
  // that was transferred in the buffer.
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override;
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override;
  bool Identify(uint16_t words[256]) override;
  std::string HostName() const override { return hostName_; }
  bool ReadOnly() const { return readOnly_; }
  // From now on writes go to `fd` (taken): the same file opened for writing
  // beside the read-only one, which keeps its claims and locks.
  void TakeWriteFd(int fd);
  int LockFd() const override { return fd_; }
  // fdatasync: an image's data reach its medium, a block device's cache is
  // flushed by the kernel.
  uint8_t Flush() override;

 private:
  uint8_t Transfer(bool write, uint64_t lba, uint16_t count, uint8_t* buffer);
  uint8_t* Bounce(size_t bytes);

  int WriteFd() const { return writeFd_ >= 0 ? writeFd_ : fd_; }

  int fd_;
  int writeFd_ = -1;
  bool direct_;
  bool readOnly_;
  BiosDriveParameters params_;
  std::string hostName_;
  bool hasIdentify_;
  uint16_t identify_[256] = {};
  uint8_t* bounce_ = nullptr;
  size_t bounceSize_ = 0;
};
