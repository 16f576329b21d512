// The log line reader and writer, the pending runs, the end block and the
// resume points read back from it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/FileSearch.h"
#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "support/ExtendedLogReader.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"

namespace {

// Runs the log code on real files in a temporary folder mapped as drive D and compares the records
// delivered, or the bytes written, with tables and strings built in the tests. Reader tests put
// raw bytes into in.log and step GetValue until it gives MAXSECTORNUMBER; writer tests put runs
// into a LogWriter, close it and read out.log back. The drive's size, its text line and the resume
// points are program globals shared by both sides, so the fixture sets them up afresh before each
// test. The session tests at the end chain pending runs, CloseFileHandle, merge and save, and
// compare with a golden file found relative to this source's own path.
const std::string GoldenFolder = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/unit/")) + "/golden/logformat/";

// One record as GetValue delivers it. The repeat is what is left of the run, this sector included,
// so it counts down along a run. Sectors and counts are long double because that is the type the
// program's numbers are built on and the cases go up to 2^64 - 2.
struct Record {
  long double sector;
  char letter;
  long double repeat;
  bool operator==(const Record& o) const { return sector == o.sector && letter == o.letter && repeat == o.repeat; }
};
// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as 100B(3)
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Record& r) {
  return out << static_cast<unsigned long long>(r.sector) << r.letter << "(" << static_cast<unsigned long long>(r.repeat)
             << ")";
}
using Records = std::vector<Record>;

void SetTimeZone(const char* zone) {
  // The C library may keep the zone it has already worked out, so a changed TZ needs the tzset
  // after it. The setting holds for the whole process, which is why SetUp puts UTC back for the
  // next test.
  setenv("TZ", zone, 1);
  tzset();
}

class LogFormatTest : public ::testing::Test {
 protected:
  TempFolder work{"kovrin-logformat"};

  void SetUp() override {
    ResetProgramGlobals();
    DosUnmapAll();
    // With D mapped to the temporary folder and made current, bare names such as in.log given to
    // the Dos calls and the log code land in that folder, where work.File finds them.
    DosMapDrive('D', work.Path());
    DosSetDrive('D');
    UseFakeClock();
    SetTimeZone("UTC");
    // The reader ends a body at a run that reaches past this size, so it must be set before a log
    // is read. Tests with larger sector numbers raise it themselves.
    TotalNumberOfSectors = 160086528;
    std::string model = "KV DEMO 160";
    // The model is padded to 40 characters, so the drive line ends in blanks. Comparisons of the
    // end block therefore cover trailing blanks too.
    model.resize(40, ' ');
    std::strcpy(FullDriveString, (std::string("HDD 1: 76 Gb 共 160086528 扇区   ") + "  " + model).c_str());
  }
  void TearDown() override { DosUnmapAll(); }

  // Gives a reader at the file's first byte with no run in progress: a sector and repeat of zero
  // make the first GetValue fetch a line. The caller closes the handle.
  FileValue OpenReader(const std::string& name) {
    FileValue reader;
    reader.handle = DosOpen(name.c_str(), DOS_RDWR | DOS_BINARY);
    reader.Counter = 0;
    reader.Sector = 0;
    reader.SectorsRepeation = 0;
    return reader;
  }
  // Every record of the file, at most `limit`.
  Records ReadAll(const std::string& bytes, size_t limit = 1000) {
    WriteWholeFile(work.File("in.log"), bytes);
    FileValue reader = OpenReader("in.log");
    Records records;
    for (;;) {
      GetValue(reader);
      // The limit is tested after the read and before the record is kept, so a result of exactly
      // `limit` records may have more behind it. It also keeps a valid line with a huge count from
      // being walked to its end.
      if (reader.Sector == MAXSECTORNUMBER || records.size() == limit) break;
      records.push_back({reader.Sector.MainDoubleValue, reader.ModeSignature, reader.SectorsRepeation.MainDoubleValue});
    }
    DosClose(reader.handle);
    return records;
  }
};

