// Logs and statistics store: the log record format, the working files and
// the statistics folder, the merge of a session into the cumulative log, and
// its compaction. Its globals: state/LogsGlobals.h; the merge also decides
// AllowRegenerateDelays (state/ScanGlobals.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logs/LogStepping.h"
#include "sectors/MaxUnsignedType.h"
#include "sectors/WholeNumbers.h"
#include "state/AppGlobals.h"
#include "state/LogsGlobals.h"

// --- log record format -------------------------------------------------------------
// A log is a body of record lines "<sector>=<letter><count>" CR LF in
// ascending order, then the end block (an empty line, the drive line,
// "Termination:" and four resume points, "Log Created=" and the time).
//
// Readers take a line as a record only in that form: 1 to 20 digits below
// 2^64 - 1, "=", one letter A-Z, 1 to 20 digits, 49 characters at most, its
// run on the drive, starting at or after the last sector of the run above
// it (at or after a pass record, whose count is passes). Any other line
// (no leading digit, no "=", other characters, too long, a line cut short, a
// record out of order) ends the body: a reader never makes a record out of
// garbage.
//
// Files are read and written through platform/dos, whose handles buffer: a
// reader's seek and read of a line costs no system call, and every later
// call on the file sees the bytes. A LogWriter's file is whole once its
// Close wrote the end block.

// One pending run of the session log.
struct LastItemToLog {
  MaxUnsignedType Sector;
  MaxUnsignedType SectorsNumber;  // 0: no run yet
  int32_t Position = 0;           // offset of the run's line in the session log
  char Letter = 0;
};

// "<sector>=<letter><count>" CR LF into Line (at least 45 bytes); its length.
int FormRecordLine(char* Line, MaxUnsignedType Sector, char Letter, MaxUnsignedType Count);
// Whether a reader takes the record line "<Sector>=<Letter><Count>" of
// LineLength bytes with its break, at offset Counter of its file, as the
// record after one that ended at NextRecordFrom (see above); both move on
// past it when it does. The line's text is of the record form.
bool TakesAsNextRecord(uint64_t Sector, char Letter, uint64_t Count, int LineLength, int32_t& Counter,
                       uint64_t& NextRecordFrom);

// The record line at offset Counter of a log, taken as a reader of a log of
// a drive of DriveSectors sectors takes it after a record that ended at
// NextRecordFrom: the lines GetValue takes of the same file on a drive of
// that size. Window is the log's text from Counter on: RecordLineWindow
// bytes of it or more, or all that is left of the log. Counter and
// NextRecordFrom move on past the line when it is one.
struct LogRecord {
  uint64_t Sector = 0, Count = 0;
  char Letter = 0;
};
constexpr int RecordLineWindow = 64;
bool TakeRecordLine(std::string_view Window, uint64_t DriveSectors, int32_t& Counter, uint64_t& NextRecordFrom,
                    LogRecord& Record);

