// A regeneration cut off at any of its writes (a kill, a power cut) is offered
// at the next start and undone on the operator's word: every sector it
// touched holds its content again before the program uses the drive. An
// entry goes onto no other drive, is read from no file but the program's own
// and never from a live instance's, and a repair never starts without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "platform/bios/Bios.h"
#include "platform/bios/SimulatedDrive.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"
#include "scan/UndoJournal.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/ScanGlobals.h"
#include "support/EnglishScreen.h"
#include "support/Regeneration.h"
#include "support/Scenario.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr int Enter = 13, Esc = 27;
constexpr uint64_t kSectors = 1000;
const std::string kDriveJson = R"({"sectors": 1000, "model": "KV UNDO TEST", "image": "disk.img", "defects": [
    {"first": 600, "kind": "weak"}]})";

// The process ends at a cut point: point 2n - 1 falls in write n, of which
// only the first half of sectors arrives; point 2n comes just after write n
// has arrived whole. The writes before the cut go through.
class PowerCut final : public BiosDrive {
 public:
  PowerCut(std::unique_ptr<BiosDrive> inner, int cutAt) : inner_(std::move(inner)), cutAt_(cutAt) {}
  const BiosDriveParameters& Parameters() const override { return inner_->Parameters(); }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override { return inner_->Read(lba, count, buffer); }
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
    ++writes_;
    if (2 * writes_ - 1 == cutAt_) {
      if (count / 2 > 0) inner_->Write(lba, static_cast<uint16_t>(count / 2), buffer);
      _exit(0);
    }
    const uint8_t status = inner_->Write(lba, count, buffer);
    if (2 * writes_ == cutAt_) _exit(0);
    return status;
  }
  bool Identify(uint16_t words[256]) override { return inner_->Identify(words); }
  bool SerialIsMadeUp() const override { return inner_->SerialIsMadeUp(); }
  std::string HostName() const override { return inner_->HostName(); }
  int LockFd() const override { return inner_->LockFd(); }
  uint8_t Flush() override { return inner_->Flush(); }
  int Writes() const { return writes_; }

 private:
  std::unique_ptr<BiosDrive> inner_;
  int cutAt_;
  int writes_ = 0;
};

// Every sector of the image holds bytes of its own.
std::string ImageContent() {
  std::string bytes(kSectors * 512, 0);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7 + k / 512);
  return bytes;
}

struct Sequence {
  const char* name;
  std::function<void(bool& WriteError)> run;  // on drive 0, buffers as the scan loop prepares them
  int unreadable;  // a sector that reads nothing until written: zeros or its old bytes (-1: none)
};

// The sectors of `image` that hold neither their own bytes nor, for the
// unreadable one, zeros.
std::vector<uint64_t> WrongSectors(const std::string& image, const std::string& original, int unreadable) {
  std::vector<uint64_t> wrong;
  for (uint64_t k = 0; k < kSectors; ++k) {
    const std::string sector = image.substr(k * 512, 512);
    if (sector != original.substr(k * 512, 512) && !(static_cast<int>(k) == unreadable && sector == std::string(512, '\0')))
      wrong.push_back(k);
  }
  return wrong;
}

// The put-back's texts below are the English ones.
void RunInEnglish(const std::function<void(Scenario&)>& body) {
  RunScenario([&](Scenario& s) {
    ScreenLanguage = Language::English;
    body(s);
  });
}

std::string Row(const Scenario& s, int y) {
  std::string row = s.Text(y);
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// In a process of its own: `sequence` runs with the statistics on the boot
// folder `boot` and is cut at point `cutAt` (0: never). Returns the exit
// status: 0 when cut, otherwise the number of writes it made.
int RunCutOff(const std::string& boot, const std::string& images, const Sequence& sequence, int cutAt,
              const std::string& driveJson = kDriveJson) {
  const pid_t pid = fork();
  if (pid == 0) {
    DosMapDrive('C', boot);
    BootDriveLetter = 'C';
    std::string error;
    std::unique_ptr<BiosDrive> inner = OpenSimulatedDriveText(driveJson, "undo.drive", images, error);
    if (!inner) _exit(255);
    auto drive = std::make_unique<PowerCut>(std::move(inner), cutAt);
    PowerCut& cut = *drive;
    BiosClearDrives();
    BiosAddDrive(std::move(drive));
    Drive = 0;
    BytesPerSector = 512;
    MaxNumberOfSectors = 127;
    bool WriteError = false;
    sequence.run(WriteError);
    _exit(cut.Writes());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

std::vector<std::string> JournalFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".UND") names.push_back(entry.path().filename().string());
  return names;
}

// The whole-block regeneration of the 127 sectors from 127, their neighbour
// 126.
const Sequence kBlock{"a block of 127 sectors", [](bool& WriteError) {
                        RegenerationBuffers b;
                        VerifyMultipleSectors(127, 0, 127, b.large);
                        RegenerateMultipleSectorsDOS(WriteError, 127, 127, 253, b.b1, b.b3, b.b4, b.b5, b.large,
                                                     b.large3, b.large4, b.large5, false);
                      }, -1};

// Two blocks of 8 sectors, one group: the first block's entry holds the
// range to sector 160, read ahead, and serves the second.
const Sequence kGroup{"two blocks of one group", [](bool& WriteError) {
                        RegenerationBuffers b;
                        for (const uint64_t first : {120, 128}) {
                          VerifyMultipleSectors(first, 0, 8, b.large);
                          RegenerateMultipleSectorsDOS(WriteError, first, 8, 160, b.b1, b.b3, b.b4, b.b5, b.large,
                                                       b.large3, b.large4, b.large5, false);
                        }
                      }, -1};

// What the start tells from row 11 on, its lines joined again where they
// went on in the next row.
std::string Told(const Scenario& s) {
  std::string text;
  for (int y = 11; y <= 22; ++y) {
    std::string row = Row(s, y);
    row.erase(0, row.find_first_not_of(' '));
    if (!row.empty()) text += (text.empty() ? "" : " ") + row;
  }
  return text;
}

// Each of `lines` told, in this order.
void ExpectToldInOrder(const Scenario& s, const std::vector<std::string>& lines) {
  const std::string told = Told(s);
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = told.find(line.substr(line.find_first_not_of(' ')), at);
    EXPECT_NE(found, std::string::npos) << "not told after column " << at << ": " << line << "\n" << s.Dump();
    if (found != std::string::npos) at = found + 1;
  }
}

