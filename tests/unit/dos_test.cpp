/*
 * Exercises a file layer that offers DOS calls and DOS names on top of host folders. The fixture
 * maps C: and D: to two temporary folders and leaves a third unmapped, so that a path or link
 * getting out of its folder is noticed. Many tests make a change through the Dos calls and then
 * read the host file directly, past the layer's buffers. The layer keeps its drive map, current
 * drive and open handles between calls, so tests rely on the fixture's mapping and on closing the
 * handles they open.
 */
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace {

class DosTest : public ::testing::Test {
 protected:
  TempFolder boot{"kovrin-dos-boot"};
  TempFolder work{"kovrin-dos-work"};
  // Stands for the rest of the host: no letter is mapped to it, and its content has to stay out of
  // reach and unchanged.
  TempFolder outside{"kovrin-dos-outside"};

  // The drive map outlives a test, so it is built afresh. D: is made current, which sends a name
  // without a letter to the work folder.
  void SetUp() override {
    DosUnmapAll();
    DosMapDrive('C', boot.Path());
    DosMapDrive('D', work.Path());
    DosSetDrive('D');
    std::filesystem::create_directory(boot.File("HDDSTAT"));
    WriteWholeFile(boot.File("HDDSTAT/HDD1.log"), "0=S1\r\n");
    WriteWholeFile(outside.File("secret"), "secret");
  }
  // Runs before the TempFolder members are destroyed, while their folders can still be made
  // writable.
  void TearDown() override {
    // Folders made read-only by a test must be removable again.
    chmod(boot.File("HDDSTAT").c_str(), 0755);
    DosUnmapAll();
  }
  // Expected paths need their links resolved, as the temporary folder may itself lie behind one.
  // The path given has to exist, since canonical throws otherwise.
  std::string Real(const std::string& path) { return std::filesystem::canonical(path).string(); }
};

TEST_F(DosTest, PathsResolveInsideTheirFolderAndEscapesAreRefused) {
  // Both links sit inside C: and lead out of it, one as a folder and one under an ordinary log
  // name. The text of such a path looks harmless, so the layer has to check where it leads.
  std::filesystem::create_directory_symlink(outside.Path(), boot.File("away"));
  std::filesystem::create_symlink(outside.File("secret"), boot.File("HDDSTAT/HDD2.log"));
  // A missing file in an existing folder is accepted, because a file about to be created needs a
  // host path too. A missing folder on the way is refused.
  struct Case {
    const char* dos;
    std::string host;  // empty: refused
  } cases[] = {
      {"C:\\HDDSTAT\\HDD1.log", Real(boot.Path()) + "/HDDSTAT/HDD1.log"},
      {"c:\\hddstat\\hdd1.LOG", Real(boot.Path()) + "/HDDSTAT/HDD1.log"},  // existing name in its host case
      {"C:HDDSTAT\\new.log", Real(boot.Path()) + "/HDDSTAT/new.log"},      // a new name as given
      {"result.log", Real(work.Path()) + "/result.log"},                   // current drive
      {"\\result.log", Real(work.Path()) + "/result.log"},
      {"D:\\.\\result.log", Real(work.Path()) + "/result.log"},
      {"C:\\HDDSTAT\\..\\..\\secret", ""},
      {"..\\secret", ""},
      {"C:\\HDDSTAT\\...\\secret", ""},
      {"/etc/passwd", ""},
      {"C:/etc/passwd", ""},
      {"C:\\HDDSTAT/HDD1.log", ""},
      {"E:\\x.log", ""},                   // unmapped drive
      {"C:\\away\\secret", ""},            // folder symlink leading out
      {"C:\\HDDSTAT\\HDD2.log", ""},       // file symlink leading out
      {"C:\\missing\\x.log", ""},          // no such folder
      {"C:\\HDDSTAT\\HDD*.log", ""},       // wildcards are no file name
      {"", ""},
      {"C:\\", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DosHostPath(c.dos), c.host) << c.dos;

  // The same rules inside a folder no letter stands for.
  DosUnmapAll();
  // Run with no drive mapped, which shows that DosHostPathIn works from the folder it is given and
  // not from the drive map.
  const struct {
    const char* path;
    std::string host;
  } inFolder[] = {
      {"hddstat\\hdd1.LOG", Real(boot.Path()) + "/HDDSTAT/HDD1.log"},
      {"HDDSTAT\\HDD2.log", ""},
      {"away\\secret", ""},
      {"HDDSTAT\\..\\..\\secret", ""},
      {"missing\\x.log", ""},
  };
  for (const auto& c : inFolder) EXPECT_EQ(DosHostPathIn(boot.Path(), c.path), c.host) << c.path;
  // The calls below name C:, so the mapping removed above has to be put back first.
  DosMapDrive('C', boot.Path());
  DosMapDrive('D', work.Path());
  DosSetDrive('D');

  // The refused paths cannot be opened either, and nothing outside changes.
  EXPECT_EQ(DosOpen("C:\\away\\secret", DOS_RDWR), -1);
  // Truncating through the link would empty the outside file, which the comparison of its content
  // below would show.
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD2.log", DOS_RDWR | DOS_TRUNC), -1);
  EXPECT_EQ(DosOpen("C:\\away\\new", DOS_RDWR | DOS_CREAT), -1);
  EXPECT_EQ(DosRemove("C:\\away\\secret"), -1);
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\HDD1.log", "C:\\away\\moved"), -1);
  EXPECT_EQ(ReadWholeFile(outside.File("secret")), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside.File("new")));
  EXPECT_FALSE(std::filesystem::exists(outside.File("moved")));
}

TEST_F(DosTest, ExistingNamesAreFoundWithoutRegardToCase) {
  // DOS keeps handles 0 to 4 for its standard devices, so files start at 5; hence the checks
  // against 5 throughout.
  int h = DosOpen("c:\\HddStat\\hdd1.LOG", DOS_RDWR | DOS_BINARY);
  ASSERT_GE(h, 5);
  // Zeroed and larger than the file, so the 6 bytes read are followed by the zero that the string
  // comparison needs.
  char text[16] = {};
  EXPECT_EQ(DosRead(h, text, sizeof text), 6);
  EXPECT_STREQ(text, "0=S1\r\n");
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_TRUE(DosFileExists("C:\\HDDSTAT\\HDD1.LOG"));
  // Creating under another case opens the existing file, no second file.
  h = DosOpen("C:\\HDDSTAT\\hdd1.log", DOS_RDWR | DOS_CREAT | DOS_TRUNC);
  ASSERT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "x", 1), 1);
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD1.log")), "x");
  // The host is asked for the second spelling: where it tells case apart, a second file would show
  // here.
  EXPECT_FALSE(std::filesystem::exists(boot.File("HDDSTAT/hdd1.log")));
  EXPECT_EQ(DosRemove("c:\\hddstat\\HDD1.LOG"), 0);
  EXPECT_FALSE(std::filesystem::exists(boot.File("HDDSTAT/HDD1.log")));
}

