// The merge of a session log into the cumulative log: every cell of the three
// letter tables, the range joins, pass records, the bad-zone conditions and
// the worked example kept as golden files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/App.h"
#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "support/ProgramGlobals.h"
#include "support/TempFolder.h"
#include "support/LogText.h"

namespace {

// The path comes from the name this source was compiled under, so the golden files are read from
// the source tree. If the compiler was given a relative name, the tests must run from the
// directory it was started in.
const std::filesystem::path GoldenFolder = std::filesystem::path(__FILE__).parent_path() / "../golden/merge";

// The end block every log of the fixture's drive ends with, time masked.
std::string EndBlock() {
  // The block is built from the globals as they stand at the call, so a test that changes
  // FullDriveString or a termination point must do so first. The leading line break makes an empty
  // line after the last record, and that line is where RecordsOf() stops.
  std::string block = std::string("\r\n") + FullDriveString + "\r\nTermination:";
  for (int i = 0; i < 4; i++) {
    char number[25];
    MaxUnsignedTypeToString(TerminationPointSector[i], number);
    block += std::string("\r\n") + number;
  }
  // The star stands where the creation time would be, so this text can be compared with a result
  // that went through MaskCreationTime(). WriteLog() puts the same star into the input logs.
  return block + "\r\nLog Created=*";
}

// The records of a log body, as LogBody() takes them.
std::string RecordsOf(const std::string& log) {
  std::string records;
  size_t at = 0;
  // Only lines that begin with a digit count as records, so "0=S1", "999=L1" and then the empty
  // line give "0=S1 999=L1". A log that starts with its end block gives an empty string.
  while (at < log.size() && log[at] >= '0' && log[at] <= '9') {
    const size_t end = log.find("\r\n", at);
    // A last line without its line break is left out instead of being taken as a whole record.
    if (end == std::string::npos) break;
    // The blank goes between records only, so the text can be compared directly with the strings
    // of the case table.
    records += (records.empty() ? "" : " ") + log.substr(at, end - at);
    at = end + 2;
  }
  return records;
}

// A drive of 1000 sectors in map cells of 100 and scan blocks of 10, the
// work folder as the current drive D:.
class MergeTest : public ::testing::Test {
 protected:
  // A fixture object is made for each test, so no test finds files of another one. Being a member,
  // the folder outlives TearDown(), which takes the drive mapping away first.
  TempFolder work{"kovrin-merge"};

  // The program keeps its state in globals that survive from test to test. They are reset first,
  // and the values below are set on top of that.
  void SetUp() override {
    ResetProgramGlobals();
    StartHeadlessFrontend();
    UseFakeClock();
    // Mappings of an earlier test are dropped before D: is pointed at this test's folder. With D:
    // current, the bare names passed to FormNewLog() reach the same files that work.File() names
    // on the host.
    DosUnmapAll();
    DosMapDrive('D', work.Path());
    DosSetDrive('D');
    // The last sector is therefore 999, and a range written as "0=S1 999=L1" covers the whole
    // drive.
    TotalNumberOfSectors = 1000;
    // The cell decides what becomes of a cumulative F where the session scanned. For an F at 500
    // the cell is 500-599: a session range ending at 601 passes the cell and the F is dropped, one
    // ending at 600 does not and the F stays.
    MapStepNormalized = 100;
    // The block decides between F and E for a session F on ground the cumulative log had scanned.
    // For an F at 500 the block is 500-509: a cumulative B at 505 keeps the F, while one at 510
    // lies in the next block and the F becomes E.
    MaxNumberOfSectors = 10;
    std::strcpy(FullDriveString, "HDD 1: 0 Gb 在 1000 扇区     KV TEST");
    // FormNewLog() is given only the two inputs; the names of its output and temporary file come
    // from these globals. They have to agree with the names that Result() and the tests look for.
    std::strcpy(PathResult, "result.log");
    std::strcpy(PathTempResult, "result.tmp");
    std::strcpy(PathSession, "session.log");
    std::strcpy(PathKovrin, "kovrin.log");
    option = 2;
  }
  void TearDown() override { DosUnmapAll(); }

