// One drive of a batch: who it is, what its scan has told through its
// progress stream, and how its process ended; and the verdict from that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/DriveList.h"

enum class BatchState { Running, Stopping, Ended };

struct BatchDrive {
  unsigned Slot = 0;       // its statistics slot HDDn, and its scan's BIOS number 80h + n - 1
  OfferedDrive Drive;      // as --list shows it
  std::string DiskName;    // the kernel's block/ name of a block device, "" for a file
  std::string DiskSequence;  // and its diskseq then: a disk under its name later may be another
  std::string Mode;        // prescan, repair, scan or rewrite
  BatchState State = BatchState::Running;
  std::string StartedAt, EndedAt;  // ISO 8601

  // From the progress stream.
  bool Scanning = false;                // its start line came: it stops at a signal as the scan's way out
  double Percent = 0;
  double MbPerSecond = 0;               // over the latest second
  std::optional<double> SecondsLeft;
  double Seconds = 0;                   // the scan's own time so far
  uint64_t Done = 0;                    // sectors read of its range
  uint64_t Bad = 0, Repaired = 0, Slow = 0, FailedBlocks = 0;  // bad: left bad (a prescan's failing blocks),
                                                                // without the sector where the drive stopped
  std::optional<int> FoundBits;         // from its end line: what it found
  std::string Ended;                    // how its run ended ("done", "break" ...)
  std::string Statistics;               // where its statistics were saved
  std::string Summary;

  std::optional<int> ExitStatus;        // of its process
  bool EndedInSetUp = false;            // asked to end before its scan began: it had nothing to save
  bool Gone = false;                    // the kernel no longer has the drive
  std::vector<std::string> Said;        // its own lines on standard error, progress left out

  // The pipes' bytes not yet ending in a line.
  std::string ProgressTail, ErrorTail;
};

// Takes one line of the drive's progress stream; false when it is none
// (not JSON, or no event of the stream).
bool TakeProgressLine(BatchDrive& drive, const std::string& line);
// Takes one line of its standard error: kept unless it is a progress line.
void TakeErrorLine(BatchDrive& drive, const std::string& line);
// Splits `bytes` (appended to `tail`) into whole lines, leaving the rest in `tail`.
std::vector<std::string> WholeLines(std::string& tail, const std::string& bytes);

// The drive's part of the batch's exit status: the bits of what its scan
// found (as kovrin scan's status, without the signal); 2 when it could not
// start; 16 when its process was killed before it could save; nothing when
// the batch ended it in its set-up.
int DriveBits(const BatchDrive& drive);
// A word or two for the table and the report: "running", "clean", "bad
// sectors", "repaired", "gone", "stopped answering", "stopped" ...
std::string Verdict(const BatchDrive& drive);
// Average throughput of its scan, megabytes per second (0 before any).
double Throughput(const BatchDrive& drive);