// A name that is missing is told so; one that could not be looked up (here
// a name too long for the host, on a failing medium an I/O error) is told
// with its own reason, never as missing, and is not created either.
TEST_F(DosTest, LookupFailuresAreToldWithTheirReason) {
  const std::string folder = Real(boot.Path());
  // Longer than the 255 bytes Linux file systems commonly allow in a name, so the lookup fails for
  // a reason other than a missing file.
  const std::string longName(300, 'L');
  // The message names the part of the path where the lookup ended: for a missing or overlong
  // folder that is the folder, not the file below it.
  const struct {
    std::string dos, error;
  } cases[] = {
      {"C:\\HDDSTAT\\HDD9.log", folder + "/HDDSTAT/HDD9.log does not exist"},
      {"C:\\NOSTAT\\HDD1.log", folder + "/NOSTAT does not exist"},
      {"C:\\HDDSTAT\\" + longName, folder + "/HDDSTAT/" + longName + ": File name too long"},
      {"C:\\" + longName + "\\HDD1.log", folder + "/" + longName + ": File name too long"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosOpen(c.dos.c_str(), DOS_RDWR | DOS_BINARY), -1) << c.dos;
    EXPECT_EQ(DosLastError(), c.error);
    EXPECT_FALSE(DosFileExists(c.dos.c_str())) << c.dos;
  }
  EXPECT_EQ(DosOpen(("C:\\HDDSTAT\\" + longName).c_str(), DOS_RDWR | DOS_CREAT), -1);
  EXPECT_EQ(DosLastError(), folder + "/HDDSTAT/" + longName + ": File name too long");
}

