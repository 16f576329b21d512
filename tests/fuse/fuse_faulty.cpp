// A FUSE file system for the block-device tests: it serves one file, "disk",
// with the bytes of an image file, opened with direct_io so that every read
// reaches it. Chosen 512-byte sectors fail with EIO until they are written,
// others answer slowly. An outage begins at the first read of its sector,
// or at the file's Nth write: for its milliseconds every read and write of
// the file fails with EIO, as a link or bridge reset fails a disk. A loop
// device over "disk" is then a real block device with real kernel I/O
// errors. From its Nth open on, an open may answer only after a while, as
// a drive that hangs while it is opened.
//
//   fuse_faulty IMAGE MOUNTPOINT [--fail FIRST:COUNT]... [--slow FIRST:COUNT:MS]...
//               [--outage SECTOR:MS]... [--outage-at-write N:MS]... [--slow-open N:MS]
//
// Runs in the foreground until the mount point is unmounted (fusermount3 -u).
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr off_t kSector = 512;
constexpr const char* kFileName = "/disk";

struct SlowRun {
  uint64_t first, count, ms;
};

struct Outage {
  bool atWrite;    // begun by the write numbered `at`, else by the first read of sector `at`
  uint64_t at, ms;
  bool begun = false;
};

int ImageFd = -1;
off_t ImageSize = 0;
std::set<uint64_t> Failing;  // sectors that fail until written
std::vector<SlowRun> Slow;
std::vector<Outage> Outages;
int64_t OutageEndsMs = 0;  // on CLOCK_MONOTONIC
uint64_t Writes = 0;       // the writes asked for so far
uint64_t Opens = 0, SlowOpensFrom = 0, SlowOpenMs = 0;

void SleepMs(uint64_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Begins the outages that the read of sectors first..last, or the write
// numbered Writes, begins; true while one is under way.
bool InOutage(uint64_t first, uint64_t last, bool reading) {
  for (Outage& outage : Outages) {
    const bool begins = outage.atWrite ? !reading && outage.at == Writes
                                       : reading && outage.at >= first && outage.at <= last;
    if (outage.begun || !begins) continue;
    outage.begun = true;
    OutageEndsMs = std::max(OutageEndsMs, NowMs() + static_cast<int64_t>(outage.ms));
    std::fprintf(stderr, "fuse_faulty: an outage of %llu ms begins\n", static_cast<unsigned long long>(outage.ms));
  }
  return NowMs() < OutageEndsMs;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  st->st_mode = S_IFREG | 0644;
  st->st_nlink = 1;
  st->st_size = ImageSize;
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kFileName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  if (SlowOpensFrom != 0 && ++Opens >= SlowOpensFrom) {
    std::fprintf(stderr, "fuse_faulty: open %llu answers in %llu ms\n", static_cast<unsigned long long>(Opens),
                 static_cast<unsigned long long>(SlowOpenMs));
    SleepMs(SlowOpenMs);
  }
  fi->direct_io = 1;  // no page cache: every read is ours
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (size == 0) return 0;
  const uint64_t first = static_cast<uint64_t>(offset / kSector);
  const uint64_t last = static_cast<uint64_t>((offset + static_cast<off_t>(size) - 1) / kSector);
  if (InOutage(first, last, true)) return -EIO;
  for (const SlowRun& run : Slow)
    if (run.first <= last && run.first + run.count > first)
      SleepMs(run.ms);
  auto failing = Failing.lower_bound(first);
  if (failing != Failing.end() && *failing <= last) return -EIO;
  const ssize_t got = pread(ImageFd, buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  ++Writes;
  if (InOutage(0, 0, false)) return -EIO;
  const ssize_t put = pwrite(ImageFd, buffer, size, offset);
  if (put < 0) return -errno;
  const uint64_t first = static_cast<uint64_t>(offset / kSector);
  const uint64_t end = static_cast<uint64_t>((offset + put + kSector - 1) / kSector);
  Failing.erase(Failing.lower_bound(first), Failing.lower_bound(end));
  return static_cast<int>(put);
}

int Fsync(const char*, int, fuse_file_info*) { return fsync(ImageFd) == 0 ? 0 : -errno; }

bool ParseRun(const char* text, uint64_t* values, int wanted) {
  int got = 0;
  for (const char* p = text; got < wanted; ++got) {
    char* end = nullptr;
    values[got] = std::strtoull(p, &end, 10);
    if (end == p) return false;
    if (got + 1 < wanted && *end != ':') return false;
    p = end + 1;
    if (got + 1 == wanted && *end != 0) return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: fuse_faulty IMAGE MOUNTPOINT [--fail FIRST:COUNT]... [--slow FIRST:COUNT:MS]... "
               "[--outage SECTOR:MS]... [--outage-at-write N:MS]... [--slow-open N:MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  ImageFd = open(argv[1], O_RDWR);
  struct stat st;
  if (ImageFd < 0 || fstat(ImageFd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  ImageSize = st.st_size;
  for (int k = 3; k < argc; ++k) {
    uint64_t v[3];
    if (std::strcmp(argv[k], "--fail") == 0 && k + 1 < argc && ParseRun(argv[k + 1], v, 2)) {
      for (uint64_t s = v[0]; s < v[0] + v[1]; ++s) Failing.insert(s);
    } else if (std::strcmp(argv[k], "--slow") == 0 && k + 1 < argc && ParseRun(argv[k + 1], v, 3)) {
      Slow.push_back({v[0], v[1], v[2]});
    } else if (std::strcmp(argv[k], "--outage") == 0 && k + 1 < argc && ParseRun(argv[k + 1], v, 2)) {
      Outages.push_back({false, v[0], v[1]});
    } else if (std::strcmp(argv[k], "--outage-at-write") == 0 && k + 1 < argc && ParseRun(argv[k + 1], v, 2)) {
      Outages.push_back({true, v[0], v[1]});
    } else if (std::strcmp(argv[k], "--slow-open") == 0 && k + 1 < argc && ParseRun(argv[k + 1], v, 2)) {
      SlowOpensFrom = v[0];
      SlowOpenMs = v[1];
    } else {
      return Usage();
    }
    ++k;
  }
  fuse_operations ops = {};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.fsync = Fsync;
  // Foreground, single-threaded: the failing set needs no lock.
  std::string mountPoint = argv[2];
  char* fuseArgs[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), mountPoint.data()};
  return fuse_main(4, fuseArgs, &ops, nullptr);
}