// The table fixes how a run unfolds: 100=B3 gives sectors 100, 101 and 102 with 3, 2 and 1 left. A
// following record may not start below the last sector of the run above it: after 0=B2, which ends
// at sector 1, 1=L1 is taken, while after 10=S2, which ends at 11, 10=B1 ends the body. Pass
// records are exempt, as their count is no length in sectors.
TEST_F(LogFormatTest, ReaderDeliversOneRecordPerSectorAndEndsAtTheFirstNonRecordLine) {
  // Starts with a line break, so a blank line follows the last record; that blank line is the
  // non-record line at which a well-formed body ends.
  const std::string tail = "\r\nHDD 1: 76 Gb\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=Mon Dec 01 03:16:14 2025";
  struct Case {
    const char* name;
    std::string bytes;
    Records records;
  } cases[] = {
      {"runs", "100=B3\r\n200=Y1\r\n" + tail, {{100, 'B', 3}, {101, 'B', 2}, {102, 'B', 1}, {200, 'Y', 1}}},
      {"count 0 gives one record", "5=R0\r\n" + tail, {{5, 'R', 0}}},
      {"empty body", tail, {}},
      {"empty file", "", {}},
      {"first byte not a digit", "X0=S1\r\n1=B1\r\n", {}},
      {"last line without CR LF", "7=B2", {{7, 'B', 2}, {8, 'B', 1}}},
      {"any upper-case letter", "3=Q1\r\n", {{3, 'Q', 1}}},
      {"CR alone is not a line end", "4=B1\r5=B1\r\n", {}},
      // A file edited on Linux: a lone LF ends a line as CR LF does.
      {"LF line ends", "100=B2\n200=Y1\n\nHDD 1\n", {{100, 'B', 2}, {101, 'B', 1}, {200, 'Y', 1}}},
      {"LF and CR LF mixed", "1=B1\n2=R1\r\n3=Y1\n", {{1, 'B', 1}, {2, 'R', 1}, {3, 'Y', 1}}},
      {"LF right after the longest record", "00000000000000000005=B00000000000000000001\n7=R1\n",
       {{5, 'B', 1}, {7, 'R', 1}}},
      // Malformed lines end the body where they stand.
      {"no =", "10=B1\r\n20B1\r\n30=B1\r\n", {{10, 'B', 1}}},
      // Records stand in sector order; several may start at one sector.
      {"record before the one above it", "10=B1\r\n5=B1\r\n20=B1\r\n", {{10, 'B', 1}}},
      {"record inside the run above it", "10=S2\r\n10=B1\r\n", {{10, 'S', 2}, {11, 'S', 1}}},
      {"after a pass record, whose count is passes", "0=X3\r\n0=S1\r\n",
       {{0, 'X', 3}, {1, 'X', 2}, {2, 'X', 1}, {0, 'S', 1}}},
      {"records at one sector", "0=S1\r\n0=B2\r\n1=L1\r\n", {{0, 'S', 1}, {0, 'B', 2}, {1, 'B', 1}, {1, 'L', 1}}},
      {"lower-case letter", "10=b1\r\n", {}},
      {"no letter", "10=\r\n", {}},
      {"letter not a letter", "10=*1\r\n", {}},
      {"no count", "10=B\r\n", {}},
      {"junk after the count", "10=B1x\r\n", {}},
      {"blank in the sector", "1 0=B1\r\n", {}},
      {"sector is the end mark", "18446744073709551615=B1\r\n", {}},
      {"sector beyond 64 bits", "99999999999999999999=B1\r\n", {}},
      {"21-digit count", "1=B100000000000000000000\r\n", {}},
      {"line cut short by a failed write", "0=S1\r\n50", {{0, 'S', 1}}},
      {"over-long line", "1=B1" + std::string(60, '0') + "\r\n", {}},
      {"no line end within the window", std::string(600, '1'), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.bytes), c.records) << c.name;
}