// A read that fails is told with its reason, not with whatever failed
// before it. The process's own memory file fails with EIO at address 0.
TEST_F(DosTest, ReadErrorsAreToldWithTheirReason) {
  DosMapDrive('E', "/proc/self");
  // One count fits into a buffer of 16384 bytes, the other is far larger, so a small and a large
  // read are both tried.
  for (unsigned count : {16u, 1u << 20}) {
    const int h = DosOpen("E:\\mem", DOS_RDONLY | DOS_BINARY);
    ASSERT_GE(h, 5) << DosLastError();
    EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD9.log", DOS_RDWR), -1);  // an earlier failure
    std::vector<char> buffer(count);
    EXPECT_EQ(DosRead(h, buffer.data(), count), -1);
    // /proc/self resolves to a folder named by the process number, so only the end of the message
    // can be fixed.
    EXPECT_TRUE(DosLastError().ends_with("/mem: Input/output error")) << count << ": " << DosLastError();
    EXPECT_EQ(DosClose(h), 0);
  }
}

// Lists the names in the order the layer gives them. A result of 0 is a match and anything else
// ends the loop, so a refused pattern and one without matches both give an empty list. The same
// record is passed to each call, as it carries the search onward.
std::vector<std::string> FindAll(const char* pattern, unsigned attributes) {
  std::vector<std::string> names;
  DosFindData found;
  for (int r = DosFindFirst(pattern, found, attributes); r == 0; r = DosFindNext(found)) names.push_back(found.name);
  return names;
}

TEST_F(DosTest, FindMatchesDosPatternsWithoutRegardToCase) {
  // HDD1.log.bak has 12 characters, the length of a full 8.3 name, and can be listed;
  // HDD12345678.log has 15 and is left out.
  for (const char* name : {"HDD2.LOG", "hdd1.001", "HDD3", "other.txt", ".hidden", "HDD1.log.bak", "HDD12345678.log"})
    WriteWholeFile(boot.File(std::string("HDDSTAT/") + name), "");
  std::filesystem::create_directory(boot.File("HDDSTAT/HDDX"));
  std::filesystem::create_symlink(outside.File("secret"), boot.File("HDDSTAT/HDD9.log"));
  using Names = std::vector<std::string>;
  struct Case {
    // The extension is what follows the last dot, so HDD1.log.bak does not match hdd*.LOG. The
    // pattern *.* also takes names without an extension, such as HDD3.
    const char* pattern;
    // DOS attribute bits: 02h admits hidden entries and 10h folders. So 37h adds HDDX to what 27h
    // finds, and 27h without 02h loses .hidden, because a leading dot counts as hidden.
    unsigned attributes;
    // Compared in order, which goes by byte value: capitals come before small letters, so HDD3
    // stands before hdd1.001.
    Names names;
  } cases[] = {
      // Files only with 27h: the folder HDDX, the symlink and the long name are never listed.
      {"C:\\HDDSTAT\\HDD*.*", 0x27, {"HDD1.log", "HDD1.log.bak", "HDD2.LOG", "HDD3", "hdd1.001"}},
      {"C:\\HDDSTAT\\HDD*.*", 0x37, {"HDD1.log", "HDD1.log.bak", "HDD2.LOG", "HDD3", "HDDX", "hdd1.001"}},
      {"c:\\hddstat\\hdd*.LOG", 0x27, {"HDD1.log", "HDD2.LOG"}},
      {"C:\\HDDSTAT\\HDD?.00?", 0x27, {"hdd1.001"}},
      {"C:\\HDDSTAT\\HDD*", 0x27, {"HDD3"}},  // no extension in the pattern: none in the name
      {"C:\\HDDSTAT\\*.*", 0x27, {".hidden", "HDD1.log", "HDD1.log.bak", "HDD2.LOG", "HDD3", "hdd1.001", "other.txt"}},
      {"C:\\HDDSTAT\\*.*", 0x27 & ~0x02u, {"HDD1.log", "HDD1.log.bak", "HDD2.LOG", "HDD3", "hdd1.001", "other.txt"}},
      {"C:\\HDDSTAT\\.*", 0x27, {".hidden"}},
      {"C:\\HDDSTAT\\HDD5.*", 0x27, {}},
      {"C:\\NOSUCH\\*.*", 0x27, {}},
      {"C:\\away\\*.*", 0x27, {}},
  };
  // The folder behind this link holds a file, so the empty list expected for it means a refusal
  // and not an empty folder.
  std::filesystem::create_directory_symlink(outside.Path(), boot.File("away"));
  for (const Case& c : cases) EXPECT_EQ(FindAll(c.pattern, c.attributes), c.names) << c.pattern;

  DosFindData found;
  ASSERT_EQ(DosFindFirst("C:\\HDDSTAT\\HDD2.*", found, 0x27), 0);
  EXPECT_EQ(found.size, 0);
  EXPECT_FALSE(found.directory);
  DosSetDrive('C');
  EXPECT_EQ(FindAll("HDDSTAT\\HDD?.LOG", 0x27), (Names{"HDD1.log", "HDD2.LOG"}));
}