// The offer of a cut-off regeneration on drive 1, then the operator's P.
void ExpectOfferAndPutBack(Scenario& s) {
  const std::string told = Told(s);
  EXPECT_EQ(told.find("A regeneration on drive 1 was cut off (a kill or a power cut). Drive 1: KV UNDO TEST, 1000 "
                      "sectors. On the host: simulated drive scenario.drive on "),
            0u)
      << s.Dump();
  EXPECT_NE(told.find("/disk.img. Entry of "), std::string::npos) << s.Dump();
  s.Keys("P");
}

// A repair of the whole drive from the drive choice: mode 2, from sector 0.
const std::vector<int> kRepairFromZero = {Enter, '2', Enter, '1', Enter, '1', Enter};

// Every kind of sequence, on the drive of kDriveJson.
const Sequence kSequences[] = {
    {"one sector classified bad that reads",
     [](bool& WriteError) {
       RegenerationBuffers b;
       RegenerateOneSector(WriteError, 300, true, false, b.b1, b.b2, b.b3, b.b4, b.b5, false);
     },
     -1},
    {"one sector that reads nothing: it gets zeros",
     [](bool& WriteError) {
       RegenerationBuffers b;
       RegenerateOneSector(WriteError, 600, true, false, b.b1, b.b2, b.b3, b.b4, b.b5, false);
     },
     600},
    kBlock,
    {"a block, then one sector: the shorter entry beside the longer one",
     [](bool& WriteError) {
       kBlock.run(WriteError);
       RegenerationBuffers b;
       RegenerateOneSector(WriteError, 300, true, false, b.b1, b.b2, b.b3, b.b4, b.b5, false);
     },
     -1},
    {"two blocks of one group, then a sector in it, which the group's entry serves",
     [](bool& WriteError) {
       kGroup.run(WriteError);
       RegenerationBuffers b;
       RegenerateOneSector(WriteError, 140, true, false, b.b1, b.b2, b.b3, b.b4, b.b5, false);
     },
     -1},
    {"a group read ahead up to a sector that reads nothing, which gets an entry beside it",
     [](bool& WriteError) {
       RegenerationBuffers b;
       VerifyMultipleSectors(464, 0, 8, b.large);
       RegenerateMultipleSectorsDOS(WriteError, 464, 8, 999, b.b1, b.b3, b.b4, b.b5, b.large, b.large3, b.large4,
                                    b.large5, false);
       RegenerateOneSector(WriteError, 600, true, false, b.b1, b.b2, b.b3, b.b4, b.b5, false);
     },
     600},
    {"a block at sector 0, its neighbour after it",
     [](bool& WriteError) {
       RegenerationBuffers b;
       VerifyMultipleSectors(0, 0, 8, b.large);
       RegenerateMultipleSectorsDOS(WriteError, 0, 8, 7, b.b1, b.b3, b.b4, b.b5, b.large, b.large3, b.large4,
                                    b.large5, false);
     },
     -1},
};

TEST(UndoJournal, ARegenerationCutOffAtAnyWriteIsUndoneAtTheNextStart) {
  const std::string original = ImageContent();
  for (const Sequence& sequence : kSequences) {
    TempFolder scratch("kovrin-undo");
    WriteWholeFile(scratch.File("disk.img"), original);
    const int writes = RunCutOff(scratch.Path(), scratch.Path(), sequence, 0);
    ASSERT_TRUE(writes > 0 && writes < 255) << sequence.name;
    for (int cutAt = 1; cutAt <= 2 * writes; ++cutAt) {
      RunInEnglish([&](Scenario& s) {
        TempFolder images("kovrin-undo");
        WriteWholeFile(images.File("disk.img"), original);
        s.AddDrive(kDriveJson, images.Path());
        ASSERT_EQ(RunCutOff(s.BootFolder(), images.Path(), sequence, cutAt), 0);
        const bool patternsWritten = ReadWholeFile(images.File("disk.img")) != original;
        if (patternsWritten) {
          s.Then([&] { ExpectOfferAndPutBack(s); });
          s.Then([&] {
            // Start-up has run: nothing else has touched the drive yet.
            EXPECT_EQ(WrongSectors(ReadWholeFile(images.File("disk.img")), original, sequence.unreadable),
                      std::vector<uint64_t>{});
            EXPECT_TRUE(JournalFiles(s.BootFolder()).empty());
            EXPECT_EQ(Told(s).find("A regeneration on drive 1 was cut off (a kill or a power cut)."), 0u) << s.Dump();
            EXPECT_NE(Told(s).find(". Put back and checked: "), std::string::npos) << s.Dump();
            s.Keys(std::vector<int>{Enter});  // on to the drive choice
          });
        } else {
          s.Then([&] {
            EXPECT_EQ(ReadWholeFile(images.File("disk.img")), original);
            EXPECT_TRUE(JournalFiles(s.BootFolder()).empty());
            EXPECT_EQ(s.Dump().find("cut off"), std::string::npos) << "nothing to tell:\n" << s.Dump();
            s.Keys(std::vector<int>{Esc});  // the drive choice: leave
          });
        }
        EXPECT_EQ(s.Run(), patternsWritten ? Scenario::Waiting : 0);
      });
      ASSERT_FALSE(HasFailure()) << sequence.name << ", cut at point " << cutAt << " of " << 2 * writes;
    }
  }
}