// A line is read a word at a time where the file holds enough bytes after
// it, else a byte at a time: both ways take the same lines as the same
// records, whatever their digits.
TEST_F(LogFormatTest, WordAndByteReadingsTakeTheSameRecords) {
  // The largest drive, so that the check against the drive's end does not refuse a number before
  // the digit and 64-bit checks have had their say.
  TotalNumberOfSectors = 18446744073709551615.0L;
  std::mt19937_64 random(11);
  auto digits = [&](size_t n) {
    std::string text;
    while (text.size() < n) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  // Mixes the lengths and values at which number parsing changes its answer: 20 and 21 digits
  // starting like 2^64 = 18446744073709551616, small values behind up to 19 leading zeros, no
  // digits at all, and 1 to 22 random digits.
  auto number = [&]() -> std::string {
    switch (random() % 5) {
      case 0: return "1844674407370955161" + digits(1 + random() % 2);  // around 2^64
      case 1: return std::string(random() % 20, '0') + digits(1 + random() % 3);
      case 2: return std::string(random() % 3 == 0 ? "" : "7");
      default: return digits(1 + random() % 22);
    }
  };
  // Bytes that may follow the count in place of the line end. The slash and the colon are the
  // ASCII neighbours of 0 and 9, and \xB9 is the digit 9 with its top bit set: a test of eight
  // bytes at once could take these for digits where a bytewise one does not.
  const char* const breaks[] = {"", "\r", "x", "/", ":", "\x80", "\xB9"};
  for (int round = 0; round < 4000; round++) {
    // About one line in sixteen has a dash for the equals sign and one in three a lower-case
    // letter, so refused lines are compared as well as accepted ones.
    std::string line = number() + (random() % 16 ? "=" : "-") + "BZa"[random() % 3 == 0 ? 2 : random() % 2] + number();
    if (random() % 4 == 0) line += breaks[random() % 7];
    // The 60 zeros give the word reading bytes to run into; without them the same line stands at
    // the file's end and is read bytewise. The zeros form no record themselves, and the limit of 1
    // keeps a huge count from being unfolded.
    const Records words = ReadAll(line + "\r\n" + std::string(60, '0'), 1);
    const Records bytes = ReadAll(line + "\r\n", 1);
    ASSERT_EQ(words, bytes) << line;
  }
}

// A run that reaches past the drive's end is damage (a count that would take
// the reader years to walk): it ends the body like any malformed line.
TEST_F(LogFormatTest, RunPastTheDrivesEndEndsTheBody) {
  // The last sector of a run is its start plus its count less 1, and it must lie below the drive's
  // size. On 1000 sectors 998=B2 ends at 999 and is taken, 998=B3 would end at 1000 and is not. On
  // the largest drive 1=B18446744073709551614 just fits and the same count from sector 2 does not.
  // A pass record's count is held to the drive's size too.
  struct Case {
    long double sectors;
    std::string bytes;
    Records records;
  } cases[] = {
      {1000, "0=S1\r\n998=B2\r\n999=L1\r\n", {{0, 'S', 1}, {998, 'B', 2}, {999, 'B', 1}, {999, 'L', 1}}},
      {1000, "0=S1\r\n998=B3\r\n999=L1\r\n", {{0, 'S', 1}}},
      {1000, "0=S1\r\n1000=L1\r\n", {{0, 'S', 1}}},
      {1000, "0=S1\r\n500=B1000000000000\r\n600=Y1\r\n", {{0, 'S', 1}}},
      {1000, "0=X1000000000000000\r\n0=S1\r\n", {}},
      {1000, "0=X2\r\n", {{0, 'X', 2}, {1, 'X', 1}}},
      {18446744073709551615.0L, "18446744073709551614=L1\r\n", {{18446744073709551614.0L, 'L', 1}}},
      {18446744073709551615.0L, "1=B18446744073709551614\r\n",
       {{1, 'B', 18446744073709551614.0L}, {2, 'B', 18446744073709551613.0L}, {3, 'B', 18446744073709551612.0L},
        {4, 'B', 18446744073709551611.0L}}},
      {18446744073709551615.0L, "2=B18446744073709551614\r\n", {}},
  };
  for (const Case& c : cases) {
    TotalNumberOfSectors = c.sectors;
    EXPECT_EQ(ReadAll(c.bytes, 4), c.records) << c.bytes;  // the first four
  }
}

TEST_F(LogFormatTest, EndOfDataStaysAndLeavesTheReaderInPlace) {
  WriteWholeFile(work.File("in.log"), "100=B1\r\n\r\nrest");
  FileValue reader = OpenReader("in.log");
  GetValue(reader);
  EXPECT_STREQ(reader.TotalString, "100=B1");
  // The line's 6 characters and its CR LF make 8: Counter is the offset of the next line to read,
  // while TotalString holds the line without its break.
  EXPECT_EQ(reader.Counter, 8);
  for (int i = 0; i < 3; i++) {
    // Set again before each call, so that the check below sees GetValue clear it and not a value
    // left from the call before.
    reader.InsideRange = true;
    GetValue(reader);
    EXPECT_EQ(reader.Sector, MAXSECTORNUMBER);
    EXPECT_EQ(reader.ModeSignature, 0);
    EXPECT_FALSE(reader.InsideRange);
    EXPECT_EQ(reader.Counter, 8);
  }
  DosClose(reader.handle);

  FileValue none;  // no file: the end at once
  // A sector other than the end mark and a set flag go in, so both checks below show what GetValue
  // did with a reader that has no handle.
  none.Sector = 0;
  none.InsideRange = true;
  GetValue(none);
  EXPECT_EQ(none.Sector, MAXSECTORNUMBER);
  EXPECT_FALSE(none.InsideRange);
}

// A look-ahead copies the reader; both share the handle and keep their own place.
TEST_F(LogFormatTest, CopiesOfAReaderReadIndependently) {
  std::string body;
  for (int i = 0; i < 300; i++) body += std::to_string(i * 10) + "=B2\r\n";
  WriteWholeFile(work.File("in.log"), body + "\r\n");
  FileValue reader = OpenReader("in.log");
  // Each run gives two records, so 100 calls use up the runs at 0 to 490 and the 101st delivers
  // the first sector of the run at 500.
  for (int i = 0; i < 101; i++) GetValue(reader);  // sector 500, first of its run
  ASSERT_EQ(reader.Sector, 500);
  FileValue ahead = reader;
  int seen = 0;
  while (ahead.Sector != MAXSECTORNUMBER) {
    GetValue(ahead);
    seen++;
  }
  // 600 records less the 101 already read leave 499, and the call that meets the end mark is
  // counted as well: 500.
  EXPECT_EQ(seen, 2 * 300 - 101 + 1);
  // The original goes on inside its run at 501 and then at 510, although the copy has meanwhile
  // read the shared handle to its end. One DosClose serves both.
  GetValue(reader);
  EXPECT_EQ(reader.Sector, 501);
  GetValue(reader);
  EXPECT_EQ(reader.Sector, 510);
  DosClose(reader.handle);
}

// What Close writes after the last line.
std::string EndBlockText() {
  // PrepairEndOfFile appends to the text already in the buffer, so an empty string must stand
  // there first.
  char block[512] = {0};
  PrepairEndOfFile(block);
  return block;
}

TEST_F(LogFormatTest, WriterJoinsRunsIntoOneLineEach) {
  // Wide: put in the extended type, as the merge puts its pass counts.
  struct Put {
    // Wide enough for pass records whose sector goes past 64 bits, such as 2^64 in the table
    // below.
    long double sector;
    char letter;
    long double count;
    bool wide;
  };
  // A put joins the pending run when it has the same letter and starts at the run's start plus its
  // count: 100=B5 takes in a B at 105, giving B7 after two more sectors. A gap, another letter or
  // a repeated sector starts a new line, so 7=B1 twice stays two lines.
  struct Case {
    const char* name;
    std::vector<Put> puts;
    std::string body;
  } cases[] = {
      {"runs", {{100, 'B', 1, false}, {101, 'B', 1, false}, {102, 'B', 1, false}, {104, 'B', 1, false}, {105, 'R', 1, false}},
       "100=B3\r\n104=B1\r\n105=R1\r\n"},
      {"runs of several sectors", {{100, 'B', 5, false}, {105, 'B', 2, false}, {107, 'Y', 3, false}},
       "100=B7\r\n107=Y3\r\n"},
      {"same sector twice", {{7, 'B', 1, false}, {7, 'B', 1, false}}, "7=B1\r\n7=B1\r\n"},
      {"pass records", {{0, 'X', 1, true}, {1, 'X', 1, true}, {2, 'X', 1, true}}, "0=X3\r\n"},
      {"pass records, then a copied one", {{0, 'X', 2, true}, {2, 'X', 1, false}, {4, 'X', 1, false}},
       "0=X3\r\n4=X1\r\n"},
      {"a copied pass record, then counted ones", {{0, 'X', 2, false}, {2, 'X', 1, true}}, "0=X3\r\n"},
      {"pass count past 2^64 - 1", {{18446744073709551615.0L, 'X', 1, true}, {18446744073709551616.0L, 'X', 1, true}},
       "18446744073709551615=X2\r\n"},
      {"letter change at the next sector", {{0, 'S', 1, false}, {1, 'L', 1, false}}, "0=S1\r\n1=L1\r\n"},
      {"nothing", {}, ""},
      {"largest numbers", {{18446744073709551614.0L, 'L', 1, false}}, "18446744073709551614=L1\r\n"},
  };
  for (const Case& c : cases) {
    {
      LogWriter writer("out.log");
      for (const Put& p : c.puts) {
        // The two types choose different overloads of PutRun. The wide branch is needed for values
        // above 2^64 - 1, whose conversion to uint64_t would be undefined.
        if (p.wide)
          writer.PutRun(MaxUnsignedType(p.sector), p.letter, MaxUnsignedType(p.count));
        else
          writer.PutRun(static_cast<uint64_t>(p.sector), p.letter, static_cast<uint64_t>(p.count));
      }
      // Close writes what is still pending and the end block, so it has to come before the file is
      // read back. An empty list of puts still gives a file, made of the end block alone.
      EXPECT_TRUE(writer.Close()) << c.name;
    }
    EXPECT_EQ(ReadWholeFile(work.File("out.log")), c.body + EndBlockText()) << c.name;
  }
}

// The writer spells its numbers 8 digits at a time: every digit count, each
// side of every power of ten, and both ends of the 64-bit range.
TEST_F(LogFormatTest, WriterSpellsNumbersOfEveryLength) {
  std::vector<uint64_t> numbers = {0, 1, UINT64_MAX - 1, UINT64_MAX};
  // The loop leaves at 10^19, the largest power of ten in 64 bits, before the next multiplication
  // could wrap. Five times that power does wrap, which is defined for unsigned numbers and just
  // gives one more value to spell.
  for (uint64_t power = 10;; power *= 10) {
    for (uint64_t n : {power - 1, power, power + 1, power * 5 + 12345}) numbers.push_back(n);
    if (power > UINT64_MAX / 10) break;
  }
  std::string expected;
  {
    LogWriter writer("out.log");
    for (size_t i = 0; i < numbers.size(); i++) {
      // Counts are taken from the far end of the list, so the numbers are spelled in both places.
      // The sector stops at UINT64_MAX - 1 because UINT64_MAX is the reader's end mark and no
      // record's sector.
      const uint64_t sector = std::min(numbers[i], UINT64_MAX - 1), count = numbers[numbers.size() - 1 - i];
      // Alternating letters keep neighbouring puts apart even where one happens to start right
      // after the other, so each put stays a line of its own.
      const char letter = "BR"[i % 2];
      writer.PutRun(sector, letter, count);
      expected += std::to_string(sector) + "=" + letter + std::to_string(count) + "\r\n";
    }
    EXPECT_TRUE(writer.Close());
  }
  EXPECT_EQ(ReadWholeFile(work.File("out.log")), expected + EndBlockText());
}

// Lines reach the file through a buffer: a body far longer than it comes out
// whole, each line once, the end block right after the last.
TEST_F(LogFormatTest, LongBodyThenEndBlockGivesTheExactFile) {
  std::string expected;
  {
    LogWriter writer("out.log");
    // A hundred thousand single sectors in a row stay one pending run and come out as one short
    // line.
    for (int i = 0; i < 100000; i++) writer.PutRun(uint64_t(1000 + i), 'B', 1);
    expected = "1000=B100000\r\n";
    for (uint64_t k = 0; k < 20000; k++) {
      // Steps of two sectors and changing letters prevent joining, which gives 20000 lines of 11
      // bytes, about 220000 bytes.
      writer.PutRun(200000 + 2 * k, "YR"[k % 2], 1);
      expected += std::to_string(200000 + 2 * k) + "=" + "YR"[k % 2] + "1\r\n";
    }
    EXPECT_TRUE(writer.Close());
  }
  EXPECT_GT(expected.size(), 200000u);
  EXPECT_EQ(ReadWholeFile(work.File("out.log")), expected + EndBlockText());
}

TEST_F(LogFormatTest, WhatTheWriterWritesTheReaderReadsBack) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 20; round++) {
    Records expected;
    LogWriter writer("out.log");
    long double sector = static_cast<long double>(random() % 1000);
    for (int run = 0; run < 200; run++) {
      char letter = "SLBZYRFANCDEX"[random() % 13];
      long double length = static_cast<long double>(1 + random() % 30);
      for (long double k = 0; k < length; k++) {
        writer.PutRun(static_cast<uint64_t>(sector + k), letter, 1);
        expected.push_back({sector + k, letter, length - k});
      }
      // The gap is mostly 1 but may be 0, in which case two runs of one letter touch and the
      // writer joins them. Even with the longest gaps 200 runs stay near 20 million, well inside
      // the fixture's drive, so the reader refuses none of them.
      sector += length + static_cast<long double>(random() % 3 == 0 ? random() % 100000 : 1);
    }
    // Expected runs as the writer joins them: consecutive runs of one letter merge.
    Records joined;
    // Finds each stretch of one letter without a gap and gives its records the remaining counts of
    // the joined run: B2 at 10 followed by B3 at 12 is expected as 10=B5, with counts 5 down to 1.
    for (size_t i = 0; i < expected.size();) {
      size_t j = i + 1;
      while (j < expected.size() && expected[j].letter == expected[i].letter &&
             expected[j].sector == expected[j - 1].sector + 1)
        j++;
      for (size_t k = i; k < j; k++) joined.push_back({expected[k].sector, expected[k].letter, static_cast<long double>(j - k)});
      i = j;
    }
    EXPECT_TRUE(writer.Close());
    // Room for one record more than expected, so that a surplus record fails the comparison
    // instead of being cut off by the limit.
    EXPECT_EQ(ReadAll(ReadWholeFile(work.File("out.log")), joined.size() + 1), joined) << "round " << round;
  }
}

