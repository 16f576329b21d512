// Pass-through I/O of the block-device backend on a fake kernel: the fake
// records every command (CDB, data, time limit) and answers with the sense
// data, host statuses and NVMe statuses a test gives it; an ATA drive model
// behind it keeps its SCT error recovery control values.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <scsi/sg_io_linux.h>
#include <scsi/sg_lib.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/HostTexts.h"
#include "platform/bios/BlockDeviceDrive.h"
#include "platform/bios/Identify.h"
#include "platform/bios/IoStatus.h"
#include "platform/bios/Sysfs.h"
#include "platform/console/Signals.h"
#include "support/FakeSysfs.h"
#include "support/TempFolder.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace {

// --- sense data as drives send it ---------------------------------------------------

std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  // Fixed format: byte 7 counts the bytes that follow it, 18 - 8 = 10. The key sits in byte 2 and
  // the additional codes in bytes 12 and 13.
  std::vector<uint8_t> sense(18, 0);
  sense[0] = 0x70;
  sense[2] = key;
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  // Descriptor format puts the key and both codes right after the response code. The last byte
  // gives the length of the descriptors that follow, here none, so the eight bytes are complete.
  return {0x72, key, asc, ascq, 0, 0, 0, 0};
}

// What the fake answers to one SG_IO call.
struct ScsiAnswer {
  int err = 0;  // the ioctl fails with this errno
  uint8_t status = SAM_STAT_GOOD;
  uint16_t host = 0;
  std::vector<uint8_t> sense;
  unsigned duration = 1;
  std::vector<uint8_t> dataIn;  // what a command that reads gets
};

ScsiAnswer Good() { return {}; }
ScsiAnswer CheckCondition(std::vector<uint8_t> sense) { return {0, SAM_STAT_CHECK_CONDITION, 0, std::move(sense), 1, {}}; }
ScsiAnswer HostStatus(uint16_t host, unsigned duration = 1) { return {0, SAM_STAT_GOOD, host, {}, duration, {}}; }
ScsiAnswer IoctlFails(int err) { return {err, 0, 0, {}, 0, {}}; }

// One command the fake received.
struct Command {
  // SCSI commands fill the fields down to dataOut and NVMe commands fill nvme alone, so an empty
  // cdb marks an NVMe command.
  std::vector<uint8_t> cdb;
  int direction = 0;
  unsigned length = 0;
  unsigned timeoutMs = 0;
  std::vector<uint8_t> dataOut;
  nvme_passthru_cmd nvme = {};
};

// An ATA drive's SCT error recovery control timers, in memory shared with a
// forked child so that what its crash handler put back can be seen.
struct AtaTimers {
  // The timers count tenths of a second: 70 is 7.0 s, and 0 means no limit. The struct holds plain
  // values without pointers, which is what lets it live in memory shared between two processes.
  uint16_t read = 0;
  uint16_t write = 0;
  bool refuseSet = false;
  bool fixedFormat = false;  // answer registers in fixed-format sense
  // Refused sets are counted too, since the count goes up before the refusal.
  int setCommands = 0;
};

struct FakeKernel {
  std::vector<Command> commands;
  std::deque<ScsiAnswer> scsiAnswers;  // one per SG_IO call, then Good()
  int nsid = -1;                       // NVME_IOCTL_ID; -1 fails with ENOTTY
  std::deque<int> nvmeAnswers;         // NVMe status, or -errno; then 0
  std::deque<std::vector<uint8_t>> nvmeData;  // what the admin commands read, one each
  bool present = true;
  AtaTimers* ata = nullptr;            // answers the SCT commands when set
};

// The SCT answer of the ATA model: the registers of a "return" in the
// sense data, a "set" stored.
int AnswerSct(AtaTimers& ata, sg_io_hdr_t& io) {
  const auto* data = static_cast<const uint8_t*>(io.dxferp);
  // The request is a row of little-endian 16-bit words: bytes 2-3 the function, 4-5 the timer, 6-7
  // the value. Bytes 1 0 1 0 70 0 from byte 2 on set the read timer to 7.0 s.
  const uint16_t function = data[2] | data[3] << 8, timer = data[4] | data[5] << 8, value = data[6] | data[7] << 8;
  uint16_t& slot = timer == 1 ? ata.read : ata.write;
  if (function == 1) {
    ata.setCommands++;
    if (ata.refuseSet) {
      // A refused set leaves the stored value as it was and answers with an aborted command, which
      // carries no further reason.
      const std::vector<uint8_t> sense = DescriptorSense(SPC_SK_ABORTED_COMMAND, 0, 0);
      std::memcpy(io.sbp, sense.data(), sense.size());
      io.sb_len_wr = static_cast<uint8_t>(sense.size());
      io.status = SAM_STAT_CHECK_CONDITION;
      return 0;
    }
    slot = value;
    return 0;
  }
  // A "return" that works still ends in a check condition: the key is "recovered error" and the
  // value travels in the ATA registers inside the sense data. A caller that took each check
  // condition for a failure would never see the timers. The sense buffer must have room for the 22
  // bytes of the longer format.
  uint8_t* s = io.sbp;
  std::memset(s, 0, io.mx_sb_len);
  io.status = SAM_STAT_CHECK_CONDITION;
  if (ata.fixedFormat) {
    s[0] = 0x70;
    s[2] = SPC_SK_RECOVERED_ERROR;
    s[4] = 0x50;  // ATA status: ready, no error
    // The value is split over two registers, the low byte in the sector count and the high byte in
    // the lowest LBA byte. 125 gives 0x7D and 0; 300 would give 0x2C and 1.
    s[6] = static_cast<uint8_t>(slot);
    s[7] = 10;
    s[9] = static_cast<uint8_t>(slot >> 8);
    s[13] = 0x1D;
    io.sb_len_wr = 18;
  } else {
    s[0] = 0x72;
    s[1] = SPC_SK_RECOVERED_ERROR;
    s[3] = 0x1D;
    // One descriptor of 14 bytes follows the header: two bytes of type and length and the 12 that
    // d[1] announces. With the 8 header bytes this makes the 22 reported below.
    s[7] = 14;
    uint8_t* d = s + 8;
    d[0] = 0x09;
    d[1] = 0x0C;
    d[5] = static_cast<uint8_t>(slot);
    d[7] = static_cast<uint8_t>(slot >> 8);
    d[13] = 0x50;
    io.sb_len_wr = 22;
  }
  return 0;
}

class FakeControl final : public DeviceControl {
 public:
  explicit FakeControl(std::shared_ptr<FakeKernel> kernel) : k_(std::move(kernel)) {}
  int NvmeNamespaceId() override {
    if (k_->nsid > 0) return k_->nsid;
    errno = ENOTTY;
    return -1;
  }
  bool DevicePresent() override { return k_->present; }

 protected:
  int SendSgIo(sg_io_hdr_t& io, int) override {
    Command c;
    c.cdb.assign(io.cmdp, io.cmdp + io.cmd_len);
    c.direction = io.dxfer_direction;
    c.length = io.dxfer_len;
    c.timeoutMs = io.timeout;
    if (io.dxfer_direction == SG_DXFER_TO_DEV && io.dxferp) {
      const auto* data = static_cast<const uint8_t*>(io.dxferp);
      c.dataOut.assign(data, data + io.dxfer_len);
    }
    k_->commands.push_back(c);
    if (k_->ata && io.cmdp[0] == 0x85) return AnswerSct(*k_->ata, io);
    ScsiAnswer a = Good();
    if (!k_->scsiAnswers.empty()) {
      a = k_->scsiAnswers.front();
      k_->scsiAnswers.pop_front();
    }
    if (a.err) {
      errno = a.err;
      return -1;
    }
    io.status = a.status;
    io.masked_status = a.status >> 1;
    io.host_status = a.host;
    io.duration = a.duration;
    if (!a.sense.empty()) std::memcpy(io.sbp, a.sense.data(), std::min<size_t>(a.sense.size(), io.mx_sb_len));
    io.sb_len_wr = static_cast<uint8_t>(a.sense.size());
    const size_t given = std::min<size_t>(a.dataIn.size(), io.dxfer_len);
    if (given > 0) std::memcpy(io.dxferp, a.dataIn.data(), given);
    io.resid = static_cast<int>(io.dxfer_len - given);
    if (a.dataIn.empty()) io.resid = 0;
    return 0;
  }
  int SendNvmeAdmin(nvme_passthru_cmd& cmd) override {
    if (!k_->nvmeData.empty()) {
      const std::vector<uint8_t>& data = k_->nvmeData.front();
      std::memcpy(reinterpret_cast<void*>(cmd.addr), data.data(), std::min<size_t>(data.size(), cmd.data_len));
      k_->nvmeData.pop_front();
    }
    return SendNvmeIo(cmd, -1);
  }
  int SendNvmeIo(nvme_passthru_cmd& cmd, int) override {
    Command c;
    c.nvme = cmd;
    k_->commands.push_back(c);
    int a = 0;
    if (!k_->nvmeAnswers.empty()) {
      a = k_->nvmeAnswers.front();
      k_->nvmeAnswers.pop_front();
    }
    if (a < 0) {
      errno = -a;
      return -1;
    }
    return a;
  }