// What the start does with entries it must not, or cannot, simply write back.
TEST(UndoJournal, PutsBackOnlyWhatTheEntryOwnsAndKeepsWhatItCouldNot) {
  const std::string original = ImageContent();
  // The block at 127 is cut after its first pattern (its fourth write): 126
  // to 253 hold ones.
  const std::string withWriteFail = R"({"sectors": 1000, "model": "KV UNDO TEST", "image": "disk.img", "defects": [
      {"first": 200, "kind": "write-fail"}]})";
  const struct {
    const char* name;
    std::string json;                               // the drive at the next start
    std::function<void(const std::string&)> after;  // done to the image after the cut
    bool offered;
    std::vector<uint64_t> wrong;                    // sectors then not holding their content
    std::vector<std::string> told;                  // rows 11 on
    bool journalKept;
  } cases[] = {
      {"a sector written since holds newer data", kDriveJson,
       [](const std::string& images) {
         std::string image = ReadWholeFile(images + "/disk.img");
         image.replace(130 * 512, 512, std::string(512, 'Z'));
         WriteWholeFile(images + "/disk.img", image);
       },
       true, {130},
       {" A regeneration on drive 1 was cut off (a kill or a power cut).", "   Drive 1: KV UNDO TEST, 1000 sectors.",
        "   Put back and checked: 127 sectors (126-129, 131-253).",
        "   Left alone, written since: 1 sector (130)."},
       false},
      {"a sector that cannot be written", withWriteFail, [](const std::string&) {}, true,
       {200},
       {" A regeneration on drive 1 was cut off (a kill or a power cut).", "   Drive 1: KV UNDO TEST, 1000 sectors.",
        "   Put back and checked: 127 sectors (126-199, 201-253).",
        "   Could not be put back: 1 sector (200);"},
       true},
      {"a sector that no longer reads among sectors that hold their content",
       R"({"sectors": 1000, "model": "KV UNDO TEST", "image": "disk.img", "defects": [
           {"first": 140, "kind": "bad"}]})",
       [&original](const std::string& images) {
         std::string image = ReadWholeFile(images + "/disk.img");
         image.replace(131 * 512, 123 * 512, original, 131 * 512, 123 * 512);
         WriteWholeFile(images + "/disk.img", image);
       },
       true, {},
       {" A regeneration on drive 1 was cut off (a kill or a power cut).", "   Drive 1: KV UNDO TEST, 1000 sectors.",
        "   Put back and checked: 5 sectors (126-130).", "   Could not be put back: 1 sector (140);"},
       true},
      {"another model", R"({"sectors": 1000, "model": "KV OTHER", "image": "disk.img"})", [](const std::string&) {},
       false, {},  // filled below: every sector the cut left holding ones
       {" A regeneration was cut off on a drive that is not attached now:"},
       true},
      {"the same model, another size", R"({"sectors": 999, "model": "KV UNDO TEST", "image": "disk.img"})",
       [](const std::string&) {}, false,
       {},
       {" A regeneration was cut off on a drive that is not attached now:"},
       true},
  };
  for (const auto& c : cases) {
    RunInEnglish([&](Scenario& s) {
      TempFolder images("kovrin-undo");
      WriteWholeFile(images.File("disk.img"), original);
      s.AddDrive(c.json, images.Path());
      ASSERT_EQ(RunCutOff(s.BootFolder(), images.Path(), kBlock, 8), 0);
      c.after(images.Path());
      const std::vector<std::string> journal = JournalFiles(s.BootFolder());
      ASSERT_EQ(journal.size(), 1u);
      std::vector<uint64_t> wrong = c.wrong;
      if (!c.offered && c.journalKept && wrong.empty())
        for (uint64_t k = 126; k <= 253; ++k) wrong.push_back(k);
      if (c.offered) s.Then([&] { ExpectOfferAndPutBack(s); });
      s.Then([&] {
        EXPECT_EQ(WrongSectors(ReadWholeFile(images.File("disk.img")), original, -1), wrong);
        ExpectToldInOrder(s, c.told);
        EXPECT_EQ(JournalFiles(s.BootFolder()), c.journalKept ? journal : std::vector<std::string>{});
        s.Keys(std::vector<int>{Enter});
      });
      EXPECT_EQ(s.Run(), Scenario::Waiting);
    });
    EXPECT_FALSE(HasFailure()) << c.name;
  }
}

// Twins of one model and size that own their histories by their serials
// take slot 1 in turn: a regeneration on the second after the first's was
// cut off leaves the first's entry provable, and it is put back when the
// first comes back.
TEST(UndoJournal, ATwinRepairedInTheSlotLeavesTheCutOffDrivesEntryToIt) {
  auto twin = [](const std::string& serial) {
    std::string json = kDriveJson;
    return json.insert(json.find("\"model\""), "\"serial\": \"" + serial + "\", ");
  };
  const std::string original = ImageContent();
  TempFolder first("kovrin-undo"), second("kovrin-undo");
  WriteWholeFile(first.File("disk.img"), original);
  WriteWholeFile(second.File("disk.img"), original);
  RunInEnglish([&](Scenario& s) {
    ASSERT_EQ(RunCutOff(s.BootFolder(), first.Path(), kBlock, 8, twin("TWIN-A")), 0);
    ASSERT_NE(ReadWholeFile(first.File("disk.img")), original);
    ASSERT_GT(RunCutOff(s.BootFolder(), second.Path(), kGroup, 0, twin("TWIN-B")), 0);
    s.AddDrive(twin("TWIN-A"), first.Path());
    s.Then([&] { ExpectOfferAndPutBack(s); });
    s.Then([&] {
      EXPECT_NE(Told(s).find(". Put back and checked: "), std::string::npos) << s.Dump();
      EXPECT_EQ(ReadWholeFile(first.File("disk.img")), original);
      s.Keys(std::vector<int>{Enter});
    });
    EXPECT_EQ(s.Run(), Scenario::Waiting);
  });
}

