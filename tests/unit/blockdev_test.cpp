// The block-device backend on real kernel block devices: loop devices over a
// sparse file, and over a file of our own FUSE file system whose chosen
// sectors fail with EIO or answer slowly. Needs root, loop devices and FUSE;
// skips with the reason where the machine has none.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "disk/Disk.h"
#include "host/HostTexts.h"
#include "platform/bios/Bios.h"
#include "platform/bios/BlockDeviceDrive.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command; its standard output without the last line feed.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string output;
  // Standard error is merged into the result, so when a tool fails its message is what the caller
  // gets back and can show.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char chunk[256];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  const int rc = pclose(pipe);
  // A command ended by a signal has no exit code and reports -1, which callers testing for
  // non-zero also take as a failure.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string WhyLoopDevicesCannotBeUsed() {
  // Each check returns the reason to skip; an empty result means loop devices can be tried. The
  // losetup run comes last, after the cheaper checks.
  if (geteuid() != 0) return "loop devices need root";
  if (access("/dev/loop-control", F_OK) != 0) return "this machine has no /dev/loop-control";
  int status = 0;
  Shell("losetup --version", &status);
  if (status != 0) return "losetup is not installed";
  return "";
}

int64_t MonotonicMs() {
  // The monotonic clock is not moved by a change of the system time, so the difference of two
  // calls is a true duration.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string FuseHelper() {
#ifdef KOVRIN_FUSE_FAULTY
  // A path fixed at build time wins; the environment variable is read only in a build without it.
  return KOVRIN_FUSE_FAULTY;
#else
  const char* path = std::getenv("KOVRIN_FUSE_FAULTY");
  return path ? path : "";
#endif
}

std::string WhyFuseCannotBeUsed() {
  if (access("/dev/fuse", F_OK) != 0) return "this machine has no /dev/fuse";
  if (FuseHelper().empty() || access(FuseHelper().c_str(), X_OK) != 0)
    return "the FUSE test file system (tests/fuse, fuse_faulty) is not built";
  return "";
}

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body,
// not in a helper. The do/while makes it a single statement, and `why` is evaluated once.
#define SKIP_UNLESS(why)                    \
  do {                                      \
    const std::string reason = (why);       \
    if (!reason.empty()) GTEST_SKIP() << reason; \
  } while (0)