  // Even with no records the file holds an end block, so an empty input in the table differs from
  // a missing file, which MissingInputsAreCreatedEmpty tries.
  void WriteLog(const char* name, const std::string& records) { WriteWholeFile(work.File(name), LogBody(records) + EndBlock()); }
  std::string Result() { return ReadWholeFile(work.File("result.log")); }
};

// A record reads sector, equals sign, letter, count: "500=B3" stands for sectors 500 to 502. S
// opens a scanned range and L closes it on a sector that still belongs to it. In an X record the
// count is a number of passes.
struct MergeCase {
  // The name becomes part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* session;
  const char* cumulative;
  // A, N, C, D and E mark what this merge found out. At 500 a session B gives A over a cumulative
  // R, and N where the cumulative range was scanned without a record. Read back as input they
  // fold: A and N to B, C and D to R, E to F.
  const char* expected;
  // The value AllowRegenerateDelays must have after the merge. With the drive fully covered, plain
  // R and Y records leave it true. A C in the cumulative log makes it false, and so does coverage
  // that ends at 998.
  bool allowRegenerateDelays;
};

// Most rows have both ranges cover the drive and their letters at sector 500,
// the first sector of map cell 5 (500-599) and of block 50 (500-509).
const MergeCase MergeCases[] = {
    // Both records at one sector: session letter x cumulative letter ("Q": a letter the merge does not know).
    {"B_B", "0=S1 500=B1 999=L1", "0=S1 500=B1 999=L1", "0=S1 500=B1 999=L1", false},
    {"B_F_SessionCoversCell", "0=S1 500=B1 999=L1", "0=S1 500=F1 999=L1", "0=S1 500=B1 999=L1", false},
    {"B_F_SessionEndsInCell", "0=S1 500=B1 550=L1", "0=S1 500=F1 999=L1", "0=S1 500=F1 999=L1", false},
    {"B_R", "0=S1 500=B1 999=L1", "0=S1 500=R1 999=L1", "0=S1 500=A1 999=L1", false},
    {"B_Y", "0=S1 500=B1 999=L1", "0=S1 500=Y1 999=L1", "0=S1 500=N1 999=L1", false},
    {"B_Z", "0=S1 500=B1 999=L1", "0=S1 500=Z1 999=L1", "0=S1 500=B1 999=L1", false},
    {"B_Unknown_KeepsTheFinding", "0=S1 500=B1 999=L1", "0=S1 500=Q1 999=L1", "0=S1 500=N1 999=L1", false},
    {"R_B", "0=S1 500=R1 999=L1", "0=S1 500=B1 999=L1", "0=S1 500=R1 999=L1", false},
    {"R_F", "0=S1 500=R1 999=L1", "0=S1 500=F1 999=L1", "0=S1 500=R1 999=L1", false},
    {"R_R", "0=S1 500=R1 999=L1", "0=S1 500=R1 999=L1", "0=S1 500=C1 999=L1", true},
    {"R_Y", "0=S1 500=R1 999=L1", "0=S1 500=Y1 999=L1", "0=S1 500=D1 999=L1", true},
    {"R_Z", "0=S1 500=R1 999=L1", "0=S1 500=Z1 999=L1", "0=S1 500=R1 999=L1", false},
    {"R_Unknown_KeepsTheFinding", "0=S1 500=R1 999=L1", "0=S1 500=Q1 999=L1", "0=S1 500=D1 999=L1", true},
    {"Y_B", "0=S1 500=Y1 999=L1", "0=S1 500=B1 999=L1", "0=S1 500=Y1 999=L1", false},
    {"Y_F_SessionCoversCell", "0=S1 500=Y1 999=L1", "0=S1 500=F1 999=L1", "0=S1 500=Y1 999=L1", false},
    {"Y_F_SessionEndsInCell", "0=S1 500=Y1 550=L1", "0=S1 500=F1 999=L1", "0=S1 500=F1 999=L1", false},
    {"Y_R", "0=S1 500=Y1 999=L1", "0=S1 500=R1 999=L1", "0=S1 500=R1 999=L1", true},
    {"Y_Y", "0=S1 500=Y1 999=L1", "0=S1 500=Y1 999=L1", "0=S1 500=Y1 999=L1", true},
    {"Y_Z", "0=S1 500=Y1 999=L1", "0=S1 500=Z1 999=L1", "0=S1 500=Y1 999=L1", false},
    {"Y_Unknown_KeepsTheFinding", "0=S1 500=Y1 999=L1", "0=S1 500=Q1 999=L1", "0=S1 500=Y1 999=L1", true},
    {"Z_B", "0=S1 500=Z1 999=L1", "0=S1 500=B1 999=L1", "0=S1 500=Z1 999=L1", false},
    {"Z_F", "0=S1 500=Z1 999=L1", "0=S1 500=F1 999=L1", "0=S1 500=Z1 999=L1", false},
    {"Z_R", "0=S1 500=Z1 999=L1", "0=S1 500=R1 999=L1", "0=S1 500=Z1 999=L1", false},
    {"Z_Y", "0=S1 500=Z1 999=L1", "0=S1 500=Y1 999=L1", "0=S1 500=Z1 999=L1", false},
    {"Z_Z", "0=S1 500=Z1 999=L1", "0=S1 500=Z1 999=L1", "0=S1 500=Z1 999=L1", false},
    {"Z_Unknown_KeepsTheFinding", "0=S1 500=Z1 999=L1", "0=S1 500=Q1 999=L1", "0=S1 500=Z1 999=L1", false},
    {"F_B", "0=S1 500=F1 999=L1", "0=S1 500=B1 999=L1", "0=S1 500=F1 999=L1", false},
    {"F_F", "0=S1 500=F1 999=L1", "0=S1 500=F1 999=L1", "0=S1 500=F1 999=L1", false},
    {"F_R", "0=S1 500=F1 999=L1", "0=S1 500=R1 999=L1", "0=S1 500=A1 999=L1", false},
    {"F_Y_NothingBadInBlock", "0=S1 500=F1 999=L1", "0=S1 500=Y1 999=L1", "0=S1 500=E1 999=L1", false},
    {"F_Y_BadLaterInBlock", "0=S1 500=F1 999=L1", "0=S1 500=Y1 505=B1 999=L1", "0=S1 500=F1 505=B1 999=L1", false},
    // Records read ahead count with their stored letter: an N is not seen as bad there.
    {"F_Y_NewBadLaterInBlockIsNotSeen", "0=S1 500=F1 999=L1", "0=S1 500=Y1 505=N1 999=L1",
     "0=S1 500=E1 505=B1 999=L1", false},
    {"F_Y_CumulativeZoneEarlierInCell", "0=S1 510=F1 999=L1", "0=S1 500=F1 510=Y1 999=L1", "0=S1 510=F1 999=L1",
     false},
    {"F_Z", "0=S1 500=F1 999=L1", "0=S1 500=Z1 999=L1", "0=S1 500=F1 999=L1", false},
    {"F_Unknown", "0=S1 500=F1 999=L1", "0=S1 500=Q1 999=L1", "0=S1 500=E1 999=L1", false},
    // Unlike a session F alone, where the cumulative log had not scanned.
    {"F_Unknown_NotScanned", "0=S1 500=F1 999=L1", "500=Q1 600=S1 999=L1", "0=S1 500=E1 999=L1", false},
    {"F_B_AtTheDrivesLastSector", "990=S1 999=F1 999=L1", "0=S1 999=B1 999=L1", "0=S1 999=F1 999=L1", false},
    {"Unknown_B_BothDropped", "0=S1 500=Q1 999=L1", "0=S1 500=B1 999=L1", "0=S1 999=L1", false},

    // The session's record comes first; "Scanned": the cumulative range covers it, "NotScanned": it starts at 600.
    {"SessionB_Scanned", "0=S1 500=B1 999=L1", "0=S1 999=L1", "0=S1 500=N1 999=L1", false},
    {"SessionB_NotScanned", "0=S1 500=B1 999=L1", "600=S1 999=L1", "0=S1 500=B1 999=L1", false},
    {"SessionB_CumulativeZone", "0=S1 450=B1 999=L1", "0=S1 400=F1 999=L1", "0=S1 450=B1 999=L1", false},
    {"SessionB_CumulativePassRecord", "0=S1 500=B1 999=L1", "0=X1", "0=X1 0=S1 500=N1 999=L1", false},
    {"SessionR_Scanned", "0=S1 500=R1 999=L1", "0=S1 999=L1", "0=S1 500=D1 999=L1", true},
    {"SessionR_NotScanned", "0=S1 500=R1 999=L1", "600=S1 999=L1", "0=S1 500=R1 999=L1", true},
    {"SessionR_CumulativeZone", "0=S1 450=R1 999=L1", "0=S1 400=F1 999=L1", "0=S1 450=R1 999=L1", false},
    {"SessionY_Scanned", "0=S1 500=Y1 999=L1", "0=S1 999=L1", "0=S1 500=Y1 999=L1", true},
    {"SessionZ_Scanned", "0=S1 500=Z1 999=L1", "0=S1 999=L1", "0=S1 500=Z1 999=L1", false},
    {"SessionF_NotScanned", "0=S1 500=F1 999=L1", "600=S1 999=L1", "0=S1 500=F1 999=L1", false},
    {"SessionF_CumulativeZoneEarlierInCell", "0=S1 550=F1 999=L1", "0=S1 500=F1 999=L1", "0=S1 550=F1 999=L1",
     false},
    {"SessionF_Scanned_NothingBadInBlock", "0=S1 550=F1 999=L1", "0=S1 999=L1", "0=S1 550=E1 999=L1", false},
    {"SessionF_Scanned_BadLaterInBlock", "0=S1 500=F1 999=L1", "0=S1 505=B1 999=L1", "0=S1 500=F1 505=B1 999=L1",
     false},
    {"SessionF_Scanned_BadInCellButNotInBlock", "0=S1 500=F1 999=L1", "0=S1 510=B1 999=L1",
     "0=S1 500=E1 510=B1 999=L1", false},
    {"SessionF_BadAtTheDrivesLastSector", "0=S1 990=F1 999=L1", "0=S1 999=B1 999=L1",
     "0=S1 990=F1 999=B1 999=L1", false},
    {"SessionUnknown_Dropped", "0=S1 500=Q1 999=L1", "0=S1 999=L1", "0=S1 999=L1", true},

    // The cumulative record comes first; "NotScanned": the session's range starts at 600.
    {"CumulativeB_NotScanned", "600=S1 999=L1", "0=S1 500=B1 999=L1", "0=S1 500=B1 999=L1", false},
    {"CumulativeR_NotScanned", "600=S1 999=L1", "0=S1 500=R1 999=L1", "0=S1 500=R1 999=L1", true},
    {"CumulativeY_NotScanned", "600=S1 999=L1", "0=S1 500=Y1 999=L1", "0=S1 500=Y1 999=L1", true},
    {"CumulativeZ_NotScanned", "600=S1 999=L1", "0=S1 500=Z1 999=L1", "0=S1 500=Z1 999=L1", false},
    {"CumulativeF_NotScanned", "600=S1 999=L1", "0=S1 500=F1 999=L1", "0=S1 500=F1 999=L1", false},
    {"CumulativeUnknown_NotScanned_Copied", "600=S1 999=L1", "0=S1 500=Q1 999=L1", "0=S1 500=Q1 999=L1", true},
    {"CumulativeR_Scanned_Stays", "0=S1 999=L1", "0=S1 500=R1 999=L1", "0=S1 500=R1 999=L1", true},
    {"CumulativeB_Scanned_Dropped", "0=S1 999=L1", "0=S1 500=B1 999=L1", "0=S1 999=L1", false},
    {"CumulativeY_Scanned_Dropped", "0=S1 999=L1", "0=S1 500=Y1 999=L1", "0=S1 999=L1", true},
    {"CumulativeZ_Scanned_Dropped", "0=S1 999=L1", "0=S1 500=Z1 999=L1", "0=S1 999=L1", false},
    {"CumulativeUnknown_Scanned_Dropped", "0=S1 999=L1", "0=S1 500=Q1 999=L1", "0=S1 999=L1", true},
    {"CumulativeF_SessionCoversCell_Dropped", "0=S1 999=L1", "0=S1 500=F1 999=L1", "0=S1 999=L1", false},
    {"CumulativeF_SessionEndsInCell_Stays", "0=S1 550=L1", "0=S1 500=F1 999=L1", "0=S1 500=F1 999=L1", false},
    // The look-aheads pass over runs.
    {"Y_F_SessionRunThenEndAtNextCell", "0=S1 500=Y100 600=L1", "0=S1 500=F1 999=L1", "0=S1 500=F1 501=Y99 999=L1",
     false},
    {"Y_F_SessionRunPastCell", "0=S1 500=Y200 999=L1", "0=S1 500=F1 999=L1", "0=S1 500=Y200 999=L1", false},
    {"SessionF_CumulativeRunThenBadInBlock", "0=S1 500=F1 999=L1", "0=S1 500=Y3 503=B2 999=L1",
     "0=S1 500=F1 501=Y2 503=B2 999=L1", false},
    // The session's L at the first sector of the next cell still counts as ending inside the cell.
    {"CumulativeF_SessionEndsAtNextCell_Stays", "0=S1 600=L1", "0=S1 500=F1 999=L1", "0=S1 500=F1 999=L1", false},
    {"CumulativeF_SessionEndsPastNextCell_Dropped", "0=S1 601=L1", "0=S1 500=F1 999=L1", "0=S1 999=L1", false},
    {"CumulativeB_InSessionZone_Stays", "0=S1 500=F1 999=L1", "0=S1 505=B1 999=L1", "0=S1 500=F1 505=B1 999=L1",
     false},
    {"CumulativeY_InSessionZone_Stays", "0=S1 500=F1 999=L1", "0=S1 505=Y1 999=L1", "0=S1 500=E1 505=Y1 999=L1",
     false},
    {"CumulativeF_InSessionZone_Dropped", "0=S1 500=F1 999=L1", "0=S1 505=F1 999=L1", "0=S1 500=F1 999=L1", false},
    {"CumulativeZ_InSessionZone_Dropped", "0=S1 500=F1 999=L1", "0=S1 505=Z1 999=L1", "0=S1 500=F1 999=L1", false},
    {"CumulativeR_InSessionZone_Stays", "0=S1 500=F1 999=L1", "0=S1 505=R1 999=L1", "0=S1 500=E1 505=R1 999=L1",
     false},
    {"CumulativeB_SessionZoneInAnotherCell_Dropped", "0=S1 500=F1 999=L1", "0=S1 605=B1 999=L1",
     "0=S1 500=E1 999=L1", false},

    // Runs meet sector by sector; the writer rebuilds them.
    {"RunsMeetSectorBySector", "0=S1 500=B3 999=L1", "0=S1 501=R1 999=L1", "0=S1 500=N1 501=A1 502=N1 999=L1", false},
    {"RunOverRun", "0=S1 500=B3 999=L1", "0=S1 501=Y1 999=L1", "0=S1 500=N3 999=L1", false},

    // Ranges: the result holds their union; touching pieces are joined by the compaction.
    {"Ranges_Touching", "0=S1 499=L1", "500=S1 999=L1", "0=S1 999=L1", true},
    {"Ranges_Overlapping", "0=S1 600=L1", "400=S1 999=L1", "0=S1 999=L1", true},
    {"Ranges_SharingOneSector", "0=S1 500=L1", "500=S1 999=L1", "0=S1 999=L1", true},
    {"Ranges_SessionInsideCumulative", "200=S1 300=L1", "0=S1 999=L1", "0=S1 999=L1", true},
    {"Ranges_CumulativeInsideSession", "0=S1 999=L1", "200=S1 300=L1", "0=S1 999=L1", true},
    {"Ranges_SameStart", "100=S1 199=L1", "100=S1 299=L1", "100=S1 299=L1", false},
    {"Ranges_SameEnd", "100=S1 299=L1", "200=S1 299=L1", "100=S1 299=L1", false},
    {"Ranges_Apart", "0=S1 99=L1", "200=S1 299=L1", "0=S1 99=L1 200=S1 299=L1", false},
    {"Ranges_SeveralPieces", "0=S1 99=L1 300=S1 399=L1", "50=S1 349=L1 700=S1 999=L1", "0=S1 399=L1 700=S1 999=L1",
     false},
    // A range ends after the data records of its last sector.
    {"SessionBadAtCumulativeRangeEnd", "500=S1 999=B1 999=L1", "0=S1 999=L1", "0=S1 999=N1 999=L1", false},
    {"CumulativeBadAtSessionRangeEnd_NowGood", "0=S1 999=L1", "0=S1 999=B1 999=L1", "0=S1 999=L1", false},
    {"CumulativeDelayWhereSessionRangeEndsAtItsStart", "0=S1 500=L1", "500=S1 500=Y1 999=L1", "0=S1 999=L1", true},
    {"SessionBadWhereCumulativeRangeEndsAtItsStart", "500=S1 500=B1 999=L1", "0=S1 500=L1", "0=S1 500=N1 999=L1",
     false},
    {"PassRecordAndSessionRangeEndAtCumulativeBad", "0=S1 500=L1", "0=X1 500=B1", "0=X1 0=S1 500=L1", false},

    // Pass records.
    {"Passes_CumulativeWithSessionRange", "0=S1 100=B1 199=L1", "0=X2", "0=X2 0=S1 100=N1 199=L1", false},
    {"Passes_CountAsWholeDriveScanned", "0=S1 199=L1", "0=X2", "0=X2 0=S1 199=L1", true},
    {"Passes_OfBothInputsAdd", "0=X1", "0=X2", "0=X3", true},
    {"Passes_CumulativeBadKeptWithoutSession", "", "0=X1 500=B1", "0=X1 500=B1", false},
    {"Passes_CumulativeDelayDroppedWhereSessionScanned", "0=S1 999=L1", "0=X1 500=Y1", "0=X1 0=S1 999=L1", true},

    // Empty inputs, folding, and when slow sectors may be rewritten.
    {"BothEmpty", "", "", "", false},
    {"EmptyCumulative_RepeatsSession", "0=S1 500=B3 700=Y1 800=R1 999=L1", "", "0=S1 500=B3 700=Y1 800=R1 999=L1",
     false},
    {"EmptySession_FoldsDerivedLetters", "", "0=S1 100=A1 200=N1 300=C1 400=D1 500=E1 600=Z1 999=L1",
     "0=S1 100=B1 200=B1 300=R1 400=R1 500=F1 600=Z1 999=L1", false},
    {"RecoveredAndSlowLeaveRegenerationAllowed", "", "0=S1 500=R1 700=Y1 999=L1", "0=S1 500=R1 700=Y1 999=L1", true},
    {"DerivedRecoveredForbidsRegeneration", "", "0=S1 500=C1 999=L1", "0=S1 500=R1 999=L1", false},
    {"DriveNotCoveredForbidsRegeneration", "", "0=S1 998=L1", "0=S1 998=L1", false},
};

// The fixture is set up anew for each row of the table, so rows share neither files nor globals
// and can run in any order.
class MergeRules : public MergeTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeRules, ResultBody) {
  const MergeCase& c = GetParam();
  WriteLog("session.log", c.session);
  WriteLog("kovrin.log", c.cumulative);
  // The flag starts as the opposite of what is expected, so the check below passes only if the
  // merge itself sets it, to true as well as to false.
  AllowRegenerateDelays = !c.allowRegenerateDelays;
  // With true as the last argument, complete coverage stays a range in the result.
  // LoadTurnsCompleteCoverageIntoAPass shows the other setting.
  FormNewLog("session.log", "kovrin.log", true);
  const std::string result = Result();
  // The records are compared first because a difference in this short form is easy to read. The
  // next check takes the whole file, so a wrong end block or text left behind it fails too.
  EXPECT_EQ(RecordsOf(result), c.expected);
  EXPECT_EQ(MaskCreationTime(result), LogBody(c.expected) + EndBlock());
  EXPECT_EQ(AllowRegenerateDelays, c.allowRegenerateDelays);
  // The temporary file must be gone once the merge has returned.
  EXPECT_FALSE(std::filesystem::exists(work.File("result.tmp")));
}

