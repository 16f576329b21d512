// Scan throughput against a plain read loop: a large cached image is scanned
// in mode 3 by the real ScanDrive with the screens (on the headless console,
// and on the terminal front-end on a pseudo-terminal) and with kovrin scan's
// front end (no screen), and read by a plain loop of 65024-byte preads, in
// turns. Prints the throughput of each and the ratios to the plain loop, and
// the loop's own time a block. Then modes 2 and 4 over the start of the image,
// each with and without the undo journal, the image's writes left to the
// page cache or each made durable. Asserts nothing.
//
//   scan_bench [GiB] [--sparse]   size of the image (default 4); written with
//                                 data, or left sparse (reads of holes cost
//                                 the kernel a page clearing each)
#include <fcntl.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "ProgramRuns.h"
#include "app/App.h"
#include "cli/HeadlessScan.h"
#include "screens/Screens.h"
#include "disk/Disk.h"
#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "support/ChosenScan.h"
#include "support/TempFolder.h"

namespace {

using bench::NowSeconds;

// The image drive, timed from its first read to the end of its last one
// (the scan loop proper: no set-up, merge or statistics). At the last read
// it can send the key that leaves the end-of-scan statistics.
class TimedDrive final : public BiosDrive {
 public:
  TimedDrive(std::unique_ptr<BiosDrive> inner, int keyFd)
      : inner_(std::move(inner)), sectors_(inner_->Parameters().sectors), keyFd_(keyFd) {}
  const BiosDriveParameters& Parameters() const override { return inner_->Parameters(); }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override {
    if (first_ == 0) first_ = NowSeconds();
    const uint8_t status = inner_->Read(lba, count, buffer);
    if (lba + count == sectors_) {
      last_ = NowSeconds();
      if (keyFd_ >= 0) [[maybe_unused]] ssize_t n = write(keyFd_, "\x1b", 1);
    }
    return status;
  }
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
    return inner_->Write(lba, count, buffer);
  }
  bool Identify(uint16_t words[256]) override { return inner_->Identify(words); }
  std::string HostName() const override { return inner_->HostName(); }
  double Seconds() const { return last_ - first_; }

 private:
  std::unique_ptr<BiosDrive> inner_;
  uint64_t sectors_;
  int keyFd_;
  double first_ = 0, last_ = 0;
};

// A drive whose reads transfer nothing: what is left of a scan is the loop.
class NullDrive final : public BiosDrive {
 public:
  explicit NullDrive(uint64_t sectors) { params_.sectors = sectors; }
  const BiosDriveParameters& Parameters() const override { return params_; }
  uint8_t Read(uint64_t, uint16_t, void*) override { return 0; }
  uint8_t Write(uint64_t, uint16_t, const void*) override { return 0; }
  bool Identify(uint16_t*) override { return false; }
  std::string HostName() const override { return "null drive"; }

 private:
  BiosDriveParameters params_;
};

std::unique_ptr<BiosDrive> OpenImage(const std::string& image) {
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenImageFile(image, error);
  if (!drive) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return drive;
}

// Seconds the scan loop takes over the whole drive in mode 3, with the
// console as set up and `frontEnd` (nullptr: the program's screens);
// `keyFd` is where the end-of-scan key goes (the terminal), -1 for the
// headless script.
double ScanSeconds(std::unique_ptr<BiosDrive> inner, int keyFd, ScanFrontEnd* frontEnd = nullptr) {
  auto timed = std::make_unique<TimedDrive>(std::move(inner), keyFd);
  TimedDrive* drive = timed.get();
  BiosClearDrives();
  BiosAddDrive(std::move(timed));

  ChooseScan(3, {{0, static_cast<long double>(drive->Parameters().sectors) - 1}});
  if (frontEnd) SetScanFrontEnd(frontEnd);
  bench::RunScan();
  return drive->Seconds();
}

// The console of kovrin scan's front end, which has no screen (its progress
// lines not shown: they come seconds apart).
HeadlessFrontEnd CommandFrontEnd;
void UseCommandFrontEnd() {
  StartScreenlessFrontend();
  SetScriptExhaustedHook(bench::PushEscape);
}