// An image of the same size and model as the one whose regeneration was cut
// off, but another file: it proves nothing, so it is offered nothing and
// written nothing; the entry waits for its own drive.
TEST(UndoJournal, AForeignDriveOfTheSameSizeGetsNothing) {
  const std::string original = ImageContent();
  TempFolder own("kovrin-undo"), foreign("kovrin-undo");
  WriteWholeFile(own.File("disk.img"), original);
  std::string blank(kSectors * 512, '\0');  // reads as a pattern everywhere
  WriteWholeFile(foreign.File("disk.img"), blank);
  RunInEnglish([&](Scenario& s) {
    ASSERT_EQ(RunCutOff(s.BootFolder(), own.Path(), kBlock, 8), 0);
    const std::string cut = ReadWholeFile(own.File("disk.img"));
    ASSERT_NE(cut, original);
    s.AddDrive(kDriveJson, foreign.Path());
    s.Then([&] {
      EXPECT_EQ(ReadWholeFile(foreign.File("disk.img")), blank) << "nothing written to the foreign drive";
      EXPECT_EQ(Row(s, 11), " A regeneration was cut off on a drive that is not attached now:") << s.Dump();
      EXPECT_EQ(JournalFiles(s.BootFolder()).size(), 1u);
      s.Keys(std::vector<int>{Enter});
    });
    EXPECT_EQ(s.Run(), Scenario::Waiting);
  });
}

// Declined, an entry is left as it is, with its sectors: it is offered again,
// and no repair of that drive starts over it.
TEST(UndoJournal, ADeclinedPutBackWritesNothingAndKeepsTheRepairsOff) {
  const std::string original = ImageContent();
  RunInEnglish([&](Scenario& s) {
    TempFolder images("kovrin-undo");
    WriteWholeFile(images.File("disk.img"), original);
    s.AddDrive(kDriveJson, images.Path());
    ASSERT_EQ(RunCutOff(s.BootFolder(), images.Path(), kBlock, 8), 0);
    const std::string cut = ReadWholeFile(images.File("disk.img"));
    s.Then([&] {
      EXPECT_NE(Told(s).find("holding a pattern or unreadable: 128 sectors (126-253)."), std::string::npos) << s.Dump();
      s.Keys(std::vector<int>{Esc});
    });
    s.Then([&] {
      EXPECT_NE(Told(s).find("Drive 1: the sectors of " + s.BootFile(JournalFiles(s.BootFolder())[0]) +
                             " were left as they are;"),
                std::string::npos)
          << s.Dump();
      s.Keys(std::vector<int>{Enter});
      s.Keys(kRepairFromZero);
    });
    s.Then([&] {
      EXPECT_NE(Told(s).find("holds a cut-off regeneration that was not put back"), std::string::npos) << s.Dump();
      s.Keys(std::vector<int>{Enter});
    });
    EXPECT_EQ(s.Run(), 2);
    EXPECT_EQ(ReadWholeFile(images.File("disk.img")), cut);
    EXPECT_EQ(JournalFiles(s.BootFolder()).size(), 1u);
  });
}

// The offer and what came of it in the screens' language, in Chinese with no
// character cut in two.
TEST(UndoJournal, ThePutBackIsToldInTheScreensLanguage) {
  const std::string original = ImageContent();
  for (Language language : {Language::Chinese, Language::English}) {
    SCOPED_TRACE(language == Language::English ? "in English" : "in Chinese");
    const bool english = language == Language::English;
    RunScenario([&](Scenario& s) {
      ScreenLanguage = language;
      TempFolder images("kovrin-undo");
      WriteWholeFile(images.File("disk.img"), original);
      s.AddDrive(kDriveJson, images.Path());
      ASSERT_EQ(RunCutOff(s.BootFolder(), images.Path(), kBlock, 8), 0);
      s.Then([&] {
        const std::vector<std::string> offer =
            english ? std::vector<std::string>{"A regeneration on drive 1 was cut off (a kill or a power cut).",
                                               "Drive 1: KV UNDO TEST, 1000 sectors.", "; holding a pattern or unreadable:",
                                               "128 sectors (126-253)."}
                    : std::vector<std::string>{U8(u8"硬盘 1 上的一次再生被中断（进程被终止或断电）。"),
                                               U8(u8"硬盘 1：KV UNDO TEST, 1000 个扇区。"),
                                               U8(u8" 的记录；以下扇区保有图案或无法读取："),
                                               U8(u8"128 个扇区（126-253）。")};
        for (const std::string& text : offer) EXPECT_NE(Told(s).find(text), std::string::npos) << text << s.Dump();
        EXPECT_TRUE(english ? PlainEnglishScreen() : NoHalfCharacter(11, 22));
        s.Keys("P");
      });
      s.Then([&] {
        EXPECT_NE(Told(s).find(english ? "Put back and checked: " : U8(u8"已恢复并校验：")), std::string::npos)
            << s.Dump();
        EXPECT_TRUE(english ? PlainEnglishScreen() : NoHalfCharacter(11, 22));
        s.Keys(std::vector<int>{Enter});
      });
      EXPECT_EQ(s.Run(), Scenario::Waiting);
      EXPECT_EQ(ReadWholeFile(images.File("disk.img")), original);
    });
  }
}

