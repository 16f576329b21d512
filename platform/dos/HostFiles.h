// Whole host files outside the DOS drives: what a report reads (a
// statistics file named by its path, the side files beside it) and writes.
// A reader never waits on a FIFO or a device and never reads without bound;
// a writer's file is either whole or not there.
#pragma once

#include <cstddef>
#include <string>

enum class HostLinks { Follow, Refuse };

// A host file descriptor, closed at the end of its scope (-1: none).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  bool Ok() const { return fd_ >= 0; }
  // Closes it now, for the caller that must know whether the close failed.
  bool Close();

 private:
  int fd_;
};

// The bytes of the regular file at Path, at most Limit of them. A FIFO, a
// device or a folder is refused without being waited on, and so is a
// symbolic link when Links says so. False with the reason in Error.
bool ReadHostFile(const std::string& Path, size_t Limit, HostLinks Links, std::string& Text, std::string& Error);

// Text as the file at Path: written to a fresh file beside it, flushed to
// the medium and renamed over it. On failure nothing is left of the new
// file and Path is as it was. False with the reason in Error.
bool ReplaceHostFile(const std::string& Path, const std::string& Text, std::string& Error);