// The same reader with its sector and count as the whole numbers a line
// holds, for the merge and the compaction, which work out every stretch of
// both logs in integer arithmetic. It holds no line text: a copy is cheap
// and walks on alone (the merge's look-aheads). LogEnd: MAXSECTORNUMBER.
constexpr uint64_t LogEnd = UINT64_MAX;
struct LogReader {
  int handle = -1;
  int32_t Counter = 0;
  uint64_t NextRecordFrom = 0;
  uint64_t Sector = 0;  // LogEnd: end of data
  uint64_t SectorsRepeation = 0;
  char ModeSignature = 0;
  bool ValueIsReady = false;  // merge only: current record read, not consumed
  bool InsideRange = false;
  bool PermanentInsideRange = false;
};
// The next record, one sector per call; Sector == LogEnd at the end. A
// line's run stops at LogEnd (see RecordsLeftInRun). SectorsLeftInRun and
// SkipInRun are inline: every walk over a log asks them once or twice a record.
void GetValue(LogReader& SourceFile);
inline uint64_t SectorsLeftInRun(const LogReader& Reader) { return RecordsLeftInRun(Reader, LogEnd); }
inline void SkipInRun(LogReader& Reader, uint64_t Sectors) { SkipRecordsInRun(Reader, Sectors); }
// Appends the end block to the zero-terminated text in FileBuffer (512 bytes).
void PrepairEndOfFile(char* FileBuffer);
// Termination points still 0 in memory take the file's values; a "B" or "E"
// sets the mode. A file without the tag, or that cannot be opened, changes nothing.
void ReadTerminationSectors(const char* FilePath);
// The file's termination points from a whole log's text, as
// ReadTerminationSectors takes them into points that are all 0; mode 1 for
// "B", 2 for "E". False when the text holds no "Termination:" line.
struct TerminationPoints {
  uint64_t Sector[4] = {};
  int Mode[4] = {};
};
bool ReadTerminationPoints(std::string_view Text, TerminationPoints& Points);
void InitiateLastItemToLogVariables(LastItemToLog& Item, char Letter);
// Returns the offset where FileBuffer's line is to be written.
int32_t WriteLastItemToLogVariables(LastItemToLog& Item, MaxUnsignedType CurrentSector,
                                    int32_t& LastFilePositionWriteTo, char* FileBuffer);
// Ends the session log, merges and saves; returns the offset after the L line.
int32_t CloseFileHandle(int handle, MaxUnsignedType LastSector, int32_t LastFilePositionWriteTo, char* FileBuffer);

// The file is a whole log: record lines, the empty line, a drive line (equal
// to DriveLine unless that is nullptr), "Termination:" and four resume
// points, and "Log Created=" with the time, then nothing but a line break.
// Lines may end with CR LF or a lone LF.
bool IsCompleteLog(const char* FilePath, const char* DriveLine);

// --- statistics folder and files ------------------------------------------------------
// The statistics file of drive n is <letter>:\HDDSTAT\HDDn.log, older
// generations HDDn.001 (newest) to HDDn.005. A save writes its copy as
// ~HDDn.tmp in the same folder (a name the folder search never matches),
// verifies and flushes it, and only then puts it in the slot's place in one
// step: a failed save leaves the previous statistics file as it was.

void LoadStatisticsFromFile(char StatisticsFileDriveLetter);
// What a save tells its caller: settled (saved, nothing to save, or failed
// and said so, with WasUnable) or failed without a word, to be tried again
// on the work drive.
enum class SaveResult : uint8_t { Settled = 0, FailedUntold = 255 };
SaveResult SaveStatisticsToFile(char StatisticsFileDriveLetter, bool WasUnable);

// How one save ended, as its front end is told: saved (where), nothing new
// to save (where the statistics stay, if anywhere), or refused (why; a
// refusal on the statistics medium is tried again on the current drive).
enum class SaveStatus : uint8_t { Saved, NothingNew, Refused };
struct SaveOutcome {
  SaveStatus Status = SaveStatus::Saved;
  bool RetryFollows = false;  // refused: the save is tried again on the current drive
  char Letter = 0;            // the drive of the statistics file (0: none)
  std::string HostPath;       // the statistics file on the host ("" when there is none)
  std::string Reason;         // why a save was refused
};
// Told after every save; without a hook a final refusal is shown on the
// screen (ShowSaveFailure), as the screens show it.
void SetSaveOutcomeHook(void (*hook)(const SaveOutcome& outcome));
// The failed-save note, held until a key is read.
void ShowSaveFailure();
SaveResult FormNewLogWithSaveAllowed2(const char* SessionFile, const char* KOVRINfile, char StatisticsDriveLetter,
                                      bool WasUnable);
void FormNewLogWithSaveAllowed(const char* SessionFile, const char* KOVRINfile, char StatisticsDriveLetter,
                               bool WasUnable);