 private:
  std::shared_ptr<FakeKernel> k_;
};

uint64_t BigEndian(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  uint64_t value = 0;
  // The first byte is the most significant, so 0 0 0 127 gives 127. The range is not checked
  // against the vector, and more than eight bytes would push the first ones out of the value.
  for (size_t k = 0; k < count; ++k) value = value << 8 | bytes[from + k];
  return value;
}

// A drive over an image file (the block layer) and the fake kernel.
class PassThroughTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // BlockIo is global, so each test starts from its defaults and sets what it needs before it
    // calls Open().
    BlockIo = BlockIoSettings{};
    kernel_ = std::make_shared<FakeKernel>();
  }
  void TearDown() override {
    // The drives go first, while the fake is still alive: closing a drive can send commands, for
    // instance to put its error recovery timers back.
    BiosClearDrives();
    BlockIo = BlockIoSettings{};
  }

  // `identify`: the drive answers IDENTIFY with these words (SCT support in
  // word 206).
  std::unique_ptr<BlockDeviceDrive> Open(uint64_t sectors = 2048, uint16_t sectorSize = 512,
                                         const uint16_t* identify = nullptr) {
    // Each call cuts the same image file to nothing and sizes it anew, so a drive opened later
    // does not see what an earlier one wrote.
    const std::string image = folder_.File("disk.img");
    const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    // Only the first sectors are ever read through the block layer here.
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(std::min<uint64_t>(sectors, 2048) * sectorSize)), 0);
    // The drive claims the full number of sectors although the image holds 2048 at most. That
    // allows drives of 2^37 sectors without a file of that size.
    BiosDriveParameters params;
    params.sectors = sectors;
    params.bytesPerSector = sectorSize;
    // The drive takes over the block layer and the control object, while the fake kernel stays
    // shared with the test. Opening sends one probe command unless the block layer is forced; it
    // takes the first queued answer and is the reason why many tests clear the commands
    // afterwards.
    auto blockLayer = std::make_unique<HostFileDrive>(fd, false, false, params, "/dev/sdz", identify);
    return std::make_unique<BlockDeviceDrive>("/dev/sdz", std::move(blockLayer),
                                              std::make_unique<FakeControl>(kernel_));
  }

  std::shared_ptr<FakeKernel> kernel_;
  TempFolder folder_;
};

// --- the status table ---------------------------------------------------------------

TEST(BiosStatusFromScsi, MapsSenseHostStatusesAndTheTimeLimit) {
  // The cases hold bare pointers to these vectors, so the vectors need names and have to live
  // until the loop is done.
  const auto medium = FixedSense(SPC_SK_MEDIUM_ERROR, 0x11, 0x04);
  const auto mediumDescriptor = DescriptorSense(SPC_SK_MEDIUM_ERROR, 0x11, 0x00);
  const auto unrecoveredAsHardware = FixedSense(SPC_SK_HARDWARE_ERROR, 0x11, 0x00);
  const auto outOfRange = FixedSense(SPC_SK_ILLEGAL_REQUEST, 0x21, 0x00);
  const auto idNotFound = DescriptorSense(SPC_SK_ABORTED_COMMAND, 0x14, 0x01);
  const auto protect = FixedSense(SPC_SK_DATA_PROTECT, 0x27, 0x00);
  const auto notReady = FixedSense(SPC_SK_NOT_READY, 0x04, 0x00);
  const auto noMedium = DescriptorSense(SPC_SK_NOT_READY, 0x3A, 0x00);
  const auto recovered = FixedSense(SPC_SK_RECOVERED_ERROR, 0x18, 0x00);
  const auto aborted = FixedSense(SPC_SK_ABORTED_COMMAND, 0x47, 0x00);
  const auto hardware = FixedSense(SPC_SK_HARDWARE_ERROR, 0x44, 0x00);
  // The first byte is not a response code of either sense format, so nothing in it may be
  // interpreted.
  const std::vector<uint8_t> garbage = {0x00, 0x00, 0x00};
  // An outcome lists errno, SCSI status, host status, driver status, sense pointer and length,
  // then whether the transfer was short and whether it reached the time limit. The rows also fix
  // the order of precedence: a host status beats sense data, and a medium error stays a data error
  // at the limit where an aborted command becomes a timeout.
  struct {
    const char* what;
    ScsiOutcome outcome;
    uint8_t status;
  } cases[] = {
      {"good", {}, BIOS_OK},
      {"good but short", {0, 0, 0, 0, nullptr, 0, true, false}, BIOS_UNDEFINED_ERROR},
      {"medium error", {0, 2, 0, 8, medium.data(), 18, false, false}, BIOS_DATA_ERROR},
      {"medium error, descriptor sense", {0, 2, 0, 8, mediumDescriptor.data(), 8, false, false}, BIOS_DATA_ERROR},
      {"unrecovered read under another key", {0, 2, 0, 8, unrecoveredAsHardware.data(), 18, false, false},
       BIOS_DATA_ERROR},
      {"LBA out of range", {0, 2, 0, 8, outOfRange.data(), 18, false, false}, BIOS_SECTOR_NOT_FOUND},
      {"ID not found", {0, 2, 0, 8, idNotFound.data(), 8, false, false}, BIOS_SECTOR_NOT_FOUND},
      {"write protected", {0, 2, 0, 8, protect.data(), 18, false, false}, BIOS_WRITE_PROTECTED},
      {"not ready", {0, 2, 0, 8, notReady.data(), 18, false, false}, BIOS_TIMEOUT},
      {"no medium", {0, 2, 0, 8, noMedium.data(), 8, false, false}, BIOS_TIMEOUT},
      {"recovered error", {0, 2, 0, 8, recovered.data(), 18, false, false}, BIOS_OK},
      {"aborted command", {0, 2, 0, 8, aborted.data(), 18, false, false}, BIOS_UNDEFINED_ERROR},
      {"aborted command at the time limit", {0, 2, 0, 8, aborted.data(), 18, false, true}, BIOS_TIMEOUT},
      {"medium error at the time limit", {0, 2, 0, 8, medium.data(), 18, false, true}, BIOS_DATA_ERROR},
      {"hardware error", {0, 2, 0, 8, hardware.data(), 18, false, false}, BIOS_UNDEFINED_ERROR},
      {"check condition without sense", {0, 2, 0, 0, nullptr, 0, false, false}, BIOS_UNDEFINED_ERROR},
      {"unreadable sense", {0, 2, 0, 8, garbage.data(), 3, false, false}, BIOS_UNDEFINED_ERROR},
      {"busy", {0, SAM_STAT_BUSY, 0, 0, nullptr, 0, false, false}, BIOS_UNDEFINED_ERROR},
      {"busy at the time limit", {0, SAM_STAT_BUSY, 0, 0, nullptr, 0, false, true}, BIOS_TIMEOUT},
      {"host: timed out", {0, 0, DID_TIME_OUT, 0, nullptr, 0, false, false}, BIOS_TIMEOUT},
      {"host: no connect", {0, 0, DID_NO_CONNECT, 0, nullptr, 0, false, false}, BIOS_TIMEOUT},
      {"host: bad target", {0, 0, DID_BAD_TARGET, 0, nullptr, 0, false, false}, BIOS_TIMEOUT},
      {"host: transport failfast", {0, 0, DID_TRANSPORT_FAILFAST, 0, nullptr, 0, false, false}, BIOS_TIMEOUT},
      {"host: error", {0, 0, DID_ERROR, 0, nullptr, 0, false, false}, BIOS_UNDEFINED_ERROR},
      {"host: reset at the time limit", {0, 0, DID_RESET, 0, nullptr, 0, false, true}, BIOS_TIMEOUT},
      {"host status wins over sense", {0, 2, DID_NO_CONNECT, 8, medium.data(), 18, false, false}, BIOS_TIMEOUT},
      {"driver: timed out", {0, 0, 0, 0x06, nullptr, 0, false, false}, BIOS_TIMEOUT},
      {"ioctl: device gone", {ENODEV, 0, 0, 0, nullptr, 0, false, false}, BIOS_TIMEOUT},
      {"ioctl: no such device", {ENXIO, 0, 0, 0, nullptr, 0, false, false}, BIOS_TIMEOUT},
      {"ioctl: permission", {EPERM, 0, 0, 0, nullptr, 0, false, false}, BIOS_WRITE_PROTECTED},
      {"ioctl: EIO is not the medium's", {EIO, 0, 0, 0, nullptr, 0, false, false}, BIOS_UNDEFINED_ERROR},
  };
  for (const auto& c : cases) EXPECT_EQ(BiosStatusFromScsi(c.outcome), c.status) << c.what;
}