TEST_F(LogFormatTest, PendingRunsGrowOnlyByTheNextSector) {
  LastItemToLog bad, delayed;
  InitiateLastItemToLogVariables(bad, 'B');
  InitiateLastItemToLogVariables(delayed, 'Y');
  EXPECT_EQ(bad.Sector, 0);
  EXPECT_EQ(bad.SectorsNumber, 0);
  EXPECT_EQ(bad.Position, 0);
  EXPECT_EQ(bad.Letter, 'B');
  int32_t next = 6;  // after "0=S1" CR LF
  char buffer[512];
  // The steps share both items and the running `next`, so their order matters. A sector that
  // follows its item's last one rewrites that item's line at its old offset: 501 turns 500=B1 into
  // 500=B2 at 6. Sector 504 does not follow 502, so it opens a new line at 22, behind the line for
  // 700 that was written in between.
  struct Step {
    LastItemToLog* item;
    long double sector;
    int32_t offset;
    const char* line;
    int32_t next;
  } steps[] = {
      {&bad, 500, 6, "500=B1\r\n", 14},       {&bad, 501, 6, "500=B2\r\n", 14},
      {&bad, 502, 6, "500=B3\r\n", 14},       {&delayed, 700, 14, "700=Y1\r\n", 22},
      {&bad, 504, 22, "504=B1\r\n", 30},      {&bad, 505, 22, "504=B2\r\n", 30},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(WriteLastItemToLogVariables(*s.item, s.sector, next, buffer), s.offset) << s.line;
    EXPECT_STREQ(buffer, s.line);
    EXPECT_EQ(next, s.next) << s.line;
  }
  // A run of 9 growing to 10 makes its line one longer.
  InitiateLastItemToLogVariables(bad, 'B');
  // Sectors 91 to 100. The line grows from the 7 bytes of 91=B9 and its CR LF to 8, and `next`
  // must move along, or the following line would be put over its end.
  next = 0;
  for (int i = 0; i < 10; i++) WriteLastItemToLogVariables(bad, 91 + i, next, buffer);
  EXPECT_STREQ(buffer, "91=B10\r\n");
  EXPECT_EQ(next, 8);
}