// Seconds of a plain loop of 65024-byte preads over the image.
double PlainSeconds(const std::string& image) {
  const int fd = open(image.c_str(), O_RDONLY);
  uint8_t* buffer = AllocateLargeBuffer();
  const off_t size = lseek(fd, 0, SEEK_END) / 512 * 512;
  unsigned long sum = 0;
  const double begin = NowSeconds();
  for (off_t at = 0; at < size; at += LargeBufferSize) {
    const size_t bytes = static_cast<size_t>(std::min<off_t>(LargeBufferSize, size - at));
    if (pread(fd, buffer, bytes, at) != static_cast<ssize_t>(bytes)) std::perror("pread");
    sum += buffer[0];
  }
  const double seconds = NowSeconds() - begin;
  close(fd);
  FreeLargeBuffers(buffer, nullptr, nullptr, nullptr);
  if (sum == 1) std::puts("");
  return seconds;
}

// --- repairs with and without the undo journal -----------------------------------

constexpr uint64_t RepairSectors = 32 * 2048;  // 32 MiB
constexpr int WeakSectors = 16;

// The image as a simulated drive; in mode 2 with sectors that read only once
// written, spread over the range.
std::unique_ptr<BiosDrive> RepairDrive(const std::string& image, uint64_t sectors, int mode, bool durable) {
  std::string json = R"({"sectors": )" + std::to_string(sectors) +
                     R"(, "model": "KV BENCH", "mb_per_s": 1000000, "image": ")" + image + R"(", "defects": [)";
  for (int k = 0; mode == 2 && k < WeakSectors; ++k)
    json += (k ? ", " : "") + std::string(R"({"kind": "weak", "first": )") +
            std::to_string(RepairSectors / WeakSectors * k + 1000) + "}";
  std::unique_ptr<BiosDrive> drive = bench::OpenBenchDrive(json + "]}");
  if (durable) return std::make_unique<bench::DurableWrites>(std::move(drive), image);
  return drive;
}

// Seconds of a whole ScanDrive in `mode` over the first RepairSectors; the
// journal goes to C: unless that is write-protected. Mode 2's failed
// sectors are each read again after a pause: that program time passes on
// the fake clock, so that the figures are the work.
double RepairSeconds(const std::string& image, uint64_t sectors, int mode, bool durable, bool journal) {
  BiosClearDrives();
  BiosAddDrive(RepairDrive(image, sectors, mode, durable));
  DosSetWriteProtected('C', !journal);
  ChooseScan(mode, {{0, static_cast<long double>(RepairSectors) - 1}});
  if (mode == 2) UseFakeClock();
  const double begin = NowSeconds();
  bench::RunScan();
  const double seconds = NowSeconds() - begin;
  UseRealClock();
  DosSetWriteProtected('C', false);
  return seconds;
}