TEST(BiosStatusFromNvme, MapsStatusCodeTypesAndErrnos) {
  struct {
    // err counts when result is negative. Otherwise result is the NVMe status, with the code in
    // the low eight bits and its type in the three above: 0x0281 is type 2, code 0x81. In 0x4281
    // the extra bit 14 must not change the outcome.
    int result, err;
    uint8_t status;
  } cases[] = {
      {0, 0, BIOS_OK},
      {0x0281, 0, BIOS_DATA_ERROR},            // unrecovered read error
      {0x4281, 0, BIOS_DATA_ERROR},            // the same with do-not-retry
      {0x0280, 0, BIOS_DATA_ERROR},            // write fault
      {0x0287, 0, BIOS_DATA_ERROR},            // deallocated or unwritten block
      {0x0286, 0, BIOS_WRITE_PROTECTED},       // access denied
      {0x0080, 0, BIOS_SECTOR_NOT_FOUND},      // LBA out of range
      {0x0081, 0, BIOS_SECTOR_NOT_FOUND},      // capacity exceeded
      {0x0082, 0, BIOS_TIMEOUT},               // namespace not ready
      {0x0007, 0, BIOS_TIMEOUT},               // aborted at the host's request
      {0x0020, 0, BIOS_WRITE_PROTECTED},       // namespace write protected
      {0x0371, 0, BIOS_TIMEOUT},               // aborted by the host (controller reset)
      {0x0370, 0, BIOS_TIMEOUT},               // path error
      {0x0006, 0, BIOS_UNDEFINED_ERROR},       // internal error
      {0x0102, 0, BIOS_UNDEFINED_ERROR},       // command specific
      {-1, EINTR, BIOS_TIMEOUT},               // cancelled at the time limit
      {-1, ENODEV, BIOS_TIMEOUT},
      {-1, EACCES, BIOS_WRITE_PROTECTED},
      {-1, EFAULT, BIOS_UNDEFINED_ERROR},
  };
  for (const auto& c : cases) EXPECT_EQ(BiosStatusFromNvme(c.result, c.err), c.status) << std::hex << c.result;
}

// --- the commands sent ----------------------------------------------------------------

TEST_F(PassThroughTest, ScsiTransfersAre16ByteCommandsWithTheTimeLimit) {
  BlockIo.timeoutSeconds = 7;
  struct {
    bool write;
    uint64_t lba;
    uint16_t count;
    uint16_t sectorSize;
  } cases[] = {
      {false, 0, 127, 512},
      {false, (1ull << 32) + 5, 1, 512},  // past what 32-bit LBA commands reach
      {true, 0x123456789Aull, 127, 512},
      {false, (1ull << 33) - 15, 15, 4096},
  };
  for (const auto& c : cases) {
    kernel_->commands.clear();
    // 2^37 sectors leave room for the largest address used, 0x123456789A, so no case is turned
    // away as past the end.
    auto drive = Open(1ull << 37, c.sectorSize);
    ASSERT_EQ(drive->Path(), IoPath::Scsi);
    // Drops the probe that Open() sent, so the count below is that of the transfer alone.
    kernel_->commands.clear();
    std::vector<uint8_t> buffer(static_cast<size_t>(c.count) * c.sectorSize, 0x5A);
    const uint8_t status = c.write ? drive->Write(c.lba, c.count, buffer.data()) : drive->Read(c.lba, c.count, buffer.data());
    EXPECT_EQ(status, BIOS_OK) << c.lba;
    // The whole transfer goes out as one command; splitting it would also split the time limit.
    ASSERT_EQ(kernel_->commands.size(), 1u) << c.lba;
    const Command& sent = kernel_->commands[0];
    ASSERT_EQ(sent.cdb.size(), 16u);
    EXPECT_EQ(sent.cdb[0], c.write ? 0x8A : 0x88);
    // The address takes bytes 2 to 9 and the count bytes 10 to 13, highest byte first. Sector 2^32
    // + 5 gives the bytes 0 0 0 1 0 0 0 5, which a 32-bit address could not hold.
    EXPECT_EQ(BigEndian(sent.cdb, 2, 8), c.lba);
    EXPECT_EQ(BigEndian(sent.cdb, 10, 4), c.count);
    EXPECT_EQ(sent.length, buffer.size());
    EXPECT_EQ(sent.direction, c.write ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV);
    EXPECT_EQ(sent.timeoutMs, 7000u);
    if (c.write) {
      EXPECT_EQ(sent.dataOut, buffer);
    }
  }
}

// The kernel lets no SG_IO command time out before 7 s; NVMe commands take any limit.
TEST_F(PassThroughTest, LimitUnderSevenSecondsIsSevenOnScsiOnly) {
  struct {
    int nsid;
    unsigned seconds;
    unsigned sentMs;
    const char* note;
  } cases[] = {
      {-1, 3, 7000, "7 s per command (the least SG_IO gives), no retries"},
      {-1, 8, 8000, "8 s per command, no retries"},
      {1, 3, 3000, "3 s per command, no retries"},
  };
  for (const auto& c : cases) {
    BlockIo.timeoutSeconds = c.seconds;
    kernel_->nsid = c.nsid;
    auto drive = Open();
    const std::string note = DriveNoteText(drive->PathNote(), Language::English);
    EXPECT_NE(note.find(c.note), std::string::npos) << note;
    kernel_->commands.clear();
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(drive->Read(5, 1, buffer.data()), BIOS_OK);
    ASSERT_EQ(kernel_->commands.size(), 1u);
    EXPECT_EQ(c.nsid > 0 ? kernel_->commands[0].nvme.timeout_ms : kernel_->commands[0].timeoutMs, c.sentMs);
  }
}

TEST_F(PassThroughTest, NvmeTransfersCarryNamespaceBlocksAndTheTimeLimit) {
  BlockIo.timeoutSeconds = 12;
  kernel_->nsid = 3;
  // More than 2^32 sectors, so that an address can need both command words below.
  auto drive = Open((1ull << 33) + 16, 4096);
  ASSERT_EQ(drive->Path(), IoPath::Nvme);
  kernel_->commands.clear();
  std::vector<uint8_t> buffer(15 * 4096);
  EXPECT_EQ(drive->Read((1ull << 32) + 7, 15, buffer.data()), BIOS_OK);
  EXPECT_EQ(drive->Write(9, 1, buffer.data()), BIOS_OK);
  ASSERT_EQ(kernel_->commands.size(), 2u);
  const nvme_passthru_cmd& read = kernel_->commands[0].nvme;
  EXPECT_EQ(read.opcode, 0x02);
  EXPECT_EQ(read.nsid, 3u);
  // The address is split into 32-bit halves: 2^32 + 7 has 7 in the low word and 1 in the high one.
  EXPECT_EQ(read.cdw10, 7u);
  EXPECT_EQ(read.cdw11, 1u);
  EXPECT_EQ(read.cdw12, 14u);  // 15 blocks, counted from 0
  EXPECT_EQ(read.data_len, 15u * 4096);
  // The command points straight at the caller's buffer, without a copy in between.
  EXPECT_EQ(read.addr, reinterpret_cast<uintptr_t>(buffer.data()));
  EXPECT_EQ(read.timeout_ms, 12000u);
  EXPECT_EQ(kernel_->commands[1].nvme.opcode, 0x01);
  // A single block is sent as 0, by the same counting from 0.
  EXPECT_EQ(kernel_->commands[1].nvme.cdw12, 0u);
}