TEST_F(DosTest, ReadOnlyFilesRefuseWritingEvenForRoot) {
  const std::string ro = boot.File("HDDSTAT/HDD1.log");
  // Root can write to a file whatever its mode bits say, so a refusal that holds for root has to
  // come from the layer looking at the mode itself.
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  WriteWholeFile(boot.File("HDDSTAT/new.log"), "new");
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDWR), -1);
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_WRONLY | DOS_CREAT | DOS_TRUNC), -1);
  EXPECT_EQ(DosRemove("C:\\HDDSTAT\\HDD1.log"), -1);
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\new.log", "C:\\HDDSTAT\\HDD1.log"), -1);
  // DosReplace may overwrite an existing name, but not a read-only one.
  EXPECT_EQ(DosReplace("C:\\HDDSTAT\\new.log", "C:\\HDDSTAT\\HDD1.log"), -1);
  EXPECT_EQ(ReadWholeFile(ro), "0=S1\r\n");
  int h = DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDONLY);
  ASSERT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "x", 1), -1);
  EXPECT_EQ(DosClose(h), 0);

  // A read-only folder takes no new entries and gives none up.
  ASSERT_EQ(chmod(ro.c_str(), 0644), 0);
  // The file was made writable again just before, so the refusals that follow come from the mode
  // of the folder alone.
  ASSERT_EQ(chmod(boot.File("HDDSTAT").c_str(), 0555), 0);
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD3.log", DOS_RDWR | DOS_CREAT), -1);
  EXPECT_EQ(DosRemove("C:\\HDDSTAT\\HDD1.log"), -1);
  EXPECT_EQ(DosMkdir("C:\\HDDSTAT\\SUB"), -1);
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\new.log", "C:\\HDDSTAT\\old.log"), -1);
  EXPECT_GE(h = DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDWR), 5);  // the file itself is writable
  DosClose(h);
  EXPECT_FALSE(std::filesystem::exists(boot.File("HDDSTAT/HDD3.log")));
}

TEST_F(DosTest, WriteProtectedDriveRefusesEveryChange) {
  // The host folder stays writable, so the refusals below come from the layer's own flag for the
  // drive.
  DosSetWriteProtected('C', true);
  // Refused at the open already, before a byte is written.
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDWR), -1);
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD3.log", DOS_RDWR | DOS_CREAT), -1);
  EXPECT_EQ(DosMkdir("C:\\NEW"), -1);
  EXPECT_EQ(DosRemove("C:\\HDDSTAT\\HDD1.log"), -1);
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\HDD1.log", "C:\\HDDSTAT\\HDD1.001"), -1);
  int h = DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDONLY);
  EXPECT_GE(h, 5);
  DosClose(h);
  DosSetWriteProtected('C', false);
  // Succeeds only if the refused attempt above left no folder behind.
  EXPECT_EQ(DosMkdir("C:\\NEW"), 0);
  EXPECT_EQ(DosMkdir("c:\\new"), -1);  // exists
}