void PrintRepairRows(const std::string& image, uint64_t sectors) {
  bench::UseHeadlessScreens();
  std::printf("\nmodes 2 and 4 over the first 32 MiB, the undo journal on the image's file system\n");
  std::printf("                                                 no journal    journal   ratio\n");
  const struct {
    int mode;
    bool durable;
    int rounds;
    const char* name;
  } rows[] = {
      {4, false, 3, "mode 4, image writes cached                 "},
      {4, true, 2, "mode 4, every image write made durable      "},
      {2, false, 3, "mode 2, 16 weak sectors, writes cached      "},
      {2, true, 2, "mode 2, 16 weak sectors, writes durable     "},
  };
  for (const auto& row : rows) {
    double without = 1e300, with = 1e300;
    for (int round = 0; round < row.rounds; ++round) {
      without = std::min(without, RepairSeconds(image, sectors, row.mode, row.durable, false));
      with = std::min(with, RepairSeconds(image, sectors, row.mode, row.durable, true));
    }
    std::printf("  %s   %7.3f s  %7.3f s   %.3f\n", row.name, without, with, with / without);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 4;
  const bool sparse = argc > 2 && std::string(argv[2]) == "--sparse";
  constexpr int Rounds = 7;
  TempFolder folder("kovrin-scan-bench"), boot("kovrin-bench-boot"), work("kovrin-bench-work");
  const std::string image = folder.File("disk.img");
  const off_t bytes = static_cast<off_t>(gib * 1073741824.0) / 512 * 512;
  {
    const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
      std::perror(image.c_str());
      return 1;
    }
    if (!sparse) {
      std::string chunk(1 << 20, '\0');
      for (size_t k = 0; k < chunk.size(); k++) chunk[k] = static_cast<char>(k * 131 + k / 4096);
      for (off_t at = 0; at < bytes; at += static_cast<off_t>(chunk.size()))
        if (pwrite(fd, chunk.data(), static_cast<size_t>(std::min<off_t>(chunk.size(), bytes - at)), at) < 0) {
          std::perror(image.c_str());
          return 1;
        }
    }
    fsync(fd);  // no write-back of its own creation in the rows that make writes durable
    close(fd);
  }
  bench::MapProgramFolders(boot.Path(), work.Path());

  // The terminal front-end draws into a pseudo-terminal whose output is read
  // and dropped; the key that ends each scan is typed into it.
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    return 1;
  }
  std::thread drain([master] {
    char buffer[65536];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  });
  setenv("TERM", "xterm-256color", 1);
  const int savedIn = dup(STDIN_FILENO), savedOut = dup(STDOUT_FILENO);

  PlainSeconds(image);  // brings the image into the page cache
  double plain = 1e300, headless = 1e300, terminal = 1e300, command = 1e300;
  std::string error;
  for (int round = 0; round < Rounds; ++round) {
    plain = std::min(plain, PlainSeconds(image));

    UseCommandFrontEnd();
    command = std::min(command, ScanSeconds(OpenImage(image), -1, &CommandFrontEnd));

    bench::UseHeadlessScreens();
    headless = std::min(headless, ScanSeconds(OpenImage(image), -1));

    std::fflush(stdout);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    const bool started = StartTerminalFrontend(error);
    if (started) terminal = std::min(terminal, ScanSeconds(OpenImage(image), master));
    RestoreTerminal();
    dup2(savedIn, STDIN_FILENO);
    dup2(savedOut, STDOUT_FILENO);
    if (!started) {
      std::fprintf(stderr, "terminal front-end: %s\n", error.c_str());
      return 1;
    }
  }
  const uint64_t nullSectors = static_cast<uint64_t>(bytes) / 512;
  double loopScreens = 1e300, loopCommand = 1e300;
  for (int round = 0; round < 3; ++round) {
    bench::UseHeadlessScreens();
    loopScreens = std::min(loopScreens, ScanSeconds(std::make_unique<NullDrive>(nullSectors), -1));
    UseCommandFrontEnd();
    loopCommand = std::min(loopCommand, ScanSeconds(std::make_unique<NullDrive>(nullSectors), -1, &CommandFrontEnd));
  }
  bench::UseHeadlessScreens();
  SetExitHook(nullptr);
  BiosClearDrives();
  close(slave);
  close(master);
  drain.join();
  DosUnmapAll();

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("mode 3 over a cached %.1f GiB image, 65024-byte blocks    MB/s   ratio to plain\n", gib);
  std::printf("  plain pread loop                                     %8.0f   1.000\n", mb / plain);
  std::printf("  ScanDrive, headless console                          %8.0f   %.3f\n", mb / headless,
              plain / headless);
  std::printf("  ScanDrive, terminal front-end on a pseudo-terminal   %8.0f   %.3f\n", mb / terminal,
              plain / terminal);
  std::printf("  ScanDrive, kovrin scan's front end (no screen)       %8.0f   %.3f\n", mb / command,
              plain / command);
  const double blocks = std::ceil(static_cast<double>(bytes) / LargeBufferSize);
  std::printf("per block: plain pread %.0f ns; the scan loop itself (a drive that transfers nothing) %.0f ns with "
              "the screens, %.0f ns with kovrin scan's front end\n",
              plain / blocks * 1e9, loopScreens / blocks * 1e9, loopCommand / blocks * 1e9);
  std::fflush(stdout);

  bench::MapProgramFolders(boot.Path(), work.Path());
  PrintRepairRows(image, static_cast<uint64_t>(bytes) / 512);
  SetExitHook(nullptr);
  BiosClearDrives();
  DosUnmapAll();
  return 0;
}
