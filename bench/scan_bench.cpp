// Scan throughput against a plain read loop: a drive of a real drive's size
// is scanned in mode 3 by the real ScanDrive with the screens (on the
// headless console, and on the terminal front-end on a pseudo-terminal) and
// with kovrin scan's front end (no screen), and read by a plain loop of
// 65024-byte preads, in turns. Prints the throughput of each and the ratios to
// the plain loop, and the loop's own time a block. Asserts nothing; the
// repairs and their undo journal are journal_bench's.
//
// The drive is a cached image read over and over: its block at sector n is
// the image's at n modulo the image's size (a whole number of blocks), and
// the plain loop reads the same offsets. Both sides copy the same cached
// pages, as a scan of a cached image does, while the screens' throttles (the
// percentage moves at each ten-thousandth of the range) step as on a drive of
// that size; a small drive would redraw the percentage every few blocks. A
// sparse image would do the same without the memory, but reading holes costs
// the kernel another amount than a cached page (a page cleared on a disk's
// file system, the shared zero page on tmpfs), so its ratio is not a cached
// scan's.
//
//   scan_bench [drive GiB] [image GiB]   defaults 32 and 2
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
#include "host/HostTexts.h"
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

// A drive of `sectors` whose block at sector n is the image's at n modulo
// the image's size.
class RepeatedImage final : public BiosDrive {
 public:
  RepeatedImage(std::unique_ptr<BiosDrive> image, uint64_t sectors)
      : image_(std::move(image)), imageSectors_(image_->Parameters().sectors) {
    params_ = image_->Parameters();
    params_.sectors = sectors;
  }
  const BiosDriveParameters& Parameters() const override { return params_; }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override {
    return image_->Read(lba % imageSectors_, count, buffer);
  }
  uint8_t Write(uint64_t, uint16_t, const void*) override { return BIOS_WRITE_PROTECTED; }
  bool Identify(uint16_t words[256]) override { return image_->Identify(words); }
  std::string HostName() const override { return image_->HostName(); }

 private:
  std::unique_ptr<BiosDrive> image_;
  uint64_t imageSectors_;
  BiosDriveParameters params_;
};

std::unique_ptr<BiosDrive> OpenDrive(const std::string& image, uint64_t sectors) {
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenImageFile(image, error);
  if (!drive) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return std::make_unique<RepeatedImage>(std::move(drive), sectors);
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

// Seconds of a plain loop of 65024-byte preads over a drive of `driveBytes`
// made of the image read over and over.
double PlainSeconds(const std::string& image, off_t driveBytes) {
  const int fd = open(image.c_str(), O_RDONLY);
  uint8_t* buffer = AllocateLargeBuffer();
  const off_t imageBytes = lseek(fd, 0, SEEK_END);
  unsigned long sum = 0;
  const double begin = NowSeconds();
  for (off_t at = 0; at < driveBytes; at += LargeBufferSize) {
    const size_t bytes = static_cast<size_t>(std::min<off_t>(LargeBufferSize, driveBytes - at));
    if (pread(fd, buffer, bytes, at % imageBytes) != static_cast<ssize_t>(bytes)) std::perror("pread");
    sum += buffer[0];
  }
  const double seconds = NowSeconds() - begin;
  close(fd);
  FreeLargeBuffers(buffer, nullptr, nullptr, nullptr);
  if (sum == 1) std::puts("");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const double driveGib = argc > 1 ? std::atof(argv[1]) : 32;
  const double imageGib = argc > 2 ? std::atof(argv[2]) : 2;
  constexpr int Rounds = 7;
  TempFolder folder("kovrin-scan-bench"), boot("kovrin-bench-boot"), work("kovrin-bench-work");
  const std::string image = folder.File("disk.img");
  const off_t bytes = static_cast<off_t>(driveGib * 1073741824.0) / 512 * 512;
  const off_t imageBytes =
      std::max<off_t>(static_cast<off_t>(std::min(imageGib, driveGib) * 1073741824.0) / LargeBufferSize, 1) *
      LargeBufferSize;
  const uint64_t driveSectors = static_cast<uint64_t>(bytes) / 512;
  {
    const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    std::string chunk(LargeBufferSize, '\0');
    for (off_t at = 0; fd >= 0 && at < imageBytes; at += LargeBufferSize) {
      for (size_t k = 0; k < chunk.size(); k++) chunk[k] = static_cast<char>(k * 131 + (at + k) / 4096);
      if (pwrite(fd, chunk.data(), chunk.size(), at) < 0) {
        std::perror(image.c_str());
        return 1;
      }
    }
    if (fd < 0) {
      std::perror(image.c_str());
      return 1;
    }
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

  PlainSeconds(image, imageBytes);  // brings the image into the page cache
  double plain = 1e300, headless = 1e300, terminal = 1e300, command = 1e300;
  TerminalRefusal refusal;
  for (int round = 0; round < Rounds; ++round) {
    plain = std::min(plain, PlainSeconds(image, bytes));

    UseCommandFrontEnd();
    command = std::min(command, ScanSeconds(OpenDrive(image, driveSectors), -1, &CommandFrontEnd));

    bench::UseHeadlessScreens();
    headless = std::min(headless, ScanSeconds(OpenDrive(image, driveSectors), -1));

    std::fflush(stdout);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    const bool started = StartTerminalFrontend(refusal);
    if (started) terminal = std::min(terminal, ScanSeconds(OpenDrive(image, driveSectors), master));
    RestoreTerminal();
    dup2(savedIn, STDIN_FILENO);
    dup2(savedOut, STDOUT_FILENO);
    if (!started) {
      std::fprintf(stderr, "terminal front-end: %s\n", TerminalRefusalText(refusal, Language::English).c_str());
      return 1;
    }
  }
  double loopScreens = 1e300, loopCommand = 1e300;
  for (int round = 0; round < 3; ++round) {
    bench::UseHeadlessScreens();
    loopScreens = std::min(loopScreens, ScanSeconds(std::make_unique<NullDrive>(driveSectors), -1));
    UseCommandFrontEnd();
    loopCommand = std::min(loopCommand, ScanSeconds(std::make_unique<NullDrive>(driveSectors), -1, &CommandFrontEnd));
  }
  bench::UseHeadlessScreens();
  SetExitHook(nullptr);
  BiosClearDrives();
  close(slave);
  close(master);
  drain.join();
  DosUnmapAll();

  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("mode 3 over a %.1f GiB drive (a cached %.2f GiB image over and over), 65024-byte blocks\n", driveGib,
              static_cast<double>(imageBytes) / 1073741824.0);
  std::printf("                                                           MB/s   ratio to plain\n");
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
  return 0;
}
