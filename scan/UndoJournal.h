// The undo journal of the regenerations. Before a sequence writes its first
// pattern, the sectors it is about to overwrite and their content (what was
// read of them, or zeros where nothing could be) go to a journal file on the
// medium of the statistics, made durable; the entry is cleared when the
// sequence has ended. A sequence cut off by a kill or a power cut is undone
// at the next start, before the program uses any drive.
//
// The file is "KVxxxxxx.UND" at the root of that medium, one per drive
// (xxxxxx from the drive's identity), seen by none of the statistics
// folder's rules; it is removed when the program ends.
#pragma once

#include <cstdint>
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

// Writes the journal entry for the sequence about to start, replacing the
// last one. False when it could not be made durable: the sequence then runs
// without one, and UndoJournalNote says so.
bool KeepForUndo(std::span<const UndoRun> runs);
// The sequence has given every sector its content back.
void ClearUndo();
// At the program's end: the journal file is removed.
void CloseUndoJournal();
// For the operator after the program: why regenerations ran without a
// journal; empty when they had one.
std::string UndoJournalNote();

// Start-up: every pending entry of an attached drive (matched by its
// identity and size) is written back, read back and checked, and its file
// removed once every sector holds its content again. Returns the lines that
// tell the operator what was done; none when there was nothing to tell.
std::vector<std::string> PutBackPendingUndo();
// Shows those lines and waits for a key.
void ShowPutBack(const std::vector<std::string>& lines);
