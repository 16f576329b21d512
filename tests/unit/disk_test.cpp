/*
 * Drives the BIOS sector calls, the scan that builds the drive table, the line describing a drive
 * and the globals of the chosen drive. Simulated drives described in JSON stand in for hardware,
 * and the order in which they are added gives the index the sector calls take. FillDrivesArray
 * turns them into a table, from which FormDriveString and InitialiseDriveVariables take an entry.
 * Much of the outcome lands in program globals such as LastReadWriteError and LastDriveNumber, so
 * state must be reset between tests: DiskTest does it in its fixture, the ChosenDrive tests
 * through FreshDriveTable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "platform/bios/Bios.h"
#include "platform/bios/SimulatedDrive.h"
#include "platform/clock/Clock.h"
#include "support/ProgramGlobals.h"
#include "support/Scenario.h"
#include "support/TempFolder.h"

namespace {

// Screen text comes as UTF-8; plain literals here are GBK.

SimulatedDrive* AddDrive(const std::string& json) {
  std::string error;
  std::unique_ptr<SimulatedDrive> drive = MakeSimulatedDrive(json, "test.drive", "", error);
  // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this function has
  // to return a pointer.
  EXPECT_TRUE(drive) << error;
  // Taken before the move, since the BIOS table owns the drive from then on. Callers may use the
  // pointer only while the table keeps the drive, so not after BiosClearDrives.
  SimulatedDrive* raw = drive.get();
  BiosAddDrive(std::move(drive));
  return raw;
}

// Starts each test with an empty BIOS table, reset globals and a fake clock, so the first drive a
// test adds has index 0 and the second index 1.
class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramGlobals();
    UseFakeClock();
    BiosClearDrives();
  }
  void TearDown() override {
    BiosClearDrives();
    UseRealClock();
  }
  // FillDrivesArray gets a bare pointer and no length, so the table needs DriveArraySize entries
  // however few drives a test adds.
  std::vector<DriveListStruc> array_ = std::vector<DriveListStruc>(DriveArraySize);
};

// --- the error record ----------------------------------------------------------------

TEST(ErrorRecord, ClassifiesEveryStatus) {
  // Of the statuses listed, 0x00 and 0x10 leave the drive counted as ready. Only 0x40 and 0x80
  // also break the prescan and choose a message, 2 and 1; the others set DriveNotReady and keep
  // message 0.
  struct {
    uint32_t status;
    bool driveNotReady, breakPrescan;
    int16_t message;
  } cases[] = {
      {0x00, false, false, 0}, {0x10, false, false, 0}, {0x40, true, true, 2}, {0x80, true, true, 1},
      {0x11, true, false, 0},  {0x01, true, false, 0},  {0x04, true, false, 0}, {0xBB, true, false, 0},
      {0x20, true, false, 0},
  };
  for (const auto& c : cases) {
    // The four flags are raised first, so that the last check of the loop shows
    // FillLastReadWriteError lowering them whatever the status is.
    LastReadWriteError.DenyReadOperation = LastReadWriteError.DenyWriteOperation = true;
    LastReadWriteError.AccessToSectorDeniedUnderWindows = LastReadWriteError.BreakSector = true;
    FillLastReadWriteError(c.status);
    EXPECT_EQ(LastReadWriteError.ErrorCode, c.status);
    EXPECT_EQ(LastReadWriteError.DriveNotReady, c.driveNotReady) << std::hex << c.status;
    EXPECT_EQ(LastReadWriteError.BreakSectorPrescanOnly, c.breakPrescan) << std::hex << c.status;
    EXPECT_EQ(LastReadWriteError.MessageNumber, c.message) << std::hex << c.status;
    EXPECT_FALSE(LastReadWriteError.DenyReadOperation || LastReadWriteError.DenyWriteOperation ||
                 LastReadWriteError.AccessToSectorDeniedUnderWindows || LastReadWriteError.BreakSector);
  }
}

// --- sector I/O -----------------------------------------------------------------------

TEST(AddressPacket, CarriesSizeCountAndTheTwoHalvesOfTheSector) {
  uint8_t buffer[512];
  MaxUnsignedType sector;
  sector.SetLow(0);
  sector.SetHigh(1);  // 2^32
  // Layout of the extended INT 13h packet: its size 16 in byte 0, the block count from byte 2, the
  // buffer address from byte 4 and the 64-bit sector from byte 8, low half first. Sector 2^32 is
  // therefore a lone 1 in byte 12.
  DiskAddressPacket packet = FormDiskAddressPacket(sector, 127, buffer);
  uint8_t bytes[16];
  std::memcpy(bytes, &packet, 16);
  // The packet has 32 bits for the address, so on a 64-bit host only the low half of the pointer
  // can be compared.
  const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  const uint8_t expected[16] = {0x10, 0, 127, 0,
                                static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24),
                                0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(expected, expected + 16));
  // 2^32 - 1 is the largest sector that fits the low half. Rounding up on the way from long double
  // would show as low 0 and high 1.
  packet = FormDiskAddressPacket(MaxUnsignedType(4294967295.0L), 1, buffer);
  EXPECT_EQ(packet.SectorForRead[0], 0xFFFFFFFFu);
  EXPECT_EQ(packet.SectorForRead[1], 0u);
}

TEST_F(DiskTest, OperationsReachTheDriveOfTheirIndexAtTheFullAddress) {
  SimulatedDrive* first = AddDrive(R"({"sectors": 1000})");
  SimulatedDrive* second = AddDrive(R"({"sectors": 8589934592})");
  first->RecordOperations(true);
  second->RecordOperations(true);
  std::vector<uint8_t> buffer(512);
  MaxUnsignedType sector;
  sector.SetHigh(1);
  // The second argument is the drive index. Sector 2^32 has a low half of 0, so a call that
  // dropped the high half would read sector 0 instead.
  ASSERT_EQ(ReadSector(sector, 1, buffer.data()), 0);
  EXPECT_EQ(buffer, second->SectorContents(4294967296ull));
  bool WriteError = false;
  ASSERT_EQ(WriteSector(WriteError, MaxUnsignedType(4294967297.0L), 1, buffer.data()), 0);
  EXPECT_TRUE(first->Operations().empty());
  using Op = SimulatedDrive::Operation;
  // The first field is false for a read and true for a write; the sector and the count follow.
  EXPECT_EQ(second->Operations(), (std::vector<Op>{{false, 4294967296ull, 1, 0}, {true, 4294967297ull, 1, 0}}));
}

TEST_F(DiskTest, BlockReadOf127SectorsFillsExactly65024Bytes) {
  SimulatedDrive* drive = AddDrive(R"({"sectors": 100000})");
  // 127 sectors of 512 bytes make 65024. The extra 512 bytes of 0xEE are a guard: a transfer
  // running past its end would change them.
  std::vector<uint8_t> buffer(65024 + 512, 0xEE);
  ASSERT_EQ(VerifyMultipleSectors(1000, 0, 127, buffer.data()), 0);
  for (uint64_t s = 0; s < 127; ++s)
    ASSERT_EQ(std::vector<uint8_t>(buffer.begin() + s * 512, buffer.begin() + (s + 1) * 512),
              drive->SectorContents(1000 + s))
        << s;
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 65024, buffer.end()), std::vector<uint8_t>(512, 0xEE));
}

TEST_F(DiskTest, FailedReadsAreClassifiedInTheRecord) {
  AddDrive(R"({"sectors": 1000, "defects": [{"first": 10, "kind": "bad"}, {"first": 20, "kind": "timeout"},
                                            {"first": 30, "kind": "seek"}]})");
  std::vector<uint8_t> buffer(127 * 512);
  // Each read covers 10 sectors, so 5 to 14 meets the defect at 10, 15 to 24 the one at 20 and 25
  // to 34 the one at 30, while 40 to 49 is good. The call returns a signed byte, so status 0x80
  // arrives as -128.
  struct {
    uint64_t sector;
    int8_t status;
    bool notReady;
    int16_t message;
  } cases[] = {{5, 0x10, false, 0}, {15, -128, true, 1}, {25, 0x40, true, 2}, {40, 0, false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyMultipleSectors(static_cast<long double>(c.sector), 0, 10, buffer.data()), c.status) << c.sector;
    // The record keeps the status unsigned, so -128 has to become 128 again before the comparison.
    EXPECT_EQ(LastReadWriteError.ErrorCode, static_cast<uint8_t>(c.status));
    EXPECT_EQ(LastReadWriteError.DriveNotReady, c.notReady);
    EXPECT_EQ(LastReadWriteError.MessageNumber, c.message);
  }
}

TEST_F(DiskTest, WriteErrorIsSetByAFailureAndNeverCleared) {
  SimulatedDrive* drive = AddDrive(R"({"sectors": 1000, "defects": [{"first": 7, "kind": "write-fail"}]})");
  std::vector<uint8_t> buffer(8 * 512, 0x55);
  bool WriteError = false;
  EXPECT_EQ(WriteSector(WriteError, 6, 0, buffer.data()), 0);
  EXPECT_FALSE(WriteError);
  // Sectors 4 to 11 are written and the defect at 7 lies among them, so the call as a whole
  // reports 0x04.
  EXPECT_EQ(WriteMultipleSectors(WriteError, 4, 0, 8, buffer.data()), 0x04);
  EXPECT_TRUE(WriteError);
  EXPECT_TRUE(LastReadWriteError.DriveNotReady);
  // ErrorCode describes the latest operation and goes back to 0 here. WriteError keeps its value
  // across calls, so a caller that wants to judge one write alone has to lower it first.
  EXPECT_EQ(WriteSector(WriteError, 100, 0, buffer.data()), 0);
  EXPECT_TRUE(WriteError) << "a later success leaves it set";
  EXPECT_EQ(LastReadWriteError.ErrorCode, 0u);
  EXPECT_EQ(drive->SectorContents(100), std::vector<uint8_t>(512, 0x55));
}

TEST_F(DiskTest, DenyFlagsRefuseWithoutTouchingTheDrive) {
  SimulatedDrive* drive = AddDrive(R"({"sectors": 1000, "defects": [{"first": 1, "kind": "bad"}]})");
  drive->RecordOperations(true);
  std::vector<uint8_t> buffer(512);
  LastReadWriteError.DenyReadOperation = true;
  // Planted to show that a refused call leaves the record alone. Sector 1 is bad, so a read that
  // did reach the drive would return 0x10 and replace this code.
  LastReadWriteError.ErrorCode = 0x77;
  EXPECT_EQ(ReadSector(1, 0, buffer.data()), 1);
  EXPECT_EQ(VerifyMultipleSectors(1, 0, 1, buffer.data()), 1);
  EXPECT_EQ(LastReadWriteError.ErrorCode, 0x77u);
  bool WriteError = false;
  // This write succeeds and refreshes the record, which also lowers the deny flags.
  // DenyWriteOperation therefore has to be raised after it, not before.
  EXPECT_EQ(WriteSector(WriteError, 1, 0, buffer.data()), 0) << "writes are not refused by the read flag";
  LastReadWriteError.DenyWriteOperation = true;
  LastReadWriteError.ErrorCode = 0x66;
  EXPECT_EQ(WriteMultipleSectors(WriteError, 1, 0, 1, buffer.data()), 1);
  // A refusal returns 1 but does not count as a write failure.
  EXPECT_FALSE(WriteError);
  EXPECT_EQ(LastReadWriteError.ErrorCode, 0x66u);
  // The one operation recorded is the write that was let through.
  EXPECT_EQ(drive->Operations().size(), 1u);
}

// --- discovery -------------------------------------------------------------------------

// A drive whose function 48h reports no sectors at all.
class EmptyDrive final : public BiosDrive {
 public:
  const BiosDriveParameters& Parameters() const override { return params_; }
  uint8_t Read(uint64_t, uint16_t, void*) override { return BIOS_TIMEOUT; }
  uint8_t Write(uint64_t, uint16_t, const void*) override { return BIOS_TIMEOUT; }
  bool Identify(uint16_t*) override { return false; }
  std::string HostName() const override { return "empty"; }

 private:
  // Left as constructed; the enumeration test rests on its sector count being zero.
  BiosDriveParameters params_;
};

TEST_F(DiskTest, EnumerationStopsAtADriveWithoutSectors) {
  AddDrive(R"({"sectors": 1000})");
  BiosAddDrive(std::make_unique<EmptyDrive>());
  AddDrive(R"({"sectors": 3000})");
  FillDrivesArray(array_.data());
  // The scan ends at the empty drive, so the one of 3000 sectors behind it is not reached although
  // it is a good drive.
  EXPECT_EQ(LastDriveNumber, 1);
  EXPECT_EQ(array_[0].NumberOfSectors, MaxUnsignedType(1000));
}

// A count whose low 32 bits are zero is a whole drive (2 TiB, 4 TiB images
// with 512-byte sectors), not the end of the table.
TEST_F(DiskTest, SectorCountsAroundMultiplesOfTwoToThe32AreListed) {
  // 2^32 and 2^33 have a low half of 0, and 2^32 - 1 has a high half of 0. An end-of-table check
  // that looked at one half alone would lose some of these.
  const uint64_t counts[] = {1ull << 32, 1ull << 33, (1ull << 32) + 1, (1ull << 32) - 1};
  for (uint64_t count : counts) AddDrive("{\"sectors\": " + std::to_string(count) + "}");
  // An ordinary drive at the end shows that the scan went past the four sizes before it.
  AddDrive(R"({"sectors": 3000})");
  FillDrivesArray(array_.data());
  ASSERT_EQ(LastDriveNumber, 5);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(array_[i].NumberOfSectors, MaxUnsignedType(static_cast<long double>(counts[i]))) << counts[i];
  EXPECT_EQ(array_[4].NumberOfSectors, MaxUnsignedType(3000));
}

TEST_F(DiskTest, EnumerationReadsSizeInterfacePortAndModel) {
  // Port 258 is 0102h: its two bytes differ, so swapping them or losing one would be noticed.
  AddDrive(R"({"sectors": 5000000000, "sector_size": 4096, "interface": "SATA", "port": 258,
               "model": "KV MODEL ONE", "firmware": "FW12"})");
  AddDrive(R"({"sectors": 2000, "interface": "SCSI", "port": 400})");
  AddDrive(R"({"sectors": 3000})");
  FillDrivesArray(array_.data());
  ASSERT_EQ(LastDriveNumber, 3);
  EXPECT_EQ(array_[0].NumberOfSectors, MaxUnsignedType(5000000000.0L));
  EXPECT_EQ(array_[0].BytesPerSector, 4096);
  // The text fields have a fixed width and are padded with spaces, so each is compared over its
  // full length and not as a zero-terminated string. The model is 12 characters and 28 spaces, 40
  // in all.
  EXPECT_EQ(std::string(array_[0].InterfaceType, 8), "SATA    ");
  EXPECT_EQ(array_[0].Port, 258);
  EXPECT_EQ(std::string(array_[0].Model, 40), std::string("KV MODEL ONE") + std::string(28, ' '));
  EXPECT_EQ(std::string(array_[0].Version, 8), "FW12    ");
  EXPECT_EQ(array_[1].Model[0], 0) << "no IDENTIFY data";
  // Device path bytes 90h and 01h: the port number is 190h, not 90h.
  EXPECT_EQ(array_[1].Port, 400);
  EXPECT_EQ(array_[2].InterfaceType[0], 0);
  EXPECT_EQ(array_[2].BytesPerSector, 512);
}

TEST_F(DiskTest, StartedFromACdNoModelIsReadAndAtaIsDropped) {
  IsCD = true;
  AddDrive(R"({"sectors": 1000, "interface": "ATA", "model": "HIDDEN"})");
  AddDrive(R"({"sectors": 1000, "interface": "USB", "model": "HIDDEN"})");
  FillDrivesArray(array_.data());
  ASSERT_EQ(LastDriveNumber, 2);
  EXPECT_EQ(array_[0].Model[0], 0);
  // Only the interface name is dropped. The ATA drive itself stays in the table, as the count of 2
  // shows.
  EXPECT_EQ(array_[0].InterfaceType[0], 0);
  EXPECT_EQ(array_[1].Model[0], 0);
  EXPECT_EQ(std::string(array_[1].InterfaceType, 8), "USB     ");
}

TEST_F(DiskTest, DescriptionLineOfEachKindOfDrive) {
  // With 512-byte sectors the size is sectors / 2048 in Mb, cut to a whole number, and turns to Gb
  // at 10240: 20971519 sectors give 10239 Mb, one more gives 10 Gb. With 4096-byte sectors, 3904
  // equals 1000000 / 2048 cut to 488, then times 8.
  struct {
    const char* drive;
    bool fromCd;
    int position;
    // A model takes the place of interface and port. Without one, SATA, RAID and SCSI are followed
    // by the port number, USB is not.
    const char* line;
  } cases[] = {
      {R"({"sectors": 20969472})", false, 0, "HDD 1: 10239 Mb 在 20969472 扇区   "},
      {R"({"sectors": 20971519})", false, 0, "HDD 1: 10239 Mb 在 20971519 扇区   "},
      {R"({"sectors": 20971520})", false, 0, "HDD 1: 10 Gb 共 20971520 扇区   "},
      {R"({"sectors": 160086528, "interface": "SATA", "model": "KV DEMO 160"})", false, 0,
       "HDD 1: 76 Gb 共 160086528 扇区     KV DEMO 160                             "},
      {R"({"sectors": 1000000, "sector_size": 4096})", false, 0, "HDD 1: 3904 Mb 在 1000000 扇区   "},
      {R"({"sectors": 2097152, "interface": "SATA", "port": 2})", false, 0, "HDD 1: 1024 Mb 在 2097152 扇区     SATA  端口2"},
      {R"({"sectors": 2097152, "interface": "RAID", "port": 513})", false, 0, "HDD 1: 1024 Mb 在 2097152 扇区     RAID  端口513"},
      {R"({"sectors": 2097152, "interface": "USB"})", false, 0, "HDD 1: 1024 Mb 在 2097152 扇区     USB   "},
      {R"({"sectors": 2097152, "interface": "USB", "model": "STICK"})", true, 0, "HDD 1: 1024 Mb 在 2097152 扇区     USB   "},
      {R"({"sectors": 2097152, "interface": "ATA", "model": "DISK"})", true, 0, "HDD 1: 1024 Mb 在 2097152 扇区   "},
      {R"({"sectors": 2097152, "interface": "SCSI"})", false, 11, "HDD 12: 1024 Mb 在 2097152 扇区     SCSI  端口0"},
  };
  for (const auto& c : cases) {
    BiosClearDrives();
    IsCD = c.fromCd;
    // Fills each index up to the one asked for: position 11 needs 12 drives and is shown as HDD
    // 12.
    for (int k = 0; k <= c.position; ++k) AddDrive(c.drive);
    // The count is a global, so it is put back to 0 to keep the drives of the case before out of
    // this scan.
    LastDriveNumber = 0;
    FillDrivesArray(array_.data());
    FormDriveString(c.position, array_.data());
    EXPECT_EQ(std::string(FullDriveString), c.line) << c.drive;
    // In none of these lines does the limit of 49 bytes fall inside a two-byte character, so a
    // plain cut gives the expected text.
    EXPECT_EQ(std::string(DriveStringToUse), std::string(c.line).substr(0, 49)) << c.drive;
  }
}

TEST_F(DiskTest, LongDescriptionIsCutAt49ForTheHeaderOnly) {
  AddDrive(R"({"sectors": 1953525168, "model": "WDC WD10EZEX-08WN4A0 0123456789ABCDEFGHI"})");
  FillDrivesArray(array_.data());
  FormDriveString(0, array_.data());
  // In GBK the part before the model takes 37 bytes, so the header has room for 12 bytes of the
  // model's 40.
  const std::string full = "HDD 1: 931 Gb 共 1953525168 扇区     WDC WD10EZEX-08WN4A0 0123456789ABCDEFGHI";
  EXPECT_EQ(std::string(FullDriveString), full);
  EXPECT_EQ(std::string(DriveStringToUse), full.substr(0, 49));
  EXPECT_EQ(std::strlen(DriveStringToUse), 49u);
}

TEST_F(DiskTest, HeaderCutNeverSplitsAChineseCharacter) {
  // 20 digits of sectors put the first byte of 扇 at byte 49 of the line.
  AddDrive(R"({"sectors": 18446744073709551615})");
  FillDrivesArray(array_.data());
  FormDriveString(0, array_.data());
  // The size is 2^64 - 1 sectors over 2^21, cut to a whole number. In GBK 48 bytes come before 扇,
  // so a cut at 49 would leave half of it and the header ends one byte earlier.
  const std::string full = "HDD 1: 8796093022207 Gb 共 18446744073709551615 扇区   ";
  EXPECT_EQ(std::string(FullDriveString), full);
  EXPECT_EQ(std::string(DriveStringToUse), full.substr(0, 48));
}

// In English the screens' drive line is English; the one the statistics
// file keeps stays Chinese, so that a file is read in either language.
TEST_F(DiskTest, EnglishScreensShowTheDriveLineInEnglishAndKeepTheFileLineChinese) {
  struct {
    const char* drive;
    const char* file;
    const char* shown;
  } cases[] = {
      {R"({"sectors": 2097152, "interface": "SATA", "port": 2})", "HDD 1: 1024 Mb 在 2097152 扇区     SATA  端口2",
       "HDD 1: 1024 Mb in 2097152 sectors  SATA  port2"},
      {R"({"sectors": 160086528, "interface": "SATA", "model": "KV DEMO 160"})",
       "HDD 1: 76 Gb 共 160086528 扇区     KV DEMO 160                             ",
       "HDD 1: 76 Gb in 160086528 sectors  KV DEMO 160   "},
  };
  ScreenLanguage = Language::English;
  for (const auto& c : cases) {
    BiosClearDrives();
    AddDrive(c.drive);
    LastDriveNumber = 0;
    FillDrivesArray(array_.data());
    FormDriveString(0, array_.data());
    EXPECT_EQ(std::string(FullDriveString), c.file) << c.drive;
    // The English line obeys the same limit of 49 bytes: in the second case three spaces of the
    // model's padding are left.
    EXPECT_EQ(std::string(DriveStringToUse), c.shown) << c.drive;
  }
  // Set back by hand, because the language is a global and later tests compare Chinese text.
  ScreenLanguage = Language::Chinese;
}

// --- setting up the chosen drive ------------------------------------------------------------

// The drive table as the choice screen has it. The flags of the chosen drive
// are only ever set, and this process may have run other tests before.
std::vector<DriveListStruc> FreshDriveTable() {
  // The drives must be added before this runs, since it scans them at once.
  // InitialiseDriveVariables then takes its entry from the returned table by the global Drive.
  LastDriveNumber = 0;
  OtherDriveWithSameSectorsNumber = IsDriveExternal = IsDriveSATA = IsCD = false;
  std::vector<DriveListStruc> array(DriveArraySize);
  FillDrivesArray(array.data());
  return array;
}

TEST(ChosenDrive, StepsAndLargestTransferFollowTheSectorSize) {
  // The largest transfer stays below 64 KiB: 127 sectors of 512 bytes, 31 of 2048 or 15 of 4096,
  // where one more would make 65536 bytes. The map step fits total / 520 and the bar step total /
  // 50, both rounded up: 8388608 gives 16132 and 167773.
  struct {
    const char* drive;
    uint32_t maxSectors;
    // The normalized step rounds the map step up to whole transfers: 1924 becomes 129 x 15 = 1935
    // with transfers of 15 sectors, and 63 x 31 = 1953 with 31.
    long double mapStep, mapStepNormalized, barStep;
  } cases[] = {
      // 16132 sectors a cell, rounded up to whole blocks of 127.
      {R"({"sectors": 8388608})", 127, 16132, 16256, 167773},
      // A cell of 2 sectors would grow by 125 blocks' worth: it stays 2.
      {R"({"sectors": 1000})", 127, 2, 2, 20},
      // Already whole blocks.
      {R"({"sectors": 660400})", 127, 1270, 1270, 13208},
      {R"({"sectors": 1000000, "sector_size": 4096})", 15, 1924, 1935, 20000},
      {R"({"sectors": 1000000, "sector_size": 2048})", 31, 1924, 1953, 20000},
  };
  for (const auto& c : cases) {
    RunScenario([&](Scenario& s) {
      s.AddDrive(c.drive);
      std::vector<DriveListStruc> array = FreshDriveTable();
      Drive = 0;
      InitialiseDriveVariables(array.data());
      EXPECT_EQ(MaxNumberOfSectors, c.maxSectors) << c.drive;
      EXPECT_EQ(MapStep, MaxUnsignedType(c.mapStep)) << c.drive << " " << static_cast<double>(MapStep.MainDoubleValue);
      EXPECT_EQ(MapStepNormalized, MaxUnsignedType(c.mapStepNormalized))
          << c.drive << " " << static_cast<double>(MapStepNormalized.MainDoubleValue);
      EXPECT_EQ(BarStep, MaxUnsignedType(c.barStep)) << c.drive;
      EXPECT_EQ(TotalNumberOfSectors, array[0].NumberOfSectors);
      EXPECT_EQ(BytesPerSector, array[0].BytesPerSector);
    });
  }
}

TEST(ChosenDrive, GlobalsOfTheChosenEntryAndTheWorkFiles) {
  RunScenario([](Scenario& s) {
    s.AddDrive(R"({"sectors": 2000, "interface": "SATA"})");
    s.AddDrive(R"({"sectors": 5000, "interface": "USB", "port": 3})");
    s.AddDrive(R"({"sectors": 2000})");
    for (const char* name : {"result.log", "result.tmp", "session.log", "kovrin.log"})
      WriteWholeFile(s.WorkFile(name), "left from an earlier run");
    std::vector<DriveListStruc> array = FreshDriveTable();
    Drive = 1;
    InitialiseDriveVariables(array.data());
    // Drives 0 and 2 share a size, but the flag is about the chosen drive, and no other has 5000
    // sectors.
    EXPECT_FALSE(OtherDriveWithSameSectorsNumber);
    EXPECT_TRUE(IsDriveExternal);
    EXPECT_EQ(std::string(CurrentDriveStruct.InterfaceType, 8), "USB     ");
    EXPECT_EQ(CurrentDriveStruct.Port, 3);
    EXPECT_EQ(std::string(FullDriveString), "HDD 2: 2 Mb 在 5000 扇区     USB   ");
    EXPECT_EQ(std::string(PathResult), "result.log");
    EXPECT_EQ(std::string(PathTempResult), "result.tmp");
    EXPECT_EQ(std::string(PathSession), "session.log");
    EXPECT_EQ(std::string(PathKovrin), "kovrin.log");
    // No statistics for this drive: nothing of the earlier run is left.
    for (const char* name : {"result.log", "result.tmp", "session.log", "kovrin.log"})
      EXPECT_FALSE(std::filesystem::exists(s.WorkFile(name))) << name;

    // No fresh table is made for the second choice, so flags raised for drive 1 are still up.
    // Drive 2 has the 2000 sectors of drive 0, which now raises the twin flag.
    Drive = 2;
    InitialiseDriveVariables(array.data());
    EXPECT_TRUE(OtherDriveWithSameSectorsNumber);
    EXPECT_TRUE(IsDriveExternal) << "never cleared";
  });
}

TEST(ChosenDrive, TwoDrivesOfTheSameSizeAreNotedWhicheverIsChosen) {
  // The twin lies behind the chosen entry in one run and before it in the other, so a search of
  // one side only would fail. The models differ: the size alone decides.
  for (uint16_t chosen : {0, 1}) {
    RunScenario([&](Scenario& s) {
      s.AddDrive(R"({"sectors": 7777})");
      s.AddDrive(R"({"sectors": 7777, "model": "TWIN"})");
      std::vector<DriveListStruc> array = FreshDriveTable();
      Drive = chosen;
      InitialiseDriveVariables(array.data());
      EXPECT_TRUE(OtherDriveWithSameSectorsNumber) << chosen;
    });
  }
}

TEST(ChosenDrive, AhciWarningOnlyForSataAndEscLeavesTheProgram) {
  RunScenario([](Scenario& s) {
    // Called only to reset the globals; no drive has been added and the table is dropped.
    FreshDriveTable();
    // CheckIfSata goes by CurrentDriveStruct, so the interface name is put there directly without
    // choosing a drive.
    CurrentDriveStruct = DriveListStruc();
    std::memcpy(CurrentDriveStruct.InterfaceType, "USB     ", 8);
    CheckIfSata();  // reads no key: the script is empty and would stop the run
    EXPECT_FALSE(IsDriveSATA);

    std::memcpy(CurrentDriveStruct.InterfaceType, "SATA    ", 8);
    s.Keys("x");
    EXPECT_EQ(s.Run([] { CheckIfSata(); }), 0) << "one key, then back";
    EXPECT_TRUE(IsDriveSATA);
    EXPECT_EQ(s.Text(13), std::string(80, ' ')) << "any key clears the screen";

    // These checks run while the warning waits for a key. ESC is queued at their end, so the text
    // is still on the screen when it is compared.
    s.Then([&] {
      // Text takes row, column and width, but Attr takes column before row: Text(4, 37, 8) and
      // Attr(37, 4) start at the same cell.
      EXPECT_EQ(s.Text(4, 37, 8), U8(u8"  警告! "));
      EXPECT_EQ(s.Attr(37, 4), 0x07);
      EXPECT_EQ(s.Text(7, 17, 47), U8(u8"这个SATA控制器上的硬盘现在正工作于 AHCI 模式,为"));
      EXPECT_EQ(s.Attr(17, 8), 0x0F);
      EXPECT_EQ(s.Text(19, 30, 20), "(in the system BIOS)");
      EXPECT_EQ(s.Attr(30, 19), 0x02);
      EXPECT_EQ(s.Attr(18, 13), 0x84);
      s.Keys(std::vector<int>{27});
    });
    EXPECT_EQ(s.Run([] { CheckIfSata(); }), 0) << "ESC ends the program with exit code 0";
    EXPECT_TRUE(IsDriveSATA);
  });
}

}  // namespace
