// Reading a drive's temperature: the answers of the NVMe SMART log, the NVMe
// identify controller and the ATA SCT status on fixed bytes, the hwmon sensor
// on a fake sysfs tree, the commands as sent, and which way a block device
// takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/bios/BlockDeviceDrive.h"
#include "platform/bios/DriveTemperature.h"
#include "platform/bios/HostFileDrive.h"
#include "support/FakeSysfs.h"
#include "support/TempFolder.h"

namespace {

// Each row starts from an all-zero buffer and sets only the bytes that matter, so fields left at
// zero are tested too. The Kelvin fields are little-endian 16-bit values less 273: bytes 0x3A,
// 0x01 make 0x013A = 314, hence 41, and 0x010F = 271 gives -2. The SCT temperature is one signed
// byte: 0xF6 is -10, while 0x80 stands for no reading.
TEST(TemperatureAnswers, ReadTheirFieldsOnFixedBytes) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which lets one table drive
    // three parsers.
    std::optional<int> (*parse)(const uint8_t*);
    std::vector<std::pair<size_t, uint8_t>> bytes;
    std::optional<int> celsius;
  };
  const Case cases[] = {
      {"SMART log: 314 K", [](const uint8_t* b) { return NvmeSmartLogCelsius(b); }, {{1, 0x3A}, {2, 0x01}}, 41},
      {"SMART log: below 0 C", [](const uint8_t* b) { return NvmeSmartLogCelsius(b); }, {{1, 0x0F}, {2, 0x01}}, -2},
      {"SMART log: not reported", [](const uint8_t* b) { return NvmeSmartLogCelsius(b); }, {{0, 0x01}}, std::nullopt},
      {"identify: CCTEMP 364 K", [](const uint8_t* b) { return NvmeCriticalCelsius(b); }, {{268, 0x6C}, {269, 0x01}}, 91},
      {"identify: WCTEMP only", [](const uint8_t* b) { return NvmeCriticalCelsius(b); }, {{266, 0x6C}, {267, 0x01}},
       std::nullopt},
      {"SCT status: format 3", [](const uint8_t* b) { return SctStatusCelsius(b); }, {{0, 3}, {200, 45}, {202, 50}}, 45},
      {"SCT status: below 0 C", [](const uint8_t* b) { return SctStatusCelsius(b); }, {{0, 2}, {200, 0xF6}}, -10},
      {"SCT status: invalid", [](const uint8_t* b) { return SctStatusCelsius(b); }, {{0, 3}, {200, 0x80}}, std::nullopt},
      {"SCT status: format 1", [](const uint8_t* b) { return SctStatusCelsius(b); }, {{0, 1}, {200, 45}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parsers get a bare pointer and cannot check a length, so the buffer has to reach past
    // the highest offset they read.
    std::vector<uint8_t> data(4096, 0);
    for (auto [at, value] : c.bytes) data[at] = value;
    EXPECT_EQ(c.parse(data.data()), c.celsius);
  }
}

// Two layouts are covered: hwmon3 inside a hwmon folder, and hwmon2 directly under the device.
// Inputs are thousandths of a degree, rounded to the nearest: 41500 becomes 42 and -1400 becomes
// -1. The critical value is optional, so the nvme disk has a reading without one.
TEST(HwmonTemperature, ReadsTheSensorOfTheDiskWhereOneIsBound) {
  FakeSysfs sys;
  sys.Disk("sda", "devices/pci0/ata1/host0/target0:0:0/0:0:0:0");
  sys.File("devices/pci0/ata1/host0/target0:0:0/0:0:0:0/hwmon/hwmon3/name", "drivetemp");
  sys.File("devices/pci0/ata1/host0/target0:0:0/0:0:0:0/hwmon/hwmon3/temp1_input", "41500");
  sys.File("devices/pci0/ata1/host0/target0:0:0/0:0:0:0/hwmon/hwmon3/temp1_crit", "70000");
  sys.Disk("nvme0n1", "devices/pci0/nvme/nvme0");
  sys.File("devices/pci0/nvme/nvme0/hwmon2/name", "nvme");
  sys.File("devices/pci0/nvme/nvme0/hwmon2/temp1_input", "-1400");
  sys.Disk("sdb", "devices/pci0/usb1/host1/target1:0:0/1:0:0:0");
  sys.Folder("devices/pci0/usb1/host1/target1:0:0/1:0:0:0/hwmon");
  sys.Disk("sdc", "devices/pci0/ata2/host2/target2:0:0/2:0:0:0");
  // The sensor exists but its input is empty text, which must give no reading rather than 0
  // degrees.
  sys.File("devices/pci0/ata2/host2/target2:0:0/2:0:0:0/hwmon/hwmon5/temp1_input", "");
  sys.Disk("loop0", "");

  const std::optional<DriveTemperature> sata = ReadHwmonTemperature(sys.Root(), "sda");
  ASSERT_TRUE(sata);
  EXPECT_EQ(sata->Celsius, 42);
  EXPECT_EQ(sata->CriticalCelsius, 70);
  const std::optional<DriveTemperature> nvme = ReadHwmonTemperature(sys.Root(), "nvme0n1");
  ASSERT_TRUE(nvme);
  EXPECT_EQ(nvme->Celsius, -1);
  EXPECT_EQ(nvme->CriticalCelsius, std::nullopt);
  // Besides sdb and sdc this tries a disk with an empty device path, a disk that does not exist
  // and an empty name.
  for (const char* none : {"sdb", "sdc", "loop0", "sdx", ""}) {
    SCOPED_TRACE(none);
    EXPECT_FALSE(ReadHwmonTemperature(sys.Root(), none));
  }
}

// A kernel that answers READ(16), the SCT status and the NVMe admin
// commands from what the test gives it, and records what it was sent.
struct FakeKernel {
  // Anything not above 0 makes FakeControl answer that this is no NVMe device.
  int nsid = -1;
  bool present = true;
  std::vector<uint8_t> sctStatus;  // empty: the SCT read fails
  std::vector<uint8_t> smartLog;   // empty: the log read fails
  // Answers admin opcodes other than 0x02; empty means failure here too. A non-empty answer must
  // be at least as long as the transfer asked for, because FakeControl copies that many bytes out
  // of it.
  std::vector<uint8_t> identify;
  std::vector<std::vector<uint8_t>> cdbs;
  std::vector<nvme_passthru_cmd> admin;
};

// The drive owns this object, but its state lives in the shared FakeKernel, so a test can still
// change the answers and read the records after handing it over.
class FakeControl final : public DeviceControl {
 public:
  explicit FakeControl(std::shared_ptr<FakeKernel> k) : k_(std::move(k)) {}
  int NvmeNamespaceId() override {
    if (k_->nsid > 0) return k_->nsid;
    errno = ENOTTY;
    return -1;
  }
  bool DevicePresent() override { return k_->present; }

 protected:
  int SendSgIo(sg_io_hdr_t& io, int) override {
    // Copied, since the caller's command block may be gone by the time a test compares it.
    k_->cdbs.emplace_back(io.cmdp, io.cmdp + io.cmd_len);
    io.status = io.host_status = 0;
    io.resid = 0;
    io.sb_len_wr = 0;
    // Only the SMART READ LOG pass-through gets data or a failure. Other commands report success
    // and leave the caller's buffer as it was.
    if (io.cmdp[0] == 0x85 && io.cmdp[4] == 0xD5) {
      if (k_->sctStatus.empty()) io.status = 0x02;  // CHECK CONDITION
      else std::memcpy(io.dxferp, k_->sctStatus.data(), io.dxfer_len);
    }
    return 0;
  }
  int SendNvmeIo(nvme_passthru_cmd&, int) override { return 0; }
  int SendNvmeAdmin(nvme_passthru_cmd& cmd) override {
    // Recorded before the answer is chosen, so refused commands are counted as well.
    k_->admin.push_back(cmd);
    const std::vector<uint8_t>& answer = cmd.opcode == 0x02 ? k_->smartLog : k_->identify;
    if (answer.empty()) return 0x4002;  // an NVMe error status
    std::memcpy(reinterpret_cast<void*>(cmd.addr), answer.data(), cmd.data_len);
    return 0;
  }

 private:
  std::shared_ptr<FakeKernel> k_;
};

class BlockDeviceTemperature : public ::testing::Test {
 protected:
  // BlockIo outlives a single test; resetting it on both sides keeps a blockLayerOnly set in one
  // test from reaching the next.
  void SetUp() override { BlockIo = BlockIoSettings{}; }
  void TearDown() override { BlockIo = BlockIoSettings{}; }

  // Builds the drive over a 1 MiB temporary file, 2048 sectors of 512 bytes. FakeControl takes the
  // kernel_ pointer as it is at this moment, so a replacement kernel must be in place before the
  // call.
  std::unique_ptr<BlockDeviceDrive> Open(bool sct) {
    const std::string image = folder_.File("disk.img");
    const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, 2048 * 512), 0);
    BiosDriveParameters params;
    params.sectors = 2048;
    uint16_t identify[256] = {};
    // Bit 0 of identify word 206 says whether the drive supports SCT; without it no SCT status is
    // requested.
    identify[206] = sct ? 0x0001 : 0;
    auto blockLayer = std::make_unique<HostFileDrive>(fd, false, false, params, "/dev/sdz", identify);
    return std::make_unique<BlockDeviceDrive>("/dev/sdz", std::move(blockLayer), std::make_unique<FakeControl>(kernel_));
  }

  std::shared_ptr<FakeKernel> kernel_ = std::make_shared<FakeKernel>();
  TempFolder folder_;
};