// The drive's cache is flushed the way its transfers go: SYNCHRONIZE CACHE(10)
// of the whole device (refused as illegal: no cache), an NVMe FLUSH of its
// namespace, each with the time limit and its failure told; through the
// block layer no command is sent.
TEST_F(PassThroughTest, FlushIsSentTheWayTheTransfersGo) {
  BlockIo.timeoutSeconds = 9;
  kernel_->nsid = -1;
  auto scsi = Open();
  ASSERT_EQ(scsi->Path(), IoPath::Scsi);
  kernel_->commands.clear();
  EXPECT_EQ(scsi->Flush(), BIOS_OK);
  ASSERT_EQ(kernel_->commands.size(), 1u);
  std::vector<uint8_t> synchronizeCache(10, 0);  // LBA 0, 0 blocks: the whole device
  synchronizeCache[0] = 0x35;
  EXPECT_EQ(kernel_->commands[0].cdb, synchronizeCache);
  EXPECT_EQ(kernel_->commands[0].direction, SG_DXFER_NONE);
  EXPECT_EQ(kernel_->commands[0].timeoutMs, 9000u);
  kernel_->scsiAnswers.push_back(CheckCondition(FixedSense(SPC_SK_MEDIUM_ERROR, 0x0C, 0)));  // write error
  EXPECT_NE(scsi->Flush(), BIOS_OK);
  kernel_->scsiAnswers.push_back(CheckCondition(FixedSense(SPC_SK_ILLEGAL_REQUEST, 0x20, 0)));  // no such command
  EXPECT_EQ(scsi->Flush(), BIOS_OK);

  kernel_->nsid = 2;
  auto nvme = Open();
  ASSERT_EQ(nvme->Path(), IoPath::Nvme);
  kernel_->commands.clear();
  EXPECT_EQ(nvme->Flush(), BIOS_OK);
  ASSERT_EQ(kernel_->commands.size(), 1u);
  EXPECT_EQ(kernel_->commands[0].nvme.opcode, 0x00);
  EXPECT_EQ(kernel_->commands[0].nvme.nsid, 2u);
  EXPECT_EQ(kernel_->commands[0].nvme.data_len, 0u);
  EXPECT_EQ(kernel_->commands[0].nvme.timeout_ms, 9000u);
  kernel_->nvmeAnswers.push_back(0x0006);  // internal error
  EXPECT_NE(nvme->Flush(), BIOS_OK);

  BlockIo.blockLayerOnly = true;
  auto blockLayer = Open();
  ASSERT_EQ(blockLayer->Path(), IoPath::BlockLayer);
  kernel_->commands.clear();
  EXPECT_EQ(blockLayer->Flush(), BIOS_OK);  // fdatasync of the device
  EXPECT_TRUE(kernel_->commands.empty());
}

// Counted after a good read of sector 0. An undefined error is followed by
// one read of that sector, to tell a bad spot from a drive that is gone.
TEST_F(PassThroughTest, EachFailureCostsOneCommandAndAUnitAttentionIsSentAgain) {
  struct {
    const char* what;
    std::vector<ScsiAnswer> answers;
    uint8_t status;
    size_t commands;
  } cases[] = {
      {"medium error", {CheckCondition(FixedSense(SPC_SK_MEDIUM_ERROR, 0x11, 0))}, BIOS_DATA_ERROR, 1},
      {"time limit", {HostStatus(DID_TIME_OUT, 30000)}, BIOS_TIMEOUT, 1},
      {"out of range", {CheckCondition(FixedSense(SPC_SK_ILLEGAL_REQUEST, 0x21, 0))}, BIOS_SECTOR_NOT_FOUND, 1},
      {"aborted command, then sector 0 reads", {CheckCondition(FixedSense(SPC_SK_ABORTED_COMMAND, 0, 0)), Good()},
       BIOS_UNDEFINED_ERROR, 2},
      {"unit attention, then the answer",
       {CheckCondition(DescriptorSense(SPC_SK_UNIT_ATTENTION, 0x29, 0)), Good()}, BIOS_OK, 2},
      {"unit attention twice, then sector 0 reads",
       {CheckCondition(FixedSense(SPC_SK_UNIT_ATTENTION, 0x29, 0)),
        CheckCondition(FixedSense(SPC_SK_UNIT_ATTENTION, 0x29, 0)), Good()},
       BIOS_UNDEFINED_ERROR, 3},
  };
  for (const auto& c : cases) {
    auto drive = Open();
    std::vector<uint8_t> buffer(127 * 512);
    // This read gives the drive a sector known to be good, the one it goes back to after an
    // undefined error.
    ASSERT_EQ(drive->Read(0, 1, buffer.data()), BIOS_OK);
    kernel_->commands.clear();
    kernel_->scsiAnswers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(drive->Read(254, 127, buffer.data()), c.status) << c.what;
    EXPECT_EQ(kernel_->commands.size(), c.commands) << c.what;
    // The last command shows where the drive ended up. It is at 254 when there was a single
    // command or the repeat succeeded, and at 0 when the known good sector was checked. Two unit
    // attentions in a row give 254, 254 and 0: the command is repeated once, not again and again.
    EXPECT_EQ(BigEndian(kernel_->commands.back().cdb, 2, 8), c.commands == 1 || c.status == BIOS_OK ? 254u : 0u)
        << c.what;
  }
}

// The limit is the one the kernel applied: 5 s asked is 7 s on SG_IO.
TEST_F(PassThroughTest, AbortedCommandThatTookTheWholeLimitIsATimeOut) {
  BlockIo.timeoutSeconds = 5;
  // 5000 ms is the limit asked for and 7000 ms the one in force. An abort after 5000 came before
  // the limit and stays an undefined error.
  for (unsigned duration : {5000u, 7000u}) {
    auto drive = Open();
    ScsiAnswer aborted = CheckCondition(FixedSense(SPC_SK_ABORTED_COMMAND, 0, 0));
    aborted.duration = duration;
    // One answer is queued, so a command sent after the abort would succeed.
    kernel_->scsiAnswers = {aborted};
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(drive->Read(10, 1, buffer.data()), duration == 7000 ? BIOS_TIMEOUT : BIOS_UNDEFINED_ERROR) << duration;
  }
}

TEST_F(PassThroughTest, RequestsPastTheEndAreNotSent) {
  auto drive = Open(1000);
  kernel_->commands.clear();
  std::vector<uint8_t> buffer(127 * 512);
  // On a drive of 1000 sectors the last one is 999. A read of 127 from 900 would end at 1026 and
  // is refused as a whole, while 873 + 127 = 1000 fits exactly. The two refused requests must not
  // reach the drive, which leaves one command.
  EXPECT_EQ(drive->Read(1000, 1, buffer.data()), BIOS_SECTOR_NOT_FOUND);
  EXPECT_EQ(drive->Read(900, 127, buffer.data()), BIOS_SECTOR_NOT_FOUND);
  EXPECT_EQ(drive->Read(873, 127, buffer.data()), BIOS_OK);
  EXPECT_EQ(kernel_->commands.size(), 1u);
}

// --- what the drive says it is ---------------------------------------------------------