void RenameFileToOtherName(const char* FileName);
// The file's text holds the drive line of TotalNumberOfSectors.
bool NumberOfSectorsInTheFileIsTheSame(const char* FilePath);
// ResultFilePath: 512 characters.
bool FindFileWithSameNumberOfSectors(const char* FolderPath, char* ResultFilePath);
bool CheckIfTheFilesSame(const char* File1, const char* File2);
// Copies as a new file (fails when Destination exists), flushes it to the
// medium and compares it twice; ExtraPrm is set to false when it fails.
bool CopyFile(const char* Source, const char* Destination, bool& ExtraPrm);
// The lock file of the chosen drive's statistics slot, beside the statistics
// folder: "<letter>:\~HDD<n>.LCK", a name no folder search matches.
std::string StatisticsSlotLockPath();

// --- merge --------------------------------------------------------------------------------

// Log files as the merge and the compaction use them. A reader's file is
// opened read-write and created when missing (a missing log reads as empty).
void OpenLogReader(LogReader& Reader, const char* FileName);
void CloseLogReader(LogReader& Reader);

// Runs of one letter on consecutive sectors joined into lines: a run that
// continues the held line's run joins it, any other completes the held line
// (Done) and becomes the held one. A line's numbers are 64-bit numbers, or,
// where pass counts were put in the extended type, held in it (Extended).
struct RunLine {
  char Letter;
  bool Extended;
  uint64_t Sector, Count;
  MaxUnsignedType WideSector, WideCount;  // of an extended line only
};
class LineJoiner {
 public:
  // True when the run completed the held line, which Done gives until the
  // next call.
  bool Put(uint64_t Sector, char Letter, uint64_t Count);
  bool Put(MaxUnsignedType Sector, char Letter, MaxUnsignedType Count);
  // The held line, if any: true with it in Done.
  bool Finish();
  const RunLine& Done() const { return Lines_[Held_ ^ 1]; }
  char Letter() const { return Holds_ ? Lines_[Held_].Letter : 0; }

 private:
  // The other slot, for a new held line: the one held so far is Done. Lines
  // are filled in place, never copied: a line of 64-bit numbers leaves the
  // extended ones as they were, and stores of the extended type are slow.
  RunLine& Hold() {
    Held_ ^= 1;
    Holds_ = true;
    return Lines_[Held_];
  }
  RunLine Lines_[2]{};  // the held line and the last one done
  int Held_ = 0;
  bool Holds_ = false;
};

// The writer of a log, its file created or truncated: its runs joined into
// lines, which reach the file through a buffer. Close writes the held line
// and the end block right after it. A writer that joins touching ranges
// writes the file it would write otherwise as a compaction of it read back
// would leave it: an L at s followed by an S at s + 1 go, and the body ends
// where a reader of that file would stop. One that may count a pass holds its
// lines in memory until it is closed (up to a limit), and then writes them
// or what RecalculatePasses would make of them.
class LogWriter {
 public:
  enum class Ranges : uint8_t { AsPut, JoinTouching, JoinTouchingMayCountAPass };
  // HoldLimit: the bytes of lines held at most.
  explicit LogWriter(const char* FileName, Ranges Kept = Ranges::AsPut, size_t HoldLimit = size_t{64} << 20);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Sector, Sector + 1 ... Sector + Count - 1 with Letter (Count >= 1).
  void PutRun(uint64_t Sector, char Letter, uint64_t Count);
  // The same in the extended type, for pass records, whose numbers count
  // passes and are not bound to the drive.
  void PutRun(MaxUnsignedType Sector, char Letter, MaxUnsignedType Count);
  // False when the file could not be opened or any write, the end block's
  // included, did not reach it in full.
  bool Close();
  // Whether the lines are still all held, and CloseCountingAPass writing
  // instead the file as RecalculatePasses(OldPassesCounter) would leave it.
  bool HoldsPassCountedCopy() const { return HoldsLines_; }
  bool CloseCountingAPass(MaxUnsignedType OldPassesCounter);

  char Letter() const { return Lines_.Letter(); }  // of the last run put
  uint64_t Puts() const { return Puts_; }          // runs put so far