TEST_F(DosTest, OpenFlags) {
  // Exclusive creation fails on an existing name, in any case.
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\hdd1.LOG", DOS_RDWR | DOS_CREAT | DOS_EXCL), -1);
  int h = DosOpen("C:\\HDDSTAT\\HDD2.log", DOS_RDWR | DOS_CREAT | DOS_EXCL | DOS_BINARY);
  ASSERT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "abc", 3), 3);
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD2.log")), "abc");
  // Without DOS_CREAT a missing file is not made.
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD3.log", DOS_RDWR), -1);
  // Truncation.
  h = DosOpen("C:\\HDDSTAT\\HDD2.log", DOS_RDWR | DOS_CREAT | DOS_TRUNC);
  ASSERT_GE(h, 5);
  // A seek returns the new position, so seeking to the end gives the length: 0 after truncation.
  EXPECT_EQ(DosSeek(h, 0, DOS_SEEK_END), 0);
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD2.log")), "");
  // A read-only handle does not write; a write-only one does not read.
  h = DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDONLY);
  EXPECT_EQ(DosWrite(h, "x", 1), -1);
  DosClose(h);
  h = DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_WRONLY);
  char c;
  EXPECT_EQ(DosRead(h, &c, 1), -1);
  DosClose(h);
  // Folders are not files.
  EXPECT_EQ(DosOpen("C:\\HDDSTAT", DOS_RDONLY), -1);
  EXPECT_EQ(DosRemove("C:\\HDDSTAT"), -1);
  EXPECT_FALSE(DosFileExists("C:\\HDDSTAT"));
  // Handles are small numbers from 5 and are used again.
  int a = DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDONLY);
  int b = DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDONLY);
  // Gets 5 only if every earlier handle of this test is closed. The lowest free number is given
  // out, so after a is closed the next open gets 5 again while b still holds 6.
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  DosClose(a);
  EXPECT_EQ(DosOpen("C:\\HDDSTAT\\HDD2.log", DOS_RDONLY), 5);
  DosClose(5);
  DosClose(b);
  EXPECT_EQ(DosClose(b), -1);
}

TEST_F(DosTest, RenameFailsOntoAnExistingNameReplaceDoesNot) {
  WriteWholeFile(boot.File("HDDSTAT/HDD1.tmp"), "new");
  // The target differs from an existing name in case alone, which still counts as existing.
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\HDD1.tmp", "C:\\HDDSTAT\\hdd1.log"), -1);
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD1.log")), "0=S1\r\n");
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\HDD1.log", "C:\\HDDSTAT\\HDD1.001"), 0);
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD1.001")), "0=S1\r\n");
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\HDD1.001", "C:\\HDDSTAT\\missing\\x"), -1);
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\HDD1.001", "D:\\HDD1.001"), -1);  // other drive
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\HDD9.001", "C:\\HDDSTAT\\HDD9.002"), -1);  // no source
  // The existing name that matches the target is the source itself, so there is no clash and the
  // new spelling is taken.
  EXPECT_EQ(DosRename("C:\\HDDSTAT\\hdd1.001", "C:\\HDDSTAT\\HDD1.LOG"), 0);  // case change of one file
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD1.LOG")), "0=S1\r\n");
  // The file keeps the host name it had, HDD1.LOG, although the call spells it in small letters.
  EXPECT_EQ(DosReplace("C:\\HDDSTAT\\HDD1.tmp", "C:\\HDDSTAT\\hdd1.log"), 0);
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD1.LOG")), "new");
  EXPECT_FALSE(std::filesystem::exists(boot.File("HDDSTAT/HDD1.tmp")));
}