std::vector<uint8_t> IdentifyAnswer(const IdentifyStrings& strings) {
  uint16_t words[256];
  BuildIdentifyWords(strings, 2048, 512, words);
  std::vector<uint8_t> data(512);
  for (int i = 0; i < 256; ++i) {
    data[2 * i] = static_cast<uint8_t>(words[i]);
    data[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return data;
}

ScsiAnswer Reads(std::vector<uint8_t> data) {
  ScsiAnswer a;
  a.dataIn = std::move(data);
  return a;
}

// A SCSI disk is asked ATA IDENTIFY first (SATA behind libata or a bridge
// that translates it), and for what that leaves out its vital product data;
// a USB bridge that knows no ATA command is known by those pages alone.
TEST_F(PassThroughTest, ScsiDiskProvesItselfByAtaIdentifyElseItsVitalProductData) {
  const std::vector<uint8_t> serialPage = {0x00, 0x80, 0x00, 0x0C, 'K', 'V', 'U', '-', 'O', 'W', 'N', '-', '1', 0, 0, 0};
  const std::vector<uint8_t> namePage = {0x00, 0x83, 0x00, 0x0C, 0x01, 0x03, 0x00, 0x08,
                                         0x50, 0x00, 0xC5, 0x00, 0xA1, 0xB2, 0xC3, 0xD4};
  const ScsiAnswer noAta = CheckCondition(FixedSense(SPC_SK_ILLEGAL_REQUEST, 0x20, 0x00));
  const ScsiAnswer noPage = CheckCondition(FixedSense(SPC_SK_ILLEGAL_REQUEST, 0x24, 0x00));
  const struct {
    const char* what;
    std::deque<ScsiAnswer> answers;
    std::vector<uint8_t> pagesAsked;
    const char* serial;
    const char* wwn;
  } cases[] = {
      {"SATA with a WWN", {Reads(IdentifyAnswer({"WD-WCC4N1KPL", "1H15", "WDC", "50014EE2B5C6D7E8"}))}, {},
       "WD-WCC4N1KPL", "50014EE2B5C6D7E8"},
      {"SATA without a WWN", {Reads(IdentifyAnswer({"WD-WCC4N1KPL", "1H15", "WDC", ""})), Reads(namePage)}, {0x83},
       "WD-WCC4N1KPL", "5000C500A1B2C3D4"},
      {"USB bridge without ATA", {noAta, Reads(serialPage), Reads(namePage)}, {0x80, 0x83}, "KVU-OWN-1", "5000C500A1B2C3D4"},
      {"a device that gives nothing", {noAta, noPage, noPage}, {0x80, 0x83}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto drive = Open();
    ASSERT_EQ(drive->Path(), IoPath::Scsi);
    kernel_->commands.clear();
    kernel_->scsiAnswers = c.answers;
    const DriveProof proof = drive->Proof();
    EXPECT_EQ(proof.serial, c.serial);
    EXPECT_EQ(proof.wwn, c.wwn);
    EXPECT_EQ(proof.byId, "");  // an image file has no by-id name
    ASSERT_EQ(kernel_->commands.size(), 1 + c.pagesAsked.size());
    EXPECT_EQ(kernel_->commands[0].cdb[14], 0xEC);
    for (size_t k = 0; k < c.pagesAsked.size(); ++k) {
      const std::vector<uint8_t>& cdb = kernel_->commands[1 + k].cdb;
      EXPECT_EQ(std::vector<uint8_t>(cdb.begin(), cdb.begin() + 3), (std::vector<uint8_t>{0x12, 0x01, c.pagesAsked[k]}));
      EXPECT_EQ(cdb.size(), 6u);
    }
    EXPECT_EQ(drive->Proof().serial, c.serial);
    EXPECT_EQ(kernel_->commands.size(), 1 + c.pagesAsked.size()) << "the drive is asked once";
  }
}

TEST_F(PassThroughTest, NvmeNamespaceProvesItselfByTheControllersSerialAndItsOwnEui64) {
  kernel_->nsid = 3;
  auto drive = Open();
  ASSERT_EQ(drive->Path(), IoPath::Nvme);
  kernel_->commands.clear();
  std::vector<uint8_t> controller(4096, 0), ns(4096, 0);
  std::memcpy(controller.data() + 4, "KVN-TWIN-A          ", 20);
  const uint8_t eui[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  std::memcpy(ns.data() + 120, eui, sizeof eui);
  kernel_->nvmeData = {controller, ns};
  const DriveProof proof = drive->Proof();
  EXPECT_EQ(proof.serial, "KVN-TWIN-A");
  EXPECT_EQ(proof.wwn, "eui.0011223344556677");
  ASSERT_EQ(kernel_->commands.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(kernel_->commands[k].nvme.opcode, 0x06);
    EXPECT_EQ(kernel_->commands[k].nvme.data_len, 4096u);
  }
  EXPECT_EQ(kernel_->commands[0].nvme.cdw10, 1u);  // the controller
  EXPECT_EQ(kernel_->commands[1].nvme.cdw10, 0u);  // the namespace, by its id
  EXPECT_EQ(kernel_->commands[1].nvme.nsid, 3u);
}

// --- the commands allowed -------------------------------------------------------------

constexpr Purpose kPurposes[] = {Purpose::Read,      Purpose::Identify, Purpose::Capacity,
                                 Purpose::SmartRead, Purpose::LogRead,  Purpose::RecoveryControl,
                                 Purpose::Monitoring, Purpose::Write,   Purpose::Flush};

// What the layer may send, written out apart from its tables: a command is
// a SCSI opcode (with the service action of 9Eh), an ATA command (with the
// SMART subcommand of B0h), an NVMe opcode (with the CNS or log identifier).
struct Allowed {
  Purpose purpose;
  std::set<unsigned> scsi, ata, nvmeIo, nvmeAdmin;
};
unsigned With(unsigned code, unsigned detail) { return code << 8 | detail; }
const Allowed kAllowed[] = {
    {Purpose::Read, {0x88}, {}, {0x02}, {}},
    {Purpose::Identify, {0x12}, {With(0xEC, 0)}, {}, {With(0x06, 0x00), With(0x06, 0x01)}},
    {Purpose::Capacity, {0x25, 0x9E}, {}, {}, {With(0x06, 0x00)}},
    {Purpose::SmartRead, {0x4D}, {With(0xB0, 0xD0), With(0xB0, 0xD1), With(0xB0, 0xDA)}, {}, {With(0x02, 0x02)}},
    {Purpose::LogRead, {0x4D}, {With(0xB0, 0xD5), With(0x2F, 0), With(0x47, 0)}, {}, {}},  // any log: below
    {Purpose::RecoveryControl, {}, {With(0xB0, 0xD6)}, {}, {}},
    {Purpose::Monitoring, {}, {With(0xB0, 0xD5)}, {}, {With(0x02, 0x02), With(0x06, 0x01)}},  // SCT status: below
    {Purpose::Write, {0x8A}, {}, {0x01}, {}},
    {Purpose::Flush, {0x35}, {}, {0x00}, {}},
};

bool Reading(Purpose p) { return p != Purpose::Write && p != Purpose::Flush && p != Purpose::RecoveryControl; }

// Every command of every kind for every purpose, on a drive opened for
// writing and on one opened for reading only. What reaches the fake kernel
// is exactly the purpose's list, and on the read-only drive nothing that
// writes; the rest is refused with EPERM and counted.
class AllowListTest : public PassThroughTest {
 protected:
  struct Outcome {
    std::set<unsigned> sent;
    unsigned refused = 0;
  };
  template <class F>
  Outcome Run(bool writable, F feed) {
    FakeControl control(kernel_);
    if (writable) control.AllowWrites(99);
    kernel_->commands.clear();
    const unsigned before = RefusedPassThroughCommands();
    Outcome out;
    feed(control, out.sent);
    out.refused = RefusedPassThroughCommands() - before;
    return out;
  }
};

int DirectionFor(Purpose p) {
  if (p == Purpose::Write) return SG_DXFER_TO_DEV;
  return p == Purpose::Flush ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
}

TEST_F(AllowListTest, ScsiOpcodes) {
  for (const Allowed& a : kAllowed) {
    for (bool writable : {true, false}) {
      const Outcome out = Run(writable, [&](FakeControl& control, std::set<unsigned>& sent) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
          if (opcode == 0x85 || opcode == 0xA1) continue;  // ATA pass-through: below
          uint8_t cdb[16] = {static_cast<uint8_t>(opcode), 0x10};  // 10h: READ CAPACITY(16)'s service action
          uint8_t data[512] = {}, sense[32] = {};
          sg_io_hdr_t io = {};
          io.interface_id = 'S';
          io.cmd_len = 16;
          io.cmdp = cdb;
          io.dxfer_direction = DirectionFor(a.purpose);
          io.dxferp = data;
          io.dxfer_len = io.dxfer_direction == SG_DXFER_NONE ? 0 : sizeof data;
          io.mx_sb_len = sizeof sense;
          io.sbp = sense;
          const size_t was = kernel_->commands.size();
          errno = 0;
          const int rc = control.SgIo(a.purpose, io);
          if (kernel_->commands.size() > was) sent.insert(opcode);
          else EXPECT_TRUE(rc == -1 && errno == EPERM) << std::hex << opcode;
        }
      });
      const std::set<unsigned> want = writable || Reading(a.purpose) ? a.scsi : std::set<unsigned>{};
      EXPECT_EQ(out.sent, want) << PurposeName(a.purpose) << (writable ? "" : ", read-only");
      EXPECT_EQ(out.refused, 254 - want.size()) << PurposeName(a.purpose);
    }
  }
}

// A command on the list with the wrong data direction or service action is
// off the list: a READ(16) that sends data, a SERVICE ACTION IN that is not
// READ CAPACITY(16).
TEST_F(AllowListTest, ScsiDirectionAndServiceActionMatter) {
  struct {
    Purpose purpose;
    uint8_t opcode, byte1;
    int direction;
    bool allowed;
  } cases[] = {
      {Purpose::Read, 0x88, 0, SG_DXFER_FROM_DEV, true},   {Purpose::Read, 0x88, 0, SG_DXFER_TO_DEV, false},
      {Purpose::Read, 0x88, 0, SG_DXFER_TO_FROM_DEV, false}, {Purpose::Write, 0x8A, 0, SG_DXFER_FROM_DEV, false},
      {Purpose::Capacity, 0x9E, 0x10, SG_DXFER_FROM_DEV, true}, {Purpose::Capacity, 0x9E, 0x12, SG_DXFER_FROM_DEV, false},
  };
  uint8_t data[16] = {};
  for (const auto& c : cases) {
    uint8_t cdb[16] = {c.opcode, c.byte1};
    sg_io_hdr_t io = {};
    io.cmd_len = 16;
    io.cmdp = cdb;
    io.dxfer_direction = c.direction;
    io.dxferp = data;
    io.dxfer_len = sizeof data;
    EXPECT_EQ(ScsiCommandAllowed(c.purpose, io), c.allowed) << PurposeName(c.purpose) << " " << std::hex << +c.opcode;
  }
}

// Every ATA command (every SMART subcommand of B0h) in ATA PASS-THROUGH
// (16) and (12). SMART WRITE LOG passes only to log E0h and only with the
// SCT command of error recovery control: an SCT LBA segment access would
// write sectors.
TEST_F(AllowListTest, AtaCommandsThroughBothPassThroughCommands) {
  for (const Allowed& a : kAllowed) {
    for (const bool sixteen : {true, false}) {
      const Outcome out = Run(true, [&](FakeControl& control, std::set<unsigned>& sent) {
        for (unsigned command = 0; command < 256; ++command) {
          for (unsigned feature = 0; feature < (command == 0xB0 ? 256u : 1u); ++feature) {
            uint8_t cdb[16] = {};
            cdb[0] = sixteen ? 0x85 : 0xA1;
            cdb[sixteen ? 14 : 9] = static_cast<uint8_t>(command);
            cdb[sixteen ? 4 : 3] = static_cast<uint8_t>(feature);
            cdb[sixteen ? 8 : 5] = 0xE0;  // log address
            cdb[sixteen ? 10 : 6] = 0x4F;
            cdb[sixteen ? 12 : 7] = 0xC2;
            uint8_t data[512] = {3};  // SCT action: error recovery control
            uint8_t sense[32] = {};
            sg_io_hdr_t io = {};
            io.cmd_len = sixteen ? 16 : 12;
            io.cmdp = cdb;
            io.dxfer_direction = a.purpose == Purpose::RecoveryControl ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
            io.dxferp = data;
            io.dxfer_len = sizeof data;
            io.mx_sb_len = sizeof sense;
            io.sbp = sense;
            const size_t was = kernel_->commands.size();
            control.SgIo(a.purpose, io);
            if (kernel_->commands.size() > was) sent.insert(With(command, feature));
          }
        }
      });
      EXPECT_EQ(out.sent, a.ata) << PurposeName(a.purpose) << (sixteen ? " (16)" : " (12)");
      EXPECT_EQ(out.refused, 256 + 255 - a.ata.size()) << PurposeName(a.purpose);
    }
  }
  struct {
    const char* what;
    uint8_t log, action;
    int direction;
  } refused[] = {
      {"an SCT LBA segment access", 0xE0, 2, SG_DXFER_TO_DEV},
      {"another log", 0xE1, 3, SG_DXFER_TO_DEV},
      {"no data sent", 0xE0, 3, SG_DXFER_FROM_DEV},
  };
  for (const auto& r : refused) {
    uint8_t cdb[16] = {0x85};
    cdb[4] = 0xD6;
    cdb[8] = r.log;
    cdb[14] = 0xB0;
    uint8_t data[512] = {r.action};
    sg_io_hdr_t io = {};
    io.cmd_len = 16;
    io.cmdp = cdb;
    io.dxfer_direction = r.direction;
    io.dxferp = data;
    io.dxfer_len = sizeof data;
    EXPECT_FALSE(ScsiCommandAllowed(Purpose::RecoveryControl, io)) << r.what;
  }
  // Monitoring reads the SCT status and no other log.
  for (uint8_t log : {0xE0, 0x01, 0xE1}) {
    uint8_t cdb[16] = {0x85};
    cdb[4] = 0xD5;
    cdb[8] = log;
    cdb[14] = 0xB0;
    uint8_t data[512] = {};
    sg_io_hdr_t io = {};
    io.cmd_len = 16;
    io.cmdp = cdb;
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.dxferp = data;
    io.dxfer_len = sizeof data;
    EXPECT_EQ(ScsiCommandAllowed(Purpose::Monitoring, io), log == 0xE0) << std::hex << +log;
  }
}

TEST_F(AllowListTest, NvmeIoAndAdminOpcodes) {
  for (const Allowed& a : kAllowed) {
    for (bool writable : {true, false}) {
      std::set<unsigned> admin;
      const Outcome io = Run(writable, [&](FakeControl& control, std::set<unsigned>& sent) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) {
          nvme_passthru_cmd cmd = {};
          cmd.opcode = static_cast<uint8_t>(opcode);
          cmd.nsid = 1;
          if (control.NvmeIo(a.purpose, cmd) != -1) sent.insert(opcode);
          for (unsigned detail : {0x00u, 0x01u, 0x02u, 0xC0u}) {
            cmd.cdw10 = detail;
            if (control.NvmeAdmin(a.purpose, cmd) != -1) admin.insert(With(opcode, detail));
          }
          cmd.cdw10 = 0;
        }
      });
      const std::set<unsigned> wantIo = writable || Reading(a.purpose) ? a.nvmeIo : std::set<unsigned>{};
      EXPECT_EQ(io.sent, wantIo) << PurposeName(a.purpose);
      std::set<unsigned> wantAdmin = a.nvmeAdmin;
      if (a.purpose == Purpose::LogRead)  // GET LOG PAGE of any log
        for (unsigned detail : {0x00u, 0x01u, 0x02u, 0xC0u}) wantAdmin.insert(With(0x02, detail));
      EXPECT_EQ(admin, wantAdmin) << PurposeName(a.purpose);
    }
  }
}

