// What the benchmarks that run the real ScanDrive share: a monotonic clock in
// seconds, the program's exit turned into an exception that ends the scan,
// the boot and work folders and the headless screens set up as the program
// finds them, simulated drives from their description, and a drive whose
// every write reaches the medium before it is answered.
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/bios/Bios.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"

namespace bench {

inline double NowSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

struct ProgramExited {};
inline void ThrowOnExit(int) { throw ProgramExited{}; }
inline void PushEscape() { PushKeys({27}); }

// C: on `boot`, D: on `work` and current; the program's exit ends the scan
// that called it, not the benchmark.
inline void MapProgramFolders(const std::string& boot, const std::string& work) {
  DosMapDrive('C', boot);
  DosMapDrive('D', work);
  DosSetDrive('D');
  SetExitHook(ThrowOnExit);
}

// The screens on the headless console; every key asked for past the script
// is ESC, which leaves the end-of-scan statistics.
inline void UseHeadlessScreens() {
  StartHeadlessFrontend();
  SetScriptExhaustedHook(PushEscape);
}

// ScanDrive as chosen, to its end or the program's exit.
inline void RunScan() {
  try {
    ScanDrive();
  } catch (const ProgramExited&) {
  }
}

// A simulated drive from its description; the benchmark ends when it is refused.
inline std::unique_ptr<BiosDrive> OpenBenchDrive(const std::string& json) {
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenSimulatedDriveText(json, "bench.drive", "", error);
  if (!drive) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return drive;
}

// Every write reaches the medium before it is answered, as a drive's do.
class DurableWrites final : public BiosDrive {
 public:
  DurableWrites(std::unique_ptr<BiosDrive> inner, const std::string& image)
      : inner_(std::move(inner)), fd_(open(image.c_str(), O_RDONLY)) {}
  ~DurableWrites() override { close(fd_); }
  const BiosDriveParameters& Parameters() const override { return inner_->Parameters(); }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override { return inner_->Read(lba, count, buffer); }
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
    const uint8_t status = inner_->Write(lba, count, buffer);
    fdatasync(fd_);
    return status;
  }
  uint8_t Flush() override { return inner_->Flush(); }
  bool Identify(uint16_t words[256]) override { return inner_->Identify(words); }
  std::string HostName() const override { return inner_->HostName(); }

 private:
  std::unique_ptr<BiosDrive> inner_;
  int fd_;
};

}  // namespace bench