TEST_F(DosTest, FullMediumWritesWhatFitsAndReportsTheShortfall) {
  // Only growth uses up free space. The file has 6 bytes and 10 are free, so the second write gets
  // 10 of its 13 bytes in, the third none, and the file ends at 16 bytes.
  DosSetFreeSpace('C', 10);
  int h = DosOpen("C:\\HDDSTAT\\HDD1.log", DOS_RDWR);
  ASSERT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "abcdef", 6), 6);  // rewrites 6 bytes in place: no growth
  EXPECT_EQ(DosWrite(h, "0123456789xyz", 13), 10);
  EXPECT_EQ(DosWrite(h, "z", 1), 0);
  EXPECT_EQ(DosClose(h), -1);  // and the close tells of the shortfall again
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD1.log")), "abcdef0123456789");
}

// Every access through the layer sees every earlier write, on any handle of
// the file; after the close the host file holds exactly those bytes.
TEST_F(DosTest, BufferedHandlesAgreeWithAPlainFileModel) {
  // A fixed seed repeats the same steps on each run, so the round and step printed by a failure
  // can be reached again.
  std::mt19937 random(12345);
  for (int round = 0; round < 30; round++) {
    std::string model;
    // Two handles on one file, opened under different spellings, each with its own position in
    // pos.
    int h[2] = {DosOpen("result.log", DOS_RDWR | DOS_CREAT | DOS_TRUNC), DosOpen("RESULT.LOG", DOS_RDWR)};
    ASSERT_GE(h[0], 5);
    ASSERT_GE(h[1], 5);
    long pos[2] = {0, 0};
    for (int step = 0; step < 400; step++) {
      int which = random() % 4 == 0 ? 1 : 0;
      // Of the 11 values, 0 to 2 seek, 3 to 5 write, 6 to 8 read, 9 peeks and 10 seeks to the end.
      int op = random() % 11;
      // About a third of the sizes range up to 39999, more than two buffers of 16384 bytes; the
      // rest stay below 600.
      size_t size = random() % 3 == 0 ? random() % 40000 : random() % 600;
      if (op < 3) {
        // May land up to 1999 bytes past the end, so that a later write leaves a gap.
        long to = static_cast<long>(random() % (model.size() + 2000));
        ASSERT_EQ(DosSeek(h[which], to, DOS_SEEK_SET), to);
        pos[which] = to;
      } else if (op < 6) {
        std::string bytes(size, '\0');
        for (char& b : bytes) b = static_cast<char>('a' + random() % 26);
        ASSERT_EQ(DosWrite(h[which], bytes.data(), size), static_cast<int>(size));
        // A gap between the old end and the position is filled with zeros: 10 bytes written at
        // position 50 of a 30-byte file give 60 bytes, with zeros in 30 to 49.
        if (model.size() < pos[which] + size) model.resize(pos[which] + size, '\0');
        model.replace(pos[which], size, bytes);
        pos[which] += static_cast<long>(size);
      } else if (op < 9) {
        std::string got(size, '\0');
        int n = DosRead(h[which], got.data(), size);
        // At or past the end nothing is read. The comparison also guards the subtraction, which is
        // unsigned and would wrap round there.
        size_t expected = pos[which] < static_cast<long>(model.size()) ? std::min(size, model.size() - pos[which]) : 0;
        ASSERT_EQ(n, static_cast<int>(expected)) << "round " << round << " step " << step;
        if (n > 0) {
          ASSERT_EQ(got.substr(0, n), model.substr(pos[which], n)) << "round " << round << " step " << step;
        }
        pos[which] += n;
      } else if (op < 10) {
        // A peek sees the bytes of the model at any offset and leaves the position alone.
        const long at = static_cast<long>(random() % (model.size() + 100));
        // Ranges from 0 to 16384, the largest count a peek accepts.
        const unsigned count = static_cast<unsigned>(random() % 16385);
        const char* data = nullptr;
        const int n = DosPeek(h[which], at, count, data);
        const size_t expected = at < static_cast<long>(model.size()) ? std::min<size_t>(count, model.size() - at) : 0;
        ASSERT_EQ(n, static_cast<int>(expected)) << "round " << round << " step " << step;
        if (n > 0) {
          ASSERT_EQ(std::string(data, n), model.substr(at, n)) << "round " << round << " step " << step;
        }
        ASSERT_EQ(DosSeek(h[which], 0, DOS_SEEK_CUR), pos[which]);
      } else {
        ASSERT_EQ(DosSeek(h[which], 0, DOS_SEEK_END), static_cast<long>(model.size()));
        pos[which] = static_cast<long>(model.size());
      }
    }
    // One handle is committed and both are then closed; the order must not matter to what the host
    // file holds.
    EXPECT_EQ(DosCommit(h[1]), 0);
    EXPECT_EQ(DosClose(h[0]), 0);
    EXPECT_EQ(DosClose(h[1]), 0);
    ASSERT_EQ(ReadWholeFile(work.File("result.log")), model) << "round " << round;
  }
}