 private:
  void FinishLines();
  bool CloseWithEndBlock();
  void Complete(const RunLine& Line);
  void WriteJoined(const RunLine& Line);
  struct HeldLine {
    uint64_t Sector, Count;  // of an extended line: Sector is its place in ExtendedHeld_
    char Letter;
    bool Extended;
  };
  // Lines held in blocks: holding more never moves the lines held.
  class HeldLines {
   public:
    void Add(const HeldLine& Line) {
      if (Blocks_.empty() || Blocks_.back().size() == BlockLines) Blocks_.emplace_back().reserve(BlockLines);
      Blocks_.back().push_back(Line);
      Size_++;
    }
    size_t Size() const { return Size_; }
    template <typename Visit>
    void ForEach(Visit Each) const {
      for (const std::vector<HeldLine>& Block : Blocks_)
        for (const HeldLine& Line : Block) Each(Line);
    }

   private:
    static constexpr size_t BlockLines = size_t{1} << 15;
    std::vector<std::vector<HeldLine>> Blocks_;
    size_t Size_ = 0;
  };
  void Hold(const RunLine& Line);
  void Write(const HeldLine& Line);
  void WriteHeld();
  void ReleaseHeld();
  void JoinTouchingRange(const RunLine& Line);
  void PutJoined(uint64_t Sector, char Letter, uint64_t Count);
  void Write(const RunLine& Line);
  void Buffered(const char* End);
  void WriteBuffer();

  int handle_;
  bool Failed_;
  Ranges Kept_;
  LineJoiner Lines_;
  uint64_t Puts_ = 0;
  // Joining touching ranges: where a reader of the lines put would stand,
  // the last sector of an L range not yet written, and the lines written.
  int32_t ReadOffset_ = 0;
  uint64_t ReadFrom_ = 0;
  bool ReaderStopped_ = false;
  bool HoldsRangeEnd_ = false;
  uint64_t RangeEnd_ = 0;
  LineJoiner Joined_;
  std::unique_ptr<char[]> Buffer_;  // lines not yet written, and room for one more
  size_t Used_ = 0;
  // The lines not yet written, of a writer that may count a pass.
  bool HoldsLines_;
  size_t HoldLimit_;
  HeldLines Held_;
  std::vector<RunLine> ExtendedHeld_;
};

// Merges the two logs into PathResult, its touching ranges joined as it is
// written, and counts a wholly scanned drive as a pass
// (RecalculatePasses) when no save follows. Leaves
// AllowRegenerateDelays true only when the drive counts as wholly scanned and
// no input record is of a bad kind.
void FormNewLog(const char* SessionFileName, const char* KOVRINfileName, bool SaveAllowed);
void SimplifyLettersOfInitialFiles(LogReader& File);
// True when it consumed an S or L record.
bool ProcessSL(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult,
               MaxUnsignedType& ThisSectorsScanned);
void ProcessBothEqual(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult,
                      uint64_t LastKOVRINBadZoneSector, uint64_t ThisSectorSessionZone, uint64_t KOVRINLastBadZone);
void ProcessSessionLessThanKOVRIN(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult,
                                  uint64_t LastKOVRINBadZoneSector, uint64_t ThisSectorSessionZone,
                                  uint64_t KOVRINLastBadZone);
void ProcessKOVRINLessThanSession(LogReader& FileSession, LogReader& FileKOVRIN, LogWriter& FileResult,
                                  uint64_t LastFileSessionBadZoneSector, uint64_t SessionLastBadZone);
// Look-aheads on a copy of a reader. CheckIfEndOfZoneInsideRange: File has
// scanned here and holds no L from its position up to and including the first
// sector of the map cell after Sector's. FindBadSectorsInThisPrescan: a B, Z
// or F record stands from File's position to the end of Sector's scan block.
bool CheckIfEndOfZoneInsideRange(LogReader File, uint64_t Sector);
bool FindBadSectorsInThisPrescan(LogReader File, uint64_t Sector);

// --- compaction ---------------------------------------------------------------------------
// Rewrites PathResult through PathTempResult with one pass record of count
// OldPassesCounter + 1 in place of every S, L and X.

void RecalculatePasses(MaxUnsignedType OldPassesCounter);