// The drive as the host opens it: for reading only. Reads pass through;
// a write answers 03h and a flush succeeds, and neither sends anything.
TEST_F(AllowListTest, DriveOpenedForReadingSendsNothingThatWrites) {
  kernel_->nsid = 1;
  const std::string image = folder_.File("ro.img");
  const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 2048 * 512), 0);
  BiosDriveParameters params;
  params.sectors = 2048;
  auto blockLayer = std::make_unique<HostFileDrive>(fd, false, true, params, "/dev/nvme9n1", nullptr);
  BlockDeviceDrive drive("/dev/nvme9n1", std::move(blockLayer), std::make_unique<FakeControl>(kernel_));
  ASSERT_EQ(drive.Path(), IoPath::Nvme);
  kernel_->commands.clear();
  const unsigned before = RefusedPassThroughCommands();
  std::vector<uint8_t> sector(512, 'x');
  EXPECT_EQ(drive.Read(5, 1, sector.data()), BIOS_OK);
  EXPECT_EQ(drive.Write(5, 1, sector.data()), BIOS_WRITE_PROTECTED);
  EXPECT_EQ(drive.Flush(), BIOS_OK);
  ASSERT_EQ(kernel_->commands.size(), 1u);
  EXPECT_EQ(kernel_->commands[0].nvme.opcode, 0x02);
  EXPECT_EQ(RefusedPassThroughCommands(), before) << "the drive asked for nothing off the list";
}

// --- a drive that is gone ------------------------------------------------------------

TEST_F(PassThroughTest, AnyFailureOfADeviceThatIsGoneIsNotReadyOnEveryPath) {
  for (bool blockLayer : {false, true}) {
    // This has to be set before Open(), because the path is chosen there and kept.
    BlockIo.blockLayerOnly = blockLayer;
    auto drive = Open(1000);
    ASSERT_EQ(drive->Path(), blockLayer ? IoPath::BlockLayer : IoPath::Scsi);
    std::vector<uint8_t> buffer(512);
    kernel_->present = true;
    // While it is there, a medium error is a bad sector; past the end is 04h.
    kernel_->scsiAnswers = {CheckCondition(FixedSense(SPC_SK_MEDIUM_ERROR, 0x11, 0))};
    // The queued answer matters to SG_IO alone. The block layer reads the image file, where sector
    // 5 is fine, so there is no medium error to test on that path.
    if (!blockLayer) {
      EXPECT_EQ(drive->Read(5, 1, buffer.data()), BIOS_DATA_ERROR);
    }
    EXPECT_EQ(drive->Read(1000, 1, buffer.data()), BIOS_SECTOR_NOT_FOUND);
    // From here on the same failures must come back as "not ready". This includes the requests
    // past the end, which the drive turns down without sending anything: presence is looked up
    // there too.
    kernel_->present = false;
    kernel_->scsiAnswers = {CheckCondition(FixedSense(SPC_SK_MEDIUM_ERROR, 0x11, 0))};
    if (!blockLayer) {
      EXPECT_EQ(drive->Read(5, 1, buffer.data()), BIOS_TIMEOUT);
    }
    EXPECT_EQ(drive->Read(1000, 1, buffer.data()), BIOS_TIMEOUT);
    EXPECT_EQ(drive->Write(1000, 1, buffer.data()), BIOS_TIMEOUT);
    // A transfer that works is still good.
    EXPECT_EQ(drive->Read(5, 1, buffer.data()), BIOS_OK);
  }
}

