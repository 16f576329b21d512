// The undo journal's cost in mode 4: the real ScanDrive in mode 4 over an
// image on this machine's file system, its journal on that file system and
// on a medium whose every fdatasync and fsync takes 10 ms more (a USB stick's,
// as on the rescue stick), against a plain loop that does to the image what
// mode 4 does to each block (the read, the rewrite of block and neighbour,
// the patterns, the content back) and keeps no journal. The image's writes
// are left to the page cache, or each made durable as a drive's are. Rounds
// alternate; the best of each is shown, with the ratios. Asserts nothing.
//
//   journal_bench [MiB cached [MiB durable [rounds]]]   (default 128 16 3)
//
// The slow medium is this program's own fdatasync and fsync, which every
// file of the program reaches: they sleep first for a file in its folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ProgramRuns.h"
#include "app/App.h"
#include "disk/Disk.h"
#include "platform/bios/Bios.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"
#include "scan/UndoJournal.h"
#include "screens/Screens.h"
#include "support/ChosenScan.h"
#include "support/TempFolder.h"

namespace {

std::string SlowFolder;  // files in it take SlowSyncNs more to sync
constexpr long SlowSyncNs = 10'000'000;

bool OnSlowMedium(int fd) {
  if (SlowFolder.empty()) return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 && std::string(path, static_cast<size_t>(n)).starts_with(SlowFolder);
}

int Synced(const char* name, int fd) {
  if (OnSlowMedium(fd)) {
    const timespec pause{0, SlowSyncNs};
    nanosleep(&pause, nullptr);
  }
  static auto* dataSync = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  static auto* sync = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return (std::strcmp(name, "fsync") == 0 ? sync : dataSync)(fd);
}

}  // namespace

extern "C" int fdatasync(int fd) { return Synced("fdatasync", fd); }
extern "C" int fsync(int fd) { return Synced("fsync", fd); }

namespace {

using bench::NowSeconds;

std::unique_ptr<BiosDrive> ImageDrive(const std::string& image, uint64_t sectors, bool durable) {
  const std::string json = R"({"sectors": )" + std::to_string(sectors) +
                           R"(, "model": "KV BENCH", "mb_per_s": 1000000, "image": ")" + image + R"("})";
  std::unique_ptr<BiosDrive> drive = bench::OpenBenchDrive(json);
  if (durable) return std::make_unique<bench::DurableWrites>(std::move(drive), image);
  return drive;
}

// What mode 4 does to the block of `n` sectors at `first`, its neighbour
// `next`: the read, block and neighbour given their content, all ones, two
// passes of zeros and ones each read first, their content back.
void BareBlock(BiosDrive& drive, uint64_t first, uint16_t n, uint64_t next, uint8_t* block, uint8_t* scratch,
               const uint8_t* ones, const uint8_t* zeros) {
  alignas(4096) uint8_t neighbour[512], sector[512];
  drive.Read(first, n, block);
  drive.Write(first, n, block);
  drive.Read(next, 1, neighbour);
  drive.Write(next, 1, neighbour);
  drive.Write(next, 1, ones);
  drive.Write(first, n, ones);
  for (int pass = 0; pass < 2; pass++)
    for (const uint8_t* pattern : {zeros, ones}) {
      drive.Read(next, 1, sector);
      drive.Write(next, 1, pattern);
      drive.Read(first, n, scratch);
      drive.Write(first, n, pattern);
    }
  drive.Write(next, 1, neighbour);
  drive.Write(first, n, block);
}

// The blocks as mode 4 takes them: 127 sectors each from sector 0, the
// last one what is left; the first block's neighbour comes after it.
double BareSeconds(const std::string& image, uint64_t sectors, bool durable) {
  std::unique_ptr<BiosDrive> drive = ImageDrive(image, sectors + 1, durable);
  uint8_t* block = AllocateLargeBuffer();
  uint8_t* scratch = AllocateLargeBuffer();
  uint8_t* ones = AllocateLargeBuffer();
  uint8_t* zeros = AllocateLargeBuffer();
  std::memset(ones, 0xFF, LargeBufferSize);
  std::memset(zeros, 0, LargeBufferSize);
  const double begin = NowSeconds();
  for (uint64_t first = 0; first < sectors; first += 127) {
    const auto n = static_cast<uint16_t>(std::min<uint64_t>(127, sectors - first));
    BareBlock(*drive, first, n, first == 0 ? n : first - 1, block, scratch, ones, zeros);
  }
  drive->Flush();
  const double seconds = NowSeconds() - begin;
  FreeLargeBuffers(block, scratch, ones, zeros);
  return seconds;
}

// A whole ScanDrive in mode 4 over the first `sectors`, its journal (and
// statistics) in `boot`.
double KovrinSeconds(const std::string& image, uint64_t sectors, bool durable, const std::string& boot) {
  BiosClearDrives();
  BiosAddDrive(ImageDrive(image, sectors + 1, durable));
  DosMapDrive('C', boot);
  ChooseScan(4, {{0, static_cast<long double>(sectors) - 1}});
  const double begin = NowSeconds();
  bench::RunScan();
  CloseUndoJournal();  // as the program's end does: the file goes
  if (!UndoJournalNote().empty()) std::fprintf(stderr, "%s\n", UndoJournalNote().c_str());
  return NowSeconds() - begin;
}

void MakeImage(const std::string& image, uint64_t bytes) {
  const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::string chunk(1 << 20, '\0');
  for (size_t k = 0; k < chunk.size(); k++) chunk[k] = static_cast<char>(k * 131 + k / 4096);
  for (uint64_t at = 0; at < bytes; at += chunk.size())
    if (fd < 0 || pwrite(fd, chunk.data(), std::min<uint64_t>(chunk.size(), bytes - at), static_cast<off_t>(at)) < 0) {
      std::perror(image.c_str());
      std::exit(1);
    }
  fsync(fd);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t cachedMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 128;
  const uint64_t durableMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 16;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  TempFolder folder("kovrin-journal-bench"), boot("kovrin-journal-boot"), slow("kovrin-journal-slow"),
      work("kovrin-journal-work");
  const std::string image = folder.File("disk.img");
  MakeImage(image, (std::max(cachedMiB, durableMiB) << 20) + 512);
  char real[4096];
  SlowFolder = realpath(slow.Path().c_str(), real) ? std::string(real) + "/" : slow.Path() + "/";
  bench::MapProgramFolders(boot.Path(), work.Path());
  bench::UseHeadlessScreens();

  std::printf("mode 4 over an image on this machine's file system: seconds (best of %d) and ratios\n", rounds);
  std::printf("                              no journal   journal here   ratio   journal, 10 ms sync   ratio\n");
  for (const bool durable : {false, true}) {
    const uint64_t sectors = (durable ? durableMiB : cachedMiB) * 2048;
    double bare = 1e300, here = 1e300, slowed = 1e300;
    for (int round = 0; round < rounds; ++round) {
      bare = std::min(bare, BareSeconds(image, sectors, durable));
      here = std::min(here, KovrinSeconds(image, sectors, durable, boot.Path()));
      slowed = std::min(slowed, KovrinSeconds(image, sectors, durable, slow.Path()));
    }
    std::printf("  %4llu MiB, image writes %-7s  %8.3f s     %8.3f s   %5.2f        %8.3f s      %5.2f\n",
                static_cast<unsigned long long>(sectors / 2048), durable ? "durable" : "cached", bare, here,
                here / bare, slowed, slowed / bare);
    std::fflush(stdout);
  }
  return 0;
}