TEST_F(LogFormatTest, EndBlockCarriesDriveLineResumePointsAndLocalTime) {
  TerminationPointSector[1] = 999;
  TerminationPointSector[2] = 12345;
  TerminationPointSector[3] = 7;
  TerminationPointMode[1] = 1;
  TerminationPointMode[2] = 2;
  // Starts with a last record line, to show that the end block is appended behind it with a blank
  // line between.
  char buffer[512] = "999=L1\r\n";
  // Mode 1 writes a B after its resume point, mode 2 an E and mode 0 no letter, as in 999B, 12345E
  // and 7.
  PrepairEndOfFile(buffer);
  EXPECT_EQ(std::string(buffer), "999=L1\r\n\r\n" + std::string(FullDriveString) +
                                     "\r\nTermination:\r\n0\r\n999B\r\n12345E\r\n7\r\nLog Created=Mon Dec 01 03:16:14 2025");

  struct Case {
    std::time_t when;
    const char* zone;
    const char* text;
  } cases[] = {
      {1764558974, "UTC", "Mon Dec 01 03:16:14 2025"},
      {1764558974, "EST5", "Sun Nov 30 22:16:14 2025"},  // local time, not UTC
      {1709251199, "UTC", "Thu Feb 29 23:59:59 2024"},
      {946684800, "UTC", "Sat Jan 01 00:00:00 2000"},
  };
  for (const Case& c : cases) {
    UseFakeClock(0, c.when);
    SetTimeZone(c.zone);
    char block[512] = {0};
    PrepairEndOfFile(block);
    std::string text = block;
    // Compared up to the end of the text: the block stops right after the year, with no line
    // break.
    EXPECT_EQ(text.substr(text.rfind("Log Created=")), std::string("Log Created=") + c.text) << c.zone;
  }
}

TEST_F(LogFormatTest, EndBlockNeverOverrunsItsBuffer) {
  std::memset(FullDriveString, 'x', 254);
  FullDriveString[254] = 0;
  // Four numbers of 20 digits. With the 200 characters already there, the drive line of 254 and
  // the tag, they come to 560 characters, so the block cannot fit into 512 bytes.
  for (int i = 0; i < 4; i++) TerminationPointSector[i] = 18446744073709551614.0L;
  // Longer than the 512 bytes the block may use, so that the # behind them shows a write past the
  // limit.
  char buffer[600];
  std::memset(buffer, '#', sizeof buffer);
  std::memset(buffer, '1', 200);
  buffer[200] = 0;
  PrepairEndOfFile(buffer);
  // The text is cut to 511 characters and its closing zero takes the last of the 512 bytes.
  EXPECT_EQ(std::strlen(buffer), 511u);
  EXPECT_EQ(buffer[512], '#');
}