// A drive the kernel still runs but that fails everything (detached from its
// controller, locked up) is gone too: the sector that read before fails now.
TEST_F(PassThroughTest, DriveThatNoLongerReadsAGoodSectorIsNotReady) {
  for (bool blockLayer : {false, true}) {
    BlockIo.blockLayerOnly = blockLayer;
    auto drive = Open(1000);
    std::vector<uint8_t> buffer(512);
    // Makes sector 7 the known good one for the checks below.
    ASSERT_EQ(drive->Read(7, 1, buffer.data()), BIOS_OK);
    if (!blockLayer) {
      // A bad spot: the check of sector 7 reads.
      kernel_->scsiAnswers = {CheckCondition(FixedSense(SPC_SK_ABORTED_COMMAND, 0, 0)), Good()};
      EXPECT_EQ(drive->Read(500, 1, buffer.data()), BIOS_UNDEFINED_ERROR);
      // Everything fails.
      kernel_->scsiAnswers = {CheckCondition(FixedSense(SPC_SK_ABORTED_COMMAND, 0, 0)),
                              CheckCondition(FixedSense(SPC_SK_ABORTED_COMMAND, 0, 0))};
      // Two answers are needed to see that the drive is gone, one for sector 501 and one for the
      // check of sector 7. Had the second been good, 501 would count as a bad spot, as 500 did.
      EXPECT_EQ(drive->Read(501, 1, buffer.data()), BIOS_TIMEOUT);
      EXPECT_EQ(BigEndian(kernel_->commands.back().cdb, 2, 8), 7u);
    } else {
      // Through the block layer the good sector still reads: a failure
      // (here past the end) keeps its status.
      EXPECT_EQ(drive->Read(1000, 1, buffer.data()), BIOS_SECTOR_NOT_FOUND);
    }
  }
}

// An NVMe namespace whose device is its subsystem, with links to its
// controllers, each in the state given.
void SubsystemDisk(FakeSysfs& sys, const std::string& name, const std::vector<std::string>& controllerStates) {
  // Controllers are numbered from nvme0 for each call, so two disks in one fake tree would share
  // their controllers' state files. The last check of the test below therefore uses a tree of its
  // own.
  for (size_t k = 0; k < controllerStates.size(); ++k) {
    const std::string controller = "class/nvme" + std::to_string(k);
    sys.File(controller + "/state", controllerStates[k]);
    sys.Link("block/" + name + "/device/nvme" + std::to_string(k), controller);
  }
}