// A loop device over `file`, detached when it goes.
class LoopDevice {
 public:
  LoopDevice(const std::string& file, const std::string& options) {
    int status = 0;
    // With --show losetup prints the device it picked, and that output becomes the path. The
    // constructor does not throw: a test must check that Path() is not empty before going on.
    path_ = Shell("losetup --find --show --direct-io=on " + options + " " + file, &status);
    // The prefix is tested too because Shell mixes in standard error: rfind from position 0
    // matches only at the very start, so a warning printed before the device name counts as a
    // failure.
    if (status != 0 || path_.rfind("/dev/loop", 0) != 0) {
      error_ = "losetup failed: " + path_;
      path_.clear();
    }
  }
  ~LoopDevice() {
    if (!path_.empty()) Shell("losetup -d " + path_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

// Our FUSE file system on `mountPoint`, serving `image` as mountPoint/disk.
class FaultyMount {
 public:
  FaultyMount(const std::string& image, const std::string& mountPoint, const std::vector<std::string>& faults)
      : mountPoint_(mountPoint) {
    // The mount point must already exist as a folder; the tests create it before building this
    // object.
    std::vector<std::string> args = {FuseHelper(), image, mountPoint};
    args.insert(args.end(), faults.begin(), faults.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit leaves without running the test program's exit
      // handlers or flushing its copied output buffers a second time from the child.
      _exit(127);
    }
    // The server needs a moment to mount, so this polls up to 100 times 50 ms, about 5 seconds,
    // and then gives up silently. Tests therefore assert Mounted() themselves.
    for (int k = 0; k < 100 && !Mounted(); ++k) usleep(50000);
  }
  ~FaultyMount() {
    // After Kill() pid_ is -1: the process is already reaped and the mount detached, so nothing is
    // left to do.
    if (pid_ <= 0) return;
    if (Mounted()) Shell("fusermount3 -u " + mountPoint_);
    // The server gets about 5 seconds to end by itself after the unmount. WNOHANG makes waitpid
    // return 0 while it still runs; past the limit it is killed, reaped and its mount detached
    // lazily.
    for (int k = 0; k < 100; ++k) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(50000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    Shell("fusermount3 -u -z " + mountPoint_);
  }
  FaultyMount(const FaultyMount&) = delete;
  FaultyMount& operator=(const FaultyMount&) = delete;
  bool Mounted() const {
    std::error_code ec;
    // The error_code overload makes a broken mount answer false instead of throwing, which matters
    // because the destructor calls this as well.
    return fs::exists(mountPoint_ + "/disk", ec);
  }
  std::string Disk() const { return mountPoint_ + "/disk"; }
  // The file system's server dies: every later access of the file fails.
  void Kill() {
    kill(pid_, SIGKILL);
    // Reaping the child before forgetting its number leaves no zombie, and the -1 set next keeps
    // the destructor from signalling a number the system may have reused.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    Shell("fusermount3 -u -z " + mountPoint_);
  }

 private:
  std::string mountPoint_;
  pid_t pid_ = -1;
};

// A sparse image whose sector n (of `sectorSize` bytes) holds n in every byte
// of its first 8 and 'k' in the rest.
std::string MakeImage(const TempFolder& folder, uint64_t bytes, uint32_t sectorSize, const std::vector<uint64_t>& marked) {
  const std::string path = folder.File("disk.img");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  // EXPECT is used here because the ASSERT macros need a function returning void.
  EXPECT_GE(fd, 0);
  // Growing the empty file leaves holes that read as zeros, so every sector not in `marked` is all
  // zero. The tests rely on that.
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  for (uint64_t n : marked) {
    std::vector<uint8_t> sector(sectorSize, 'k');
    // The mark is the number itself as eight bytes in the machine's own order: on a little-endian
    // machine sector 3 starts 3, 0, 0, 0, 0, 0, 0, 0.
    std::memcpy(sector.data(), &n, 8);
    EXPECT_EQ(pwrite(fd, sector.data(), sectorSize, static_cast<off_t>(n * sectorSize)), static_cast<ssize_t>(sectorSize));
  }
  close(fd);
  return path;
}

// The expected content of a marked sector; it must stay in step with what MakeImage writes.
std::vector<uint8_t> Marked(uint64_t n, uint32_t sectorSize) {
  std::vector<uint8_t> sector(sectorSize, 'k');
  std::memcpy(sector.data(), &n, 8);
  return sector;
}

// The data must hold at least (k + 1) * size bytes, as nothing is checked. For k = 126 and size
// 512 this copies bytes 64512 up to 65024.
std::vector<uint8_t> SectorOf(const std::vector<uint8_t>& data, size_t k, uint32_t size) {
  return std::vector<uint8_t>(data.begin() + k * size, data.begin() + (k + 1) * size);
}

// The access modes (O_RDONLY, O_RDWR ...) of this process's open files on
// block device `path`, from /proc/self/fdinfo.
std::multiset<int> AccessModesOn(const std::string& path) {
  struct stat device;
  std::multiset<int> modes;
  if (stat(path.c_str(), &device) != 0) return modes;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat st;
    if (stat(entry.path().c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != device.st_rdev) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string key; info >> key;) {
      if (key != "flags:") continue;
      std::string octal;
      info >> octal;
      modes.insert(static_cast<int>(std::stoul(octal, nullptr, 8)) & O_ACCMODE);
    }
  }
  return modes;
}

// Empties the drive table when it goes, so that no drive holds a loop device
// while it is detached.
struct DriveTableGuard {
  // Declare it after the LoopDevice: locals are destroyed in reverse order, so the drives close
  // first. TearDown would be too late, since it runs after the test's locals are gone.
  ~DriveTableGuard() { BiosClearDrives(); }
};

class BlockDeviceTest : public ::testing::Test {
 protected:
  // The drive table is shared by the whole program, so each test starts from an empty one whatever
  // ran before.
  void SetUp() override { BiosClearDrives(); }
  void TearDown() override { BiosClearDrives(); }
  TempFolder folder_{"kovrin-blockdev"};
};

TEST_F(BlockDeviceTest, LoopDeviceOf512ByteSectorsThroughUnalignedBuffers) {
  SKIP_UNLESS(WhyLoopDevicesCannotBeUsed());
  const std::string image = MakeImage(folder_, 8 << 20, 512, {3, 129, 16383});
  LoopDevice loop(image, "");
  ASSERT_FALSE(loop.Path().empty()) << loop.Error();
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenBlockDevice(loop.Path(), error);
  ASSERT_TRUE(drive) << error;
  EXPECT_EQ(drive->Parameters().sectors, 16384u);
  EXPECT_EQ(drive->Parameters().bytesPerSector, 512);
  EXPECT_EQ(drive->Parameters().interfaceType[0], 0) << "a loop device has no interface";
  EXPECT_FALSE(drive->Parameters().hasDpte) << "nor IDENTIFY data";

  // A 65024-byte read at an odd sector, into a buffer O_DIRECT cannot take.
  std::vector<uint8_t> storage(65024 + 1);
  uint8_t* unaligned = storage.data() + 1;
  ASSERT_EQ(drive->Read(3, 127, unaligned), 0);
  std::vector<uint8_t> block(unaligned, unaligned + 65024);
  EXPECT_EQ(SectorOf(block, 0, 512), Marked(3, 512));
  EXPECT_EQ(SectorOf(block, 126, 512), Marked(129, 512));
  EXPECT_EQ(SectorOf(block, 1, 512), std::vector<uint8_t>(512, 0));

  // Opened for reading only: a write is refused until the drive is opened
  // for writing, and no open file of this process may write the device.
  std::memset(unaligned, 'w', 2 * 512);
  EXPECT_EQ(AccessModesOn(loop.Path()), std::multiset<int>{O_RDONLY});
  EXPECT_EQ(drive->Write(1000, 2, unaligned), 0x03);
  ASSERT_TRUE(drive->OpenForWriting(error)) << error;
  EXPECT_EQ(AccessModesOn(loop.Path()), (std::multiset<int>{O_RDONLY, O_RDWR}));
  ASSERT_EQ(drive->Write(1000, 2, unaligned), 0);

  // A read that crosses the end is a failure; the sectors before it arrive.
  std::memset(unaligned, 0xEE, 8 * 512);
  EXPECT_EQ(drive->Read(16380, 8, unaligned), 0x04);
  EXPECT_EQ(std::vector<uint8_t>(unaligned + 3 * 512, unaligned + 4 * 512), Marked(16383, 512));
  drive.reset();
  EXPECT_EQ(ReadWholeFile(image).substr(1000 * 512, 1024), std::string(1024, 'w'));
}

TEST_F(BlockDeviceTest, LoopDeviceOf4096ByteSectorsTakes15SectorBlocks) {
  SKIP_UNLESS(WhyLoopDevicesCannotBeUsed());
  // The marks are the first and the last sector of the 15-sector block read below: 7 and 7 + 14 =
  // 21.
  const std::string image = MakeImage(folder_, 8 << 20, 4096, {7, 21});
  LoopDevice loop(image, "--sector-size 4096");
  ASSERT_FALSE(loop.Path().empty()) << loop.Error();
  DriveTableGuard guard;
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenBlockDevice(loop.Path(), error);
  ASSERT_TRUE(drive) << error;
  EXPECT_EQ(drive->Parameters().sectors, 2048u);
  EXPECT_EQ(drive->Parameters().bytesPerSector, 4096);
  BiosAddDrive(std::move(drive));

  // Cleared first, so that the 1 expected below cannot be a value left by an earlier test.
  LastDriveNumber = 0;
  std::vector<DriveListStruc> array(DriveArraySize);
  FillDrivesArray(array.data());
  ASSERT_EQ(LastDriveNumber, 1);
  EXPECT_EQ(array[0].BytesPerSector, 4096);
  BytesPerSector = 4096;
  // The 7 spare bytes let the read start at an odd address, as in the 512-byte test.
  std::vector<uint8_t> buffer(15 * 4096 + 7);
  ASSERT_EQ(VerifyMultipleSectors(7, 0, 15, buffer.data() + 7), 0);
  std::vector<uint8_t> block(buffer.begin() + 7, buffer.end());
  EXPECT_EQ(SectorOf(block, 0, 4096), Marked(7, 4096));
  EXPECT_EQ(SectorOf(block, 14, 4096), Marked(21, 4096));
}

// A loop device takes no pass-through: its transfers go through the block
// layer, and the notes say so and why; an image file has only the file
// system; the host's option forces the block layer.
TEST_F(BlockDeviceTest, LoopDeviceAndImageFileFallBackToTheBlockLayerAndSaySo) {
  SKIP_UNLESS(WhyLoopDevicesCannotBeUsed());
  const std::string image = MakeImage(folder_, 1 << 20, 512, {5});
  LoopDevice loop(image, "");
  ASSERT_FALSE(loop.Path().empty()) << loop.Error();
  DriveTableGuard guard;
  for (bool forced : {false, true}) {
    BlockIo.blockLayerOnly = forced;
    std::string error;
    std::unique_ptr<BiosDrive> drive = OpenBlockDevice(loop.Path(), error);
    BlockIo = BlockIoSettings{};
    ASSERT_TRUE(drive) << error;
    auto* device = dynamic_cast<BlockDeviceDrive*>(drive.get());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Path(), IoPath::BlockLayer);
    const std::string expected = loop.Path() + ": reads and writes go through the kernel's block layer, with its " +
                                 "time limits and retries" +
                                 (forced ? " (--block-layer)" : ": pass-through is not available (SG_IO: ");
    const std::string note = DriveNoteText(device->PathNote(), Language::English);
    EXPECT_EQ(note.substr(0, expected.size()), expected) << note;
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(drive->Read(5, 1, sector.data()), 0);
    EXPECT_EQ(sector, Marked(5, 512));
    if (forced) BiosAddDrive(std::move(drive));  // the last one opened stays for the notes
  }
  std::string error;
  std::unique_ptr<BiosDrive> file = OpenImageFile(image + "", error);
  ASSERT_TRUE(file) << error;
  BiosAddDrive(std::move(file));
  const std::vector<DriveNote> notes = DriveIoNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(DriveNoteText(notes[0], Language::English),
            loop.Path() + ": reads and writes go through the kernel's block layer, with its time limits and retries "
                          "(--block-layer)");
  EXPECT_EQ(DriveNoteText(notes[1], Language::English),
            "image file " + image + ": read and written through the file system (no pass-through for a file)");
}

// What the host knows a drive by: an image file by its path, device and
// inode, so that a copy of the same size is another drive; a loop device by
// its backing file, whichever loop device it is.
TEST_F(BlockDeviceTest, HostIdentityNamesTheFileBehindTheDrive) {
  SKIP_UNLESS(WhyLoopDevicesCannotBeUsed());
  const std::string image = MakeImage(folder_, 1 << 20, 512, {});
  const std::string copy = folder_.File("copy.img");
  ASSERT_EQ(std::system(("cp " + image + " " + copy).c_str()), 0);
  DriveTableGuard guard;
  auto identityOf = [](std::unique_ptr<BiosDrive> drive) {
    BiosClearDrives();
    BiosAddDrive(std::move(drive));
    return BiosHostIdentity(0x80);
  };
  std::string error;
  const std::string own = identityOf(OpenImageFile(image, error));
  struct stat st;
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  EXPECT_EQ(own, "image " + image + " (device " + std::to_string(major(st.st_dev)) + ":" +
                     std::to_string(minor(st.st_dev)) + ", inode " + std::to_string(st.st_ino) + ")");
  EXPECT_NE(identityOf(OpenImageFile(copy, error)), own);
  std::string first, second;
  for (std::string* loopIdentity : {&first, &second}) {
    LoopDevice loop(image, "");
    ASSERT_FALSE(loop.Path().empty()) << loop.Error();
    *loopIdentity = identityOf(OpenBlockDevice(loop.Path(), error));
    BiosClearDrives();
  }
  EXPECT_EQ(first, "loop over " + own.substr(6));
  EXPECT_EQ(second, first);
  EXPECT_EQ(BiosHostIdentity(0x80), "");  // no drive
}

TEST_F(BlockDeviceTest, MountedOrExclusivelyHeldDiskIsRefused) {
  SKIP_UNLESS(WhyLoopDevicesCannotBeUsed());
  const std::string image = MakeImage(folder_, 8 << 20, 512, {});
  LoopDevice loop(image, "");
  ASSERT_FALSE(loop.Path().empty()) << loop.Error();
  std::string error;

  // On Linux, O_EXCL without O_CREAT claims a block device exclusively, and a mount makes the same
  // kind of claim, so this stands in for another user of the disk.
  const int holder = open(loop.Path().c_str(), O_RDONLY | O_EXCL);
  ASSERT_GE(holder, 0) << std::strerror(errno);
  EXPECT_FALSE(OpenBlockDevice(loop.Path(), error));
  EXPECT_NE(error.find("mounted or in use"), std::string::npos) << error;
  EXPECT_NE(error.find("will not be touched"), std::string::npos) << error;
  close(holder);
  // The returned drive is a temporary that closes at the end of this check, so the device is free
  // again for mkfs.
  EXPECT_TRUE(OpenBlockDevice(loop.Path(), error)) << error;

  int status = 0;
  const std::string mkfs = Shell("mkfs.ext2 -q -F " + loop.Path(), &status);
  ASSERT_EQ(status, 0) << mkfs;
  fs::create_directory(folder_.File("mnt"));
  const std::string mount = Shell("mount -t ext2 " + loop.Path() + " " + folder_.File("mnt"), &status);
  if (status != 0) GTEST_SKIP() << "cannot mount ext2 here: " << mount;
  // Without this, text left from the earlier refusal could satisfy the last check.
  error.clear();
  // Only the outcome is kept, and the unmount runs before anything is checked, so a failed
  // expectation cannot leave the file system mounted on the loop device.
  const bool opened = OpenBlockDevice(loop.Path(), error) != nullptr;
  Shell("umount " + folder_.File("mnt"));
  EXPECT_FALSE(opened) << "a mounted disk must not be opened";
  EXPECT_NE(error.find("mounted or in use"), std::string::npos) << error;
}

TEST_F(BlockDeviceTest, KernelErrorsSlowSectorsAndHealingThroughFuse) {
  SKIP_UNLESS(WhyLoopDevicesCannotBeUsed());
  SKIP_UNLESS(WhyFuseCannotBeUsed());
  const std::string image = MakeImage(folder_, 4 << 20, 512, {99, 101});
  fs::create_directory(folder_.File("mnt"));
  FaultyMount mount(image, folder_.File("mnt"), {"--fail", "100:1", "--slow", "200:1:300"});
  ASSERT_TRUE(mount.Mounted()) << "fuse_faulty did not mount";
  LoopDevice loop(mount.Disk(), "");
  ASSERT_FALSE(loop.Path().empty()) << loop.Error();
  DriveTableGuard guard;
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenBlockDevice(loop.Path(), error);
  ASSERT_TRUE(drive) << error;
  BiosAddDrive(std::move(drive));
  BytesPerSector = 512;

  std::vector<uint8_t> block(65024);
  FillLastReadWriteError(0);
  EXPECT_EQ(VerifyMultipleSectors(64, 0, 127, block.data()), 0x10);
  EXPECT_EQ(LastReadWriteError.ErrorCode, 0x10u);
  EXPECT_FALSE(LastReadWriteError.DriveNotReady) << "EIO is an ordinary bad sector";

  std::vector<uint8_t> sector(512);
  EXPECT_EQ(ReadSector(99, 0, sector.data()), 0);
  EXPECT_EQ(sector, Marked(99, 512));
  EXPECT_EQ(ReadSector(100, 0, sector.data()), 0x10);
  EXPECT_EQ(ReadSector(101, 0, sector.data()), 0);
  EXPECT_EQ(sector, Marked(101, 512));

  const int64_t before = MonotonicMs();
  EXPECT_EQ(ReadSector(200, 0, sector.data()), 0);
  const int64_t slowMs = MonotonicMs() - before;
  EXPECT_GE(slowMs, 250) << "the slow sector answered at once";

  bool WriteError = false;
  std::vector<uint8_t> fresh(512, 'h');
  ASSERT_TRUE(BiosOpenForWriting(0x80, error)) << error;
  EXPECT_EQ(WriteSector(WriteError, 100, 0, fresh.data()), 0);
  EXPECT_FALSE(WriteError);
  EXPECT_EQ(ReadSector(100, 0, sector.data()), 0) << "a written sector heals";
  EXPECT_EQ(sector, fresh);
  EXPECT_EQ(VerifyMultipleSectors(64, 0, 127, block.data()), 0);
  EXPECT_EQ(LastReadWriteError.ErrorCode, 0u);
}

// A loop device whose backing file went away fails every read with EIO, as
// a bad sector does: the sector that read before tells them apart, and the
// drive that is gone is not ready (80h, which stops a prescan).
TEST_F(BlockDeviceTest, DeviceThatFailsEverythingIsNotReadyNotBad) {
  SKIP_UNLESS(WhyLoopDevicesCannotBeUsed());
  SKIP_UNLESS(WhyFuseCannotBeUsed());
  const std::string image = MakeImage(folder_, 4 << 20, 512, {});
  fs::create_directory(folder_.File("mnt"));
  FaultyMount mount(image, folder_.File("mnt"), {"--fail", "100:1"});
  ASSERT_TRUE(mount.Mounted()) << "fuse_faulty did not mount";
  LoopDevice loop(mount.Disk(), "");
  ASSERT_FALSE(loop.Path().empty()) << loop.Error();
  DriveTableGuard guard;
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenBlockDevice(loop.Path(), error);
  ASSERT_TRUE(drive) << error;
  BiosAddDrive(std::move(drive));
  BytesPerSector = 512;

  std::vector<uint8_t> block(65024);
  // This successful read comes first on purpose: it gives the drive a sector known to be readable,
  // against which later failures can be judged.
  EXPECT_EQ(VerifyMultipleSectors(0, 0, 64, block.data()), 0);
  EXPECT_EQ(VerifyMultipleSectors(64, 0, 127, block.data()), 0x10) << "a bad sector while the drive reads";
  mount.Kill();
  // Sectors 254 to 380 leave out the faulty 100, so this failure can come only from the dead
  // server. The cast keeps the low byte, so 80h compares equal even if the result is signed.
  EXPECT_EQ(static_cast<uint8_t>(VerifyMultipleSectors(254, 0, 127, block.data())), 0x80);
  EXPECT_TRUE(LastReadWriteError.BreakSectorPrescanOnly);
}

}  // namespace