// A repair whose journal cannot be had writes nothing: the scan stops before
// it starts, says why, and the program ends with status 2.
TEST(UndoJournal, ARepairWithoutItsJournalWritesNothing) {
  const std::string original = ImageContent();
  const struct {
    const char* name;
    std::function<void(Scenario&, const std::string& journal)> refuse;  // after the start, before the repair
    const char* why;
  } cases[] = {
      {"a full medium", [](Scenario&, const std::string&) { DosSetFreeSpace('C', 4096); }, "could not be written"},
      {"a read-only medium", [](Scenario&, const std::string&) { DosSetWriteProtected('C', true); },
       "could not be made"},
      {"a folder of mode 555", [](Scenario& s, const std::string&) { chmod(s.BootFolder().c_str(), 0555); },
       "could not be made"},
      {"a read-only journal left behind",
       [](Scenario&, const std::string& journal) { chmod(journal.c_str(), 0444); }, "could not be made"},
      {"a journal of a live instance",
       [](Scenario&, const std::string& journal) {
         // Another process holds it until this one ends (its pipe then closes).
         int ready[2], life[2];
         ASSERT_EQ(pipe(ready), 0);
         ASSERT_EQ(pipe(life), 0);
         if (fork() == 0) {
           close(life[1]);
           const int fd = open(journal.c_str(), O_RDONLY | O_CLOEXEC);
           char byte = flock(fd, LOCK_EX) == 0 ? 1 : 0;
           if (write(ready[1], &byte, 1) != 1 || read(life[0], &byte, 1) < 0) _exit(1);
           _exit(0);
         }
         close(life[0]);
         char held = 0;
         ASSERT_EQ(read(ready[0], &held, 1), 1);
         ASSERT_EQ(held, 1);
       },
       "is in use by process"},
      {"a journal of another owner", [](Scenario&, const std::string& journal) { chown(journal.c_str(), 4321, 4321); },
       "is not a journal of this program's own"},
      {"a journal too large to be one",
       [](Scenario&, const std::string& journal) { truncate(journal.c_str(), 3ll << 30); },
       "is not a journal of this program's own"},
  };
  for (const auto& c : cases) {
    RunInEnglish([&](Scenario& s) {
      TempFolder images("kovrin-undo");
      WriteWholeFile(images.File("disk.img"), original);
      s.AddDrive(kDriveJson, images.Path());
      // A sequence that ended leaves the drive's journal file, with nothing in it.
      ASSERT_GT(RunCutOff(s.BootFolder(), images.Path(), kBlock, 0), 0);
      ASSERT_EQ(JournalFiles(s.BootFolder()).size(), 1u);
      const std::string journal = s.BootFile(JournalFiles(s.BootFolder())[0]);
      s.Then([&] {
        // The start has removed the empty journal; a leftover one comes back.
        if (std::string(c.name).find("journal") != std::string::npos) WriteWholeFile(journal, "");
        c.refuse(s, journal);
        s.Keys(kRepairFromZero);
      });
      s.Then([&] {
        EXPECT_NE(Told(s).find(c.why), std::string::npos) << c.name << "\n" << s.Dump();
        s.Keys(std::vector<int>{Enter});
      });
      EXPECT_EQ(s.Run(), 2);
      chmod(s.BootFolder().c_str(), 0755);
      EXPECT_EQ(ReadWholeFile(images.File("disk.img")), original);
      EXPECT_NE(UndoJournalNote().find(c.why), std::string::npos) << UndoJournalNote();
    });
    EXPECT_FALSE(HasFailure()) << c.name;
  }
}

// A journal file left behind that cannot be removed is told at the start,
// and no repair runs over it.
TEST(UndoJournal, ALeftoverJournalThatCannotBeRemovedIsTold) {
  const std::string original = ImageContent();
  RunInEnglish([&](Scenario& s) {
    TempFolder images("kovrin-undo");
    WriteWholeFile(images.File("disk.img"), original);
    s.AddDrive(kDriveJson, images.Path());
    ASSERT_GT(RunCutOff(s.BootFolder(), images.Path(), kBlock, 0), 0);
    const std::string journal = s.BootFile(JournalFiles(s.BootFolder()).at(0));
    chmod(journal.c_str(), 0444);
    s.Then([&] {
      EXPECT_NE(Told(s).find("The undo journal " + journal + " could not be removed (" + journal + " is read-only)"),
                std::string::npos)
          << s.Dump();
      s.Keys(std::vector<int>{Enter});
      s.Keys(kRepairFromZero);
    });
    s.Then([&] {
      EXPECT_NE(Told(s).find("could not be made"), std::string::npos) << s.Dump();
      s.Keys(std::vector<int>{Enter});
    });
    EXPECT_EQ(s.Run(), 2);
    EXPECT_EQ(ReadWholeFile(images.File("disk.img")), original);
  });
}

// Journals that are not the program's own are not read, and an entry whose
// tag the slot's side data do not hold is not written back.
TEST(UndoJournal, APlantedJournalIsNotPutBack) {
  const std::string original = ImageContent();
  const struct {
    const char* name;
    std::function<void(Scenario&, const std::string& journal)> plant;
    const char* told;
  } cases[] = {
      {"an entry with another tag",
       [](Scenario& s, const std::string&) {
         WriteWholeFile(s.BootFile("HDDSTAT/side/undo-tag.1"), std::string(32, '0'));
       },
       "does not prove to be"},
      {"an entry of another owner", [](Scenario&, const std::string& journal) { chown(journal.c_str(), 4321, 4321); },
       "is not this program's own"},
      {"an entry with a second link",
       [](Scenario& s, const std::string& journal) { link(journal.c_str(), s.BootFile("copy").c_str()); },
       "is not this program's own"},
      {"a 3 GiB sparse file", [](Scenario&, const std::string& journal) { truncate(journal.c_str(), 3ll << 30); },
       "is not this program's own"},
  };
  for (const auto& c : cases) {
    RunInEnglish([&](Scenario& s) {
      TempFolder images("kovrin-undo");
      WriteWholeFile(images.File("disk.img"), original);
      s.AddDrive(kDriveJson, images.Path());
      ASSERT_EQ(RunCutOff(s.BootFolder(), images.Path(), kBlock, 8), 0);
      const std::string cut = ReadWholeFile(images.File("disk.img"));
      const std::string journal = s.BootFile(JournalFiles(s.BootFolder())[0]);
      c.plant(s, journal);
      s.Then([&] {
        EXPECT_EQ(ReadWholeFile(images.File("disk.img")), cut) << "nothing written";
        EXPECT_NE(Told(s).find(c.told), std::string::npos) << s.Dump();
        EXPECT_EQ(s.Dump().find("Entry of"), std::string::npos) << "nothing offered:\n" << s.Dump();
        s.Keys(std::vector<int>{Enter});
      });
      EXPECT_EQ(s.Run(), Scenario::Waiting);
      EXPECT_TRUE(fs::exists(journal));
    });
    EXPECT_FALSE(HasFailure()) << c.name;
  }
}

