// A regeneration cut off at any of its writes (a kill, a power cut) is undone
// at the next start: every sector it touched holds its content again before
// the program uses the drive, and the operator is told what was put back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/dos/Dos.h"
#include "scan/Scan.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/ScanGlobals.h"
#include "support/Regeneration.h"
#include "support/Scenario.h"

namespace fs = std::filesystem;

namespace {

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
  std::string HostName() const override { return inner_->HostName(); }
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

std::string Row(const Scenario& s, int y) {
  std::string row = s.Text(y);
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// In a process of its own: `sequence` runs with the statistics on the boot
// folder `boot` and is cut at point `cutAt` (0: never). Returns the exit
// status: 0 when cut, otherwise the number of writes it made.
int RunCutOff(const std::string& boot, const std::string& images, const Sequence& sequence, int cutAt) {
  const pid_t pid = fork();
  if (pid == 0) {
    DosMapDrive('C', boot);
    BootDriveLetter = 'C';
    std::string error;
    std::unique_ptr<BiosDrive> inner = OpenSimulatedDriveText(kDriveJson, "undo.drive", images, error);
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
                        RegenerateMultipleSectorsDOS(WriteError, 127, 127, b.b1, b.b3, b.b4, b.b5, b.large, b.large3,
                                                     b.large4, b.large5, false);
                      }, -1};

TEST(UndoJournal, ARegenerationCutOffAtAnyWriteIsUndoneAtTheNextStart) {
  const std::string original = ImageContent();
  const Sequence sequences[] = {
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
      {"a block, then one sector: the shorter entry over the longer one",
       [](bool& WriteError) {
         kBlock.run(WriteError);
         RegenerationBuffers b;
         RegenerateOneSector(WriteError, 300, true, false, b.b1, b.b2, b.b3, b.b4, b.b5, false);
       },
       -1},
      {"a block at sector 0, its neighbour after it",
       [](bool& WriteError) {
         RegenerationBuffers b;
         VerifyMultipleSectors(0, 0, 8, b.large);
         RegenerateMultipleSectorsDOS(WriteError, 0, 8, b.b1, b.b3, b.b4, b.b5, b.large, b.large3, b.large4, b.large5,
                                      false);
       },
       -1},
  };
  for (const Sequence& sequence : sequences) {
    TempFolder scratch("kovrin-undo");
    WriteWholeFile(scratch.File("disk.img"), original);
    const int writes = RunCutOff(scratch.Path(), scratch.Path(), sequence, 0);
    ASSERT_TRUE(writes > 0 && writes < 255) << sequence.name;
    for (int cutAt = 1; cutAt <= 2 * writes; ++cutAt) {
      RunScenario([&](Scenario& s) {
        TempFolder images("kovrin-undo");
        WriteWholeFile(images.File("disk.img"), original);
        s.AddDrive(kDriveJson, images.Path());
        ASSERT_EQ(RunCutOff(s.BootFolder(), images.Path(), sequence, cutAt), 0);
        const bool patternsWritten = ReadWholeFile(images.File("disk.img")) != original;
        s.Then([&] {
          // Start-up has run: nothing else has touched the drive yet.
          EXPECT_EQ(WrongSectors(ReadWholeFile(images.File("disk.img")), original, sequence.unreadable),
                    std::vector<uint64_t>{});
          EXPECT_TRUE(JournalFiles(s.BootFolder()).empty());
          if (patternsWritten) {
            EXPECT_EQ(Row(s, 11), " A regeneration on drive 1 was cut off (a kill or a power cut).") << s.Dump();
            EXPECT_EQ(Row(s, 12), "   Drive 1: KV UNDO TEST, 1000 sectors.");
            EXPECT_EQ(Row(s, 13).substr(0, 25), "   Put back and checked: ");
            s.Keys(std::vector<int>{13});  // on to the drive choice
          } else {
            EXPECT_EQ(s.Dump().find("cut off"), std::string::npos) << "nothing to tell:\n" << s.Dump();
            s.Keys(std::vector<int>{27});  // the drive choice: leave
          }
        });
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
    std::function<void(const std::string&)> after;  // done to the image or the journal after the cut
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
       {130},
       {" A regeneration on drive 1 was cut off (a kill or a power cut).", "   Drive 1: KV UNDO TEST, 1000 sectors.",
        "   Put back and checked: 127 sectors (126-129, 131-253).",
        "   Left alone, written since: 1 sector (130)."},
       false},
      {"a sector that cannot be written", withWriteFail, [](const std::string&) {},
       {200},
       {" A regeneration on drive 1 was cut off (a kill or a power cut).", "   Drive 1: KV UNDO TEST, 1000 sectors.",
        "   Put back and checked: 127 sectors (126-199, 201-253).",
        "   Could not be put back: 1 sector (200);"},
       true},
      {"another drive", R"({"sectors": 1000, "model": "KV OTHER", "image": "disk.img"})", [](const std::string&) {},
       {},  // filled below: every sector the cut left holding ones
       {" A regeneration was cut off on a drive that is not attached now:"},
       true},
      {"the same model, another size", R"({"sectors": 999, "model": "KV UNDO TEST", "image": "disk.img"})",
       [](const std::string&) {},
       {},
       {" A regeneration was cut off on a drive that is not attached now:"},
       true},
  };
  for (const auto& c : cases) {
    RunScenario([&](Scenario& s) {
      TempFolder images("kovrin-undo");
      WriteWholeFile(images.File("disk.img"), original);
      s.AddDrive(c.json, images.Path());
      ASSERT_EQ(RunCutOff(s.BootFolder(), images.Path(), kBlock, 8), 0);
      c.after(images.Path());
      const std::vector<std::string> journal = JournalFiles(s.BootFolder());
      ASSERT_EQ(journal.size(), 1u);
      std::vector<uint64_t> wrong = c.wrong;
      if (c.journalKept && wrong.empty())
        for (uint64_t k = 126; k <= 253; ++k) wrong.push_back(k);
      s.Then([&] {
        EXPECT_EQ(WrongSectors(ReadWholeFile(images.File("disk.img")), original, -1), wrong);
        for (size_t k = 0; k < c.told.size(); ++k) EXPECT_EQ(Row(s, static_cast<int>(11 + k)), c.told[k]);
        EXPECT_EQ(JournalFiles(s.BootFolder()), c.journalKept ? journal : std::vector<std::string>{});
        s.Keys(std::vector<int>{13});
      });
      EXPECT_EQ(s.Run(), Scenario::Waiting);
    });
    EXPECT_FALSE(HasFailure()) << c.name;
  }
}

// An entry torn by a cut while it was being written (no pattern had been
// written then) is dropped without a word.
TEST(UndoJournal, ATornEntryIsDropped) {
  const std::string original = ImageContent();
  const Sequence one{"one", [](bool& WriteError) {
                       RegenerationBuffers b;
                       RegenerateOneSector(WriteError, 300, true, false, b.b1, b.b2, b.b3, b.b4, b.b5, false);
                     }, -1};
  RunScenario([&](Scenario& s) {
    TempFolder images("kovrin-undo");
    WriteWholeFile(images.File("disk.img"), original);
    s.AddDrive(kDriveJson, images.Path());
    ASSERT_EQ(RunCutOff(s.BootFolder(), images.Path(), one, 5), 0);
    const std::vector<std::string> journal = JournalFiles(s.BootFolder());
    ASSERT_EQ(journal.size(), 1u);
    const std::string path = s.BootFile(journal[0]);
    const std::string entry = ReadWholeFile(path);
    WriteWholeFile(path, entry.substr(0, entry.size() - 100));
    const std::string image = ReadWholeFile(images.File("disk.img"));
    s.Then([&] {
      EXPECT_EQ(ReadWholeFile(images.File("disk.img")), image) << "nothing was written";
      EXPECT_TRUE(JournalFiles(s.BootFolder()).empty());
      EXPECT_EQ(s.Dump().find("cut off"), std::string::npos) << s.Dump();
      s.Keys(std::vector<int>{27});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

// A kill between two sequences leaves no entry behind: what is written to
// the sectors of the last one afterwards, even zeros or ones that look like
// its patterns, stays at the next start.
TEST(UndoJournal, ASequenceThatEndedLeavesNothingToPutBack) {
  const std::string original = ImageContent();
  RunScenario([&](Scenario& s) {
    TempFolder images("kovrin-undo");
    WriteWholeFile(images.File("disk.img"), original);
    s.AddDrive(kDriveJson, images.Path());
    ASSERT_GT(RunCutOff(s.BootFolder(), images.Path(), kBlock, 0), 0);  // ends without closing the journal
    std::string image = ReadWholeFile(images.File("disk.img"));
    ASSERT_EQ(image, original);
    image.replace(126 * 512, 64 * 512, std::string(64 * 512, '\0'));
    image.replace(190 * 512, 64 * 512, std::string(64 * 512, '\xFF'));
    WriteWholeFile(images.File("disk.img"), image);
    s.Then([&] {
      EXPECT_EQ(ReadWholeFile(images.File("disk.img")), image);
      EXPECT_TRUE(JournalFiles(s.BootFolder()).empty());
      EXPECT_EQ(s.Dump().find("cut off"), std::string::npos) << s.Dump();
      s.Keys(std::vector<int>{27});
    });
    EXPECT_EQ(s.Run(), 0);
  });
}

}  // namespace
