// Whole host files outside the DOS drives: what a report reads (a
// statistics file named by its path, the side files beside it) and writes.
// A reader never waits on a FIFO or a device and never reads without bound;
// a writer's file is either whole or not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  // Gives the descriptor up to the caller, or takes another in its place.
  int Release();
  void Reset(int fd);

 private:
  int fd_;
};

// The bytes of the regular file at Path, at most Limit of them. A FIFO, a
// device or a folder is refused without being waited on, and so is a
// symbolic link when Links says so. False with the reason in Error.
bool ReadHostFile(const std::string& Path, size_t Limit, HostLinks Links, std::string& Text, std::string& Error);

// A regular file opened by the rules of ReadHostFile, of at most Limit bytes
// when opened, and read at any offset: a reader that walks the file more
// than once without holding it.
class HostFileReader {
 public:
  bool Open(const std::string& Path, size_t Limit, HostLinks Links, std::string& Error);
  // Up to Size bytes at Offset, fewer only where the file ends; -1 with the
  // reason in Error.
  long ReadAt(uint64_t Offset, char* Bytes, size_t Size, std::string& Error) const;

 private:
  std::string path_;
  Descriptor file_{-1};
};

// A file written piece by piece in place of the file at Path, as
// ReplaceHostFile puts it there: the file at Path changes only at Commit,
// and a replacement that is not committed leaves nothing behind.
class HostFileReplacement {
 public:
  explicit HostFileReplacement(const std::string& Path);
  ~HostFileReplacement();
  HostFileReplacement(const HostFileReplacement&) = delete;
  HostFileReplacement& operator=(const HostFileReplacement&) = delete;
  // Once a write failed, the rest is dropped and Commit fails with its reason.
  void Write(std::string_view Bytes);
  bool Commit(std::string& Error);

 private:
  bool Flush();
  std::string path_, fresh_, pending_, error_;
  Descriptor file_{-1};
};

// Text as the file at Path: written to a fresh file beside it, flushed to
// the medium and renamed over it. On failure nothing is left of the new
// file and Path is as it was. False with the reason in Error.
bool ReplaceHostFile(const std::string& Path, const std::string& Text, std::string& Error);