TEST_F(BlockDeviceTemperature, AnAtaDriveAnswersByItsSctStatus) {
  kernel_->sctStatus.assign(512, 0);
  kernel_->sctStatus[0] = 3;
  kernel_->sctStatus[200] = 47;
  auto drive = Open(true);
  // Drops whatever opening the drive sent, so the comparison below sees the temperature read
  // alone.
  kernel_->cdbs.clear();
  const std::optional<DriveTemperature> t = drive->Temperature();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Celsius, 47);
  EXPECT_EQ(t->CriticalCelsius, std::nullopt);
  // SMART READ LOG of log E0h, one sector in from the drive, and nothing else.
  const std::vector<uint8_t> sctRead = {0x85, 0x08, 0x0E, 0, 0xD5, 0, 1, 0, 0xE0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0};
  EXPECT_EQ(kernel_->cdbs, std::vector<std::vector<uint8_t>>{sctRead});
  EXPECT_TRUE(kernel_->admin.empty());

  // A drive the kernel has taken away is not asked.
  kernel_->present = false;
  EXPECT_FALSE(drive->Temperature());
  EXPECT_EQ(kernel_->cdbs.size(), 1u);
}

TEST_F(BlockDeviceTemperature, AnNvmeDriveAnswersByItsSmartLogWithItsCriticalTemperature) {
  kernel_->nsid = 1;
  kernel_->smartLog.assign(512, 0);
  kernel_->smartLog[1] = 0x3A;
  kernel_->smartLog[2] = 0x01;
  kernel_->identify.assign(4096, 0);
  kernel_->identify[268] = 0x6C;
  kernel_->identify[269] = 0x01;
  auto drive = Open(false);
  // Two readings show what is kept between them: the log is read each time, the critical
  // temperature only once. The admin commands are therefore log, identify, log, which is why
  // indexes 0 and 2 are checked together and 1 apart.
  for (int reading = 0; reading < 2; reading++) {
    const std::optional<DriveTemperature> t = drive->Temperature();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Celsius, 41);
    EXPECT_EQ(t->CriticalCelsius, 91);
  }
  // The controller's log page 02h, 128 dwords; identify controller once.
  ASSERT_EQ(kernel_->admin.size(), 3u);
  for (size_t k : {0u, 2u}) {
    EXPECT_EQ(kernel_->admin[k].opcode, 0x02);
    EXPECT_EQ(kernel_->admin[k].nsid, 0xFFFFFFFFu);
    // The low half is the log page, 0x02; the high half is the dword count less one, 128 - 1 =
    // 0x7F. 128 dwords of 4 bytes make the 512 bytes of data_len.
    EXPECT_EQ(kernel_->admin[k].cdw10, 0x007F0002u);
    EXPECT_EQ(kernel_->admin[k].data_len, 512u);
  }
  EXPECT_EQ(kernel_->admin[1].opcode, 0x06);
  EXPECT_EQ(kernel_->admin[1].cdw10, 1u);
}