// A second instance started on the drive while the first regenerates leaves
// the first one's journal and sectors alone; the first then ends its
// sequence and every sector holds its content.
TEST(UndoJournal, ASecondInstanceLeavesALiveJournalAlone) {
  const std::string original = ImageContent();
  TempFolder images("kovrin-undo");
  WriteWholeFile(images.File("disk.img"), original);
  RunInEnglish([&](Scenario& s) {
    int paused[2], resume[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(resume), 0);
    // The first instance stops after the block's first pattern until told.
    const pid_t first = fork();
    if (first == 0) {
      close(paused[0]);
      close(resume[1]);
      DosMapDrive('C', s.BootFolder());
      BootDriveLetter = 'C';
      std::string error;
      auto inner = OpenSimulatedDriveText(kDriveJson, "undo.drive", images.Path(), error);
      struct Pausing final : BiosDrive {
        std::unique_ptr<BiosDrive> inner;
        int writes = 0, paused, resume;
        const BiosDriveParameters& Parameters() const override { return inner->Parameters(); }
        uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override { return inner->Read(lba, count, buffer); }
        uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
          const uint8_t status = inner->Write(lba, count, buffer);
          if (++writes == 4) {
            char byte = 0;
            if (write(paused, &byte, 1) != 1 || read(resume, &byte, 1) != 1) _exit(254);
          }
          return status;
        }
        bool Identify(uint16_t words[256]) override { return inner->Identify(words); }
        bool SerialIsMadeUp() const override { return inner->SerialIsMadeUp(); }
        std::string HostName() const override { return inner->HostName(); }
        int LockFd() const override { return inner->LockFd(); }
      };
      auto drive = std::make_unique<Pausing>();
      drive->inner = std::move(inner);
      drive->paused = paused[1];
      drive->resume = resume[0];
      BiosClearDrives();
      BiosAddDrive(std::move(drive));
      Drive = 0;
      BytesPerSector = 512;
      MaxNumberOfSectors = 127;
      bool WriteError = false;
      kBlock.run(WriteError);
      _exit(0);
    }
    close(paused[1]);
    close(resume[0]);
    char byte;
    ASSERT_EQ(read(paused[0], &byte, 1), 1);
    const std::string inFlight = ReadWholeFile(images.File("disk.img"));
    ASSERT_NE(inFlight, original);
    const std::vector<std::string> journal = JournalFiles(s.BootFolder());
    ASSERT_EQ(journal.size(), 1u);

    s.AddDrive(kDriveJson, images.Path());
    s.Then([&] {
      EXPECT_EQ(ReadWholeFile(images.File("disk.img")), inFlight) << "the second instance wrote nothing";
      EXPECT_EQ(JournalFiles(s.BootFolder()), journal);
      EXPECT_NE(Told(s).find("is in use by process " + std::to_string(first)), std::string::npos) << s.Dump();
      s.Keys(std::vector<int>{Enter});
    });
    EXPECT_EQ(s.Run(), Scenario::Waiting);

    ASSERT_EQ(write(resume[1], &byte, 1), 1);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadWholeFile(images.File("disk.img")), original);
  });
}

// --- the write log ----------------------------------------------------------------

// A write as it reached a host file (the drive's image or the journal), or a
// flush of the drive's cache.
struct LoggedWrite {
  enum Kind { Drive, Journal, Flush } kind;
  long offset;
  std::string bytes;
};
std::vector<LoggedWrite>* writeLog = nullptr;

void LogJournalWrite(const std::string& hostPath, long offset, const char* data, size_t count) {
  if (hostPath.size() > 4 && hostPath.compare(hostPath.size() - 4, 4, ".UND") == 0)
    writeLog->push_back({LoggedWrite::Journal, offset, std::string(data, count)});
}

class Recording final : public BiosDrive {
 public:
  explicit Recording(std::unique_ptr<BiosDrive> inner) : inner_(std::move(inner)) {}
  const BiosDriveParameters& Parameters() const override { return inner_->Parameters(); }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override { return inner_->Read(lba, count, buffer); }
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
    const uint8_t status = inner_->Write(lba, count, buffer);
    if (status == 0)
      writeLog->push_back({LoggedWrite::Drive, static_cast<long>(lba * 512),
                           std::string(static_cast<const char*>(buffer), count * 512u)});
    return status;
  }
  bool Identify(uint16_t words[256]) override { return inner_->Identify(words); }
  bool SerialIsMadeUp() const override { return inner_->SerialIsMadeUp(); }
  std::string HostName() const override { return inner_->HostName(); }
  int LockFd() const override { return inner_->LockFd(); }
  uint8_t Flush() override {
    writeLog->push_back({LoggedWrite::Flush, 0, ""});
    return inner_->Flush();
  }

 private:
  std::unique_ptr<BiosDrive> inner_;
};

// A drive opened for reading only, as a block device is: it writes once it
// has been opened for writing, which fails when `refuse`.
class OpenedForReading final : public BiosDrive {
 public:
  OpenedForReading(std::unique_ptr<BiosDrive> inner, bool refuse) : inner_(std::move(inner)), refuse_(refuse) {}
  const BiosDriveParameters& Parameters() const override { return inner_->Parameters(); }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override { return inner_->Read(lba, count, buffer); }
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
    return writable_ ? inner_->Write(lba, count, buffer) : uint8_t{BIOS_WRITE_PROTECTED};
  }
  bool Identify(uint16_t words[256]) override { return inner_->Identify(words); }
  bool SerialIsMadeUp() const override { return inner_->SerialIsMadeUp(); }
  std::string HostName() const override { return inner_->HostName(); }
  int LockFd() const override { return inner_->LockFd(); }
  uint8_t Flush() override { return inner_->Flush(); }
  bool OpenForWriting(std::string& why) override {
    if (refuse_) why = "undo.drive: cannot be opened for writing: Read-only file system";
    writable_ = !refuse_;
    return writable_;
  }

 private:
  std::unique_ptr<BiosDrive> inner_;
  bool refuse_;
  bool writable_ = false;
};