std::string EndBlock(const std::string& lines) {
  return "\r\nHDD 1\r\nTermination:\r\n" + lines + "\r\nLog Created=Mon Dec 01 03:16:14 2025";
}

TEST_F(LogFormatTest, ResumePointsAreReadIntoZerosOnly) {
  // The file offers 100 for this point. A value already in memory wins, and a zero is filled from
  // the file.
  TerminationPointSector[0] = 55;  // non-zero in memory: stays
  TerminationPointMode[2] = 2;     // no letter in the file: stays
  WriteWholeFile(work.File("in.log"), "0=S1\r\n" + EndBlock("100\r\n200B\r\n300\r\n400E"));
  ReadTerminationSectors("in.log");
  EXPECT_EQ(TerminationPointSector[0], 55);
  EXPECT_EQ(TerminationPointSector[1], 200);
  EXPECT_EQ(TerminationPointSector[2], 300);
  EXPECT_EQ(TerminationPointSector[3], 400);
  EXPECT_EQ(TerminationPointMode[0], 0);
  EXPECT_EQ(TerminationPointMode[1], 1);
  EXPECT_EQ(TerminationPointMode[2], 2);
  EXPECT_EQ(TerminationPointMode[3], 2);
}

TEST_F(LogFormatTest, FilesWithoutResumePointsChangeNothing) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no end block", "0=S1\r\n10=L1\r\n"},
      {"tag without its line end", "0=S1\r\nTermination:"},
      {"short file", "Term"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    // The sector is zero, which a file could fill, and the mode is not zero, which a careless read
    // could clear: either change would show.
    TerminationPointSector[1] = 0;
    TerminationPointMode[1] = 1;
    WriteWholeFile(work.File("in.log"), c.bytes);
    ReadTerminationSectors("in.log");
    EXPECT_EQ(TerminationPointSector[1], 0) << c.name;
    EXPECT_EQ(TerminationPointMode[1], 1) << c.name;
  }
  ReadTerminationSectors("missing.log");
  EXPECT_EQ(TerminationPointSector[1], 0);
}

TEST_F(LogFormatTest, ResumeTagIsFoundWhereverItFallsAgainstTheReadWindows) {
  for (const char* lineEnd : {"\r\n", "\n"}) {
    constexpr int W = FileSearchWindow;
    // The offsets put the tag at the file's start, wholly inside a window and across its border.
    // With CR LF the tag is 14 bytes, so at W - 14 it just fits, at W - 13 its LF falls into the
    // next window, and at W - 1 nothing but its first letter lies in the first.
    for (int at : {0, 1, 497, 512, 1000, W - 16, W - 15, W - 14, W - 13, W - 12, W - 1, W, W + 1, 2 * W - 14, 3 * W}) {
      // Only zeros are filled from a file, so values left from the offset before would hide a tag
      // that was not found.
      for (int i = 0; i < 4; i++) TerminationPointSector[i] = 0;
      const std::string end = lineEnd;
      WriteWholeFile(work.File("in.log"), std::string(at, 'x') + "Termination:" + end + "1" + end + "2" + end + "3" +
                                              end + "4E" + end + "Log Created=");
      ReadTerminationSectors("in.log");
      EXPECT_EQ(TerminationPointSector[2], 3) << "tag at " << at << (end == "\n" ? " LF" : " CR LF");
      EXPECT_EQ(TerminationPointSector[3], 4) << "tag at " << at << (end == "\n" ? " LF" : " CR LF");
      EXPECT_EQ(TerminationPointMode[3], 2) << "tag at " << at << (end == "\n" ? " LF" : " CR LF");
    }
  }
  // The tag as the file's last bytes.
  for (const char* last : {"Termination:\n", "Termination:\r\n", "xTermination:\n"}) {
    TerminationPointSector[0] = 0;
    WriteWholeFile(work.File("in.log"), last);
    ReadTerminationSectors("in.log");
    EXPECT_EQ(TerminationPointSector[0], 0) << last;
  }
}