// "No SCT" sends nothing at all, "SCT refused" sends one command and remembers the failure, and
// --block-layer sends nothing although the drive claims SCT. The second call must add no command
// in any of the three.
TEST_F(BlockDeviceTemperature, ADriveThatTellsNoneIsNotAskedAgain) {
  const struct {
    const char* name;
    bool sct;
    bool blockLayerOnly;
  } cases[] = {{"no SCT", false, false}, {"SCT refused", true, false}, {"--block-layer", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kernel_ = std::make_shared<FakeKernel>();
    // Filled with 3, this would be a valid format 3 status reading 3 degrees, so an empty result
    // shows the setting was obeyed and not that the read failed.
    if (c.blockLayerOnly) kernel_->sctStatus.assign(512, 3);
    BlockIo.blockLayerOnly = c.blockLayerOnly;
    auto drive = Open(c.sct);
    // Opening may send commands of its own, so only the difference from this count belongs to
    // Temperature.
    const size_t opened = kernel_->cdbs.size();
    EXPECT_FALSE(drive->Temperature());
    const size_t asked = kernel_->cdbs.size();
    EXPECT_EQ(asked - opened, c.sct && !c.blockLayerOnly ? 1u : 0u);
    EXPECT_FALSE(drive->Temperature());
    EXPECT_EQ(kernel_->cdbs.size(), asked);
  }
}

}  // namespace