TEST_F(DosTest, PeekRefusesWhatNoBufferHolds) {
  const int h = DosOpen("peek.log", DOS_RDWR | DOS_CREAT | DOS_TRUNC);
  ASSERT_GE(h, 5);
  const char* data = nullptr;
  // A refusal is -1, while 0 only says that no bytes lie at that offset, so callers have to tell
  // the two apart.
  EXPECT_EQ(DosPeek(h, 0, 16385, data), -1);  // more than a buffer holds
  EXPECT_EQ(DosPeek(h, -1, 10, data), -1);
  EXPECT_EQ(DosPeek(h, 0, 10, data), 0);  // nothing in the file yet
  EXPECT_EQ(DosPeek(h + 100, 0, 10, data), -1);
  const int writeOnly = DosOpen("peek.log", DOS_WRONLY);
  EXPECT_EQ(DosPeek(writeOnly, 0, 10, data), -1);
  DosClose(writeOnly);
  DosClose(h);
}

TEST_F(DosTest, CommitPutsBufferedBytesIntoTheHostFile) {
  int h = DosOpen("session.log", DOS_RDWR | DOS_CREAT | DOS_TRUNC);
  ASSERT_GE(h, 5);
  for (int i = 1; i <= 9; i++) {
    // Each line is 8 bytes long and written over the one before, so the file does not grow and
    // only the ninth line is left.
    std::string line = "100=B" + std::to_string(i) + "\r\n";
    DosSeek(h, 0, DOS_SEEK_SET);
    DosWrite(h, line.data(), line.size());
  }
  EXPECT_EQ(DosCommit(h), 0);
  // Read while the handle is still open, so it is the commit and not the close that put the bytes
  // there.
  EXPECT_EQ(ReadWholeFile(work.File("session.log")), "100=B9\r\n");
  DosClose(h);
}

struct ExitCalled {
  int code;
};
// Throwing leaves DosExit before the process ends, which lets the test catch the code and go on.
void ThrowingHook(int code) { throw ExitCalled{code}; }

TEST_F(DosTest, ExitWritesFilesOutAndRunsTheHook) {
  int h = DosOpen("session.log", DOS_RDWR | DOS_CREAT);
  ASSERT_GE(h, 5);
  DosWrite(h, "0=S1\r\n", 6);
  SetExitHook(ThrowingHook);
  try {
    DosExit(7);
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 7);
  }
  // The hook has to be gone before DosExit(3) below, which must really end its process; gtest runs
  // that call in a child and compares the exit code.
  SetExitHook(nullptr);
  EXPECT_EQ(ReadWholeFile(work.File("session.log")), "0=S1\r\n");
  EXPECT_EQ(DosClose(h), -1);  // closed by the exit
  EXPECT_EXIT(DosExit(3), ::testing::ExitedWithCode(3), "");
}

TEST_F(DosTest, CurrentDrive) {
  EXPECT_EQ(DosGetDrive(), 'D');
  // The letter is taken in either case and given back as a capital.
  DosSetDrive('c');
  EXPECT_EQ(DosGetDrive(), 'C');
  DosSetDrive('Q');  // unmapped: ignored
  EXPECT_EQ(DosGetDrive(), 'C');
  int h = DosOpen("HDDSTAT\\HDD1.log", DOS_RDONLY);
  EXPECT_GE(h, 5);
  DosClose(h);
}

}  // namespace