// The gate before a log may replace a statistics file: the whole end block,
// with the drive line asked for, after a body of record lines only.
TEST_F(LogFormatTest, CompleteLogsHaveTheirWholeEndBlock) {
  const std::string drive = FullDriveString;
  // The drive line must match the one asked for in full, and all four resume points must be there,
  // each with or without its letter. The table breaks these rules one at a time.
  const std::string end = "\r\n" + drive + "\r\nTermination:\r\n0\r\n999\r\n5B\r\n0E\r\nLog Created=Mon Dec 01 03:16:14 2025";
  const std::string lfEnd = "\n" + drive + "\nTermination:\n0\n999\n5B\n0E\nLog Created=Mon Dec 01 03:16:14 2025\n";
  const std::string body = "0=S1\r\n500=B3\r\n999=L1\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool complete;
  } cases[] = {
      {"a log as the writer leaves it", body + end, true},
      {"empty body", end, true},
      {"edited on Linux", "0=S1\n500=B3\n999=L1\n" + lfEnd, true},
      {"a final line break", body + end + "\r\n", true},
      {"empty file", "", false},
      {"body without end block", body, false},
      {"cut inside the body", body.substr(0, 10), false},
      {"cut inside the end block", (body + end).substr(0, body.size() + end.size() / 2), false},
      {"no time", body + end.substr(0, end.rfind("Log Created=")), false},
      {"three resume points", body + "\r\n" + drive + "\r\nTermination:\r\n0\r\n0\r\n0\r\nLog Created=x", false},
      {"other drive line", body + "\r\nHDD 2: 1 Gb\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=x", false},
      {"a hole of zeros in the body", "0=S1\r\n" + std::string(9, '\0') + "\r\n999=L1\r\n" + end, false},
      {"a line the reader stops at", "0=S1\r\n500=b3\r\n999=L1\r\n" + end, false},
      {"CR line ends only", "0=S1\r500=B3\r" + end, false},
      {"bytes after the time", body + end + "\r\n0=S1\r\n", false},
      {"byte order mark", "\xEF\xBB\xBF" + body + end, false},
  };
  for (const Case& c : cases) {
    WriteWholeFile(work.File("in.log"), c.bytes);
    EXPECT_EQ(IsCompleteLog("in.log", FullDriveString), c.complete) << c.name;
  }
  // A body read many lines at a time: a line the reader stops at is found
  // wherever it falls against the reads, and record lines across them count.
  std::string longBody = "0=S1\r\n";
  int sector = 7;
  for (; longBody.size() < 40000; sector += 7) longBody += std::to_string(sector) + "=B1\r\n";
  longBody += std::to_string(sector) + "=L1\r\n";
  // Puts the damage in lines on both sides of byte 16384. The lines there are 10 bytes long, so
  // several values of `at` fall in the same line.
  for (size_t at = 16330; at < 16400; at++) {
    // Steps from the last line break at or before `at` to the first character after it, so the x
    // replaces a line's first digit and the line is no record any more.
    const size_t lineStart = longBody.rfind("\r\n", at) + 2;
    std::string damaged = longBody;
    damaged[lineStart] = 'x';
    WriteWholeFile(work.File("in.log"), damaged + end);
    EXPECT_FALSE(IsCompleteLog("in.log", FullDriveString)) << "damage at " << lineStart;
  }
  for (int shift = 0; shift < 20; shift++) {  // lines fall across the reads at every place
    // Leading zeros leave the first sector at 0 and move all later lines one byte on each time.
    // Nineteen zeros make a sector of 20 digits, still a length the reader takes.
    WriteWholeFile(work.File("in.log"), std::string(shift, '0') + longBody + end);
    EXPECT_TRUE(IsCompleteLog("in.log", FullDriveString)) << "long body shifted by " << shift;
  }
  // Another drive's line passes when nullptr asks for no particular one; a file that is not there
  // is still not complete.
  WriteWholeFile(work.File("in.log"), body + "\r\nHDD 2: 1 Gb\r\nTermination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created=x");
  EXPECT_TRUE(IsCompleteLog("in.log", nullptr)) << "any drive line";
  EXPECT_FALSE(IsCompleteLog("missing.log", nullptr));
}

TEST_F(LogFormatTest, MalformedResumeLinesStopTheReading) {
  // The 12 before the bad line is kept, and the 5 and 6 behind it are not taken although they are
  // well formed: a point's place is known by counting lines.
  WriteWholeFile(work.File("in.log"), EndBlock("12\r\n3x4\r\n5\r\n6"));
  ReadTerminationSectors("in.log");
  EXPECT_EQ(TerminationPointSector[0], 12);
  EXPECT_EQ(TerminationPointSector[1], 0);
  EXPECT_EQ(TerminationPointSector[2], 0);
  // A number of 25 digits is too long for a resume point and stops the reading at the first line,
  // so none of the ones after it arrive.
  WriteWholeFile(work.File("in.log"), EndBlock(std::string(25, '9') + "\r\n1\r\n1\r\n1"));
  ReadTerminationSectors("in.log");
  EXPECT_EQ(TerminationPointSector[1], 0);
  EXPECT_EQ(TerminationPointSector[2], 0);
}

// Random bytes and cut-off logs: the reader ends, delivers only well-formed
// records, and touches nothing outside its buffers (checked under ASan).
TEST_F(LogFormatTest, ReaderSurvivesRandomAndTruncatedBytes) {
  std::mt19937 random(2024);
  std::string valid = "0=S1\r\n500=B3\r\n700=Y1\r\n800=R1\r\n999=L1\r\n" + EndBlock("0\r\n999\r\n0B\r\n0E");
  // Made of the characters logs consist of, with line breaks listed twice, so that random picks
  // often come close to a valid line and get deeper into the reader than plain random bytes do.
  const std::string alphabet = "0123456789=BSLYXRZ\r\n\r\nTermination:\x81\xfe";
  for (int round = 0; round < 3000; round++) {
    std::string bytes;
    switch (round % 3) {
      case 0:
        // The + 1 lets the cut fall anywhere from an empty file to the whole log.
        bytes = valid.substr(0, random() % (valid.size() + 1));
        break;
      case 1:
        bytes.resize(random() % 1500);
        for (char& b : bytes) b = static_cast<char>(random());
        break;
      default:
        bytes.resize(random() % 1500);
        for (char& b : bytes) b = alphabet[random() % alphabet.size()];
        if (random() % 2) bytes.insert(random() % (bytes.size() + 1), "Termination:\r\n");
    }
    // ReadAll leaves the bytes in in.log, where ReadTerminationSectors reads them again below. The
    // limit bounds the walk if random digits form a large count.
    Records records = ReadAll(bytes, 5000);
    for (const Record& r : records) {
      ASSERT_GE(r.letter, 'A');
      ASSERT_LE(r.letter, 'Z');
      ASSERT_LT(r.sector, 18446744073709551615.0L);
    }
    // The points must be zero again, since a point that is not would keep its old value and the
    // checks below would not see what this round's file gave.
    for (int i = 0; i < 4; i++) {
      TerminationPointSector[i] = 0;
      TerminationPointMode[i] = 0;
    }
    ReadTerminationSectors("in.log");
    for (int i = 0; i < 4; i++) {
      ASSERT_GE(TerminationPointMode[i], 0);
      ASSERT_LE(TerminationPointMode[i], 2);
      // A resume point may be any 64-bit number, while a record's sector must also stay below the
      // end mark 2^64 - 1.
      ASSERT_LT(TerminationPointSector[i], 18446744073709551616.0L);
    }
  }
}