void UseDriveOf(const std::string& folder, bool recording) {
  DosMapDrive('C', folder);
  BootDriveLetter = 'C';
  std::string error;
  std::unique_ptr<BiosDrive> drive = OpenSimulatedDriveText(kDriveJson, "undo.drive", folder, error);
  ASSERT_TRUE(drive) << error;
  BiosClearDrives();
  BiosAddDrive(recording ? std::make_unique<Recording>(std::move(drive)) : std::move(drive));
  Drive = 0;
  BytesPerSector = 512;
  MaxNumberOfSectors = 127;
}

// The sequence run on the image in `folder`, from its journal's making to
// the program's end; the journal file as it was made, and every write after.
struct Recorded {
  std::string journalPath;
  std::string journalMade;
  std::vector<LoggedWrite> log;
};

Recorded Record(const std::string& folder, const Sequence& sequence) {
  Recorded r;
  UseDriveOf(folder, true);
  writeLog = &r.log;
  EXPECT_TRUE(OpenUndoJournal()) << UndoJournalNote();
  const std::vector<std::string> journal = JournalFiles(folder);
  EXPECT_EQ(journal.size(), 1u);
  r.journalPath = folder + "/" + journal.at(0);
  r.journalMade = ReadWholeFile(r.journalPath);
  r.log.clear();
  DosSetWriteObserver(LogJournalWrite);
  bool WriteError = false;
  sequence.run(WriteError);
  CloseUndoJournal();
  DosSetWriteObserver(nullptr);
  writeLog = nullptr;
  BiosClearDrives();
  DosUnmapAll();
  return r;
}

