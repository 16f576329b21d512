// A simulated drive from a drive description (JSON): a size, an identity and
// a list of defects. Unwritten sectors read a pattern derived from their LBA;
// written sectors are kept in memory, or in the backing image when the
// description names one. Time is spent through SpendTime, so under the fake
// clock a scan of a simulated drive is exact and instant.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios/Bios.h"

enum class DefectKind : uint8_t { Bad, Weak, Slow, Timeout, Seek, WriteFail, Outage };

// One run of a drive's defect table (32 bytes: a million defects fit in 32 MB).
struct SimulatedDefect {
  uint64_t first = 0;
  uint64_t count = 1;
  DefectKind kind = DefectKind::Bad;
  uint8_t status = 0x04;    // write-fail: status of a failing write
  uint32_t ms = 0;          // slow, timeout: time per sector read; outage: its length
  uint32_t healAfter = 1;   // weak: writes until the sector reads again
};

// A point of a drive's temperature curve: degrees at a time since the drive
// was opened; between points the temperature runs straight from one to the next.
struct TemperaturePoint {
  double ms;
  double celsius;
};

class SimulatedDrive final : public BiosDrive {
 public:
  struct Operation {
    bool write;
    uint64_t lba;
    uint16_t count;
    uint8_t status;
    bool operator==(const Operation&) const = default;
  };

  // Parses a description; `name` is used in messages (the file's path),
  // `baseFolder` resolves a relative "image". nullptr with a message naming
  // the file and the field when the description is wrong.
  static std::unique_ptr<SimulatedDrive> Parse(const std::string& json, const std::string& name,
                                               const std::string& baseFolder, std::string& error);
  // Reads a description file, read a buffer at a time; a relative "image"
  // lies in the file's folder.
  static std::unique_ptr<SimulatedDrive> Load(const std::string& path, std::string& error);
  ~SimulatedDrive() override;

  const BiosDriveParameters& Parameters() const override { return params_; }
  // A read or write fails with the status of its first failing sector. A
  // failing read fills the buffer with the sectors before that one, as a
  // drive delivers the data up to the error, and leaves the rest untouched;
  // a failing write stores the sectors before it. Either way the time spent
  // is that of the whole request: the `ms` of every sector in it plus its
  // size over the transfer speed. A request past the end answers 04h.
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override;
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override;
  bool Identify(uint16_t words[256]) override;
  std::string HostName() const override;
  bool SerialIsMadeUp() const override;
  int LockFd() const override { return imageFd_; }  // -1 without an image
  // Counted for tests; the image's data reach its medium.
  uint8_t Flush() override;
  unsigned Flushes() const { return flushes_; }

  // From the description's curve at the time now; nothing without a curve
  // or during an outage.
  std::optional<DriveTemperature> Temperature() override;
  // Every time the temperature was asked for (with or without a curve): when,
  // how many operations the log held then, and the answer.
  struct TemperatureRead {
    int64_t ms;
    size_t operations;
    std::optional<int> celsius;
  };
  const std::vector<TemperatureRead>& TemperatureReads() const { return temperatureReads_; }

  // Operation log for tests (off until switched on).
  void RecordOperations(bool on) { recording_ = on; }
  const std::vector<Operation>& Operations() const { return operations_; }
  void ClearOperations() { operations_.clear(); }

  // Direct access, without defects, time or log: the bytes a successful read
  // of `lba` gives, and a write that neither heals nor counts.
  std::vector<uint8_t> SectorContents(uint64_t lba) const;
  void SetSectorContents(uint64_t lba, const void* data);
  // How often `lba` has been written by Write (counted for weak sectors).
  unsigned WriteCount(uint64_t lba) const;
  const std::vector<SimulatedDefect>& Defects() const { return defects_; }

  // The content of an unwritten sector: 64-bit words, the first the LBA.
  static void FillPattern(uint64_t lba, uint32_t sectorSize, uint8_t* out);

 private:
  SimulatedDrive() = default;
  // Parse and Load: the description's bytes from `first` to `last`.
  template <class Iterator>
  static std::unique_ptr<SimulatedDrive> Read(Iterator first, Iterator last, const std::string& name,
                                              const std::string& baseFolder, std::string& error);
  // First defect whose run ends after `lba`.
  std::vector<SimulatedDefect>::const_iterator FirstDefectFrom(uint64_t lba) const;
  // The read status of one sector of defect `d` now.
  uint8_t ReadStatus(const SimulatedDefect& d, uint64_t lba) const;
  uint8_t FillSectors(uint64_t lba, uint64_t count, uint8_t* out) const;
  uint8_t StoreSectors(uint64_t lba, uint64_t count, const uint8_t* data);
  // The outage under way at the start of a request, begun by it when it
  // touches an outage defect for the first time.
  bool InOutage(uint64_t lba, uint64_t end);
  // The curve's degrees at ClockMs `now`.
  int CurveAt(int64_t now) const;
  void Spend(double ms);
  void Log(bool write, uint64_t lba, uint16_t count, uint8_t status);

  BiosDriveParameters params_;
  std::string name_;
  std::string model_;
  std::string firmware_;
  std::string serial_;  // "" for the made-up serial every simulated drive gives
  std::string wwn_;
  double mbPerSecond_ = 1000;
  std::vector<SimulatedDefect> defects_;  // sorted by first, disjoint
  std::map<uint64_t, std::vector<uint8_t>> written_;  // sectors that differ from the pattern
  std::map<uint64_t, unsigned> writeCounts_;          // weak sectors only
  int imageFd_ = -1;
  std::string imagePath_;
  double pendingMs_ = 0;  // time owed below one millisecond
  int64_t outageEndsMs_ = 0;            // ClockMs when the last outage ends
  std::vector<uint64_t> outagesBegun_;  // the first sectors of the outage defects that began one
  std::vector<TemperaturePoint> temperature_;
  std::optional<int> criticalCelsius_;
  int64_t openedMs_ = 0;  // ClockMs when the description was read: the curve's time 0
  std::vector<TemperatureRead> temperatureReads_;
  bool recording_ = false;
  unsigned flushes_ = 0;
  std::vector<Operation> operations_;
};

// Parses a description for tests and the host; as OpenSimulatedDriveText.
std::unique_ptr<SimulatedDrive> MakeSimulatedDrive(const std::string& json, const std::string& name,
                                                   const std::string& baseFolder, std::string& error);
