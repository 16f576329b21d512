// The statistics folder: ownership of files, the folder search, generations,
// the verified copy, loading, and saves that fail without losing anything.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/FileSearch.h"
#include "logs/Logs.h"
#include "logs/StoreTexts.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"
#include "support/Text.h"
#include "support/LogText.h"

namespace {

// Sector count of the drive under test. SetUp puts it into TotalNumberOfSectors and the logs below
// carry it in their drive line, so it is what makes a statistics file belong to this drive.
constexpr long double OurSectors = 160086528;

// The end block of a log of a drive with `sectors` sectors; a drive under
// 10240 Mb says "在 " before its count, a larger one "共 ".
std::string DriveLineOf(long double sectors, bool large = true) {
  // The cast drops the fraction: std::to_string of a long double would give "160086528.000000",
  // which is not the count as a drive line writes it.
  std::string count = std::to_string(static_cast<unsigned long long>(sectors));
  // The size text is fixed and does not follow `sectors`. What matters to the ownership tests is
  // the word and the single blank in front of the count.
  std::string size = large ? std::string("HDD 1: 76 Gb 共 ") : std::string("HDD 1: 5000 Mb 在 ");
  return size + count + " 扇区     KV TEST MODEL" + std::string(27, ' ');
}

// `resume` is the four lines after "Termination:", one for each resume point, so its second line
// ends up in TerminationPointSector[1]. The leading CR LF makes the empty line between records and
// end block, provided the body's last record already ends with CR LF.
std::string EndBlockOf(long double sectors, bool large = true, const std::string& resume = "0\r\n0\r\n0\r\n0") {
  return "\r\n" + DriveLineOf(sectors, large) + "\r\nTermination:\r\n" + resume +
         "\r\nLog Created=Mon Dec 01 03:16:14 2025";
}

std::string LogOf(long double sectors, const std::string& body, bool large = true) {
  return body + EndBlockOf(sectors, large);
}

// Counts the waits for a key that found no scripted key. No test here scripts one, so the count
// tells how often the operator was stopped by a message: 0 for a silent run, 1 for one message.
int exhaustedKeyReads = 0;
// Runs when the code under test waits for a key and the script is empty. It supplies Enter (13),
// so the wait ends instead of stalling the test.
void AnswerWithAKey() {
  exhaustedKeyReads++;
  PushKeys(std::vector<int>{13});
}

// C: is the boot medium and D: the work folder, with D: current. Bare names such as "result.log"
// therefore resolve to `work`, while the statistics files are expected in C:\HDDSTAT, that is in
// `boot`. Tests reach the same file by its DOS path through the program and by its host path
// through Stat().
class StatStoreTest : public ::testing::Test {
 protected:
  TempFolder boot{"kovrin-store-boot"};
  TempFolder work{"kovrin-store-work"};

  void SetUp() override {
    // The reset has to come before the assignments further down, which describe the drive and the
    // file names the code under test reads from globals.
    ResetProgramGlobals();
    DosUnmapAll();
    DosMapDrive('C', boot.Path());
    DosMapDrive('D', work.Path());
    DosSetDrive('D');
    UseFakeClock();
    StartHeadlessFrontend();
    exhaustedKeyReads = 0;
    SetScriptExhaustedHook(AnswerWithAKey);
    option = 2;
    TotalNumberOfSectors = OurSectors;
    MapStepNormalized = 307859;
    MaxNumberOfSectors = 127;
    // The same drive line as LogOf writes by default, so that a log made by these helpers matches
    // the chosen drive.
    std::strcpy(FullDriveString, DriveLineOf(OurSectors).c_str());
    std::strcpy(PathResult, "result.log");
    std::strcpy(PathTempResult, "result.tmp");
    std::strcpy(PathSession, "session.log");
    std::strcpy(PathKovrin, "kovrin.log");
  }
  // The hook lives outside the fixture and has to be taken back here. The folder's permissions are
  // restored because entries of a folder without write permission cannot be deleted, even when a
  // test stopped between refusing and allowing access.
  void TearDown() override {
    SetScriptExhaustedHook(nullptr);
    if (std::filesystem::exists(boot.File("HDDSTAT"))) chmod(boot.File("HDDSTAT").c_str(), 0755);
    DosUnmapAll();
  }