// The start after a cut that left the image and the journal as given, with
// the operator saying yes; the sectors then not holding their content.
std::vector<uint64_t> LostAfterPutBack(const std::string& folder, const Recorded& r, const std::string& image,
                                       const std::string& journal, int unreadable) {
  WriteWholeFile(folder + "/disk.img", image);  // in place: the same file, so the same drive
  WriteWholeFile(r.journalPath, journal);
  const pid_t pid = fork();
  if (pid == 0) {
    UseDriveOf(folder, false);
    PutBackPendingUndo([](const std::vector<std::string>&) { return true; });
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return WrongSectors(ReadWholeFile(folder + "/disk.img"), ImageContent(), unreadable);
}

void Apply(std::string& file, long offset, const std::string& bytes, size_t count) {
  if (file.size() < offset + count) file.resize(offset + count);
  file.replace(offset, count, bytes, 0, count);
}

// A power cut can come after any write, or within one: then the medium has
// taken its first sectors and not the rest (a torn head). Every such state
// of the drive and the journal is restarted from; none may lose a sector.
// The drive's cache is flushed before the sequence's entry is cleared and
// at the program's end.
TEST(UndoJournal, NoStateOfTheWriteLogLosesASector) {
  const std::string original = ImageContent();
  for (const size_t sectorSize : {512u, 4096u})
    for (const Sequence& sequence : kSequences) {
      TempFolder folder("kovrin-undo");
      WriteWholeFile(folder.File("disk.img"), original);
      const Recorded r = Record(folder.Path(), sequence);
      ASSERT_FALSE(r.log.empty());

      int lastDrive = -1, lastFlush = -1, lastJournal = -1;
      for (int k = 0; k < static_cast<int>(r.log.size()); ++k)
        (r.log[k].kind == LoggedWrite::Drive ? lastDrive : r.log[k].kind == LoggedWrite::Flush ? lastFlush
                                                                                              : lastJournal) = k;
      EXPECT_GT(lastFlush, lastDrive) << sequence.name << ": no flush at the end";
      EXPECT_TRUE(std::any_of(r.log.begin() + lastDrive, r.log.begin() + lastJournal,
                              [](const LoggedWrite& w) { return w.kind == LoggedWrite::Flush; }))
          << sequence.name << ": the entry was cleared before the drive's cache was flushed";

      std::string image = original, journal = r.journalMade;
      size_t states = 0;
      auto check = [&](const std::string& cutImage, const std::string& cutJournal, const std::string& where) {
        ++states;
        EXPECT_EQ(LostAfterPutBack(folder.Path(), r, cutImage, cutJournal, sequence.unreadable),
                  std::vector<uint64_t>{})
            << sequence.name << ", " << sectorSize << "-byte sectors, " << where;
      };
      check(image, journal, "before the first write");
      for (size_t k = 0; k < r.log.size() && !HasFailure(); ++k) {
        const LoggedWrite& w = r.log[k];
        if (w.kind == LoggedWrite::Flush) continue;
        std::string& file = w.kind == LoggedWrite::Drive ? image : journal;
        for (size_t at = (w.offset / sectorSize + 1) * sectorSize; at < w.offset + w.bytes.size(); at += sectorSize) {
          std::string torn = file;
          Apply(torn, w.offset, w.bytes, at - w.offset);
          check(&file == &image ? torn : image, &file == &journal ? torn : journal,
                "write " + std::to_string(k) + " torn after " + std::to_string(at - w.offset) + " bytes");
        }
        Apply(file, w.offset, w.bytes, w.bytes.size());
        check(image, journal, "after write " + std::to_string(k));
      }
      std::printf("%s, %zu-byte sectors: %zu states\n", sequence.name, sectorSize, states);
    }
}

// A drive that stops answering in the middle of a regeneration and does not
// come back while the sequence waits for it: the sectors may still hold a
// pattern, so the entry stays, no further sequence runs, and the next start
// with the drive back puts them back.
TEST(UndoJournal, ADriveThatNeverTookItsContentBackKeepsTheEntry) {
  const std::string original = ImageContent();
  RunInEnglish([&](Scenario& s) {
    TempFolder images("kovrin-undo");
    WriteWholeFile(images.File("disk.img"), original);
    const pid_t pid = fork();
    if (pid == 0) {
      UseFakeClock(0);  // the sequence waits for the drive on this clock
      DosMapDrive('C', s.BootFolder());
      BootDriveLetter = 'C';
      std::string error;
      struct GoneAfterItsFirstPattern final : BiosDrive {
        std::unique_ptr<BiosDrive> inner;
        int writes = 0;
        const BiosDriveParameters& Parameters() const override { return inner->Parameters(); }
        uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override {
          return writes >= 4 ? uint8_t{BIOS_TIMEOUT} : inner->Read(lba, count, buffer);
        }
        uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
          return ++writes > 4 ? uint8_t{BIOS_TIMEOUT} : inner->Write(lba, count, buffer);
        }
        bool Identify(uint16_t words[256]) override { return inner->Identify(words); }
        bool SerialIsMadeUp() const override { return inner->SerialIsMadeUp(); }
        std::string HostName() const override { return inner->HostName(); }
        int LockFd() const override { return inner->LockFd(); }
      };
      auto drive = std::make_unique<GoneAfterItsFirstPattern>();
      drive->inner = OpenSimulatedDriveText(kDriveJson, "undo.drive", images.Path(), error);
      if (!drive->inner) _exit(255);
      BiosClearDrives();
      BiosAddDrive(std::move(drive));
      Drive = 0;
      BytesPerSector = 512;
      MaxNumberOfSectors = 127;
      bool WriteError = false;
      kBlock.run(WriteError);
      const uint8_t sector[512] = {};
      const UndoRun next{300, 1, sector};
      const bool anotherEntry = KeepForUndo({&next, 1});
      const bool told = UndoJournalNote().find("offers them at the next start") != std::string::npos;
      _exit(!anotherEntry && told ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a further entry was written, or nothing told";
    ASSERT_NE(ReadWholeFile(images.File("disk.img")), original);

    s.AddDrive(kDriveJson, images.Path());
    s.Then([&] { ExpectOfferAndPutBack(s); });
    s.Then([&] {
      EXPECT_EQ(WrongSectors(ReadWholeFile(images.File("disk.img")), original, -1), std::vector<uint64_t>{});
      EXPECT_TRUE(JournalFiles(s.BootFolder()).empty());
      s.Keys(std::vector<int>{Enter});
    });
    EXPECT_EQ(s.Run(), Scenario::Waiting);
  });
}

// A kill between two sequences of a group leaves the group's entry, whose
// sectors hold their content: the next start offers nothing and removes it.
// Zeros or ones written to them afterwards look like patterns: they are
// offered, and stay when the operator declines.
TEST(UndoJournal, ASequenceThatEndedLeavesNothingToPutBack) {
  const std::string original = ImageContent();
  for (const bool wiped : {false, true})
    RunInEnglish([&](Scenario& s) {
      TempFolder images("kovrin-undo");
      WriteWholeFile(images.File("disk.img"), original);
      s.AddDrive(kDriveJson, images.Path());
      ASSERT_GT(RunCutOff(s.BootFolder(), images.Path(), kGroup, 0), 0);  // ends without closing the journal
      std::string image = ReadWholeFile(images.File("disk.img"));
      ASSERT_EQ(image, original);
      ASSERT_EQ(JournalFiles(s.BootFolder()).size(), 1u);
      if (wiped) {
        image.replace(126 * 512, 64 * 512, std::string(64 * 512, '\0'));
        image.replace(190 * 512, 64 * 512, std::string(64 * 512, '\xFF'));
        WriteWholeFile(images.File("disk.img"), image);
      }
      s.Then([&] {
        EXPECT_EQ(s.Dump().find("cut off") != std::string::npos, wiped) << s.Dump();
        if (wiped)
          EXPECT_NE(Told(s).find("holding a pattern or unreadable: 35 sectors (126-160)."), std::string::npos)
              << s.Dump();
        else
          EXPECT_TRUE(JournalFiles(s.BootFolder()).empty());
        s.Keys(std::vector<int>{Esc});
      });
      if (wiped) s.Then([&] { s.Keys(std::vector<int>{Enter, Esc}); });
      EXPECT_EQ(s.Run(), 0);
      EXPECT_EQ(ReadWholeFile(images.File("disk.img")), image);
    });
}

// A put-back onto a drive opened for reading only opens it for writing
// first; where that fails nothing is written, the operator is told why and
// the journal waits for the next start.
TEST(UndoJournal, APutBackOpensTheDriveForWritingFirst) {
  const std::string original = ImageContent();
  for (const bool refuse : {false, true}) {
    TempFolder folder("kovrin-undo");
    WriteWholeFile(folder.File("disk.img"), original);
    const Recorded r = Record(folder.Path(), kBlock);
    std::string image = original, journal = r.journalMade;
    for (const LoggedWrite& w : r.log) {  // cut after the first write that changed the drive
      if (w.kind == LoggedWrite::Flush) continue;
      Apply(w.kind == LoggedWrite::Drive ? image : journal, w.offset, w.bytes, w.bytes.size());
      if (image != original) break;
    }
    ASSERT_TRUE(image != original);
    WriteWholeFile(folder.File("disk.img"), image);
    WriteWholeFile(r.journalPath, journal);
    const std::string told = folder.File("told.txt");
    const pid_t pid = fork();
    if (pid == 0) {
      DosMapDrive('C', folder.Path());
      BootDriveLetter = 'C';
      std::string error;
      BiosClearDrives();
      BiosAddDrive(std::make_unique<OpenedForReading>(
          OpenSimulatedDriveText(kDriveJson, "undo.drive", folder.Path(), error), refuse));
      Drive = 0;
      std::string lines;
      for (const std::string& line : PutBackPendingUndo([](const std::vector<std::string>&) { return true; }).told)
        lines += line + "\n";
      WriteWholeFile(told, lines);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string after = ReadWholeFile(folder.File("disk.img"));
    if (!refuse) {
      EXPECT_EQ(WrongSectors(after, original, kBlock.unreadable), std::vector<uint64_t>{});
      continue;
    }
    EXPECT_TRUE(after == image) << "written although the drive could not be opened for writing";
    EXPECT_TRUE(fs::exists(r.journalPath));
    EXPECT_NE(ReadWholeFile(told).find("cannot be opened for writing: Read-only file system"), std::string::npos)
        << ReadWholeFile(told);
  }
}

}  // namespace