// The row's name replaces the running index in the test name, so a single row can be picked with a
// filter such as Table/MergeRules.ResultBody/B_R.
INSTANTIATE_TEST_SUITE_P(Table, MergeRules, ::testing::ValuesIn(MergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST_F(MergeTest, WorkedExampleMatchesGoldenFiles) {
  // These values replace the fixture's small drive and must be set before the merge. 520 cells of
  // 307858 sectors make 160086160, which leaves 368 sectors for a last, shorter cell.
  TotalNumberOfSectors = 160086528;
  MapStepNormalized = 307858;
  MaxNumberOfSectors = 127;
  const std::string model = "KV DEMO 160";
  // The model is padded with blanks to 40 characters, here 11 and 29 more. It must not be longer
  // than 40: the subtraction is unsigned and would wrap to a huge length.
  const std::string drive = "HDD 1: 76 Gb 共 160086528 扇区   " + std::string("  ") + model + std::string(40 - model.size(), ' ');
  std::strcpy(FullDriveString, drive.c_str());
  // The end block lists the termination points in index order, so 999 is the second number there,
  // and the golden result has to show it in the same place.
  TerminationPointSector[1] = 999;
  // The merge works on copies under the fixture's names, so the golden files themselves are not
  // its inputs.
  std::filesystem::copy_file(GoldenFolder / "cumulative.log", work.File("kovrin.log"));
  std::filesystem::copy_file(GoldenFolder / "session.log", work.File("session.log"));
  FormNewLog("session.log", "kovrin.log", true);
  // Both sides are masked, since the golden result carries a creation time of its own.
  EXPECT_EQ(MaskCreationTime(Result()), MaskCreationTime(ReadWholeFile(GoldenFolder / "result.log")));
  EXPECT_FALSE(AllowRegenerateDelays);
}

// No input is written here. The merge has to create both files with no content and still write a
// result, which is the end block alone.
TEST_F(MergeTest, MissingInputsAreCreatedEmpty) {
  FormNewLog("session.log", "kovrin.log", true);
  EXPECT_EQ(ReadWholeFile(work.File("session.log")), "");
  EXPECT_EQ(ReadWholeFile(work.File("kovrin.log")), "");
  EXPECT_EQ(MaskCreationTime(Result()), EndBlock());
  // With no range at all the drive is not covered, so the flag is false as in the BothEmpty row.
  EXPECT_FALSE(AllowRegenerateDelays);
}

TEST_F(MergeTest, OutputReplacesALongerOldResult) {
  // The old result has eight records and the new one three. If the file were overwritten without
  // being cut, old text would remain behind the new end block, and the comparison of the whole
  // file would show it.
  WriteWholeFile(work.File("result.log"), LogBody("0=S1 1=B1 2=B1 3=B1 4=B1 5=B1 6=B1 999=L1") + EndBlock());
  // No cumulative log is written, so the expected result repeats the session's records.
  WriteLog("session.log", "0=S1 10=Y1 999=L1");
  FormNewLog("session.log", "kovrin.log", true);
  EXPECT_EQ(MaskCreationTime(Result()), LogBody("0=S1 10=Y1 999=L1") + EndBlock());
}

TEST_F(MergeTest, InputsAreLeftAsTheyWere) {
  // The two inputs differ, and their merge gives an A at 500, which is in neither. Output written
  // over an input would therefore change its bytes.
  WriteLog("session.log", "0=S1 500=B1 999=L1");
  WriteLog("kovrin.log", "0=S1 500=R1 999=L1");
  const std::string session = ReadWholeFile(work.File("session.log"));
  const std::string cumulative = ReadWholeFile(work.File("kovrin.log"));
  FormNewLog("session.log", "kovrin.log", true);
  EXPECT_EQ(ReadWholeFile(work.File("session.log")), session);
  EXPECT_EQ(ReadWholeFile(work.File("kovrin.log")), cumulative);
}

// Loading a statistics file (save not allowed) turns complete coverage into a pass.
TEST_F(MergeTest, LoadTurnsCompleteCoverageIntoAPass) {
  // In the second case 0-499 and 500-999 touch and join to 0-999. That is complete, so the range
  // records go and the two passes become three. In the third case sector 999 is missing and the
  // range stays as it is. In the last there is no new range, so the count stays at two.
  struct {
    const char* cumulative;
    const char* expected;
  } cases[] = {
      {"0=S1 100=B1 700=Y1 999=L1", "0=X1 100=B1 700=Y1"},
      {"0=X2 0=S1 499=L1 500=S1 999=L1", "0=X3"},
      {"0=S1 998=L1", "0=S1 998=L1"},
      {"0=X2", "0=X2"},
  };
  for (const auto& c : cases) {
    // The empty log takes the session's place, so what changes in the result comes from loading
    // the statistics file alone.
    WriteLog("kovrin.log", "");
    WriteLog("HDD1.log", c.cumulative);
    FormNewLog("kovrin.log", "HDD1.log", false);
    // The input is printed on failure, because all cases run inside one test.
    EXPECT_EQ(MaskCreationTime(Result()), LogBody(c.expected) + EndBlock()) << c.cumulative;
  }
}

// A body cut short ends that input only; the other is merged to its end.
TEST_F(MergeTest, BodyEndingEarlyEndsThatInputOnly) {
  // Reading of this input must stop at the line that is no record, so the B at 200 and the range
  // end at 999 behind it do not count, although they are well formed.
  WriteWholeFile(work.File("kovrin.log"), LogBody("0=S1 100=B1 199=L1") + "garbage\r\n" + LogBody("200=B1 999=L1"));
  WriteLog("session.log", "300=S1 400=R1 499=L1");
  FormNewLog("session.log", "kovrin.log", true);
  // The cumulative range ended at 199, so the session's R at 400 lies on ground not scanned before
  // and stays R. A D there would mean that the records behind the break had been used.
  EXPECT_EQ(RecordsOf(Result()), "0=S1 100=B1 199=L1 300=S1 400=R1 499=L1");
}

// The look-aheads leave the reader they are given where it was.
TEST_F(MergeTest, LookAheadsDoNotMoveTheReader) {
  WriteLog("kovrin.log", "0=S1 505=Y1 507=B1 999=L1");
  LogReader reader;
  OpenLogReader(reader, "kovrin.log");
  // Two reads pass 0=S1 and stop on 505=Y1, so the reader stands in the middle of a range with
  // records still ahead of it.
  GetValue(reader);
  GetValue(reader);
  // The S already read has opened the range; the test sets the flag itself, as it calls the reader
  // directly and not through a merge.
  reader.InsideRange = true;
  // The copy serves only for comparing the fields afterwards; reading goes on with the reader
  // itself, and that is the one closed.
  const LogReader before = reader;
  // Sector 500 belongs to block 500-509, where the B at 507 lies ahead. Sector 490 belongs to
  // block 490-499, which holds nothing bad.
  EXPECT_TRUE(FindBadSectorsInThisPrescan(reader, 500));
  EXPECT_FALSE(FindBadSectorsInThisPrescan(reader, 490));
  // Sector 505 lies in cell 500-599 and the range runs on to 999, past the end of the cell, so the
  // answer is true.
  EXPECT_TRUE(CheckIfEndOfZoneInsideRange(reader, 505));
  EXPECT_EQ(reader.Counter, before.Counter);
  EXPECT_EQ(reader.Sector, before.Sector);
  EXPECT_EQ(reader.ModeSignature, 'Y');
  // Equal fields do not prove that the place in the file is unchanged. The next read does: it must
  // give 507, while a reader moved on by a look-ahead would give a later record.
  GetValue(reader);
  EXPECT_EQ(reader.Sector, 507u);
  EXPECT_EQ(reader.ModeSignature, 'B');
  CloseLogReader(reader);
}

}  // namespace

namespace {

// A body of sorted, plausible records over the fixture's drive, or (every
// third time) random bytes, cut off at a random place.
std::string RandomLog(std::mt19937& random) {
  // The end block is taken from the globals, so this may be called only after the fixture's
  // SetUp().
  std::string bytes;
  if (random() % 3 == 0) {
    bytes.resize(random() % 600);
    // The 27 characters are those of real records with a Q and the line break characters, so
    // random text often comes close to a valid record.
    for (char& b : bytes) b = "0123456789=SLXBZYRFANCDEQ\r\n"[random() % 27];
  } else {
    long sector = random() % 20;
    if (random() % 4 == 0) bytes = "0=X" + std::to_string(1 + random() % 3) + "\r\n";  // a pass record stands first
    bytes += std::to_string(sector) + "=S1\r\n";
    // A record starts at 879 + 80 = 959 at the latest and runs for at most 25 sectors, so the
    // sector after it is 984 at most and stays on the drive. The second condition ends the body
    // early about once in twelve times.
    while (sector < 880 && random() % 12) {
      sector += 1 + random() % 80;
      const long count = 1 + random() % 25;
      bytes += std::to_string(sector) + "=" + "BZYRFANCDE"[random() % 10] + std::to_string(count) + "\r\n";
      // The next record starts at least one sector behind this run, so the runs ascend and do not
      // overlap.
      sector += count;
    }
    bytes += std::to_string(std::min(sector, 999L)) + "=L1\r\n" + EndBlock();
  }
  // Adding one lets the whole text through uncut at times, and keeps the divisor above zero when
  // the text is empty.
  return bytes.substr(0, random() % (bytes.size() + 1));
}

}  // namespace

// Random and cut-off inputs: the merge ends, and what it writes is a log of
// well-formed records in ascending order (ASan checks its buffers).
TEST_F(MergeTest, RandomAndTruncatedInputsGiveAWellFormedLog) {
  // The seed is fixed and the generator's sequence is laid down by the standard, so a failing
  // round comes back on the next run.
  std::mt19937 random(4711);
  for (int round = 0; round < 400; round++) {
    const std::string session = RandomLog(random), cumulative = RandomLog(random);
    WriteWholeFile(work.File("session.log"), session);
    WriteWholeFile(work.File("kovrin.log"), cumulative);
    // Even rounds merge a session and odd rounds load a statistics file, so both ways of ending a
    // merge meet damaged input.
    FormNewLog("session.log", "kovrin.log", round % 2 == 0);
    std::istringstream records(RecordsOf(Result()));
    // Starting below zero lets a first record at sector 0 pass the order check.
    long last = -1;
    char lastLetter = 0;
    for (std::string line; records >> line;) {
      const size_t equals = line.find('=');
      ASSERT_NE(equals, std::string::npos) << line;
      const long sector = std::stol(line.substr(0, equals));
      if (line[equals + 1] == 'X') continue;  // a pass record counts passes, it names no sector
      // Equal sectors are allowed, since a range may open on the sector of its first finding, as
      // in "500=S1 500=B1". The inputs are printed because they exist only in this round.
      ASSERT_GE(sector, last) << "records out of order\nsession:\n" << session << "\ncumulative:\n" << cumulative;
      ASSERT_NE(std::string("SLXBZYRFANCDE").find(line[equals + 1]), std::string::npos) << line;
      ASSERT_GE(std::stol(line.substr(equals + 2)), 1) << line;
      // So "500=S1 500=Y1" passes, while "500=L1 500=Y1" fails on the first check and "500=Y1
      // 500=S1" on the second.
      if (sector == last) {  // at one sector an S comes first and an L last
        ASSERT_NE(lastLetter, 'L') << line;
        ASSERT_NE(line[equals + 1], 'S') << line;
      }
      last = sector;
      lastLetter = line[equals + 1];
    }
  }
}