  std::string Stat(const std::string& name) { return boot.File("HDDSTAT/" + name); }
  // Creates HDDSTAT on first use, so a test that checks how a missing folder is handled must not
  // call this beforehand.
  void PutStat(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(boot.File("HDDSTAT"));
    WriteWholeFile(Stat(name), bytes);
  }
  // A missing folder gives an empty list. The names are sorted because directory iteration has no
  // fixed order; digits sort before letters and "~" after them, hence "HDD1.001", "HDD1.log",
  // "~HDD1.B00". Everything in the folder is listed, so comparing the whole list also catches
  // leftover copies.
  std::vector<std::string> StatFolder() {
    std::vector<std::string> names;
    if (!std::filesystem::exists(boot.File("HDDSTAT"))) return names;
    for (const auto& entry : std::filesystem::directory_iterator(boot.File("HDDSTAT")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

using Names = std::vector<std::string>;

// The count must match as a whole number. OurSectors * 10 is 1600865280, which starts with our
// digits, and OurSectors + 1000000000 is 1160086528, which ends with them, so the blanks on both
// sides of the count decide. After the word at least three blanks are needed, and either form of
// the word before the count will do.
TEST_F(StatStoreTest, OwnershipIsTheDriveLineWithTheSectorCount) {
  struct Case {
    const char* name;
    std::string bytes;
    bool owned;
  } cases[] = {
      {"large drive", LogOf(OurSectors, "0=S1\r\n"), true},
      {"small drive", LogOf(OurSectors, "0=S1\r\n", false), true},
      {"other count", LogOf(OurSectors + 1, "0=S1\r\n"), false},
      {"count with a digit more", LogOf(OurSectors * 10, "0=S1\r\n"), false},
      {"count with a digit in front", LogOf(OurSectors + 1000000000, "0=S1\r\n"), false},
      {"two blanks after the word", std::string("共 160086528 扇区  x"), false},
      {"text alone", std::string("共 160086528 扇区   "), true},
      {"at the very end", std::string(700, 'x') + "在 160086528 扇区   ", true},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    PutStat("HDD1.log", c.bytes);
    EXPECT_EQ(NumberOfSectorsInTheFileIsTheSame("C:\\HDDSTAT\\HDD1.log"), c.owned) << c.name;
  }
  EXPECT_FALSE(NumberOfSectorsInTheFileIsTheSame("C:\\HDDSTAT\\missing.log"));
  // The content would be accepted, since the records play no part in ownership, so the refusal
  // below can only come from the file's permission.
  PutStat("HDD1.log", LogOf(OurSectors, ""));
  chmod(Stat("HDD1.log").c_str(), 0444);  // cannot be opened read-write: not ours
  EXPECT_FALSE(NumberOfSectorsInTheFileIsTheSame("C:\\HDDSTAT\\HDD1.log"));
}

TEST_F(StatStoreTest, OwnershipTextIsFoundAcrossReadWindows) {
  const std::string text = "共 160086528 扇区   ";
  // The text is 20 bytes long in GBK. Starting 40 bytes before the window's end it lies wholly
  // inside, from 19 bytes to 1 byte before the end it is split at each possible place, and from
  // the end onward it starts in the next window.
  for (int at = FileSearchWindow - 40; at <= FileSearchWindow + 10; at++) {
    PutStat("HDD1.log", std::string(at, '7') + text + "\r\n");
    ASSERT_TRUE(NumberOfSectorsInTheFileIsTheSame("C:\\HDDSTAT\\HDD1.log")) << "text at " << at;
  }
}

// Differential: the windowed search agrees with a plain search of the bytes.
TEST_F(StatStoreTest, OwnershipSearchOfRandomBytes) {
  // The fixed seed gives the same files on each run, so the round number in a failure message is
  // enough to reproduce it.
  std::mt19937 random(99);
  // The first two texts mean ownership. The other two are near misses, one with a blank too few
  // and one with the last digit of the count missing.
  const std::string texts[] = {"共 160086528 扇区   ", "在 160086528 扇区   ", "共 160086528 扇区  ", "在 16008652 扇区   "};
  for (int round = 0; round < 1500; round++) {
    // Some long enough to cross the search's read windows.
    std::string bytes(random() % (round % 8 == 0 ? 3 * FileSearchWindow : 2000), '\0');
    // About a quarter of the bytes are drawn from the sought text itself, so that matches which
    // begin and then break off occur often.
    for (char& b : bytes) b = static_cast<char>(random() % 4 ? random() : "共在 扇区160"[random() % 11]);
    // The `+ 1` allows insertion at the very end and keeps the modulus above zero when the file is
    // empty.
    if (random() % 2) bytes.insert(random() % (bytes.size() + 1), texts[random() % 4]);
    if (random() % 4 == 0) bytes.resize(random() % (bytes.size() + 1));  // cut off
    PutStat("HDD1.log", bytes);
    // Worked out from the final bytes, not from which text was inserted: the cut may have removed
    // part of a text, and a random blank after the two-blank text can complete it.
    bool expected = bytes.find(texts[0]) != std::string::npos || bytes.find(texts[1]) != std::string::npos;
    ASSERT_EQ(NumberOfSectorsInTheFileIsTheSame("C:\\HDDSTAT\\HDD1.log"), expected) << "round " << round;
  }
}

TEST_F(StatStoreTest, FolderSearchWantsExactlyOneOwner) {
  char found[512] = "untouched";
  // No folder at all.
  EXPECT_FALSE(FindFileWithSameNumberOfSectors("C:\\HDDSTAT", found));
  // Files that are not statistics files never count: other names, the save
  // copy, folders.
  PutStat("HDD1.log", LogOf(OurSectors + 5, "0=S1\r\n"));
  // This file and "~HDD2.tmp" carry the matching count, so only their names keep them out of the
  // search.
  PutStat("other.log", LogOf(OurSectors, "0=S1\r\n"));
  PutStat("~HDD2.tmp", LogOf(OurSectors, "0=S1\r\n"));
  std::filesystem::create_directory(Stat("HDD7.log"));
  EXPECT_FALSE(FindFileWithSameNumberOfSectors("C:\\HDDSTAT", found));
  EXPECT_FALSE(OtherDriveWithSameSectorsNumber);

  // Lower case and a generation number as extension both count, and the path returned keeps the
  // name as it stands on disk.
  PutStat("hdd3.002", LogOf(OurSectors, "0=S1\r\n"));
  EXPECT_TRUE(FindFileWithSameNumberOfSectors("C:\\HDDSTAT", found));
  EXPECT_STREQ(found, "C:\\HDDSTAT\\hdd3.002");
  EXPECT_FALSE(OtherDriveWithSameSectorsNumber);

  // A second owner, this time with the small drive's wording. The search then picks neither and
  // sets OtherDriveWithSameSectorsNumber, which lets a caller tell "several owners" from "no
  // owner", where the flag stayed false.
  PutStat("HDD2.log", LogOf(OurSectors, "0=S1\r\n", false));
  EXPECT_FALSE(FindFileWithSameNumberOfSectors("C:\\HDDSTAT", found));
  EXPECT_TRUE(OtherDriveWithSameSectorsNumber);
}

// The file becomes .001 and each older generation moves up by one. With five present, the content
// of .005 ("g5") is dropped, so .001 to .005 end up holding "g0" to "g4".
TEST_F(StatStoreTest, MovingAsideKeepsFiveGenerations) {
  PutStat("HDD1.log", "g0");
  for (int g = 1; g <= 5; g++) PutStat("HDD1.00" + std::to_string(g), "g" + std::to_string(g));
  RenameFileToOtherName("C:\\HDDSTAT\\HDD1.log");
  EXPECT_EQ(StatFolder(), (Names{"HDD1.001", "HDD1.002", "HDD1.003", "HDD1.004", "HDD1.005"}));
  for (int g = 1; g <= 5; g++) EXPECT_EQ(ReadWholeFile(Stat("HDD1.00" + std::to_string(g))), "g" + std::to_string(g - 1));

  // Gaps: a missing generation does not move.
  for (const std::string& name : StatFolder()) std::filesystem::remove(Stat(name));
  // Only .log and .002 exist here, so they become .001 and .003, and the gap moves up with them
  // instead of being closed.
  PutStat("HDD2.log", "new");
  PutStat("HDD2.002", "old");
  RenameFileToOtherName("C:\\HDDSTAT\\HDD2.log");
  EXPECT_EQ(StatFolder(), (Names{"HDD2.001", "HDD2.003"}));
  EXPECT_EQ(ReadWholeFile(Stat("HDD2.001")), "new");
  EXPECT_EQ(ReadWholeFile(Stat("HDD2.003")), "old");
}

TEST_F(StatStoreTest, CopyIsVerifiedAndNeverOverwrites) {
  // The sizes cover an empty file, a single byte, both sides of a 512-byte boundary and a file of
  // several such blocks with a remainder.
  for (size_t size : {0u, 1u, 511u, 512u, 513u, 5000u}) {
    std::string bytes(size, '\0');
    // The pattern depends on the size too, so bytes left over from an earlier round would not pass
    // as this round's copy.
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>(i * 7 + size);
    WriteWholeFile(work.File("result.log"), bytes);
    // CopyFile refuses an existing target, so the copy of the previous round has to go first.
    std::filesystem::remove(work.File("copy.log"));
    // `extra` goes in as true: it must still be true after a good copy and be cleared by a failed
    // one. That is why it is set again before each failing call below.
    bool extra = true;
    EXPECT_TRUE(CopyFile("result.log", "copy.log", extra)) << size;
    EXPECT_TRUE(extra);
    EXPECT_EQ(ReadWholeFile(work.File("copy.log")), bytes);
  }
  bool extra = true;
  WriteWholeFile(work.File("copy.log"), "keep");
  EXPECT_FALSE(CopyFile("result.log", "copy.log", extra));  // exists
  EXPECT_FALSE(extra);
  EXPECT_EQ(ReadWholeFile(work.File("copy.log")), "keep");
  extra = true;
  // A missing source must be noticed before the target is created, or an empty copy2.log would
  // stay behind.
  EXPECT_FALSE(CopyFile("missing.log", "copy2.log", extra));
  EXPECT_FALSE(extra);
  EXPECT_FALSE(std::filesystem::exists(work.File("copy2.log")));
  // A medium that fills up during the copy.
  DosSetFreeSpace('C', 1000);
  std::filesystem::create_directory(boot.File("HDDSTAT"));
  extra = true;
  // result.log still has the 5000 bytes of the last round, while the medium has room for 1000, so
  // the copy starts and cannot finish.
  EXPECT_FALSE(CopyFile("result.log", "C:\\HDDSTAT\\copy.log", extra));
  EXPECT_FALSE(extra);
}

TEST_F(StatStoreTest, FilesAreTheSameOnlyByteForByte) {
  // 1300 bytes are two blocks of 512 and a remainder of 276, so the changed last byte lies in the
  // remainder. The unequal lengths are tried with either file the longer one, once with a common
  // part of exactly 512 bytes, where a comparison that stops at the shorter file's end would see
  // no difference.
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"", "", true},
      {std::string(1300, 'a'), std::string(1300, 'a'), true},
      {std::string(1300, 'a'), std::string(1299, 'a') + "b", false},
      {std::string(1300, 'a'), std::string(1299, 'a'), false},
      {std::string(512, 'a'), std::string(512, 'a') + "x", false},
  };
  for (const Case& c : cases) {
    WriteWholeFile(work.File("a"), c.a);
    WriteWholeFile(work.File("b"), c.b);
    EXPECT_EQ(CheckIfTheFilesSame("a", "b"), c.same) << c.a.size() << " " << c.b.size();
  }
  EXPECT_FALSE(CheckIfTheFilesSame("a", "missing"));
  EXPECT_FALSE(CheckIfTheFilesSame("missing", "a"));
}

// --- loading ------------------------------------------------------------------------

TEST_F(StatStoreTest, LoadWithoutAFolderLoadsNothing) {
  // With 0 in place of a drive letter the folder is looked for on the boot medium, here C:.
  LoadStatisticsFromFile(0);
  EXPECT_STREQ(DriveMapFilePath, "");
  EXPECT_FALSE(StatisticsLoaded);
  EXPECT_FALSE(std::filesystem::exists(work.File("kovrin.log")));
}

TEST_F(StatStoreTest, LoadTakesTheSlotFileAndItsResumePoints) {
  const std::string body = "0=S1\r\n500=B3\r\n999=L1\r\n";
  // The second resume line is 999 and lands in TerminationPointSector[1]. The fourth, "77E", meets
  // a point already set in memory, which takes precedence, so [3] remains 5.
  PutStat("HDD1.log", body + EndBlockOf(OurSectors, true, "0\r\n999\r\n0\r\n77E"));
  TerminationPointSector[3] = 5;  // set in memory: stays
  LoadStatisticsFromFile(0);
  EXPECT_STREQ(DriveMapFilePath, "C:\\HDDSTAT\\HDD1.log");
  EXPECT_TRUE(StatisticsLoaded);
  EXPECT_EQ(TerminationPointSector[1], 999);
  EXPECT_EQ(TerminationPointSector[3], 5);
  EXPECT_EQ(TerminationPointMode[3], 2);
  // The working copy holds the statistics merged with the empty log.
  EXPECT_EQ(BodyOf(ReadWholeFile(work.File("kovrin.log"))), body);
  EXPECT_FALSE(std::filesystem::exists(work.File("result.log")));
  // Loaded once per run.
  std::filesystem::remove(work.File("kovrin.log"));
  LoadStatisticsFromFile(0);
  EXPECT_FALSE(std::filesystem::exists(work.File("kovrin.log")));
}

TEST_F(StatStoreTest, DriveThatChangedPlacesAdoptsItsFile) {
  struct Case {
    const char* name;
    bool large;
    bool slotHoldsOtherDrive;
  } cases[] = {{"file found by search", true, false},
               {"slot held another drive's file", true, true},
               {"small drive", false, false}};
  for (const Case& c : cases) {
    // All traces of the previous case are cleared, including the path and the loaded flag: with
    // StatisticsLoaded still true the next load would do nothing.
    std::filesystem::remove_all(boot.File("HDDSTAT"));
    std::filesystem::remove(work.File("kovrin.log"));
    DriveMapFilePath[0] = 0;
    StatisticsLoaded = false;
    // Drive counts from 0 while file names count from 1, so drive 1 has HDD2.log as its slot, and
    // HDD1.log is what it left under its former number.
    Drive = 1;  // was drive 1, is now drive 2
    const std::string ours = LogOf(OurSectors, "0=S1\r\n10=R1\r\n99=L1\r\n", c.large);
    const std::string theirs = LogOf(OurSectors * 2, "0=S1\r\n5=B1\r\n99=L1\r\n");
    PutStat("HDD1.log", ours);
    if (c.slotHoldsOtherDrive) PutStat("HDD2.log", theirs);
    LoadStatisticsFromFile(0);
    EXPECT_STREQ(DriveMapFilePath, "C:\\HDDSTAT\\HDD2.log") << c.name;
    EXPECT_EQ(ReadWholeFile(Stat("HDD2.log")), ours) << c.name;
    EXPECT_EQ(BodyOf(ReadWholeFile(work.File("kovrin.log"))), "0=S1\r\n10=R1\r\n99=L1\r\n") << c.name;
    if (c.slotHoldsOtherDrive) {
      // The other drive's file is moved aside as a generation of slot 2, not deleted, and ours is
      // renamed from HDD1.log into the freed name, so no HDD1.log remains.
      EXPECT_EQ(StatFolder(), (Names{"HDD2.001", "HDD2.log"})) << c.name;
      EXPECT_EQ(ReadWholeFile(Stat("HDD2.001")), theirs) << c.name;
    } else {
      EXPECT_EQ(StatFolder(), (Names{"HDD2.log"})) << c.name;
    }
  }
}

TEST_F(StatStoreTest, TwoFilesOwningTheDriveAreNeitherAdopted) {
  // The slot is HDD3.log, which does not exist, so the load has to search by sector count and
  // finds two owners. Choosing either could attach another drive's history, so both files stay
  // where they are.
  Drive = 2;
  PutStat("HDD1.log", LogOf(OurSectors, "1=B1\r\n"));
  PutStat("HDD2.001", LogOf(OurSectors, "2=B1\r\n"));
  LoadStatisticsFromFile(0);
  EXPECT_STREQ(DriveMapFilePath, "");
  EXPECT_FALSE(StatisticsLoaded);
  EXPECT_TRUE(OtherDriveWithSameSectorsNumber);
  EXPECT_EQ(StatFolder(), (Names{"HDD1.log", "HDD2.001"}));
}

TEST_F(StatStoreTest, DrivesOfEqualSizeLoadOnlyTheirOwnSlot) {
  // With the flag set beforehand the sector count no longer identifies a drive, so the search by
  // count is skipped and only the drive's own slot is considered.
  OtherDriveWithSameSectorsNumber = true;
  PutStat("HDD1.log", LogOf(OurSectors, "1=B1\r\n"));
  Drive = 1;  // HDD2.log missing: HDD1.log is not taken by its count alone
  LoadStatisticsFromFile(0);
  EXPECT_STREQ(DriveMapFilePath, "");
  EXPECT_EQ(StatFolder(), (Names{"HDD1.log"}));
  Drive = 0;
  // The load for drive 1 found nothing and left StatisticsLoaded false, which is why this second
  // load in the same run still takes place.
  LoadStatisticsFromFile(0);
  EXPECT_STREQ(DriveMapFilePath, "C:\\HDDSTAT\\HDD1.log");
  EXPECT_TRUE(StatisticsLoaded);
}

// --- saving -------------------------------------------------------------------------

TEST_F(StatStoreTest, FirstSaveMakesTheFolderAndTheSlotFile) {
  const std::string result = LogOf(OurSectors, "0=S1\r\n999=L1\r\n");
  WriteWholeFile(work.File("result.log"), result);
  EXPECT_EQ(SaveStatisticsToFile(0, false), SaveResult::Settled);
  EXPECT_EQ(StatFolder(), (Names{"HDD1.log"}));
  EXPECT_EQ(ReadWholeFile(Stat("HDD1.log")), result);
  EXPECT_STREQ(DriveMapFilePath, "C:\\HDDSTAT\\HDD1.log");
  EXPECT_TRUE(StatisticsLoaded);
  // A later save replaces the file as a whole.
  WriteWholeFile(work.File("result.log"), LogOf(OurSectors, "0=S1\r\n"));
  EXPECT_EQ(SaveStatisticsToFile('C', false), SaveResult::Settled);
  EXPECT_EQ(ReadWholeFile(Stat("HDD1.log")), LogOf(OurSectors, "0=S1\r\n"));
  EXPECT_EQ(StatFolder(), (Names{"HDD1.log"}));
}

TEST_F(StatStoreTest, NothingToSaveIsASuccess) {
  // No result.log was written, so there is nothing to copy. This counts as settled even with the
  // second argument true: no folder is made and no message shown.
  EXPECT_EQ(SaveStatisticsToFile(0, true), SaveResult::Settled);
  EXPECT_FALSE(std::filesystem::exists(boot.File("HDDSTAT")));
  EXPECT_FALSE(StatisticsLoaded);
  EXPECT_EQ(exhaustedKeyReads, 0);
}

// A save that fails at any step leaves the previous statistics file exactly
// as it was and no copy behind; silently, or with the message and one key.
TEST_F(StatStoreTest, FailedSaveKeepsThePreviousFile) {
  const std::string previous = LogOf(OurSectors, "0=S1\r\n500=B3\r\n999=L1\r\n");
  std::string body = "0=S1\r\n";
  // 400 records of 9 bytes, such as "1000=B1" with CR LF, make 3600 bytes. The case with 2000
  // bytes free therefore runs out in the middle of the copy, not at its start.
  for (int sector = 1000; sector < 1800; sector += 2) body += std::to_string(sector) + "=B1\r\n";
  const std::string result = LogOf(OurSectors, body + "999999=L1\r\n");  // larger than the room left below
  // `refuse` sets up the obstacle just before the save and `allow` removes it straight after,
  // because the checks and the next round's PutStat need normal access to the folder.
  struct Case {
    const char* name;
    void (*refuse)(const std::string& folder);
    void (*allow)(const std::string& folder);
  } cases[] = {
      {"read-only slot file", [](const std::string& f) { chmod((f + "/HDD1.log").c_str(), 0444); },
       [](const std::string& f) { chmod((f + "/HDD1.log").c_str(), 0644); }},
      {"read-only folder", [](const std::string& f) { chmod(f.c_str(), 0555); },
       [](const std::string& f) { chmod(f.c_str(), 0755); }},
      {"write-protected medium", [](const std::string&) { DosSetWriteProtected('C', true); },
       [](const std::string&) { DosSetWriteProtected('C', false); }},
      {"medium full during the copy", [](const std::string&) { DosSetFreeSpace('C', 2000); },
       [](const std::string&) { DosSetFreeSpace('C', -1); }},
      {"copy left by a save cut off, medium full",
       [](const std::string& f) {
         // Written while there is still room. The failed save must also clear away this older
         // partial copy, since the folder is expected to hold HDD1.log alone.
         WriteWholeFile(f + "/~HDD1.tmp", "partial");
         DosSetFreeSpace('C', 100);
       },
       [](const std::string&) { DosSetFreeSpace('C', -1); }},
  };
  for (const Case& c : cases) {
    for (bool wasUnable : {false, true}) {
      PutStat("HDD1.log", previous);
      WriteWholeFile(work.File("result.log"), result);
      exhaustedKeyReads = 0;
      // Clears a message left by an earlier round, which would otherwise be taken for one shown by
      // a silent save.
      clrscr();
      c.refuse(boot.File("HDDSTAT"));
      SaveResult returned = SaveStatisticsToFile('C', wasUnable);
      c.allow(boot.File("HDDSTAT"));
      // The second argument chooses how a failure ends. With true the operator gets the message
      // and presses a key, so the matter is Settled; with false nothing is shown and FailedUntold
      // leaves the caller to try elsewhere or tell the operator.
      EXPECT_EQ(returned, wasUnable ? SaveResult::Settled : SaveResult::FailedUntold) << c.name;
      EXPECT_EQ(ReadWholeFile(Stat("HDD1.log")), previous) << c.name;
      EXPECT_EQ(StatFolder(), (Names{"HDD1.log"})) << c.name;
      EXPECT_FALSE(StatisticsLoaded) << c.name;
      EXPECT_STREQ(DriveMapFilePath, "") << c.name;
      EXPECT_EQ(exhaustedKeyReads, wasUnable ? 1 : 0) << c.name;
      EXPECT_EQ(ScreenText(2, 2, 56) == "Statistics reports have not been processed successfully!", wasUnable) << c.name;
    }
  }
}

TEST_F(StatStoreTest, FailureMessageScreen) {
  WriteWholeFile(work.File("result.log"), "0=S1\r\n");
  DosSetWriteProtected('C', true);
  EXPECT_EQ(SaveStatisticsToFile('C', true), SaveResult::Settled);
  // One blank, the 56 characters of the message and 23 blanks fill the whole 80-column row, so
  // text left over beside the message would be noticed.
  EXPECT_EQ(ScreenText(2, 1), " Statistics reports have not been processed successfully!" + std::string(23, ' '));
  const std::string press = "按任意键返回 ";
  // The prompt is compared byte by byte because each GBK byte takes a screen cell of its own: 13
  // bytes in columns 36 to 48. The cast avoids a sign mismatch for bytes above 127. ScreenCell
  // takes the column first, ScreenText the row.
  for (size_t k = 0; k < press.size(); k++)
    EXPECT_EQ(ScreenCell(36 + static_cast<int>(k), 24).ch, static_cast<uint8_t>(press[k])) << k;
  EXPECT_EQ(exhaustedKeyReads, 1);
}

TEST_F(StatStoreTest, StartFromCdDoesNotWriteTheCdBeforeALoad) {
  DosMapDrive('A', boot.Path());
  IsCD = true;
  BootDriveLetter = 'A';
  const std::string result = LogOf(OurSectors, "0=S1\r\n");
  WriteWholeFile(work.File("result.log"), result);
  // Naming the CD's own letter fails before even the folder is created, and the result is
  // FailedUntold, so the caller can still turn to another drive.
  EXPECT_EQ(SaveStatisticsToFile('A', false), SaveResult::FailedUntold);
  EXPECT_FALSE(std::filesystem::exists(boot.File("HDDSTAT")));
  // Without a letter the CD start saves on the current drive.
  EXPECT_EQ(SaveStatisticsToFile(0, false), SaveResult::Settled);
  EXPECT_STREQ(DriveMapFilePath, "D:\\HDDSTAT\\HDD1.log");
  EXPECT_EQ(ReadWholeFile(work.File("HDDSTAT/HDD1.log")), result);
}

// --- merge and save ---------------------------------------------------------------

class MergeAndSaveTest : public StatStoreTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first, since the language and the files set here rely on its reset and
    // on its mapped folders.
    StatStoreTest::SetUp();
    ScreenLanguage = Language::English;  // the closing notes' texts below
    WriteWholeFile(work.File("session.log"), LogOf(OurSectors, "0=S1\r\n500=B3\r\n999=L1\r\n"));
    WriteWholeFile(work.File("kovrin.log"), "");
  }
};

TEST_F(MergeAndSaveTest, SaveGoesToTheBootMedium) {
  // Merges the session log with the empty kovrin.log into result.log and then saves that result as
  // the slot file, which is why the two files must be equal.
  FormNewLogWithSaveAllowed(PathSession, PathKovrin, 0, false);
  EXPECT_STREQ(DriveMapFilePath, "C:\\HDDSTAT\\HDD1.log");
  EXPECT_EQ(ReadWholeFile(Stat("HDD1.log")), ReadWholeFile(work.File("result.log")));
  EXPECT_EQ(BodyOf(ReadWholeFile(work.File("result.log"))), "0=S1\r\n500=B3\r\n999=L1\r\n");
  EXPECT_EQ(exhaustedKeyReads, 0);
}

bool HasNoteWith(const std::string& text);

// A boot medium that refuses the save: the save is tried again on the current
// drive, without a message, and the closing notes say where the statistics
// went and why. A symbolic link is never followed out of the boot folder.
TEST_F(MergeAndSaveTest, RefusingBootMediumRetriesOnTheCurrentDriveAndTellsWhereAndWhy) {
  TempFolder outside("kovrin-store-outside");
  struct Case {
    const char* name;
    // These cases use `outside` and the fixture's folders, so they need std::function; a plain
    // function pointer cannot hold a lambda that captures.
    std::function<void()> refuse;
    std::string why;
  } cases[] = {
      {"write-protected", [] { DosSetWriteProtected('C', true); }, boot.Path() + " is write-protected"},
      {"full", [] { DosSetFreeSpace('C', 100); }, Stat("~HDD1.tmp") + ": no space left on the medium"},
      {"HDDSTAT a link out of the boot folder",
       [&] { std::filesystem::create_directory_symlink(outside.Path(), boot.File("HDDSTAT")); },
       boot.File("HDDSTAT") + " is a symbolic link, which is not followed"},
      {"HDD1.log a link out of the boot folder",
       [&] {
         WriteWholeFile(outside.File("HDD1.log"), "elsewhere");
         std::filesystem::create_directory(boot.File("HDDSTAT"));
         std::filesystem::create_symlink(outside.File("HDD1.log"), Stat("HDD1.log"));
       },
       Stat("HDD1.log") + " is a symbolic link, which is not followed"},
      {"HDDSTAT a file", [&] { WriteWholeFile(boot.File("HDDSTAT"), "a file"); },
       boot.File("HDDSTAT") + " is not a folder"},
  };
  for (const Case& c : cases) {
    // remove_all deletes a symbolic link itself and does not follow it, so the files in `outside`
    // survive the change from one case to the next.
    std::filesystem::remove_all(boot.File("HDDSTAT"));
    std::filesystem::remove_all(work.File("HDDSTAT"));
    WriteWholeFile(work.File("kovrin.log"), "");
    DriveMapFilePath[0] = 0;
    StatisticsLoaded = false;
    c.refuse();
    FormNewLogWithSaveAllowed(PathSession, PathKovrin, 0, false);
    // The limits are lifted only after the call, so both the refusal by C: and the retry on D:
    // happen while they are in force.
    DosSetWriteProtected('C', false);
    DosSetFreeSpace('C', -1);
    EXPECT_STREQ(DriveMapFilePath, "D:\\HDDSTAT\\HDD1.log") << c.name;
    EXPECT_EQ(ReadWholeFile(work.File("HDDSTAT/HDD1.log")), ReadWholeFile(work.File("result.log"))) << c.name;
    EXPECT_EQ(exhaustedKeyReads, 0) << c.name;  // no message
    EXPECT_TRUE(HasNoteWith("the statistics of drive 1 are in " + work.File("HDDSTAT/HDD1.log") +
                            " (the boot medium refused them: " + c.why))
        << c.name << ": " << (ClosingNotes().empty() ? "no note" : ClosingNotes().back());
    // `outside` is empty at first and holds HDD1.log with "elsewhere" once that case has run.
    // Joining name and content checks both at once; an empty folder passes as well.
    for (const auto& entry : std::filesystem::directory_iterator(outside.Path()))  // nothing written there
      EXPECT_EQ(entry.path().filename().string() + ReadWholeFile(entry.path()), "HDD1.logelsewhere") << c.name;
    EXPECT_FALSE(std::filesystem::exists(boot.File("HDDSTAT/~HDD1.tmp"))) << c.name;
  }
}

TEST_F(MergeAndSaveTest, BothMediaRefusingShowTheMessageOnce) {
  DosSetWriteProtected('C', true);
  std::filesystem::create_directory(work.File("HDDSTAT"));
  WriteWholeFile(work.File("HDDSTAT/HDD1.log"), "read-only");
  // The slot on D: is read-only, so the retry fails too. Two failed saves must still lead to a
  // single message and one key, which is checked next.
  chmod(work.File("HDDSTAT/HDD1.log").c_str(), 0444);
  FormNewLogWithSaveAllowed(PathSession, PathKovrin, 0, false);
  EXPECT_EQ(exhaustedKeyReads, 1);
  EXPECT_EQ(ScreenText(2, 2, 56), "Statistics reports have not been processed successfully!");
  EXPECT_STREQ(DriveMapFilePath, "");
  EXPECT_FALSE(StatisticsLoaded);
  EXPECT_EQ(ReadWholeFile(work.File("HDDSTAT/HDD1.log")), "read-only");
}

// The history a statistics file holds in the tests below: bad sectors far
// beyond the session's range, so that every one of them must survive a merge.
std::string HistoryBody() {
  std::string body = "0=S1\r\n";
  for (int sector = 2000; sector < 2400; sector += 2) body += std::to_string(sector) + "=B1\r\n";
  return body + "999999=L1\r\n";
}
// That history merged with the session of MergeAndSaveTest (0 to 999, three
// bad sectors at 500, new where the history had scanned).
std::string HistoryAndSessionBody() {
  std::string history = HistoryBody();
  // The session's record goes between the first line and the rest of the history, so "0=S1" is cut
  // from the history to appear only once.
  return "0=S1\r\n500=N3\r\n" + history.substr(std::strlen("0=S1\r\n"));
}

// Looks for a part of a note, so callers can check the path or the reason without repeating the
// whole wording.
bool HasNoteWith(const std::string& text) {
  for (const std::string& note : ClosingNotes())
    if (note.find(text) != std::string::npos) return true;
  return false;
}

// The notes come in the screens' language, in UTF-8, with the host's values
// (paths of any letters) as they are, a "%2" in a value left alone.
TEST(StoreNotes, AreInTheScreensLanguageWithTheValuesAsTheyAre) {
  // The "%2" would be replaced if values already filled in were searched again for placeholders,
  // and the path would come out damaged.
  const std::string path = U8(u8"/媒体/%2/HDD1.log");
  const struct {
    Language language;
    std::string note;
  } cases[] = {
      {Language::English, "kovrin: the statistics of drive 1 are in " + path + " (the boot medium refused them: full)"},
      {Language::Chinese, U8(u8"kovrin: 硬盘 1 的统计记录保存在 ") + path + U8(u8"（启动介质拒绝保存：full）")},
  };
  for (const auto& c : cases) {
    ScreenLanguage = c.language;
    // The inner note is itself passed as the third value, so the reason in brackets is in the same
    // language as the sentence around it.
    EXPECT_EQ(NoteText(StoreText::InWorkFolder, {"1", path, NoteText(StoreText::BootRefused, {"full"})}), c.note);
  }
  // This test has no fixture to reset the language for whatever runs next.
  ScreenLanguage = Language::Chinese;
}

class WorkMediumTest : public MergeAndSaveTest {
 protected:
  const std::string previous = LogOf(OurSectors, HistoryBody());
  void SetUp() override {
    MergeAndSaveTest::SetUp();
    PutStat("HDD1.log", previous);
  }
  // The drive's statistics as loaded at the drive choice.
  void Load() {
    LoadStatisticsFromFile(0);
    // Frees the name result.log for the first rename. The two renames then take the loaded log
    // there and back, leaving it as kovrin.log, the input of the later merge.
    DosRemove(PathResult);
    DosRename(PathKovrin, PathResult);  // the scan then takes result.log as its kovrin.log
    DosRename(PathResult, PathKovrin);
  }
  // Expects exactly one key read in all, so a test that calls this repeatedly has to zero the
  // counter each time. No HDDSTAT may appear in the work folder either: when the merged log itself
  // is incomplete, a retry on the current drive would only save the incomplete log there.
  void ExpectKeptAndTold(const std::string& name) {
    EXPECT_EQ(ReadWholeFile(Stat("HDD1.log")), previous) << name;
    EXPECT_EQ(exhaustedKeyReads, 1) << name;
    EXPECT_EQ(ScreenText(2, 2, 56), "Statistics reports have not been processed successfully!") << name;
    EXPECT_TRUE(HasNoteWith("could not be written in the work folder")) << name;
    EXPECT_FALSE(std::filesystem::exists(work.File("HDDSTAT"))) << name;
  }
};

// A work folder short of space: whatever the merge and compaction could not
// write, the statistics file stays as it was, the operator is told, and once
// there is room again the next save holds the whole history.
TEST_F(WorkMediumTest, FullWorkMediumNeverReplacesTheStatisticsFile) {
  // Down to room for all of the merged log but its last byte.
  const long long merged = static_cast<long long>(LogOf(OurSectors, HistoryAndSessionBody()).size());
  for (long long room : {0LL, 200LL, 1500LL, merged - 1}) {
    const std::string name = "room for " + std::to_string(room) + " bytes";
    // Loading happens while there is still room, so the history is complete in kovrin.log and only
    // the merge and what follows it run short.
    Load();
    exhaustedKeyReads = 0;
    DosSetFreeSpace('D', room);
    FormNewLogWithSaveAllowed(PathSession, PathKovrin, DriveMapFilePath[0], false);
    DosSetFreeSpace('D', -1);
    ExpectKeptAndTold(name);

    // The session log is still there, so the same call with room available must deliver everything
    // the failed one held back.
    FormNewLogWithSaveAllowed(PathSession, PathKovrin, DriveMapFilePath[0], false);
    EXPECT_EQ(BodyOf(ReadWholeFile(Stat("HDD1.log"))), HistoryAndSessionBody()) << name;
    PutStat("HDD1.log", previous);
    // Without clearing the path and the flag, the next round's Load would count the statistics as
    // loaded already and skip them.
    DriveMapFilePath[0] = 0;
    StatisticsLoaded = false;
  }
}

// The load at the drive choice itself fell short: the statistics are loaded
// again before anything is saved over them.
TEST_F(WorkMediumTest, StatisticsThatCouldNotBeLoadedAreLoadedAgainBeforeASave) {
  // The history's records alone take 1817 bytes (6 + 200 * 9 + 11), so with 1000 free the working
  // copy cannot be written whole.
  DosSetFreeSpace('D', 1000);
  Load();
  DosSetFreeSpace('D', -1);
  FormNewLogWithSaveAllowed(PathSession, PathKovrin, DriveMapFilePath[0], false);
  EXPECT_EQ(BodyOf(ReadWholeFile(Stat("HDD1.log"))), HistoryAndSessionBody());
  EXPECT_EQ(exhaustedKeyReads, 0);
}

// The scan's own lines of the session log did not all reach it: its findings
// are incomplete, so no merge of it replaces the statistics file.
TEST_F(WorkMediumTest, SessionLogThatLostWritesIsNotSaved) {
  Load();
  SessionLogFailed = false;
  // Truncates the session log that SetUp wrote, so its complete records cannot stand in for the
  // ones lost below.
  int handle = DosOpen(PathSession, DOS_RDWR | DOS_CREAT | DOS_TRUNC);
  DosSetFreeSpace('D', 0);
  DosWrite(handle, "0=S1\r\n500=B3\r\n", 14);
  // Room is given back before the log is closed, so the merge and save could succeed by
  // themselves; only the remembered loss of the 14 bytes can hold them back.
  DosSetFreeSpace('D', -1);
  char FileBuffer[512];
  // Closing the session log leads on to the merge and the save, so the message is expected without
  // a separate call.
  CloseFileHandle(handle, 999, 0, FileBuffer);
  ExpectKeptAndTold("session log short of space");
  SessionLogFailed = false;
}

TEST_F(WorkMediumTest, WorkFolderRemovedDuringTheScanIsTold) {
  Load();
  std::filesystem::remove_all(work.Path());
  FormNewLogWithSaveAllowed(PathSession, PathKovrin, DriveMapFilePath[0], false);
  ExpectKeptAndTold("work folder removed");
  EXPECT_TRUE(HasNoteWith(work.Path())) << "the note names the folder";
  std::filesystem::create_directory(work.Path());
}

// A statistics file with lines the reader stops at would lose what follows
// them at the first save: a copy of it is kept first, under a name the folder
// search never takes, and the operator told. LF line ends are read as such.
TEST_F(MergeAndSaveTest, ForeignStatisticsFileIsKeptBeforeItIsReplaced) {
  const std::string end = EndBlockOf(OurSectors);
  // The byte order mark stands in a literal of its own because the "0" after it would be read as
  // part of the last hex escape. The NUL is added as a single char, since a string built from a
  // plain literal would end there. Each file keeps the drive line, so it still counts as ours.
  struct Case {
    const char* name;
    std::string bytes;
    bool kept;
  } cases[] = {
      {"CR line ends", "0=S1\r5000=B1\r9999=L1\r" + end, true},
      {"byte order mark", "\xEF\xBB\xBF" "0=S1\r\n5000=B1\r\n9999=L1\r\n" + end, true},
      {"NUL in the body", std::string("0=S1\r\n") + '\0' + "\r\n5000=B1\r\n9999=L1\r\n" + end, true},
      {"over-long line", "0=S1\r\n1=B1" + std::string(70, ' ') + "\r\n5000=B1\r\n9999=L1\r\n" + end, true},
      {"records out of order", "0=S1\r\n5000=B1\r\n4000=B1\r\n9999=L1\r\n" + end, true},
      {"no end block", "0=S1\r\n5000=B1\r\n9999=L1\r\n" + DriveLineOf(OurSectors), true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(boot.File("HDDSTAT"));
    WriteWholeFile(work.File("kovrin.log"), "");
    DriveMapFilePath[0] = 0;
    StatisticsLoaded = false;
    PutStat("HDD1.log", c.bytes);
    FormNewLogWithSaveAllowed(PathSession, PathKovrin, 0, false);
    EXPECT_EQ(StatFolder(), (Names{"HDD1.log", "~HDD1.B00"})) << c.name;
    // The copy must hold the original bytes, including the part the reader could not take over.
    EXPECT_EQ(ReadWholeFile(Stat("~HDD1.B00")), c.bytes) << c.name;
    EXPECT_TRUE(HasNoteWith(boot.Path() + "/HDDSTAT/~HDD1.B00")) << c.name;
    EXPECT_TRUE(IsCompleteLog("C:\\HDDSTAT\\HDD1.log", FullDriveString)) << c.name;
  }
  // A second save of the run finds a whole log: no further copy.
  FormNewLogWithSaveAllowed(PathSession, PathKovrin, 0, false);
  EXPECT_EQ(StatFolder(), (Names{"HDD1.log", "~HDD1.B00"}));
  // An earlier copy is never overwritten.
  PutStat("HDD1.log", cases[0].bytes);
  // The path and the loaded flag are still set from the previous save, so the file is examined at
  // the save itself and not only when it is loaded. The number in the copy's name goes up, here
  // from B00 to B01.
  FormNewLogWithSaveAllowed(PathSession, PathKovrin, 0, false);
  EXPECT_EQ(StatFolder(), (Names{"HDD1.log", "~HDD1.B00", "~HDD1.B01"}));
}

TEST_F(MergeAndSaveTest, StatisticsFileEditedOnLinuxKeepsEveryRecord) {
  PutStat("HDD1.log", "0=S1\n5000=B1\n9999=L1\n\n" + DriveLineOf(OurSectors) +
                          "\nTermination:\n0\n77\n0\n0\nLog Created=Mon Dec 01 03:16:14 2025\n");
  FormNewLogWithSaveAllowed(PathSession, PathKovrin, 0, false);
  // The session's three bad sectors at 500 become N3 because the file had already scanned that
  // range. The records at 5000 and 9999 lie beyond the session and must be carried over.
  EXPECT_EQ(BodyOf(ReadWholeFile(Stat("HDD1.log"))), LogBody("0=S1 500=N3 5000=B1 9999=L1"));
  EXPECT_EQ(TerminationPointSector[1], 77);
  EXPECT_EQ(StatFolder(), (Names{"HDD1.log"}));  // nothing lost, no copy
}

}  // namespace
