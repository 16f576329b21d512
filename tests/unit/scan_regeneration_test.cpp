// Regeneration on a recording simulated drive: the exact order of the disk
// operations, and that every sector ends up with its own content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "screens/Screens.h"
#include "disk/Disk.h"
#include "platform/bios/Bios.h"
#include "platform/bios/SimulatedDrive.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"
#include "scan/UndoJournal.h"
#include "state/AppGlobals.h"
#include "support/ProgramGlobals.h"
#include "support/Regeneration.h"
#include "support/TempFolder.h"
#include "support/Text.h"

namespace {

// A simulated drive whose link resets at its `from`-th transfer (from 0):
// that one and the `count` - 1 after it fail with 80h and move nothing.
class LinkResetDrive final : public BiosDrive {
 public:
  LinkResetDrive(std::unique_ptr<SimulatedDrive> inner, int from, int count)
      : inner_(std::move(inner)), from_(from), count_(count) {}
  const BiosDriveParameters& Parameters() const override { return inner_->Parameters(); }
  uint8_t Read(uint64_t lba, uint16_t count, void* buffer) override {
    return Reset() ? uint8_t{BIOS_TIMEOUT} : inner_->Read(lba, count, buffer);
  }
  uint8_t Write(uint64_t lba, uint16_t count, const void* buffer) override {
    return Reset() ? uint8_t{BIOS_TIMEOUT} : inner_->Write(lba, count, buffer);
  }
  bool Identify(uint16_t words[256]) override { return inner_->Identify(words); }
  bool SerialIsMadeUp() const override { return inner_->SerialIsMadeUp(); }
  std::string HostName() const override { return inner_->HostName(); }

 private:
  bool Reset() {
    const int k = transfers_++;
    return k >= from_ && k < from_ + count_;
  }
  std::unique_ptr<SimulatedDrive> inner_;
  int from_, count_, transfers_ = 0;
};

class RegenerationTest : public ::testing::Test {
 protected:
  SimulatedDrive* drive = nullptr;
  RegenerationBuffers b;
  bool WriteError = false;
  TempFolder boot{"kovrin-regeneration"};  // where the undo journal goes

  void SetUp() override {
    ResetProgramGlobals();
    StartHeadlessFrontend();
    UseFakeClock(0);
    DosMapDrive('C', boot.Path());
    BootDriveLetter = 'C';
    std::memset(b.b1, 0xAA, sizeof b.b1);
    std::memset(b.b2, 0xAA, sizeof b.b2);  // stale data of some other sector
    option = 2;
    MaxNumberOfSectors = 127;
  }
  void TearDown() override {
    CloseUndoJournal();
    DosUnmapAll();
    BiosClearDrives();
    UseRealClock();
  }