// The session log of the worked example: a mode 2 scan of sectors 0 to 999
// with three bad sectors at 500, a slow one at 700 and a repaired one at 800,
// ended by CloseFileHandle, then merged into an empty cumulative log and saved.
class SessionLogTest : public LogFormatTest {
 protected:
  // Stands for drive C, where the merged log is saved as HDDSTAT/HDD1.log.
  TempFolder boot{"kovrin-logformat-boot"};
  void SetUp() override {
    // The base set-up comes first: it resets the globals and unmaps all drives, and would undo
    // what follows. The inherited TearDown unmaps C as well.
    LogFormatTest::SetUp();
    DosMapDrive('C', boot.Path());
    StartHeadlessFrontend();
    option = 2;
    MapStepNormalized = 307859;
    MaxNumberOfSectors = 127;
    std::strcpy(PathResult, "result.log");
    std::strcpy(PathTempResult, "result.tmp");
    std::strcpy(PathSession, "session.log");
    std::strcpy(PathKovrin, "kovrin.log");
  }
};

std::string WithoutCreationTime(std::string log) {
  // Searches from the end and keeps the tag itself, cutting what follows its 12 characters. A log
  // without the tag comes back unchanged, so a comparison still shows that the tag is missing.
  size_t at = log.rfind("Log Created=");
  if (at != std::string::npos) log.erase(at + 12);
  return log;
}

TEST_F(SessionLogTest, WorkedExampleIsWrittenByteForByte) {
  int handle = DosOpen(PathSession, DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_TRUNC);
  // DOS keeps handles 0 to 4 for its standard devices, so the first file opened gets 5 or more.
  ASSERT_GE(handle, 5);
  int32_t next = 0;
  DosWrite(handle, "0=S1\r\n", 6);
  next = 6;
  LastItemToLog bad, delayed, recovered;
  InitiateLastItemToLogVariables(bad, 'B');
  InitiateLastItemToLogVariables(delayed, 'Y');
  InitiateLastItemToLogVariables(recovered, 'R');
  char buffer[512];
  // Writes a find as a scan does: a growing run goes over its own line. The three bad sectors
  // leave 500=B3 at offset 6, and the lines for 700 and 800 follow at 14 and 22, so `next` ends at
  // 30.
  auto found = [&](LastItemToLog& item, long double sector) {
    int32_t at = WriteLastItemToLogVariables(item, sector, next, buffer);
    DosSeek(handle, at, DOS_SEEK_SET);
    DosWrite(handle, buffer, static_cast<unsigned>(std::strlen(buffer)));
  };
  found(bad, 500);
  found(bad, 501);
  found(bad, 502);
  found(delayed, 700);
  found(recovered, 800);
  EXPECT_EQ(CloseFileHandle(handle, 999, next, buffer), next + 8);  // after "999=L1" CR LF
  // The scan stopped at 999, short of the drive's end, so mode 2's resume point keeps that sector
  // for the next start.
  EXPECT_EQ(TerminationPointSector[1], 999);

  std::string session = ReadWholeFile(work.File("session.log"));
  // The golden file's time is left out of this comparison; the line after it checks the time
  // against the fake clock.
  EXPECT_EQ(WithoutCreationTime(session), WithoutCreationTime(ReadWholeFile(GoldenFolder + "session.log")));
  EXPECT_EQ(session.substr(session.rfind("Log Created=")), "Log Created=Mon Dec 01 03:16:14 2025");
  // Merged with an empty cumulative log: the same body, a fresh end block, saved.
  std::string result = ReadWholeFile(work.File("result.log"));
  // CloseFileHandle has already merged and saved by now. There is no kovrin.log, so the session's
  // records pass through unchanged, and under the fake clock the new end block carries the same
  // time.
  EXPECT_EQ(result, session);
  EXPECT_EQ(ReadWholeFile(boot.File("HDDSTAT/HDD1.log")), result);
}

TEST_F(SessionLogTest, ScanThatReachedTheLastSectorResumesFromTheStart) {
  int handle = DosOpen(PathSession, DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_TRUNC);
  DosWrite(handle, "160086000=S1\r\n", 14);
  char buffer[512];
  // The drive has 160086528 sectors, so 160086527 is its last. The 14 is the length of the line
  // written above, where the closing L record goes.
  CloseFileHandle(handle, 160086527, 14, buffer);
  EXPECT_EQ(TerminationPointSector[1], 0);
  std::string session = ReadWholeFile(work.File("session.log"));
  EXPECT_NE(session.find("160086000=S1\r\n160086527=L1\r\n\r\n"), std::string::npos);
  // All four points are plain zeros without a letter, so the file holds no place to resume from.
  EXPECT_NE(session.find("Termination:\r\n0\r\n0\r\n0\r\n0\r\nLog Created="), std::string::npos);
}

}  // namespace