TEST(SysfsDiskPresent, DeviceStatesControllersAndRemovedDisks) {
  FakeSysfs sys;
  sys.File("block/sda/device/state", "running");
  sys.File("block/sdb/device/state", "offline");
  sys.File("block/sdc/device/state", "transport-offline");
  sys.File("block/sdd/device/state", "blocked");
  sys.File("block/nvme0n1/device/state", "live");
  sys.File("block/nvme1n1/device/state", "resetting");
  sys.File("block/nvme2n1/device/state", "dead");
  SubsystemDisk(sys, "nvme3n1", {"dead", "live"});
  // A loop device has no state file and counts as present as long as its folder exists. sde has no
  // folder at all and is gone.
  sys.Folder("block/loop0");
  // Of the states used here, "running" and "live" count as present. nvme3n1 has one dead and one
  // live controller, and a single live one is enough.
  struct {
    const char* name;
    bool present;
  } cases[] = {
      {"sda", true},      {"sdb", false},     {"sdc", false},    {"sdd", false},  {"nvme0n1", true},
      {"nvme1n1", false}, {"nvme2n1", false}, {"nvme3n1", true}, {"loop0", true}, {"sde", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SysfsDiskPresent(sys.Root(), c.name), c.present) << c.name;
  FakeSysfs dead;
  SubsystemDisk(dead, "nvme0n1", {"dead", "deleting"});
  EXPECT_FALSE(SysfsDiskPresent(dead.Root(), "nvme0n1"));
}

// --- the path chosen ------------------------------------------------------------------

TEST_F(PassThroughTest, PathIsChosenOnceAndToldInTheNotes) {
  struct {
    const char* what;
    int nsid;
    std::vector<ScsiAnswer> scsi;
    std::vector<int> nvme;
    bool forced;
    IoPath path;
    const char* note;
  } cases[] = {
      {"SCSI disk", -1, {Good()}, {}, false, IoPath::Scsi, "pass through to the drive (SG_IO, READ(16) and WRITE(16)), 30 s per command"},
      {"SCSI disk that is not ready", -1, {CheckCondition(FixedSense(SPC_SK_NOT_READY, 0x04, 0x01))}, {}, false,
       IoPath::Scsi, "SG_IO"},
      {"loop device", -1, {IoctlFails(ENOTTY)}, {}, false, IoPath::BlockLayer,
       "block layer, with its time limits and retries: pass-through is not available (SG_IO: Inappropriate ioctl"},
      {"no permission", -1, {IoctlFails(EPERM)}, {}, false, IoPath::BlockLayer, "(SG_IO: Operation not permitted)"},
      {"bridge without READ(16)", -1, {CheckCondition(FixedSense(SPC_SK_ILLEGAL_REQUEST, 0x20, 0))}, {}, false,
       IoPath::BlockLayer, "READ(16) refused: Illegal Request: Additional sense: Invalid command operation code"},
      {"NVMe namespace", 1, {}, {0}, false, IoPath::Nvme, "(NVMe I/O commands), 30 s per command"},
      {"NVMe with a bad first sector", 1, {}, {0x0281}, false, IoPath::Nvme, "NVMe I/O commands"},
      {"NVMe refused", 1, {}, {-EACCES}, false, IoPath::BlockLayer, "NVMe I/O command refused: Permission denied"},
      {"forced", -1, {}, {}, true, IoPath::BlockLayer, "block layer, with its time limits and retries (--block-layer)"},
  };
  for (const auto& c : cases) {
    kernel_->commands.clear();
    kernel_->nsid = c.nsid;
    kernel_->scsiAnswers.assign(c.scsi.begin(), c.scsi.end());
    kernel_->nvmeAnswers.assign(c.nvme.begin(), c.nvme.end());
    BlockIo.blockLayerOnly = c.forced;
    auto drive = Open();
    EXPECT_EQ(drive->Path(), c.path) << c.what;
    const std::string note = DriveNoteText(drive->PathNote(), Language::English);
    EXPECT_NE(note.find(c.note), std::string::npos) << c.what << ": " << note;
    EXPECT_EQ(note.rfind("/dev/sdz: ", 0), 0u) << note;
    EXPECT_EQ(kernel_->commands.size(), c.forced ? 0u : 1u) << c.what;
    // Chosen once: a later failure does not change the path.
    kernel_->scsiAnswers = {IoctlFails(ENOTTY)};
    kernel_->nvmeAnswers = {-EACCES};
    std::vector<uint8_t> buffer(512);
    drive->Read(0, 1, buffer.data());
    EXPECT_EQ(drive->Path(), c.path) << c.what;
  }
}

TEST_F(PassThroughTest, BlockLayerPathReadsAndWritesTheDevice) {
  // This answer is used up by the probe in Open() and sends the drive to the block layer.
  kernel_->scsiAnswers = {IoctlFails(ENOTTY)};
  auto drive = Open(100);
  ASSERT_EQ(drive->Path(), IoPath::BlockLayer);
  kernel_->commands.clear();
  // The two buffers start out different, so they can match only if the data went through the image
  // and came back.
  std::vector<uint8_t> data(2 * 512, 0xA7), back(2 * 512, 0);
  EXPECT_EQ(drive->Write(40, 2, data.data()), BIOS_OK);
  EXPECT_EQ(drive->Read(40, 2, back.data()), BIOS_OK);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(kernel_->commands.empty());
}

// --- error recovery control -------------------------------------------------------

struct SharedTimers {
  SharedTimers() {
    // The mapping is shared, so what a forked child writes is seen by the parent. Ordinary memory
    // would be copied at the fork and the parent would keep its old values.
    void* memory = mmap(nullptr, sizeof(AtaTimers), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    timers = new (memory) AtaTimers();
  }
  ~SharedTimers() { munmap(timers, sizeof(AtaTimers)); }
  AtaTimers* timers;
};

class ErcTest : public PassThroughTest {
 protected:
  void SetUp() override {
    // The base class creates the fake kernel, so it has to run before the timers are hung into it.
    PassThroughTest::SetUp();
    kernel_->ata = ata_.timers;
    std::fill(identify_, identify_ + 256, 0);
    // Bit 0 of the word says that the drive has SCT and bit 3 that it has error recovery control;
    // both are needed.
    identify_[206] = 0x0009 | 0x0020;  // SCT, with error recovery control
  }
  // The drive in the BIOS table, as the host has it.
  BlockDeviceDrive& AddDrive() {
    // The table owns the drive from here on, and the reference returned is good until
    // BiosClearDrives(). The words of identify_ must be set before this call.
    BiosAddDrive(Open(2048, 512, identify_));
    return *static_cast<BlockDeviceDrive*>(BiosDriveAt(BiosDriveCount() - 1));
  }
  // The SCT commands sent, as (function, timer, value).
  std::vector<std::vector<uint16_t>> SctCommands() const {
    std::vector<std::vector<uint16_t>> sct;
    for (const Command& c : kernel_->commands) {
      // Leaves out the probe, the reads and the NVMe commands; those last have no command block at
      // all.
      if (c.cdb.empty() || c.cdb[0] != 0x85) continue;
      EXPECT_EQ(c.cdb[14], 0xB0);  // SMART
      EXPECT_EQ(c.cdb[4], 0xD6);   // WRITE LOG
      EXPECT_EQ(c.cdb[8], 0xE0);   // the SCT command log
      // The request is one log sector that is written to the drive, also when a timer is asked
      // for. That is why dataOut is filled for both functions.
      EXPECT_EQ(c.dataOut.size(), 512u);
      EXPECT_EQ(c.dataOut[0], 3);  // error recovery control
      sct.push_back({static_cast<uint16_t>(c.dataOut[2] | c.dataOut[3] << 8),
                     static_cast<uint16_t>(c.dataOut[4] | c.dataOut[5] << 8),
                     static_cast<uint16_t>(c.dataOut[6] | c.dataOut[7] << 8)});
    }
    return sct;
  }
  SharedTimers ata_;
  uint16_t identify_[256];
};

TEST_F(ErcTest, SetAtStartAndPutBackOnce) {
  for (bool fixedFormat : {false, true}) {
    ata_.timers->fixedFormat = fixedFormat;
    ata_.timers->read = 0;
    ata_.timers->write = 125;
    kernel_->commands.clear();
    BlockIo.ercTenths = 70;
    AddDrive();
    const std::vector<DriveNote> set = SetErcOfBlockDevices();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(DriveNoteText(set[0], Language::English),
              "/dev/sdz: error recovery control set to 7.0 s for reads and writes (it was no limit for reads, "
              "12.5 s for writes); put back when kovrin ends");
    EXPECT_EQ(ata_.timers->read, 70);
    EXPECT_EQ(ata_.timers->write, 70);
    EXPECT_EQ(SctCommands(), (std::vector<std::vector<uint16_t>>{{2, 1, 0}, {2, 2, 0}, {1, 1, 70}, {1, 2, 70}}));
    EXPECT_TRUE(SetErcOfBlockDevices().empty());  // once

    const std::vector<DriveNote> restored = RestoreErcOfBlockDevices();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(DriveNoteText(restored[0], Language::English), "/dev/sdz: error recovery control put back to no limit for reads, 12.5 s for writes");
    EXPECT_EQ(ata_.timers->read, 0);
    EXPECT_EQ(ata_.timers->write, 125);
    const int sets = ata_.timers->setCommands;
    EXPECT_TRUE(RestoreErcOfBlockDevices().empty());
    BiosClearDrives();  // the drive's end puts nothing back a second time
    EXPECT_EQ(ata_.timers->setCommands, sets);
  }
}

TEST_F(ErcTest, DriveClosedWithoutAnExplicitRestorePutsItBack) {
  ata_.timers->read = ata_.timers->write = 40;
  // 0 is a real request for no limit and differs from the default, with which
  // NothingAskedNothingSent expects no command.
  BlockIo.ercTenths = 0;  // off
  AddDrive();
  SetErcOfBlockDevices();
  EXPECT_EQ(ata_.timers->read, 0);
  EXPECT_EQ(ata_.timers->write, 0);
  // No restore was called, so closing the drive has to do it.
  BiosClearDrives();
  EXPECT_EQ(ata_.timers->read, 40);
  EXPECT_EQ(ata_.timers->write, 40);
}

TEST_F(ErcTest, NothingAskedNothingSent) {
  ata_.timers->read = 33;
  AddDrive();
  kernel_->commands.clear();
  EXPECT_TRUE(SetErcOfBlockDevices().empty());
  EXPECT_TRUE(RestoreErcOfBlockDevices().empty());
  EXPECT_TRUE(SctCommands().empty());
}

TEST_F(ErcTest, DriveWithoutSctOrRefusingItIsToldAndLeftAlone) {
  BlockIo.ercTenths = 70;
  identify_[206] = 0x0001;  // SCT without error recovery control
  AddDrive();
  kernel_->commands.clear();
  std::vector<DriveNote> notes = SetErcOfBlockDevices();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(DriveNoteText(notes[0], Language::English),
            "/dev/sdz: error recovery control left as it is: the drive does not offer SCT error recovery control");
  EXPECT_TRUE(SctCommands().empty());
  BiosClearDrives();

  identify_[206] = 0x0009;
  ata_.timers->read = ata_.timers->write = 20;
  ata_.timers->refuseSet = true;
  AddDrive();
  notes = SetErcOfBlockDevices();
  ASSERT_EQ(notes.size(), 1u);
  const std::string refused = DriveNoteText(notes[0], Language::English);
  EXPECT_EQ(refused.rfind("/dev/sdz: error recovery control left as it is: the drive refused the new value", 0), 0u)
      << refused;
  EXPECT_EQ(ata_.timers->read, 20);
  EXPECT_TRUE(RestoreErcOfBlockDevices().empty());
  // The drive still reads.
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(BiosDriveAt(0)->Read(0, 1, buffer.data()), BIOS_OK);
}

// In a Chinese session the notes are Chinese, in UTF-8, whatever went wrong.
TEST_F(ErcTest, NotesInChinese) {
  const struct {
    const char* what;
    uint16_t sct;  // IDENTIFY word 206
    bool refuseSet, refusePutBack;
    std::string set, putBack;  // "": no note
  } cases[] = {
      {"no error recovery control", 0x0001, false, false,
       U8(u8"/dev/sdz：错误恢复控制保持原样：该硬盘不支持 SCT 错误恢复控制"), ""},
      {"the new value refused", 0x0029, true, false,
       U8(u8"/dev/sdz：错误恢复控制保持原样：硬盘拒绝了新值，而且它的原值无法恢复"), ""},
      {"the old value refused", 0x0029, false, true,
       U8(u8"/dev/sdz：错误恢复控制已设为读写均7.0 秒（原为读2.5 秒，写不限时）；kovrin 结束时恢复"),
       U8(u8"/dev/sdz：错误恢复控制无法恢复为读2.5 秒，写不限时；硬盘保持新值，直到断电")},
  };
  BlockIo.ercTenths = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    identify_[206] = c.sct;
    ata_.timers->read = 25;
    ata_.timers->write = 0;
    ata_.timers->refuseSet = c.refuseSet;
    AddDrive();
    const std::vector<DriveNote> set = SetErcOfBlockDevices();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(DriveNoteText(set[0], Language::Chinese), c.set);
    ata_.timers->refuseSet = c.refusePutBack;
    const std::vector<DriveNote> putBack = RestoreErcOfBlockDevices();
    ASSERT_EQ(putBack.size(), c.putBack.empty() ? 0u : 1u);
    if (!putBack.empty()) {
      EXPECT_EQ(DriveNoteText(putBack[0], Language::Chinese), c.putBack);
    }
    ata_.timers->refuseSet = false;
    BiosClearDrives();
  }
}

TEST_F(ErcTest, CrashHandlerPutsItBack) {
  ata_.timers->read = 0;
  ata_.timers->write = 0;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child plays the whole program: handlers first, then the action they run, then the timers
    // to be put back. The crash must not happen before all three are in place.
    InstallSignalHandlers();
    SetCrashAction(RestoreErcInSignalHandler);
    BlockIo.ercTenths = 55;
    AddDrive();
    SetErcOfBlockDevices();
    // Exit code 3 means the timers were not set, so a restore would prove nothing. Code 4 below
    // means the signal did not end the process. _exit() keeps the child from running the test
    // framework's end and the fixture's destructors.
    if (ata_.timers->read != 55) _exit(3);
    raise(SIGSEGV);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // After its work the handler has to let the signal end the process, so that the crash stays
  // visible to whoever started it.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(ata_.timers->read, 0);
  EXPECT_EQ(ata_.timers->write, 0);
  // Two sets at the start and two to put the values back. More would mean the restore ran twice,
  // fewer that a timer was missed.
  EXPECT_EQ(ata_.timers->setCommands, 4);
}

}  // namespace