  // With `resetFrom` >= 0, the link resets at that transfer for `resetCount`.
  void MakeDrive(const std::string& defects, int resetFrom = -1, int resetCount = 0) {
    std::string error;
    std::unique_ptr<SimulatedDrive> made =
        MakeSimulatedDrive(R"({"sectors": 100000, "defects": [)" + defects + "]}", "test.drive", "", error);
    ASSERT_TRUE(made) << error;
    drive = made.get();
    BiosClearDrives();
    if (resetFrom < 0) BiosAddDrive(std::move(made));
    else BiosAddDrive(std::make_unique<LinkResetDrive>(std::move(made), resetFrom, resetCount));
  }
  bool One(uint64_t sector, bool ItIsBad = true, bool notReady = false) {
    drive->ClearOperations();
    drive->RecordOperations(true);
    return RegenerateOneSector(WriteError, static_cast<long double>(sector), ItIsBad, false, b.b1, b.b2, b.b3,
                               b.b4, b.b5, notReady);
  }
  // The block as the scan has just read it, then its regeneration; the
  // range ends at `last` (by default with the block: nothing to read ahead).
  void Block(uint64_t first, uint16_t n, uint64_t last = 0) {
    ASSERT_EQ(drive->Read(first, n, b.large), 0);
    drive->ClearOperations();
    drive->RecordOperations(true);
    RegenerateMultipleSectorsDOS(WriteError, static_cast<long double>(first), n,
                                 static_cast<long double>(std::max<uint64_t>(last, first + n - 1)), b.b1, b.b3, b.b4,
                                 b.b5, b.large, b.large3, b.large4, b.large5, false);
  }
  void ExpectOwnContent(uint64_t first, uint64_t count) {
    for (uint64_t lba = first; lba < first + count; lba++)
      ASSERT_EQ(drive->SectorContents(lba), Pattern(lba)) << "sector " << lba;
  }
};

TEST_F(RegenerationTest, WeakSectorIsRecoveredInThirtyOneOperations) {
  MakeDrive(R"({"first": 500, "kind": "weak"})");
  EXPECT_TRUE(One(500));
  EXPECT_EQ(drive->Operations(), OneSectorSequence(500, 499, 0x10));
  EXPECT_EQ(drive->Flushes(), 1u);  // before the journal's entry went
  EXPECT_FALSE(WriteError);
  ExpectOwnContent(499, 1);
  // It delivered nothing: it gets zeros back, not the stale buffer.
  EXPECT_EQ(drive->SectorContents(500), std::vector<uint8_t>(512, 0x00));
}

TEST_F(RegenerationTest, SectorZeroUsesSectorOneAsNeighbour) {
  MakeDrive(R"({"first": 0, "kind": "weak"})");
  EXPECT_TRUE(One(0));
  EXPECT_EQ(drive->Operations(), OneSectorSequence(0, 1, 0x10));
  ExpectOwnContent(1, 1);
}

TEST_F(RegenerationTest, HardBadSectorIsNotRecovered) {
  MakeDrive(R"({"first": 500, "kind": "bad"})");
  EXPECT_FALSE(One(500));
  std::vector<Op> expected = OneSectorSequence(500, 499, 0x10);
  // The helper's list has only the first read of the sector failing. Here each read of 500 fails,
  // while the writes keep their success status.
  for (Op& op : expected)
    if (op.lba == 500 && !op.write) op.status = 0x10;
  EXPECT_EQ(drive->Operations(), expected);
  ExpectOwnContent(499, 1);
}

TEST_F(RegenerationTest, GoodSectorGetsItsContentBackButCountsAsNoRecovery) {
  MakeDrive("");
  EXPECT_FALSE(One(700, false));
  EXPECT_EQ(drive->Operations(), OneSectorSequence(700, 699, 0));
  ExpectOwnContent(699, 2);
}

TEST_F(RegenerationTest, UnreadableNeighbourIsLeftOutOfThePatterns) {
  MakeDrive(R"({"first": 499, "kind": "bad"}, {"first": 500, "kind": "weak"})");
  EXPECT_TRUE(One(500));
  // With the neighbour out, 3 operations, three passes of 4 and a final 2 make 17, instead of 31.
  std::vector<Op> expected = {R(499, 1, 0x10), R(500, 1, 0x10), W(500)};
  for (int pass = 0; pass < 3; pass++) expected.insert(expected.end(), {R(500), W(500), R(500), W(500)});
  expected.insert(expected.end(), {W(500), R(500)});
  EXPECT_EQ(drive->Operations(), expected);
}

TEST_F(RegenerationTest, FailedWritesSetWriteErrorAndTheSequenceRunsToItsEnd) {
  MakeDrive(R"({"first": 499, "kind": "write-fail"}, {"first": 500, "kind": "weak"})");
  EXPECT_TRUE(One(500));
  EXPECT_TRUE(WriteError);
  // The neighbour's content did not go back: it is read back, and since no
  // pattern reached it either, it holds its content.
  std::vector<Op> expected = OneSectorSequence(500, 499, 0x10);
  for (Op& op : expected)
    if (op.lba == 499 && op.write) op.status = 0x04;
  expected.insert(expected.end() - 2, R(499));  // after its last write
  EXPECT_EQ(drive->Operations(), expected);
  ExpectOwnContent(499, 1);
}

// A link that resets as the contents are to go back: the drive is waited
// for, and every sector gets its content back all the same, not the
// pattern before it.
TEST_F(RegenerationTest, ContentThatDidNotGoBackIsPutBackOnceTheDriveAnswers) {
  struct Case {
    const char* name;
    int resetFrom;  // the transfer that writes the neighbour's content back
    bool block;
  };
  for (const Case& c : {Case{"one sector", 28, false}, Case{"block", 21 + 1, true}}) {
    MakeDrive(c.block ? "" : R"({"first": 500, "kind": "weak"})", c.resetFrom, 6);
    WriteError = false;
    const int32_t before = ClockMs();
    if (c.block) {
      Block(254, 127);  // its read is the first transfer
      ExpectOwnContent(253, 128);
    } else {
      EXPECT_TRUE(One(500)) << c.name;
      ExpectOwnContent(499, 1);
      EXPECT_EQ(drive->SectorContents(500), std::vector<uint8_t>(512, 0x00));
    }
    EXPECT_TRUE(WriteError) << c.name;
    EXPECT_GE(ClockMs() - before, 500) << c.name << ": the drive was not waited for";
  }
}

TEST_F(RegenerationTest, BlockIsRewrittenInTwentyThreeOperations) {
  MakeDrive("");
  Block(254, 127);
  EXPECT_EQ(drive->Operations(), BlockSequence(254, 127, 253));
  EXPECT_FALSE(WriteError);
  // 253 is the neighbour and the block covers 254 to 380, together 128 sectors.
  ExpectOwnContent(253, 128);
}

TEST_F(RegenerationTest, BlockAtZeroUsesTheSectorAfterIt) {
  MakeDrive("");
  Block(0, 127);
  // The block covers 0 to 126 and has no sector before it, so 127 serves as neighbour.
  EXPECT_EQ(drive->Operations(), BlockSequence(0, 127, 127));
  ExpectOwnContent(0, 128);
}

TEST_F(RegenerationTest, FailingFirstBlockRewriteWritesNoPattern) {
  MakeDrive(R"({"first": 300, "kind": "write-fail"})");
  Block(254, 127);
  // Sector 300 lies within 254 to 380, so the whole write fails and nothing follows it.
  EXPECT_EQ(drive->Operations(), (std::vector<Op>{W(254, 127, 0x04)}));
  EXPECT_TRUE(WriteError);
  ExpectOwnContent(253, 128);
}

TEST_F(RegenerationTest, FailingNeighbourRewriteWritesNoPattern) {
  MakeDrive(R"({"first": 253, "kind": "write-fail"})");
  Block(254, 127);
  // The block already has its own data back when the neighbour's write fails, so stopping here
  // loses nothing.
  EXPECT_EQ(drive->Operations(), (std::vector<Op>{W(254, 127), R(253), W(253, 1, 0x04)}));
  ExpectOwnContent(253, 128);
}

TEST_F(RegenerationTest, BlockWithUnreadableNeighbourKeepsTheNeighbourOut) {
  MakeDrive(R"({"first": 253, "kind": "bad"})");
  Block(254, 127);
  // 3 operations, two passes of 4 and a last write make 12, instead of 23.
  std::vector<Op> expected = {W(254, 127), R(253, 1, 0x10), W(254, 127)};
  for (int pass = 0; pass < 2; pass++)
    expected.insert(expected.end(), {R(254, 127), W(254, 127), R(254, 127), W(254, 127)});
  expected.push_back(W(254, 127));
  EXPECT_EQ(drive->Operations(), expected);
  ExpectOwnContent(254, 127);
}

// The undo entries written to the journal file, whatever their slot.
int JournalEntries = 0;
void CountEntries(const std::string& hostPath, long, const char* data, size_t count) {
  if (hostPath.ends_with(".UND") && count >= 8 && std::memcmp(data, "KVUNDO2\n", 8) == 0) ++JournalEntries;
}

// The blocks after the first one's are read ahead into its undo entry, up
// to the range's end or a transfer that fails, and their own regenerations
// write no entry: one made durable serves the group. An entry whose copy of
// a sector is no longer what the scan read (the drive changed it
// meanwhile) serves no sequence on it: a new one is written. A transfer
// that failed is not read ahead again.
TEST_F(RegenerationTest, BlocksOfAGroupShareTheFirstOnesUndoEntry) {
  const std::vector<Op> wholeRange = {R(128, 127), R(255, 127), R(382, 127), R(509, 127),
                                      R(636, 127), R(763, 127), R(890, 110)};
  const std::vector<Op> restOfRange = {R(302, 127), R(429, 127), R(556, 127), R(683, 127), R(810, 127), R(937, 63)};
  struct Case {
    const char* name;
    const char* defects;
    uint64_t changed;  // a sector given other bytes after the first block (0: none)
    std::vector<Op> readAhead;  // of the first block, after its neighbour's rewrite
    int entries;                // once the blocks from 0, 127 and 254 are done
    std::vector<Op> readAheadAgain;  // of the block of sector 301, after a sector's regeneration
  };
  const Case cases[] = {
      {"a range of good sectors", "", 0, wholeRange, 1, restOfRange},
      {"a sector changed after it was read ahead", "", 300, wholeRange, 2, restOfRange},
      {"a bad sector ahead", R"({"first": 400, "kind": "bad"})", 0, {R(128, 127), R(255, 127), R(382, 127, 0x10)},
       1, {R(302, 80)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseUndoJournal();
    MakeDrive(c.defects);
    JournalEntries = 0;
    DosSetWriteObserver(CountEntries);
    Block(0, 127, 999);
    std::vector<Op> first = BlockSequence(0, 127, 127);
    first.insert(first.begin() + 3, c.readAhead.begin(), c.readAhead.end());
    EXPECT_EQ(drive->Operations(), first);
    EXPECT_EQ(JournalEntries, 1);
    Block(127, 127, 999);
    EXPECT_EQ(drive->Operations(), BlockSequence(127, 127, 126)) << "read ahead again";
    if (c.changed) drive->SetSectorContents(c.changed, std::vector<uint8_t>(512, 0x5A).data());
    Block(254, 127, 999);
    EXPECT_EQ(JournalEntries, c.entries);
    EXPECT_FALSE(WriteError);
    // A sector's regeneration clears the entry; the next block's reads
    // ahead again, short of the transfer that failed.
    EXPECT_FALSE(One(300, false));
    Block(301, 1, 999);
    std::vector<Op> next = BlockSequence(301, 1, 300);
    next.insert(next.begin() + 3, c.readAheadAgain.begin(), c.readAheadAgain.end());
    EXPECT_EQ(drive->Operations(), next);
    DosSetWriteObserver(nullptr);
  }
}

TEST_F(RegenerationTest, NoteIsShownUnlessTheDriveNoteIsUp) {
  MakeDrive("");
  One(10);
  // ScreenText takes the row first, ScreenCell and gotoxy the column. Five double-width characters
  // and five dots fill the 15 columns.
  EXPECT_EQ(ScreenText(20, 5, 15), U8(u8"努力再生中....."));
  EXPECT_EQ(ScreenCell(5, 20).attr, 0x82);

  // A fresh screen removes the first note, so the text found at the end can only be the one
  // printed here.
  StartHeadlessFrontend();
  gotoxy(5, 20);
  cputs("drive note");
  One(10, true, true);
  EXPECT_EQ(ScreenText(20, 5, 10), "drive note");
}

}  // namespace
