// The undo journal of the regenerations. Before a sequence writes its first
// pattern, the sectors it is about to overwrite and their content (what was
// read of them, or zeros where nothing could be) go to a journal file on the
// medium of the statistics, made durable. A block's entry also holds the
// blocks after it, read ahead, so that one entry made durable once serves
// the sequences of a whole group: a sequence whose sectors the durable entry
// holds with the content they have writes no entry of its own. An entry is
// superseded only once the drive's cache is flushed, so that the content the
// sequences gave back outlives it; the last one is cleared at the end. A
// writing scan never runs without the journal: when it cannot be had,
// nothing is written.
//
// The file is "KVxxxxxx.UND" at the root of that medium, one per drive
// (xxxxxx from the drive's identity), seen by none of the statistics
// folder's rules; it is removed when the program ends. Each entry names the
// drive by what it proves of itself (serial and WWN), or else by what the
// host knows it by, and carries a random tag that the slot's side data keep
// too: an entry is offered for no other drive.
//
// A sequence cut off by a kill or a power cut is offered at the next start,
// before the program uses any drive: which drive, which sectors, when; it is
// put back on the operator's word only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sectors/MaxUnsignedType.h"

// `count` sectors from `first` of the chosen drive and the BytesPerSector
// bytes of each in `data`.
struct UndoRun {
  MaxUnsignedType first;
  uint16_t count;
  const uint8_t* data;
};

// Before a writing scan of the chosen drive: its journal made, locked for
// this process, its room written out (no later entry needs the medium to
// grow) and its tag kept in the slot's side data. False when that cannot
// be done, with UndoJournalNote saying why.
bool OpenUndoJournal();
// The sequence has given every sector its content back: the drive's cache
// is flushed, then the entry cleared (the blocks read ahead into it get an
// entry of their own).
void ClearUndo();
// Sectors from `from` to `last` that an entry may hold too, read ahead
// while they read (a failing drive's are left to the scan).
struct UndoAhead {
  MaxUnsignedType from, last;
};
// Before the sequence about to start: true at once when the durable entry
// holds every run with its content; else the drive's cache is flushed and
// an entry of the runs (and of what `ahead` allows) written beside the last
// one, which is cleared once the new one is durable. False when it could
// not be made durable: no pattern may then be written.
bool KeepForUndo(std::span<const UndoRun> runs, const std::optional<UndoAhead>& ahead = std::nullopt);
// The sequence could not give every sector its content back (the drive
// stopped answering): its entry stays for the next start, and no further
// entry is written, so the scan stops at its next sequence.
void KeepUndoPending();
// The scan has stopped for want of the journal: the reason on the screen,
// until a key. Nothing of the drive holds a pattern.
void ShowWithoutJournal();
// At the program's end: the drive's cache flushed, the last entry cleared,
// the journal file removed.
void CloseUndoJournal();
// For the operator after the program: why the journal could not be had, or
// its file not removed; empty when nothing went wrong.
std::string UndoJournalNote();

// Start-up, under the drives' and slots' locks: every pending entry of an
// attached drive that the drive proves is offered through `ask` (the lines
// say which drive, which sectors hold a pattern and when the entry was
// written); on its word the sectors are written back, read back and
// checked, and the file removed once every sector holds its content again.
// A journal of a live instance is never read. `told` gets the lines that
// tell the operator what was done or left; `left` is set when an offered
// entry was declined.
struct PutBackOutcome {
  std::vector<std::string> told;
  bool left = false;
};
using PutBackAsk = std::function<bool(const std::vector<std::string>& offer)>;
PutBackOutcome PutBackPendingUndo(const PutBackAsk& ask);
// The screens' way: the offer shown, P puts back, ESC leaves it.
bool AskOnTheScreen(const std::vector<std::string>& offer);
// Shows the lines of the outcome and waits for a key.
void ShowPutBack(const std::vector<std::string>& lines);
