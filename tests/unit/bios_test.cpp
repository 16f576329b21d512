/*
 * Checks the simulated and image-backed drives, the drive table that answers with BIOS status
 * codes, and the readers of sysfs, udev and identification pages. Tests mostly build their own
 * input, such as a JSON description, a temporary folder or a fake sysfs tree, and compare the
 * answers with literal values. Those built on SimulatedDriveTest run on a fake clock, so the time
 * a transfer costs can be checked to the millisecond, while one test goes back to the real clock
 * to cut a wait short with a signal. The drive table and the pending signal belong to the whole
 * process, so the tests that fill them empty them again before they end.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/DemoDrive.h"
#include "host/HostTexts.h"
#include "platform/bios/Bios.h"
#include "platform/bios/DiskUse.h"
#include "platform/bios/Identify.h"
#include "platform/bios/SimulatedDrive.h"
#include "platform/bios/Sysfs.h"
#include "platform/clock/Clock.h"
#include "platform/console/Signals.h"
#include "support/FakeSysfs.h"
#include "support/Regeneration.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A refused description fails the test through EXPECT, which does not stop it, and a null pointer
// is returned. Callers go on to use the drive, so pass only descriptions that must be accepted. A
// relative image name in the description is looked up in `folder`.
std::unique_ptr<SimulatedDrive> Drive(const std::string& json, const std::string& folder = "") {
  std::string error;
  std::unique_ptr<SimulatedDrive> drive = MakeSimulatedDrive(json, "test.drive", folder, error);
  EXPECT_TRUE(drive) << error;
  return drive;
}

// `sector` counts from the start of the buffer and is not a disk address: after a read that began
// at 800, index 50 is sector 850. The buffer must hold at least (sector + 1) * size bytes.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& data, size_t sector, uint32_t size = 512) {
  return std::vector<uint8_t>(data.begin() + sector * size, data.begin() + (sector + 1) * size);
}

// Measures waits without ClockMs, which a test may have faked, and on a clock that does not jump
// when the time of day is set.
double MonotonicSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// TearDown runs even after a failed ASSERT, so a broken test cannot leave the fake clock to the
// tests that follow it in the same process.
class SimulatedDriveTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFakeClock(); }
  void TearDown() override { UseRealClock(); }
  // Milliseconds of program time one call takes.
  template <class F>
  int32_t TimeOf(F f) {
    // Takes the difference of two readings, so several calls can follow each other in one test
    // without resetting the clock. It relies on the drive spending its time on the same clock that
    // ClockMs reads.
    const int32_t before = ClockMs();
    f();
    return ClockMs() - before;
  }
};

// --- errno to status -------------------------------------------------------------

TEST(BiosStatusFromErrno, MapsMediumErrorsGoneDrivesAndTheRest) {
  // The groups match what the drives answer elsewhere in these tests: 10h for an unreadable
  // sector, 80h for a time-out, 03h for a write-protected image and 01h for a bad request. ENOSPC,
  // ENOMEM and EFAULT stand for the errors outside those groups and share BBh. Zero must stay
  // zero, since 0 means success.
  struct {
    int err;
    uint8_t status;
  } cases[] = {
      {0, 0x00},          {EIO, 0x10},        {EILSEQ, 0x10},    {ENODATA, 0x10},  {EBADMSG, 0x10},
      {EREMOTEIO, 0x10},  {ETIMEDOUT, 0x80},  {ENODEV, 0x80},    {ENXIO, 0x80},    {ENOMEDIUM, 0x80},
      {EROFS, 0x03},      {EACCES, 0x03},     {EPERM, 0x03},     {EINVAL, 0x01},   {ENOSPC, 0xBB},
      {ENOMEM, 0xBB},     {EFAULT, 0xBB},
  };
  // The error's text is added because a failure in any case reports this same line.
  for (const auto& c : cases) EXPECT_EQ(BiosStatusFromErrno(c.err), c.status) << std::strerror(c.err);
}

// --- drive descriptions --------------------------------------------------------------

TEST(DriveDescription, RefusesWrongFilesNamingTheField) {
  // Some cases sit just past a limit. With 100 sectors the last is 99, so first 98 with count 3
  // covers 98 to 100 and is refused. First 10 with count 5 covers 10 to 14, so a defect at 14
  // overlaps it. The last case has the later entry begin lower, 18 to 20 against 20, and the
  // message must still name the later entry, defects[1], as the one that overlaps.
  struct {
    // A std::string and not a plain pointer, because one case is put together at run time: 1 with
    // 400 zeros behind it. Like 1e400 it is larger than the largest double, about 1.8e308, so it
    // must be refused as a number before its value is judged.
    std::string json;
    // The text expected straight after the word "field ". Where only the quoted name is given, the
    // wording of the reason is left open.
    const char* field;
  } cases[] = {
      {R"({"sector_size": 512})", "\"sectors\": missing"},
      {R"({"sectors": "1000"})", "\"sectors\""},
      {R"({"sectors": 1.5})", "\"sectors\""},
      {R"({"sectors": -4})", "\"sectors\""},
      {R"({"sectors": 0})", "\"sectors\""},
      {R"({"sectors": 100, "colour": "red"})", "\"colour\": unknown field"},
      {R"({"sectors": 100, "sector_size": 1000})", "\"sector_size\""},
      {R"({"sectors": 100, "sector_size": 8192})", "\"sector_size\""},
      {R"({"sectors": 100, "interface": "SATA-III-X"})", "\"interface\": longer than 8"},
      {R"({"sectors": 100, "interface": 5})", "\"interface\": must be a string"},
      {R"({"sectors": 100, "model": "0123456789012345678901234567890123456789X"})", "\"model\": longer than 40"},
      {R"({"sectors": 100, "firmware": "123456789"})", "\"firmware\": longer than 8"},
      {R"({"sectors": 100, "model": "caf\u00e9"})", "\"model\": must be printable ASCII"},
      {R"({"sectors": 100, "serial": "012345678901234567890"})", "\"serial\": longer than 20"},
      {R"({"sectors": 100, "wwn": "5000C500A1B2C3"})", "\"wwn\": must be 16 hex digits beginning with 5"},
      {R"({"sectors": 100, "wwn": "6000C500A1B2C3D4"})", "\"wwn\": must be 16 hex digits beginning with 5"},
      {R"({"sectors": 100, "wwn": "5000C500A1B2C3DX"})", "\"wwn\": must be 16 hex digits beginning with 5"},
      {R"({"sectors": 100, "port": 65536})", "\"port\""},
      {R"({"sectors": 1e400})", "\"sectors\": number out of range"},
      {"{\"sectors\": 1" + std::string(400, '0') + "}", "\"sectors\": number out of range"},
      {R"({"sectors": 100, "sector_size": -1e400})", "\"sector_size\": number out of range"},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "bad"}, {"first": 1e999, "kind": "bad"}]})",
       "\"defects[1].first\": number out of range"},
      {R"({"sectors": 100, "defects": [7, 1e999]})", "\"defects[0]\": must be an object"},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "slow", "ms": 60001}]})",
       "\"defects[0].ms\": must be from 0 to 60000"},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "timeout", "ms": 3600000}]})",
       "\"defects[0].ms\": must be from 0 to 60000"},
      {R"({"sectors": 100, "mb_per_s": 1e-9})", "\"mb_per_s\": must be from 0.01 to 1000000"},
      {R"({"sectors": 100, "mb_per_s": 1e7})", "\"mb_per_s\": must be from 0.01 to 1000000"},
      {R"({"sectors": 100, "mb_per_s": 0})", "\"mb_per_s\""},
      {R"({"sectors": 100, "mb_per_s": "fast"})", "\"mb_per_s\""},
      {R"({"sectors": 100, "image": ""})", "\"image\""},
      {R"({"sectors": 100, "image": "no-such-image.img"})", "\"image\": /nonexistent/no-such-image.img: No such file"},
      {R"({"sectors": 100, "defects": {"first": 1}})", "\"defects\": must be an array"},
      {R"({"sectors": 100, "defects": [7]})", "\"defects[0]\": must be an object"},
      {R"({"sectors": 100, "defects": [{"first": 1}]})", "\"defects[0].kind\": missing"},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "broken"}]})", "\"defects[0].kind\": unknown kind"},
      {R"({"sectors": 100, "defects": [{"kind": "bad"}]})", "\"defects[0].first\": missing"},
      {R"({"sectors": 100, "defects": [{"first": 100, "kind": "bad"}]})", "\"defects[0].first\": the defect runs beyond"},
      {R"({"sectors": 100, "defects": [{"first": 98, "count": 3, "kind": "bad"}]})", "\"defects[0].first\""},
      {R"({"sectors": 100, "defects": [{"first": 1, "count": 0, "kind": "bad"}]})", "\"defects[0].count\""},
      {R"({"sectors": 100, "defects": [{"first": -1, "kind": "bad"}]})", "\"defects[0].first\""},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "bad", "ms": 5}]})", "\"defects[0].ms\": unknown field of a \"bad\""},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "slow"}]})", "\"defects[0].ms\": missing"},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "outage"}]})", "\"defects[0].ms\": missing"},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "weak", "heal_after": 0}]})", "\"defects[0].heal_after\""},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "write-fail", "status": 0}]})", "\"defects[0].status\""},
      {R"({"sectors": 100, "defects": [{"first": 1, "kind": "write-fail", "status": 256}]})", "\"defects[0].status\""},
      {R"({"sectors": 100, "defects": [{"first": 10, "count": 5, "kind": "bad"}, {"first": 14, "kind": "slow", "ms": 1}]})",
       "\"defects[1]\": overlaps defects[0]"},
      {R"({"sectors": 100, "defects": [{"first": 20, "kind": "bad"}, {"first": 18, "count": 3, "kind": "weak"}]})",
       "\"defects[1]\": overlaps defects[0]"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The folder does not exist, which the case with no-such-image.img needs: its message must
    // show the folder joined to the image name and the system's "No such file".
    EXPECT_FALSE(MakeSimulatedDrive(c.json, "bad.drive", "/nonexistent", error)) << c.json;
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with the name passed in.
    EXPECT_EQ(error.rfind("bad.drive: ", 0), 0u) << error;
    EXPECT_NE(error.find(std::string("field ") + c.field), std::string::npos) << c.json << "\n  gave: " << error;
  }
}

TEST(DriveDescription, RefusesTextThatIsNotAnObject) {
  // Empty text, an object cut off before its closing brace, and two valid JSON values of the wrong
  // type. None of them has a field to blame, so only the name at the start of the message is
  // checked.
  for (const char* json : {"", "{\"sectors\": 100", "[1, 2]", "42"}) {
    std::string error;
    EXPECT_FALSE(MakeSimulatedDrive(json, "odd.drive", "", error)) << json;
    EXPECT_EQ(error.rfind("odd.drive: ", 0), 0u) << error;
  }
}

TEST(DriveDescription, FileThatCannotBeReadNamesTheFile) {
  std::string error;
  EXPECT_FALSE(OpenSimulatedDrive("/nonexistent/x.drive", error));
  EXPECT_NE(error.find("/nonexistent/x.drive"), std::string::npos) << error;
  TempFolder folder;
  // On Linux a folder can be opened for reading and only the read then fails, with EISDIR. That is
  // a different failure from the missing file above, and its text must reach the message too.
  EXPECT_FALSE(OpenSimulatedDrive(folder.Path(), error));
  EXPECT_EQ(error, folder.Path() + ": Is a directory");
}

// A list in shuffled order, long enough to span several read buffers of the
// file: the table comes out sorted, each defect with its own fields, and an
// overlap is named by the places in the list.
TEST(DriveDescription, DefectsInAnyOrderFormOneSortedTable) {
  // Defects start 10 sectors apart and run at most 4, so none overlap. The last starts at 49990
  // and ends at 49993, well within the 100000 sectors of the description.
  constexpr uint64_t kDefects = 5000;
  std::vector<uint64_t> places(kDefects);
  for (uint64_t k = 0; k < kDefects; ++k) places[k] = k;
  // A fixed seed repeats the same order on each run with the same C library, so a failure can be
  // reproduced.
  std::srand(12);
  // A Fisher-Yates shuffle: the entry at k changes places with one from 0 to k. Swapping keeps
  // each number in the list exactly once, which the check of the sorted table depends on.
  for (uint64_t k = kDefects - 1; k > 0; --k) std::swap(places[k], places[static_cast<uint64_t>(std::rand()) % (k + 1)]);
  // Defect at place p starts at 10p, runs p % 4 + 1 sectors, slow by p ms.
  auto List = [&](const std::string& extra) {
    // `extra` goes in behind the last defect and has to bring its own leading comma. A defect
    // added that way has index 5000 in the list.
    std::string json = R"({"sectors": 100000, "defects": [)";
    for (uint64_t k = 0; k < kDefects; ++k)
      json += (k ? ", " : "") + std::string(R"({"first": )") + std::to_string(places[k] * 10) +
              R"(, "count": )" + std::to_string(places[k] % 4 + 1) + R"(, "kind": "slow", "ms": )" +
              std::to_string(places[k]) + "}";
    return json + extra + "]}";
  };
  TempFolder folder;
  WriteWholeFile(folder.File("long.drive"), List(""));
  // Guards the premise of the test. Most entries take 58 bytes with their comma, so 5000 of them
  // come to about 290000, above the 196608 asked for here. A shorter format or fewer defects could
  // let the file fit into too few buffers.
  ASSERT_GT(ReadWholeFile(folder.File("long.drive")).size(), 3u * 65536);
  std::string error;
  std::unique_ptr<BiosDrive> opened = OpenSimulatedDrive(folder.File("long.drive"), error);
  ASSERT_TRUE(opened) << error;
  // The drive is held as a BiosDrive, so the cast is needed to reach Defects. It is unchecked and
  // holds because a description opens as a SimulatedDrive. The reference stays good only while
  // `opened` lives.
  const auto& table = static_cast<SimulatedDrive&>(*opened).Defects();
  // ASSERT and not EXPECT, because the loop below indexes the table up to this size.
  ASSERT_EQ(table.size(), kDefects);
  for (uint64_t p = 0; p < kDefects; ++p) {
    EXPECT_EQ(table[p].first, p * 10);
    EXPECT_EQ(table[p].count, p % 4 + 1);
    EXPECT_EQ(table[p].kind, DefectKind::Slow);
    EXPECT_EQ(table[p].ms, p);
  }

  // A defect inside the one at place 3 (sectors 30-33), wherever it is.
  const uint64_t inside = std::find(places.begin(), places.end(), 3) - places.begin();
  // After sorting, the two would stand side by side at 3 and 4. The message must instead give 5000
  // for the added defect and the shuffled position in `inside` for the other, since those are the
  // places the writer of the description can find.
  EXPECT_FALSE(MakeSimulatedDrive(List(R"(, {"first": 32, "kind": "bad"})"), "x.drive", "", error));
  EXPECT_EQ(error, "x.drive: field \"defects[" + std::to_string(kDefects) + "]\": overlaps defects[" +
                       std::to_string(inside) + "]");
}

TEST(DriveDescription, GivesTheParametersAndIdentifyData) {
  auto drive = Drive(R"({"sectors": 160086528, "sector_size": 4096, "interface": "SATA", "port": 258,
                         "model": "KV DEMO 160", "firmware": "1.0A", "mb_per_s": 400})");
  const BiosDriveParameters& p = drive->Parameters();
  EXPECT_EQ(p.sectors, 160086528u);
  EXPECT_EQ(p.bytesPerSector, 4096);
  // The length is given because the field is filled to 8 characters with blanks; the text is not
  // taken to end in a zero byte.
  EXPECT_EQ(std::string(p.interfaceType, 8), "SATA    ");
  // Port 258 is 0102h, and the path holds it low byte first: 2, then 1.
  EXPECT_EQ(p.devicePath[0], 2);
  EXPECT_EQ(p.devicePath[1], 1);
  EXPECT_TRUE(p.hasDevicePath);
  EXPECT_TRUE(p.hasDpte);
  uint16_t words[256];
  // If this failed, the words would still be uninitialised, so the test must stop here.
  ASSERT_TRUE(drive->Identify(words));
  // The model takes words 27 to 46, two characters each. "KV DEMO 160" has 11 characters, so "16"
  // lands in word 31 and the last "0" shares word 32 with the first blank of the padding.
  EXPECT_EQ(words[27], ('K' << 8) | 'V');  // ATA strings: first character in the high byte
  EXPECT_EQ(words[28], (' ' << 8) | 'D');
  EXPECT_EQ(words[31], ('1' << 8) | '6');
  EXPECT_EQ(words[32], ('0' << 8) | ' ');
  EXPECT_EQ(words[33], (' ' << 8) | ' ');  // blank padded to 40
  EXPECT_EQ(words[46], (' ' << 8) | ' ');
  EXPECT_EQ(words[23], ('1' << 8) | '.');
  EXPECT_EQ(words[24], ('0' << 8) | 'A');
  // The sector count is split with its low half first: 160086528 is 098ABA00h, so word 100 holds
  // BA00h and word 101 holds 098Ah. The high half is below 8000h, so shifting it as an int stays
  // positive.
  EXPECT_EQ(words[100] | words[101] << 16, 160086528);
}

// What a drive proves of itself, as the statistics slots and the undo journal
// read it from its IDENTIFY data.
TEST(DriveDescription, ProvesTheSerialAndWwnItDeclares) {
  // A serial loses the blanks on both sides, and one that fills all 20 characters is kept whole.
  // The WWN is declared here in small letters and must come back in capitals.
  const struct {
    const char* description;
    const char* serial;
    const char* wwn;
  } cases[] = {
      {R"({"sectors": 100, "model": "M", "serial": "WD-WX41A", "wwn": "50014ee2b5c6d7e8"})", "WD-WX41A",
       "50014EE2B5C6D7E8"},
      {R"({"sectors": 100, "model": "M", "serial": "  S3Z9NB0K  "})", "S3Z9NB0K", ""},
      {R"({"sectors": 100, "model": "M", "serial": "12345678901234567890"})", "12345678901234567890", ""},
      {R"({"sectors": 100, "model": "M"})", "", ""},                 // the made-up serial names no drive
      {R"({"sectors": 100, "serial": "NO-IDENTIFY"})", "", ""},     // no IDENTIFY without a model
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Emptying the table first makes the drive of this case the first one added, and so number
    // 80h, whatever an earlier case or test left behind.
    BiosClearDrives();
    BiosAddDrive(Drive(c.description));
    const DriveProof proof = BiosDriveProof(0x80);
    EXPECT_EQ(proof.serial, c.serial);
    EXPECT_EQ(proof.wwn, c.wwn);
  }
  BiosClearDrives();
}

TEST(DriveDescription, WithoutModelOrInterfaceThereIsNoIdentifyAndNoInterface) {
  // Only the number of sectors is given, so this shows the defaults: 512-byte sectors, an empty
  // interface type and no DPTE.
  auto drive = Drive(R"({"sectors": 1000})");
  EXPECT_EQ(drive->Parameters().bytesPerSector, 512);
  EXPECT_EQ(drive->Parameters().interfaceType[0], 0);
  EXPECT_FALSE(drive->Parameters().hasDpte);
  uint16_t words[256];
  EXPECT_FALSE(drive->Identify(words));
}

TEST(DriveDescription, BuiltInDemoDriveShowsEveryKindOfFinding) {
  std::string error;
  auto demo = MakeSimulatedDrive(DemoDriveJson, "demo.drive", ".", error);
  ASSERT_TRUE(demo) << error;
  EXPECT_EQ(demo->Parameters().sectors, 8388608u);
  EXPECT_EQ(std::string(demo->Parameters().interfaceType, 4), "SATA");
  EXPECT_TRUE(demo->Parameters().hasDpte);
  // Gathered over all defects, so the demo may list them in any order and number. The time-out is
  // checked on each defect instead, because a single one is already too many.
  bool weak = false, bad = false, slow = false;
  for (const SimulatedDefect& d : demo->Defects()) {
    weak |= d.kind == DefectKind::Weak;
    bad |= d.kind == DefectKind::Bad;
    slow |= d.kind == DefectKind::Slow;
    EXPECT_NE(d.kind, DefectKind::Timeout) << "the demo must not stop a prescan";
  }
  EXPECT_TRUE(weak && bad && slow);
}

// --- defect semantics ------------------------------------------------------------------

TEST_F(SimulatedDriveTest, UnwrittenSectorsReadTheirPatternAndWrittenOnesTheirData) {
  auto drive = Drive(R"({"sectors": 1000})");
  // EEh in the buffer makes a sector that the read left out stand out from both its pattern and
  // the written data.
  std::vector<uint8_t> block(127 * 512, 0xEE);
  ASSERT_EQ(drive->Read(800, 127, block.data()), 0);
  EXPECT_EQ(Slice(block, 0), Pattern(800));
  EXPECT_EQ(Slice(block, 126), Pattern(926));
  // The patterns must differ from sector to sector, or the comparisons above could not tell a
  // sector that was read from the wrong place.
  EXPECT_NE(Pattern(800), Pattern(801));

  std::vector<uint8_t> ones(2 * 512, 0xFF);
  // Sectors 850 and 851 are written, which are indexes 50 and 51 of the read from 800. Indexes 49
  // and 52 check that the neighbours on both sides kept their pattern.
  ASSERT_EQ(drive->Write(850, 2, ones.data()), 0);
  ASSERT_EQ(drive->Read(800, 127, block.data()), 0);
  EXPECT_EQ(Slice(block, 49), Pattern(849));
  EXPECT_EQ(Slice(block, 50), std::vector<uint8_t>(512, 0xFF));
  EXPECT_EQ(Slice(block, 51), std::vector<uint8_t>(512, 0xFF));
  EXPECT_EQ(Slice(block, 52), Pattern(852));

  // Giving a sector its content back (as a regeneration does) keeps it.
  std::vector<uint8_t> original = Pattern(850);
  ASSERT_EQ(drive->Write(850, 1, original.data()), 0);
  EXPECT_EQ(drive->SectorContents(850), Pattern(850));
  // Restoring 850 must not drop what was written to 851 by the same call earlier.
  EXPECT_EQ(drive->SectorContents(851), std::vector<uint8_t>(512, 0xFF));
}

TEST_F(SimulatedDriveTest, BlockReadFailsWithItsFirstFailingSectorAndKeepsTheDataBeforeIt) {
  auto drive = Drive(R"({"sectors": 1000, "defects": [
      {"first": 110, "kind": "seek"}, {"first": 105, "count": 2, "kind": "bad"}]})");
  std::vector<uint8_t> block(20 * 512, 0xEE);
  // Sectors 100 to 119 hold both defects. The bad sector 105 comes before the seek defect at 110,
  // so the answer is 10h and not 40h, although the seek defect is listed first.
  EXPECT_EQ(drive->Read(100, 20, block.data()), 0x10);
  for (size_t s = 0; s < 5; ++s) EXPECT_EQ(Slice(block, s), Pattern(100 + s)) << s;
  // From the failing sector on nothing is copied, not even the healthy sectors such as 107, so the
  // filling is still there.
  for (size_t s = 5; s < 20; ++s) EXPECT_EQ(Slice(block, s), std::vector<uint8_t>(512, 0xEE)) << s;
  // Sectors 107 to 116 start behind the bad ones, so the seek defect at 110 is now the first to
  // fail.
  EXPECT_EQ(drive->Read(107, 10, block.data()), 0x40);
  EXPECT_EQ(drive->Read(111, 10, block.data()), 0);
}

TEST_F(SimulatedDriveTest, KindsOfDefectAnswerReadsAndWritesAsDescribed) {
  auto drive = Drive(R"({"sectors": 1000, "defects": [
      {"first": 10, "kind": "bad"},
      {"first": 20, "kind": "weak", "heal_after": 2},
      {"first": 30, "kind": "slow", "ms": 300},
      {"first": 40, "kind": "timeout"},
      {"first": 50, "kind": "seek"},
      {"first": 60, "kind": "write-fail"},
      {"first": 70, "kind": "write-fail", "status": 204}]})");
  std::vector<uint8_t> sector(512, 0x5A);
  struct {
    uint64_t lba;
    // The middle column shows what a write changes. A bad sector accepts the write and still
    // cannot be read; a write-fail sector is the reverse. Without a status a write-fail answers
    // 04h, and the status 204 of the last one is CCh.
    uint8_t read, write, readAfterWrite;
  } cases[] = {
      {10, 0x10, 0x00, 0x10}, {30, 0x00, 0x00, 0x00}, {40, 0x80, 0x80, 0x80},
      {50, 0x40, 0x40, 0x40}, {60, 0x00, 0x04, 0x00}, {70, 0x00, 0xCC, 0x00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drive->Read(c.lba, 1, sector.data()), c.read) << c.lba;
    EXPECT_EQ(drive->Write(c.lba, 1, sector.data()), c.write) << c.lba;
    EXPECT_EQ(drive->Read(c.lba, 1, sector.data()), c.readAfterWrite) << c.lba;
  }
  // A failed write stores nothing.
  EXPECT_EQ(drive->SectorContents(60), Pattern(60));

  // A weak sector heals after its heal_after-th write, a block write counting too.
  EXPECT_EQ(drive->Read(20, 1, sector.data()), 0x10);
  // The first of the two writes that heal_after asks for; the read after it must still fail.
  EXPECT_EQ(drive->Write(20, 1, sector.data()), 0);
  EXPECT_EQ(drive->Read(20, 1, sector.data()), 0x10);
  std::vector<uint8_t> block(8 * 512, 0x33);
  // The block covers sectors 16 to 23, so sector 20 gets its second write and heals, holding the
  // data of the block and not that of the first write.
  EXPECT_EQ(drive->Write(16, 8, block.data()), 0);
  EXPECT_EQ(drive->Read(20, 1, sector.data()), 0);
  EXPECT_EQ(sector, std::vector<uint8_t>(512, 0x33));
  EXPECT_EQ(drive->WriteCount(20), 2u);
}

// The first transfer that touches an outage begins it: for its ms every
// read and write of the whole drive fails with 10h, and nothing is stored;
// then the drive is whole again, and the same sectors never begin another.
TEST_F(SimulatedDriveTest, OutageFailsTheWholeDriveForItsTime) {
  // At this speed one 512-byte sector takes 1 ms, which the steps around the end of the outage
  // count on.
  auto drive = Drive(R"({"sectors": 1000, "mb_per_s": 0.48828125, "defects": [
      {"first": 500, "count": 2, "kind": "outage", "ms": 800}]})");
  std::vector<uint8_t> block(8 * 512, 0x33);
  EXPECT_EQ(drive->Read(490, 8, block.data()), 0) << "not touched yet";
  // Taken just before the read that touches sector 500, because the 800 ms count from there. The
  // read of 490 to 497 has already spent its own time.
  const int32_t begun = ClockMs();
  EXPECT_EQ(drive->Read(496, 8, block.data()), 0x10);
  EXPECT_EQ(drive->Read(10, 1, block.data()), 0x10) << "a sector far away fails too";
  EXPECT_EQ(drive->Write(20, 1, block.data()), 0x10);
  EXPECT_EQ(drive->SectorContents(20), Pattern(20)) << "a write in the outage stores nothing";
  // Sets the clock to exactly 799 ms after the start by moving it only the rest of the way, so the
  // test need not know what the failed transfers cost.
  AdvanceFakeClock(begun + 799 - ClockMs());
  // Still inside the outage at 799 ms. The read itself moves the clock on by the last millisecond,
  // so the same read on the next line finds the drive working.
  EXPECT_EQ(drive->Read(10, 1, block.data()), 0x10);
  EXPECT_EQ(drive->Read(10, 1, block.data()), 0) << "800 ms after it began";
  EXPECT_EQ(drive->Read(500, 2, block.data()), 0);
  EXPECT_EQ(Slice(block, 1), Pattern(501));
  // The buffer starts with what was just read from sector 500, so writing its first sector to 501
  // stores the pattern of 500 there. That is why the check below expects Pattern(500) and not
  // Pattern(501).
  EXPECT_EQ(drive->Write(501, 1, block.data()), 0);
  EXPECT_EQ(drive->SectorContents(501), Pattern(500));
}

TEST_F(SimulatedDriveTest, BlockWriteStoresTheSectorsBeforeItsFailingOne) {
  auto drive = Drive(R"({"sectors": 1000, "defects": [{"first": 13, "kind": "write-fail", "status": 5},
                                                       {"first": 15, "kind": "weak"}]})");
  std::vector<uint8_t> block(10 * 512, 0x77);
  // Of sectors 10 to 19, those from 10 to 12 are stored. The failure at 13 gives the answer, here
  // the status 5 from the description, and 14 keeps its pattern although it is healthy.
  EXPECT_EQ(drive->Write(10, 10, block.data()), 5);
  EXPECT_EQ(drive->SectorContents(12), std::vector<uint8_t>(512, 0x77));
  EXPECT_EQ(drive->SectorContents(13), Pattern(13));
  EXPECT_EQ(drive->SectorContents(14), Pattern(14));
  // A write that never reached the weak sector must not count towards healing it.
  EXPECT_EQ(drive->WriteCount(15), 0u) << "the weak sector after the failure was not written";
}

// The last block, sectors 0 to 63, shows how the parts add up: two slow sectors of 300 ms each,
// the time-out at 40 with 100 ms, the one at 50 with 2500 ms, and 64 ms to move 64 sectors, 3264
// ms in all.
TEST_F(SimulatedDriveTest, TimeIsTheSectorsMsPlusTheTransfer) {
  // 0.48828125 MiB/s moves one 512-byte sector per millisecond.
  auto drive = Drive(R"({"sectors": 100000, "mb_per_s": 0.48828125, "defects": [
      {"first": 30, "count": 2, "kind": "slow", "ms": 300}, {"first": 40, "kind": "timeout"},
      {"first": 50, "kind": "timeout", "ms": 2500}]})");
  std::vector<uint8_t> buffer(2048 * 512);
  EXPECT_EQ(TimeOf([&] { drive->Read(1000, 2048, buffer.data()); }), 2048);
  EXPECT_EQ(TimeOf([&] { drive->Write(1000, 2048, buffer.data()); }), 2048);
  // The slow sectors and the time-outs answer after their ms.
  EXPECT_EQ(TimeOf([&] { drive->Read(30, 1, buffer.data()); }), 301);
  // This time-out has no ms in its description and takes 100 by default; the 1 on top is the
  // transfer of the sector.
  EXPECT_EQ(TimeOf([&] { drive->Read(40, 1, buffer.data()); }), 101);
  EXPECT_EQ(TimeOf([&] { drive->Read(50, 1, buffer.data()); }), 2501);
  // A block spends the ms of every sector in it, failing or not.
  EXPECT_EQ(TimeOf([&] { drive->Read(0, 64, buffer.data()); }), 600 + 100 + 2500 + 64);
}

TEST_F(SimulatedDriveTest, TimeBelowOneMillisecondAddsUpOverManyReads) {
  auto drive = Drive(R"({"sectors": 1000000, "mb_per_s": 1000})");
  // One such block takes about 0.062 ms, which would round to nothing on a clock of whole
  // milliseconds. The drive has to carry the fraction from call to call for 7874 reads to reach
  // 488.28, seen as 488.
  std::vector<uint8_t> block(127 * 512);
  // 7874 blocks of 65024 bytes: 512 MB at 1000 MiB/s, about 488 ms.
  EXPECT_EQ(TimeOf([&] {
              // Stops when a whole block no longer fits. 7874 blocks cover 999998 sectors, and the
              // last two are not read.
              for (uint64_t lba = 0; lba + 127 <= 1000000; lba += 127) drive->Read(lba, 127, block.data());
            }),
            488);
}

TEST_F(SimulatedDriveTest, RequestsPastTheEndAnswerSectorNotFound) {
  auto drive = Drive(R"({"sectors": 100})");
  std::vector<uint8_t> buffer(4 * 512);
  // Sectors 98 and 99 are the last two, so this must work; one sector more in the next line must
  // not. A request that only partly lies past the end gets the same answer as one that starts
  // there.
  EXPECT_EQ(drive->Read(98, 2, buffer.data()), 0);
  EXPECT_EQ(drive->Read(98, 3, buffer.data()), 0x04);
  EXPECT_EQ(drive->Read(100, 1, buffer.data()), 0x04);
  EXPECT_EQ(drive->Write(99, 2, buffer.data()), 0x04);
}

TEST_F(SimulatedDriveTest, RecordsOperationsWhenAsked) {
  auto drive = Drive(R"({"sectors": 100, "defects": [{"first": 5, "kind": "bad"}]})");
  std::vector<uint8_t> buffer(8 * 512);
  // Made before recording is switched on, so it must not appear in the list.
  drive->Read(0, 8, buffer.data());
  drive->RecordOperations(true);
  drive->Read(0, 8, buffer.data());
  drive->Write(5, 1, buffer.data());
  drive->Read(5, 1, buffer.data());
  using Op = SimulatedDrive::Operation;
  // The fields are whether it was a write, the first sector, the count and the status. Each call
  // gives one entry however many sectors it moves, and failed calls are listed as well: the read
  // of 0 to 7 fails at the bad sector 5.
  EXPECT_EQ(drive->Operations(),
            (std::vector<Op>{{false, 0, 8, 0x10}, {true, 5, 1, 0x00}, {false, 5, 1, 0x10}}));
  drive->ClearOperations();
  EXPECT_TRUE(drive->Operations().empty());
}

TEST_F(SimulatedDriveTest, BackingImageHoldsTheContent) {
  TempFolder folder;
  std::string image(10 * 512, 'a');
  // Only sector 1 differs, so the read that starts there shows that a sector number is turned into
  // the right place in the file.
  image.replace(512, 512, std::string(512, 'b'));
  WriteWholeFile(folder.File("disk.img"), image);
  auto drive = Drive(R"({"sectors": 10, "image": "disk.img"})", folder.Path());
  std::vector<uint8_t> buffer(4 * 512);
  ASSERT_EQ(drive->Read(1, 4, buffer.data()), 0);
  EXPECT_EQ(Slice(buffer, 0), std::vector<uint8_t>(512, 'b'));
  EXPECT_EQ(Slice(buffer, 1), std::vector<uint8_t>(512, 'a'));
  std::vector<uint8_t> c(512, 'c');
  ASSERT_EQ(drive->Write(0, 1, c.data()), 0);
  // The file is read while the drive is still open, so the write must have reached it by now. The
  // 513th byte is the first of sector 1 and shows that the write ended at its boundary.
  EXPECT_EQ(ReadWholeFile(folder.File("disk.img")).substr(0, 513), std::string(512, 'c') + "b");
}

// An image must hold the whole drive, be a regular file, and is looked for
// beside the description; writes never change its size.
TEST(DriveImage, MustBeARegularFileHoldingEverySector) {
  TempFolder folder;
  fs::create_directory(folder.File("sub"));
  WriteWholeFile(folder.File("sub/ten.img"), std::string(10 * 512, 'i'));
  // 12388 bytes: three sectors of 4096 with 100 bytes left over. Three sectors are accepted and
  // the rest ignored; a fourth would need 16384.
  WriteWholeFile(folder.File("sub/big.img"), std::string(3 * 4096 + 100, 'i'));
  WriteWholeFile(folder.File("sub/odd.img"), std::string(9 * 512 + 300, 'i'));
  // Opening a FIFO for reading normally waits until a writer comes. If the image were opened that
  // way, the test would hang here and not fail.
  mkfifo(folder.File("sub/fifo").c_str(), 0600);
  fs::create_directory(folder.File("sub/folder"));
  // The case with 18446744073709551615 sectors has the largest 64-bit number, and 512 times that
  // does not fit into 64 bits. The message must show the largest number as the size needed; a
  // product that wrapped around could look small enough for the file.
  struct {
    const char* json;
    // An empty text checks only that the image is refused with its path; the reason may be any.
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"sectors": 10, "image": "ten.img"})", nullptr},
      {R"({"sectors": 8, "image": "ten.img"})", nullptr},
      {R"({"sectors": 3, "sector_size": 4096, "image": "big.img"})", nullptr},
      {R"({"sectors": 11, "image": "ten.img"})", "holds 5120 bytes, the drive needs 5632"},
      {R"({"sectors": 10, "image": "odd.img"})", "holds 4908 bytes, the drive needs 5120"},
      {R"({"sectors": 4, "sector_size": 4096, "image": "big.img"})", "the drive needs 16384"},
      {R"({"sectors": 18446744073709551615, "image": "ten.img"})", "the drive needs 18446744073709551615"},
      {R"({"sectors": 1, "image": "fifo"})", "not a regular file"},
      {R"({"sectors": 1, "image": "folder"})", ""},
      {R"({"sectors": 1, "image": "sub/ten.img"})", "No such file"},
  };
  for (const auto& c : cases) {
    // The description lies in sub, and image names are taken from there. So "ten.img" is found,
    // while "sub/ten.img" means sub/sub/ten.img and does not exist.
    const std::string path = folder.File("sub/x.drive");
    WriteWholeFile(path, c.json);
    std::string error;
    const bool opened = OpenSimulatedDrive(path, error) != nullptr;
    EXPECT_EQ(opened, c.error == nullptr) << c.json << "\n  gave: " << error;
    if (c.error) {
      EXPECT_NE(error.find(path + ": field \"image\": " + folder.File("sub/")), std::string::npos) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.json << "\n  gave: " << error;
    }
  }
  EXPECT_EQ(fs::file_size(folder.File("sub/ten.img")), 10u * 512);
}

TEST(DriveImage, WritesNeverGrowTheFile) {
  TempFolder folder;
  WriteWholeFile(folder.File("d.img"), std::string(10 * 512 + 100, 'i'));
  std::string error;
  // Two drives share one file and end in different places: this one has 10 sectors, worked out
  // from the file size, and the simulated one has the 9 it declares.
  auto image = OpenImageFile(folder.File("d.img"), error);
  ASSERT_TRUE(image) << error;
  auto simulated = Drive(R"({"sectors": 9, "image": "d.img"})", folder.Path());
  const std::vector<uint8_t> data(4 * 512, 'w');
  // Sectors 8 to 11 begin inside both drives and end outside both, so each must refuse the
  // request.
  EXPECT_EQ(image->Write(8, 4, data.data()), 0x04) << "a write reaching past the end";
  EXPECT_EQ(simulated->Write(8, 4, data.data()), 0x04);
  // Sector 9 is the last one of the image drive and already outside the simulated one, which
  // writes its own last sector, 8, in the next line.
  EXPECT_EQ(image->Write(9, 1, data.data()), 0);
  EXPECT_EQ(simulated->Write(8, 1, data.data()), 0);
  const std::string bytes = ReadWholeFile(folder.File("d.img"));
  EXPECT_EQ(bytes.size(), 10u * 512 + 100) << "grown or shortened";
  // Starting at sector 8 there must be one sector written through each drive, then the 100 bytes
  // behind the last whole sector as they were.
  EXPECT_EQ(bytes.substr(8 * 512), std::string(2 * 512, 'w') + std::string(100, 'i')) << "the tail was written";
}

// Reading a drive's image leaves the file's access time alone.
TEST(DriveImage, ReadsDoNotTouchTheAccessTime) {
  TempFolder folder;
  const std::string path = folder.File("a.img");
  WriteWholeFile(path, std::string(8 * 512, 'a'));
  // An access time before the change time: a relatime mount would update it.
  const timespec old[2] = {{1000000000, 0}, {UTIME_OMIT, UTIME_OMIT}};
  // Setting the access time also moves the file's change time to now. The access time is then
  // older than the change time, which is what makes a relatime mount update it on an ordinary
  // read.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  std::string error;
  auto image = OpenImageFile(path, error);
  ASSERT_TRUE(image) << error;
  auto simulated = Drive(R"({"sectors": 8, "image": "a.img"})", folder.Path());
  std::vector<uint8_t> buffer(8 * 512);
  EXPECT_EQ(image->Read(0, 8, buffer.data()), 0);
  EXPECT_EQ(simulated->Read(0, 8, buffer.data()), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

// A simulated wait stands for a drive's time; a termination signal ends it,
// so that the program can act on the signal.
TEST(SimulatedDriveTime, ATerminationSignalEndsTheWait) {
  // The wait has to be a real one for a signal to interrupt it, which is why this test does not
  // use the fixture with the fake clock.
  UseRealClock();
  // Must come before the thread starts, since SIGTERM without a handler would end the whole test
  // program.
  InstallSignalHandlers();
  auto drive = Drive(R"({"sectors": 100, "defects": [{"first": 0, "count": 100, "kind": "slow", "ms": 60000}]})");
  std::thread signaller([] {
    // Gives the read below 0.2 seconds to get into its wait before the signal is sent.
    usleep(200000);
    kill(getpid(), SIGTERM);
  });
  std::vector<uint8_t> buffer(100 * 512);
  const double begin = MonotonicSeconds();
  // EXPECT matters here: an ASSERT that failed would leave the function before the join, and
  // destroying a thread that is still joinable ends the program.
  EXPECT_EQ(drive->Read(0, 100, buffer.data()), 0) << "the data comes all the same";
  const double waited = MonotonicSeconds() - begin;
  signaller.join();
  EXPECT_EQ(PendingSignal(), SIGTERM);
  EXPECT_LT(waited, 30) << "100 minutes of reading were due";
  EXPECT_EQ(Slice(buffer, 99), Pattern(99));
  std::vector<uint8_t> one(512);
  // The signal is still recorded, so this read of one sector, due to take 60 seconds, must be cut
  // short as well although no new signal arrives.
  const double again = MonotonicSeconds();
  drive->Read(5, 1, one.data());
  EXPECT_LT(MonotonicSeconds() - again, 30) << "a later wait, the signal recorded";
  // Takes back the recorded signal. It is kept for the whole process and would cut short the waits
  // of later tests.
  RaisePendingSignal(0);
}

// --- image files and the drive table ---------------------------------------------------------

TEST(ImageFile, SectorsOf512BytesWithoutTheShortTail) {
  TempFolder folder;
  WriteWholeFile(folder.File("x.img"), std::string(10 * 512 + 100, 'x'));
  std::string error;
  auto drive = OpenImageFile(folder.File("x.img"), error);
  ASSERT_TRUE(drive) << error;
  // The file has 5220 bytes, which is ten sectors of 512 and 100 bytes over; the remainder does
  // not count as a sector.
  EXPECT_EQ(drive->Parameters().sectors, 10u);
  EXPECT_EQ(drive->Parameters().bytesPerSector, 512);
  EXPECT_FALSE(drive->Parameters().hasDpte);

  std::vector<uint8_t> data(2 * 512, 'y');
  EXPECT_EQ(drive->Write(8, 2, data.data()), 0);
  std::vector<uint8_t> back(3 * 512, 0);
  // Sectors 7 to 9: the first was left alone and the last is the second one just written.
  EXPECT_EQ(drive->Read(7, 3, back.data()), 0);
  EXPECT_EQ(Slice(back, 0), std::vector<uint8_t>(512, 'x'));
  EXPECT_EQ(Slice(back, 2), std::vector<uint8_t>(512, 'y'));
  // Sector 9 exists but the next would begin in the 100-byte tail. The whole request fails, so a
  // caller cannot take a short read for a good one.
  EXPECT_EQ(drive->Read(9, 2, back.data()), 0x04) << "a read past the end is a failure";
  EXPECT_EQ(drive->Read(10, 1, back.data()), 0x04);

  EXPECT_FALSE(OpenImageFile(folder.Path(), error)) << "a folder is no image";
  // One byte short of a single sector, so there is no drive to open.
  WriteWholeFile(folder.File("tiny.img"), std::string(511, 't'));
  EXPECT_FALSE(OpenImageFile(folder.File("tiny.img"), error));
}

TEST(ImageFile, ReadOnlyFileIsAWriteProtectedDrive) {
  TempFolder folder;
  WriteWholeFile(folder.File("ro.img"), std::string(4 * 512, 'r'));
  std::string path = folder.File("ro.img");
  // Root writes every file whatever its mode: a read-only bind mount stops it.
  const bool root = geteuid() == 0;
  if (root) {
    fs::create_directory(folder.File("ro"));
    const std::string mount = "mount --bind " + folder.Path() + " " + folder.File("ro");
    // The first command mounts the folder a second time and the second makes only that mount
    // read-only, so the test can go on writing to the original folder.
    if (std::system((mount + " && mount -o remount,ro,bind " + folder.File("ro") + " 2>/dev/null").c_str()) != 0) {
      // The bind may have worked and only the remount failed, so the mount is taken away before
      // the test is skipped.
      std::system(("umount " + folder.File("ro") + " 2>/dev/null").c_str());
      GTEST_SKIP() << "no read-only bind mount here";
    }
    path = folder.File("ro/ro.img");
  } else {
    // Replaces the whole mode, so the owner loses the right to write and keeps only the right to
    // read.
    fs::permissions(path, fs::perms::owner_read);
  }
  std::string error;
  auto drive = OpenImageFile(path, error);
  std::vector<uint8_t> data(512, 'w');
  // The results are only collected here and checked after the unmount, so that no failed check can
  // leave the mount behind. FFh marks a drive that did not open and matches neither expected
  // answer.
  const uint8_t written = drive ? drive->Write(0, 1, data.data()) : 0xFF;
  const uint8_t read = drive ? drive->Read(0, 1, data.data()) : 0xFF;
  // Closes the image file first, because a file system with an open file on it refuses to be
  // unmounted.
  drive.reset();
  if (root) std::system(("umount " + folder.File("ro")).c_str());
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(written, 0x03);
  EXPECT_EQ(read, 0);
  // The read replaced the 'w' bytes in the buffer with what the file holds, which shows that the
  // refused write changed nothing.
  EXPECT_EQ(data, std::vector<uint8_t>(512, 'r'));
}

TEST(DriveTable, IndexZeroIsDrive80hAndAbsentDrivesAnswerBadCommand) {
  BiosClearDrives();
  // Numbers follow the order of adding: this drive becomes 80h and the next 81h. Only the second
  // has a model, so only it can answer IDENTIFY below.
  BiosAddDrive(Drive(R"({"sectors": 100})"));
  BiosAddDrive(Drive(R"({"sectors": 200, "model": "SECOND"})"));
  EXPECT_EQ(BiosDriveCount(), 2u);
  BiosDriveParameters p;
  ASSERT_EQ(BiosGetDriveParameters(0x81, p), 0);
  EXPECT_EQ(p.sectors, 200u);
  EXPECT_NE(BiosGetDriveParameters(0x82, p), 0);
  EXPECT_NE(BiosGetDriveParameters(0x00, p), 0);
  uint16_t words[256];
  EXPECT_FALSE(BiosIdentify(0x80, words));
  EXPECT_TRUE(BiosIdentify(0x81, words));
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(BiosExtendedRead(0x80, 99, 1, buffer.data()), 0);
  EXPECT_EQ(BiosExtendedRead(0x82, 0, 1, buffer.data()), 0x01);
  // A request for no sectors is refused with 01h even on a drive that exists, the same answer an
  // absent drive gives.
  EXPECT_EQ(BiosExtendedRead(0x80, 0, 0, buffer.data()), 0x01);
  EXPECT_EQ(BiosExtendedWrite(0x82, 0, 1, buffer.data()), 0x01);
  BiosClearDrives();
  // BiosDriveAt takes a position that counts from 0, unlike the calls above, which take drive
  // numbers from 80h.
  EXPECT_EQ(BiosDriveAt(0), nullptr);
}

// --- sysfs -------------------------------------------------------------------------------------

TEST(Sysfs, ListsBlockDevicesInNameOrderWithWhyVirtualOpticalAndEmptyOnesAreNeverOffered) {
  FakeSysfs sys;
  // These disks are all made alike and differ only in name, so the name alone must decide here:
  // sr0 is an optical drive and sda is not. They are added out of order to show that the list gets
  // sorted.
  for (const char* name : {"sdb", "loop0", "ram0", "zram0", "dm-0", "md127", "sr0", "fd0", "nvme0n1", "sda", "vda"})
    sys.Disk(name, std::string("devices/x/") + name);
  sys.Disk("sdc", "devices/x/sdc");
  sys.File("devices/x/sdc/type", "5");  // a SCSI optical drive
  // With "0" as its last argument sdd stays in the list with a reason. The loop and RAM devices
  // below get the same "0" but no device path, and must be missing from the list altogether.
  sys.Disk("sdd", "devices/x/sdd", "0");  // a card reader without a card
  sys.Disk("loop1", "", "0");             // a loop device with no file: no disk at all
  sys.Disk("ram1", "", "0");
  std::vector<std::pair<std::string, std::string>> listed;
  for (const SysfsBlockDevice& d : ListHostBlockDevices(sys.Root()))
    listed.emplace_back(d.name, NeverOfferedText(d.neverOffered, Language::English));
  // An empty text means that the disk may be offered. The order is that of the characters in the
  // names, so sr0 comes after sdd.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"dm-0", "a device-mapper device (LVM, dm-crypt)"},
      {"fd0", "a floppy drive"},
      {"loop0", "a loop device"},
      {"md127", "a software RAID (md) device"},
      {"nvme0n1", ""},
      {"ram0", "a RAM disk"},
      {"sda", ""},
      {"sdb", ""},
      {"sdc", "an optical drive"},
      {"sdd", "no medium"},
      {"sr0", "an optical drive"},
      {"vda", ""},
      {"zram0", "a compressed RAM disk (zram)"},
  };
  EXPECT_EQ(listed, expected);
}

TEST(Sysfs, InterfaceAndPortFromTheDevicePath) {
  FakeSysfs sys;
  const std::string ahci = "devices/pci0000:00/0000:00:1f.2";
  sys.Disk("sda", ahci + "/ata3/host2/target2:0:0/2:0:0:0");
  sys.Link(ahci + "/driver", "bus/pci/drivers/ahci");
  // port_no counts from 1 and the result from 0, so 3 is expected as port 2 and the 1 of sdb as
  // port 0.
  sys.File(ahci + "/ata3/ata_port/ata3/port_no", "3");
  sys.File(ahci + "/ata3/host2/target2:0:0/2:0:0:0/model", "WDC WD5000AAKX  ");
  sys.File(ahci + "/ata3/host2/target2:0:0/2:0:0:0/rev", "1H15");
  const std::string piix = "devices/pci0000:00/0000:00:01.1";
  sys.Disk("sdb", piix + "/ata1/host0/target0:0:0/0:0:0:0");
  // The paths of sda and sdb are built alike, through ataN and hostN. What tells SATA from ATA is
  // the driver linked at the controller above them, ahci or ata_piix.
  sys.Link(piix + "/driver", "bus/pci/drivers/ata_piix");
  sys.File(piix + "/ata1/ata_port/ata1/port_no", "1");
  sys.Disk("sdc", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0");
  sys.Disk("nvme0n1", "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0");
  sys.File("devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/model", "Samsung SSD 970");
  // A virtio disk is reported as SCSI. loop0 below has no device path, so its interface and model
  // stay empty.
  sys.Disk("vda", "devices/pci0000:00/0000:00:04.0/virtio1");
  sys.Disk("loop0", "");

  struct {
    const char* name;
    const char* interface;
    uint16_t port;
    const char* model;
  } cases[] = {
      {"sda", "SATA", 2, "WDC WD5000AAKX"}, {"sdb", "ATA", 0, ""},        {"sdc", "USB", 0, ""},
      {"nvme0n1", "NVME", 0, "Samsung SSD 970"}, {"vda", "SCSI", 0, ""}, {"loop0", "", 0, ""},
  };
  for (const auto& c : cases) {
    SysfsDiskInfo info = ReadSysfsDiskInfo(sys.Root(), c.name);
    EXPECT_EQ(info.interfaceType, c.interface) << c.name;
    EXPECT_EQ(info.port, c.port) << c.name;
    EXPECT_EQ(info.model, c.model) << c.name;
  }
  EXPECT_EQ(ReadSysfsDiskInfo(sys.Root(), "sda").firmware, "1H15");
}

// --- identity from the bytes each bus answers ------------------------------------------------

// "00 83 00 0c ..." as bytes, the way a capture is written down.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // Steps over one blank or one pair of digits at a time, so any number of blanks may stand
  // between pairs but none inside a pair. A single digit left at the end is dropped.
  for (size_t at = 0; at + 1 < hex.size(); at += hex[at] == ' ' ? 1 : 2)
    if (hex[at] != ' ') bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
  return bytes;
}

// A VPD page 80h: the header, then the serial as the device pads it.
std::vector<uint8_t> UnitSerialPage(const std::string& serial, size_t declared) {
  // The length goes in high byte first and is written as given, even if it does not match the
  // serial, which is how the cases with a wrong length are made. Built from a list of characters,
  // the string keeps its leading zero byte.
  const std::string page = std::string{'\0', '\x80', static_cast<char>(declared >> 8), static_cast<char>(declared)} + serial;
  return std::vector<uint8_t>(page.begin(), page.end());
}

TEST(DriveIdentity, UnitSerialPageGivesTheSerialWithoutItsPadding) {
  // The serial ends at the declared length or at the end of the answer, whichever comes first: 40
  // declared with 8 present gives all 8, and 8 declared with 12 present drops "junk". The USB case
  // passes a length of 12 to its string so that the three zero bytes are kept. A page with code
  // 83h, or one shorter than the 4-byte header, gives no serial.
  const struct {
    const char* what;
    std::vector<uint8_t> page;
    const char* serial;
  } cases[] = {
      {"libata, right-aligned in 20", UnitSerialPage("        WD-WCC4N1KPL", 20), "WD-WCC4N1KPL"},
      {"USB bridge, NUL-padded", UnitSerialPage(std::string("KVU-OWN-1\0\0\0", 12), 12), "KVU-OWN-1"},
      {"longer than the answer", UnitSerialPage("Z1D0ABCD", 40), "Z1D0ABCD"},
      {"shorter than the answer", UnitSerialPage("Z1D0ABCDjunk", 8), "Z1D0ABCD"},
      {"all blanks", UnitSerialPage("            ", 12), ""},
      {"another page", Bytes("00 83 00 04 41 42 43 44"), ""},
      {"cut off", Bytes("00 80 00"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VpdUnitSerial(c.page.data(), c.page.size()), c.serial) << c.what;
}

TEST(DriveIdentity, DeviceIdentificationPageGivesTheLogicalUnitsNaaElseItsEui64) {
  // Each entry in a page starts with four bytes. The low half of the first is 1 for binary or 2
  // for ASCII, the low half of the second is the kind, 2 for EUI-64 and 3 for NAA, and the fourth
  // is the length. Bits 4 and 5 of the second say whom the entry names: 03h has 0 there, the unit
  // itself, and 93h has 1, a port.
  const struct {
    const char* what;
    const char* page;
    // An NAA comes back as bare capital hex digits and an EUI-64 with "eui." before it. The NAA
    // wins even if the EUI-64 stands first. One of zeros, one in ASCII, or one that claims 8 bytes
    // where the page has 6 left counts as none.
    const char* wwn;
  } cases[] = {
      // A vendor-specific ASCII name, the unit's NAA 5, then the target port's NAA.
      {"QEMU scsi-hd", "00 83 00 20  02 00 00 04 6b 76 75 31  01 03 00 08 50 00 c5 00 a1 b2 c3 d4"
                       "  61 93 00 08 50 00 c5 00 ff ff ff 01", "5000C500A1B2C3D4"},
      // libata: the T10 vendor id ("ATA     " and model), then the NAA.
      {"libata", "00 83 00 18  02 01 00 08 41 54 41 20 20 20 20 20  01 03 00 08 50 01 4e e2 b5 c6 d7 e8",
       "50014EE2B5C6D7E8"},
      {"NAA 6, 16 bytes", "00 83 00 14  01 03 00 10 60 05 07 68 02 80 80 a1 a0 00 00 00 00 00 00 2c",
       "60050768028080A1A00000000000002C"},
      // Only a port has an NAA: the unit's EUI-64 names it.
      {"port NAA, unit EUI-64", "00 83 00 18  61 93 00 08 50 00 c5 00 ff ff ff 01  01 02 00 08 00 11 22 33 44 55 66 77",
       "eui.0011223344556677"},
      {"EUI-64 before NAA", "00 83 00 18  01 02 00 08 00 11 22 33 44 55 66 77  01 03 00 08 50 00 c5 00 a1 b2 c3 d4",
       "5000C500A1B2C3D4"},
      {"NAA of zeros", "00 83 00 0c  01 03 00 08 00 00 00 00 00 00 00 00", ""},
      {"NAA cut short by the page", "00 83 00 0a  01 03 00 08 50 00 c5 00 a1 b2", ""},
      {"NAA in ASCII", "00 83 00 0c  02 03 00 08 35 30 30 30 43 35 30 30", ""},
      {"nothing but a vendor name", "00 83 00 08  02 00 00 04 6b 76 75 31", ""},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> page = Bytes(c.page);
    EXPECT_EQ(VpdDesignatorWwn(page.data(), page.size()), c.wwn) << c.what;
  }
}

TEST(DriveIdentity, NvmeIdentifyGivesTheControllersSerialAndTheNamespacesName) {
  std::vector<uint8_t> controller(4096, 0);
  // The serial takes bytes 4 to 23, filled up with blanks that must not come back with it.
  std::memcpy(controller.data() + 4, "S4EWNX0R123456J     ", 20);
  // The model follows directly at byte 24, so a serial read past its 20 bytes would run into this
  // text.
  std::memcpy(controller.data() + 24, "Samsung SSD 980 1TB", 19);
  EXPECT_EQ(NvmeControllerSerial(controller.data()), "S4EWNX0R123456J");
  // Clears just the serial and leaves the model, so an empty result also shows that nothing is
  // borrowed from the next field.
  std::fill(controller.begin() + 4, controller.begin() + 24, 0);
  EXPECT_EQ(NvmeControllerSerial(controller.data()), "");

  const std::vector<uint8_t> nguid = Bytes("00 25 38 5b 71 b0 e5 a1 00 00 00 00 00 00 00 01");
  const std::vector<uint8_t> eui = Bytes("00 25 38 5b 71 b0 e5 a1");
  std::vector<uint8_t> ns(4096, 0);
  EXPECT_EQ(NvmeNamespaceWwn(ns.data()), "");
  // The 8-byte EUI-64 lies at 120, right behind the 16 bytes from 104 that are filled next. While
  // those are zero it gives the name.
  std::copy(eui.begin(), eui.end(), ns.begin() + 120);
  EXPECT_EQ(NvmeNamespaceWwn(ns.data()), "eui.0025385B71B0E5A1");
  // With both present, the longer identifier must be chosen.
  std::copy(nguid.begin(), nguid.end(), ns.begin() + 104);
  EXPECT_EQ(NvmeNamespaceWwn(ns.data()), "eui.0025385B71B0E5A10000000000000001");
}

// What the kernel and udev know of a disk without asking it.
TEST(Sysfs, SerialOfADiskFromItsDeviceElseItsUnitSerialPage) {
  FakeSysfs sys;
  sys.Disk("nvme0n1", "devices/p/nvme/nvme0");
  // The serial file is the first source, and its trailing blanks must go. sda has no such file and
  // is read from its vpd_pg80 page; sdb has neither and gets an empty serial, not an error.
  sys.File("devices/p/nvme/nvme0/serial", "S4EWNX0R123456J     ");
  sys.Disk("sda", "devices/p/ata1/host0/target0:0:0/0:0:0:0");
  const std::vector<uint8_t> page = UnitSerialPage("        WD-WCC4N1KPL", 20);
  // The page is binary and starts with a zero byte, so the string is built from a range; built
  // from a pointer it would end at once.
  WriteWholeFile(sys.Root() + "/devices/p/ata1/host0/target0:0:0/0:0:0:0/vpd_pg80", std::string(page.begin(), page.end()));
  sys.Disk("sdb", "devices/p/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0");
  sys.Disk("loop0", "");
  EXPECT_EQ(SysfsDiskSerial(sys.Root(), "nvme0n1"), "S4EWNX0R123456J");
  EXPECT_EQ(SysfsDiskSerial(sys.Root(), "sda"), "WD-WCC4N1KPL");
  EXPECT_EQ(SysfsDiskSerial(sys.Root(), "sdb"), "");
  EXPECT_EQ(SysfsDiskSerial(sys.Root(), "loop0"), "");
}

// A two-bay enclosure: both disks hang on one USB device; a stick on another.
TEST(Sysfs, UsbBridgeOfADiskWithItsSerialAndTheDisksOnIt) {
  FakeSysfs sys;
  const std::string enclosure = "devices/pci0000:00/0000:00:14.0/usb2/2-1";
  sys.File(enclosure + "/idVendor", "152d");
  sys.File(enclosure + "/serial", "DD5641988389A");
  sys.Disk("sdb", enclosure + "/2-1:1.0/host6/target6:0:0/6:0:0:0");
  sys.Disk("sdc", enclosure + "/2-1:1.0/host6/target6:0:0/6:0:0:1");
  const std::string stick = "devices/pci0000:00/0000:00:14.0/usb2/2-2";
  sys.File(stick + "/idVendor", "0781");
  sys.Disk("sdd", stick + "/2-2:1.0/host7/target7:0:0/7:0:0:0");
  // The search must stop at the nearest folder above the disk that has an idVendor. If it went on
  // to this one, all three USB disks would seem to share a bridge and the counts would be 3
  // instead of 2 and 1.
  sys.File("devices/pci0000:00/0000:00:14.0/usb2/idVendor", "1d6b");  // the root hub above both
  sys.Disk("sda", "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0");
  const struct {
    const char* name;
    const char* serial;
    unsigned disks;
  } cases[] = {{"sdb", "DD5641988389A", 2}, {"sdc", "DD5641988389A", 2}, {"sdd", "", 1}, {"sda", "", 0}, {"sdz", "", 0}};
  // A count of 0 tells that a disk is on no USB device, as with sda, or is unknown, as with sdz.
  // The stick has no serial either, but its count of 1 keeps it apart from them.
  for (const auto& c : cases) {
    const SysfsUsbBridge bridge = ReadSysfsUsbBridge(sys.Root(), c.name);
    EXPECT_EQ(bridge.serial, c.serial) << c.name;
    EXPECT_EQ(bridge.disks, c.disks) << c.name;
  }
}

TEST(Udev, SerialAndWwnFromTheDatabaseInTheDrivesOwnStyle) {
  TempFolder run;
  fs::create_directories(run.File("udev/data"));
  // The file is named after the device numbers. ID_SERIAL holds the model as well, so only
  // ID_SERIAL_SHORT is the drive's own serial. The WWN loses its 0x and is put in capitals to
  // match what the drives themselves give.
  WriteWholeFile(run.File("udev/data/b8:16"), "S:disk/by-id/ata-WDC_WD5000AAKX_WD-WCC4N1KPL\nE:ID_SERIAL=WDC_WD5000AAKX_WD-WCC4N1KPL\n"
                                               "E:ID_SERIAL_SHORT=WD-WCC4N1KPL\nE:ID_WWN=0x50014ee2b5c6d7e8\n");
  WriteWholeFile(run.File("udev/data/b259:0"), "E:ID_SERIAL_SHORT=S4EWNX0R123456J\nE:ID_WWN=eui.0025385b71b0e5a1\n");
  // The longer ID_WWN_WITH_EXTENSION must win over the ID_WWN before it, which is only half of a
  // 16-byte name.
  WriteWholeFile(run.File("udev/data/b8:32"), "E:ID_WWN=0x6005076802808080\nE:ID_WWN_WITH_EXTENSION=0x600507680280808a1a0000000000002c\n");
  const struct {
    unsigned major, minor;
    const char* serial;
    const char* wwn;
  } cases[] = {
      {8, 16, "WD-WCC4N1KPL", "50014EE2B5C6D7E8"},
      {259, 0, "S4EWNX0R123456J", "eui.0025385B71B0E5A1"},
      {8, 32, "", "600507680280808A1A0000000000002C"},
      {8, 48, "", ""},  // not in the database
  };
  for (const auto& c : cases) {
    const UdevDiskIds ids = ReadUdevDiskIds(run.Path(), c.major, c.minor);
    EXPECT_EQ(ids.serial, c.serial) << c.major << ":" << c.minor;
    EXPECT_EQ(ids.wwn, c.wwn) << c.major << ":" << c.minor;
  }
}

TEST(Udev, ByIdNameOfTheBusModelAndSerialFirst) {
  TempFolder dev;
  // Names with a model and serial must win over bare identifiers, so wwn- is the answer only for
  // sdc, which has nothing else. The test creates no targets, so the disk has to be found from the
  // text of the links.
  for (const auto& [link, target] : std::vector<std::pair<std::string, std::string>>{
           {"wwn-0x50014ee2b5c6d7e8", "../../sda"},
           {"ata-WDC_WD5000AAKX_WD-WCC4N1KPL", "../../sda"},
           {"ata-WDC_WD5000AAKX_WD-WCC4N1KPL-part1", "../../sda1"},
           {"nvme-eui.0025385b71b0e5a1", "../../nvme0n1"},
           {"nvme-Samsung_SSD_980_1TB_S4EWNX0R123456J", "../../nvme0n1"},
           {"nvme-Samsung_SSD_980_1TB_S4EWNX0R123456J_1", "../../nvme0n1"},
           {"wwn-0x6005076802808080", "../../sdc"},
       })
    fs::create_symlink(target, dev.File(link));
  EXPECT_EQ(DiskByIdName(dev.Path(), "sda"), "ata-WDC_WD5000AAKX_WD-WCC4N1KPL");
  EXPECT_EQ(DiskByIdName(dev.Path(), "sda1"), "ata-WDC_WD5000AAKX_WD-WCC4N1KPL-part1");
  // Two names with model and serial point here, and the one without the _1 at its end is expected.
  EXPECT_EQ(DiskByIdName(dev.Path(), "nvme0n1"), "nvme-Samsung_SSD_980_1TB_S4EWNX0R123456J");
  EXPECT_EQ(DiskByIdName(dev.Path(), "sdc"), "wwn-0x6005076802808080");
  EXPECT_EQ(DiskByIdName(dev.Path(), "sdd"), "");
  // A folder that does not exist gives an empty name, just like a disk without links.
  EXPECT_EQ(DiskByIdName(dev.File("none"), "sda"), "");
}

TEST(Sysfs, PartitionNumbersGiveTheirWholeDisk) {
  FakeSysfs sys;
  sys.File("devices/b/sda/sda1/partition", "1");
  sys.Link("dev/block/8:1", "devices/b/sda/sda1");
  // The sda folder has no partition file while sda1 has one, so 8:0 is its own disk and 8:1 leads
  // to the folder above it. There is no link for 9:0, and so no name.
  sys.Link("dev/block/8:0", "devices/b/sda");
  EXPECT_EQ(SysfsDiskName(sys.Root(), 8, 1), "sda");
  EXPECT_EQ(SysfsDiskName(sys.Root(), 8, 0), "sda");
  EXPECT_EQ(SysfsDiskName(sys.Root(), 9, 0), "");
}

// A partition's place on its disk in bytes, from block nodes of made-up
// numbers and a small sysfs; sysfs counts 512-byte units on any disk.
TEST(Sysfs, PartitionStartAndSizeInBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "block device nodes need root";
  FakeSysfs sys;
  sys.File("devices/b/sdz/size", "2097152");
  sys.File("devices/b/sdz/sdz1/partition", "1");
  sys.File("devices/b/sdz/sdz1/start", "2048");
  sys.File("devices/b/sdz/sdz1/size", "1000");
  sys.File("devices/b/sdz/sdz2/partition", "2");
  // The start is not a number and the size is missing, so this partition must be refused, not
  // reported as starting at 0.
  sys.File("devices/b/sdz/sdz2/start", "x");
  sys.Link("dev/block/250:1", "devices/b/sdz/sdz1");
  sys.Link("dev/block/250:2", "devices/b/sdz/sdz2");
  sys.Link("dev/block/250:0", "devices/b/sdz");
  TempFolder nodes;
  // Node n3 gets a number that has no link under dev/block, so it is a real block node that this
  // sysfs does not know.
  for (unsigned minor : {0u, 1u, 2u, 3u})
    ASSERT_EQ(mknod(nodes.File("n" + std::to_string(minor)).c_str(), S_IFBLK | 0600, makedev(250, minor)), 0);
  SysfsPartition p;
  std::string error;
  ASSERT_TRUE(ReadSysfsPartition(sys.Root(), nodes.File("n1"), p, error)) << error;
  EXPECT_EQ(p.disk, "sdz");
  EXPECT_EQ(p.startBytes, 2048u * 512);
  EXPECT_EQ(p.sizeBytes, 1000u * 512);
  // The size of the whole disk comes from the folder above the partition: 2097152 units of 512
  // bytes are 1 GiB.
  EXPECT_EQ(p.diskBytes, 2097152u * 512);

  const struct {
    std::string path;
    const char* said;
  } refused[] = {
      {nodes.File("n0"), "is a whole disk, not a partition"},
      {nodes.File("n2"), "gives no start and size"},
      {nodes.File("n3"), "sysfs does not know the device"},
      {nodes.Path(), "is not a block device"},
      {nodes.File("none"), "No such file or directory"},
  };
  for (const auto& c : refused) {
    // Empties the text of the case before, so that only a message from this call can satisfy the
    // check below.
    error.clear();
    EXPECT_FALSE(ReadSysfsPartition(sys.Root(), c.path, p, error)) << c.path;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.path << ": " << error;
  }
}

// Which part of the running system holds a disk, from a small sysfs and a
// /proc with mountinfo and swaps.
TEST(DiskUse, MountsSwapAndStackedDevicesNameThePartitionAndWhere) {
  FakeSysfs sys;
  for (const char* disk : {"sda", "sdb", "sdc", "sdd", "sde", "sdf"}) {
    sys.File(std::string("block/") + disk + "/size", "1000");
    for (const char* part : {"1", "2"})
      sys.File(std::string("block/") + disk + "/" + disk + part + "/partition", part);
  }
  sys.Link("dev/block/8:0", "block/sda");
  sys.Link("dev/block/8:2", "block/sda/sda2");
  sys.Link("dev/block/8:16", "block/sdb");
  // This link leads to sdc1 by number, but the mount of sdc1 is listed under 0:45, which has no
  // link here. The disk can be found only by the source named in the mount line, /dev/sdc1.
  sys.Link("dev/block/8:33", "block/sdc/sdc1");
  sys.Link("block/sdf/sdf1/holders/dm-0", "block/dm-0");
  sys.File("block/dm-0/dm/name", "vg-root");
  // Stacked devices of each kind, on a partition and on a whole disk.
  const struct {
    const char* holderOf;
    const char* holder;
    // The start of this text tells the kind of a dm device: LVM-, CRYPT- or mpath-. For sdl it
    // begins with part1-, so only "held by" can be said. The md arrays have no such text and are
    // known by their names.
    const char* uuid;
    const char* name;
  } stacked[] = {
      {"sdg/sdg1", "md0", nullptr, nullptr},
      {"sdh", "md127", nullptr, nullptr},
      {"sdi/sdi2", "dm-1", "LVM-Fh3kLp0qz8x7Wb2hN2Yk4cR9mT1sV6aQe5uJdX3oG7iZ0nB8wC4yP1rS2tU9vA", "vg-home"},
      {"sdj", "dm-2", "CRYPT-LUKS2-6f1c9b2e8d7a4c3b9e0f1a2b3c4d5e6f-luks-6f1c", "luks-6f1c"},
      {"sdk", "dm-3", "mpath-3600508b400105e210000900000490000", "mpatha"},
      {"sdl/sdl1", "dm-4", "part1-mpath-3600508b400105e21", nullptr},
  };
  for (const auto& d : stacked) {
    // The disk is the first three letters of holderOf. Anything longer names a partition, which
    // gets its partition file below.
    const std::string disk = std::string(d.holderOf).substr(0, 3);
    sys.File("block/" + disk + "/size", "1000");
    if (std::string(d.holderOf).size() > 3) sys.File(std::string("block/") + d.holderOf + "/partition", "1");
    sys.Link(std::string("block/") + d.holderOf + "/holders/" + d.holder, std::string("block/") + d.holder);
    if (d.uuid) sys.File(std::string("block/") + d.holder + "/dm/uuid", d.uuid);
    if (d.name) sys.File(std::string("block/") + d.holder + "/dm/name", d.name);
  }
  TempFolder proc;
  fs::create_directories(proc.File("self"));
  // The third column is the device number that ties a mount to a disk: 8:2 is sda2 and 8:16 the
  // whole of sdb. A blank in a mount point is written as \040 here and must be a blank again in
  // the answer.
  WriteWholeFile(proc.File("self/mountinfo"),
                 "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                 "29 28 8:2 / /home/my\\040files rw,relatime - ext4 /dev/sda2 rw\n"
                 "30 28 8:16 / /mnt/whole rw,relatime - ext4 /dev/sdb rw\n"
                 "31 28 0:45 / /srv rw,relatime - btrfs /dev/sdc1 rw\n");
  // The first line is a heading and not a swap area. sdd2 has no link under dev/block, so it must
  // be matched by its name.
  WriteWholeFile(proc.File("swaps"),
                 "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                 "/dev/sdd2                               partition\t1000\t\t0\t\t-2\n");
  // A use of the whole disk is told without naming a partition, as for sdb, sdh, sdj and sdk. sde
  // has partitions but no use, and gives an empty text.
  struct {
    const char* disk;
    const char* use;
  } cases[] = {
      {"sda", "partition sda2 mounted on /home/my files"},
      {"sdb", "mounted on /mnt/whole"},
      {"sdc", "partition sdc1 mounted on /srv"},
      {"sdd", "partition sdd2 is a swap area"},
      {"sdf", "partition sdf1 is held by dm-0 (vg-root)"},
      {"sdg", "partition sdg1 is a member of software RAID md0"},
      {"sdh", "a member of software RAID md127"},
      {"sdi", "partition sdi2 is an LVM physical volume (dm-1, vg-home)"},
      {"sdj", "encrypted, opened as dm-crypt device (dm-2, luks-6f1c)"},
      {"sdk", "a path of multipath device (dm-3, mpatha)"},
      {"sdl", "partition sdl1 is held by dm-4"},
      {"sde", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DiskUseText(DiskInUse(sys.Root(), proc.Path(), c.disk), Language::English), c.use) << c.disk;
}

// The disks a file system lies on, through partitions and stacked devices:
// a logical volume over an md array of two disks' partitions and a third
// disk, a plain partition, a whole disk; a device sysfs does not know.
TEST(DiskUse, DisksBeneathAFileSystemThroughStackedDevices) {
  FakeSysfs sys;
  for (const char* disk : {"sda", "sdb", "sdc", "sdd"}) {
    sys.File(std::string("block/") + disk + "/size", "1000");
    sys.File(std::string("block/") + disk + "/" + disk + "1/partition", "1");
  }
  // The stacked devices have no partition file and no parent disk; only their slaves links say
  // what lies beneath them.
  sys.Folder("block/md0");
  sys.Folder("block/dm-0");
  sys.Link("block/md0/slaves/sda1", "block/sda/sda1");
  sys.Link("block/md0/slaves/sdb1", "block/sdb/sdb1");
  // From 253:0 the way goes to dm-0 and on to its slaves md0 and sdc. md0 is itself stacked and
  // leads to sda1 and sdb1, which give their disks sda and sdb, so the search has to go down more
  // than one level.
  sys.Link("block/dm-0/slaves/md0", "block/md0");
  sys.Link("block/dm-0/slaves/sdc", "block/sdc");
  sys.Link("dev/block/253:0", "block/dm-0");
  sys.Link("dev/block/8:49", "block/sdd/sdd1");
  sys.Link("dev/block/8:32", "block/sdc");
  const struct {
    unsigned major, minor;
    // Compared as a list, so the order of the names counts. A number without a link, such as 0:45,
    // gives an empty list.
    std::vector<std::string> disks;
  } cases[] = {
      {253, 0, {"sda", "sdb", "sdc"}},
      {8, 49, {"sdd"}},
      {8, 32, {"sdc"}},
      {0, 45, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisksBeneath(sys.Root(), c.major, c.minor), c.disks) << c.major << ":" << c.minor;
}

}  // namespace
