// Sector regeneration: a sector (or block) and its neighbour are written
// alternately with all-ones and all-zeros patterns, read between the writes,
// and given their content back. The sequences never look at a pending
// termination signal: once started they always give every sector they
// touched its content back.
//
// Before the first pattern, the content of every sector a sequence writes
// goes to the undo journal, so that a sequence cut off by a kill or a power
// cut is undone at the next start; a block's entry holds the blocks after it
// too, read ahead. Without a durable entry no pattern is written: what has
// one gets its content back, and the scan stops.
//
// No sector may end up holding another sector's data. A neighbour whose
// saving read fails is left out of the sequence entirely (its buffer holds
// no copy of it); a treated sector whose own read delivers nothing gets
// zeros back instead of whatever its buffer held before.
#include <cstring>

#include "disk/Disk.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "scan/Scan.h"
#include "scan/ScanTexts.h"
#include "scan/UndoJournal.h"
#include "state/AppGlobals.h"

namespace {

uint8_t Drv() { return static_cast<uint8_t>(Drive); }

// A drive that stopped answering is asked again at this step for this long.
constexpr int32_t PutBackStepMs = 500;
constexpr int32_t PutBackWaitMs = 30000;

// The content of `count` sectors from `first` did not go back: the drive
// failed the write, and the pattern before it may still be there (a link
// that reset in the middle of the sequence). They are read back and given
// their content again until they hold it; a drive that does not answer is
// waited for. A sector that does not read while the drive answers has
// nothing to compare. False when the drive never answered again: the
// sectors may still hold a pattern.
bool PutBack(MaxUnsignedType first, uint16_t count, const uint8_t* content, uint8_t* scratch) {
  const uint8_t drv = Drv();
  auto ReadBack = [&] { return VerifyMultipleSectors(first, drv, count, scratch) == 0; };
  for (int32_t waited = 0; waited <= PutBackWaitMs; waited += PutBackStepMs) {
    if (waited > 0) SpendTime(PutBackStepMs);
    if (!ReadBack()) {
      if (!DriveAnswers(drv)) continue;
      if (!ReadBack()) return true;
    }
    if (std::memcmp(scratch, content, static_cast<size_t>(count) * BytesPerSector) == 0) return true;
    bool failed = false;
    WriteMultipleSectors(failed, first, drv, count, content);
  }
  return false;
}

// The sequence's end: its entry stays for the next start when the drive
// never took the content back. A sector's sequence, one of a failing place,
// clears it: a sector that does not read would otherwise be offered at the
// next start after a kill. A block's is kept for the blocks after it.
void EndUndo(bool ContentBack, bool Clear) {
  if (!ContentBack)
    KeepUndoPending();
  else if (Clear)
    ClearUndo();
}

void ShowRegenerationNote(bool DriveIsNotReadyCondition) {
  if (!DriveIsNotReadyCondition) {
    textattr(0x02 | TextMask);
    gotoxy(5, 20);
    cputs(TextFor(ScanText::Regenerating));
  }
  textattr(0x07);
  ShowScreen();  // a regeneration can take long
}

}  // namespace

bool RegenerateOneSector(bool& WriteError, MaxUnsignedType i, bool ItIsBad, bool ItIsVeryBad, uint8_t* buffer1,
                         uint8_t* buffer2, uint8_t* buffer3, uint8_t* buffer4, uint8_t* buffer5,
                         bool DriveIsNotReadyCondition) {
  ShowRegenerationNote(DriveIsNotReadyCondition);
  const MaxUnsignedType NextSector = i == 0 ? MaxUnsignedType(1) : i - 1;
  const uint8_t drv = Drv();

  const bool NeighbourSaved = ReadSector(NextSector, drv, buffer1) == 0;
  const UndoRun Neighbour{NextSector, 1, buffer1};
  if (NeighbourSaved) {
    if (!KeepForUndo({&Neighbour, 1})) EndRunWithoutJournal();
    WriteSector(WriteError, NextSector, drv, buffer3);
  }
  const bool SectorRead = ReadSector(i, drv, buffer2) == 0;
  const uint8_t* Content = SectorRead ? buffer2 : buffer4;
  const UndoRun Both[] = {Neighbour, {i, 1, Content}};
  if (!KeepForUndo(NeighbourSaved ? std::span<const UndoRun>(Both) : std::span<const UndoRun>(Both + 1, 1))) {
    if (NeighbourSaved) WriteSector(WriteError, NextSector, drv, buffer1);
    EndRunWithoutJournal();
  }
  WriteSector(WriteError, i, drv, buffer3);
  for (int pass = 0; pass < 3; pass++) {
    if (NeighbourSaved) {
      ReadSector(NextSector, drv, buffer5);
      WriteSector(WriteError, NextSector, drv, buffer4);
    }
    ReadSector(i, drv, buffer5);
    WriteSector(WriteError, i, drv, buffer4);
    if (NeighbourSaved) {
      ReadSector(NextSector, drv, buffer5);
      WriteSector(WriteError, NextSector, drv, buffer3);
    }
    ReadSector(i, drv, buffer5);
    WriteSector(WriteError, i, drv, buffer3);
  }
  bool Back = true;
  if (NeighbourSaved && WriteSector(WriteError, NextSector, drv, buffer1) != 0)
    Back = PutBack(NextSector, 1, buffer1, buffer5);
  if (WriteSector(WriteError, i, drv, Content) != 0) Back = PutBack(i, 1, Content, buffer5) && Back;
  EndUndo(Back, true);
  // Repaired means it reads back with the content it was given: a write
  // that never reached the medium (a link reset) repairs nothing.
  const bool HoldsContent = ReadSector(i, drv, buffer5) == 0 && std::memcmp(buffer5, Content, BytesPerSector) == 0;
  return HoldsContent && (ItIsBad || ItIsVeryBad);
}

int32_t RegenerateMultipleSectorsDOS(bool& WriteError, MaxUnsignedType i, uint16_t NumberOfSectorsToVerify,
                                     MaxUnsignedType RangeEnd, uint8_t* buffer1, uint8_t* buffer3, uint8_t* buffer4,
                                     uint8_t* buffer5, uint8_t* LargeBuffer, uint8_t* LargeBuffer3,
                                     uint8_t* LargeBuffer4, uint8_t* LargeBuffer5, bool DriveIsNotReadyCondition) {
  ShowRegenerationNote(DriveIsNotReadyCondition);
  const uint16_t N = NumberOfSectorsToVerify;
  const MaxUnsignedType NextSector = i == 0 ? i + N : i - 1;
  const uint8_t drv = Drv();

  // The block first gets back what the scan has just read of it; when that
  // or the neighbour's rewrite fails, no pattern is written at all.
  WriteMultipleSectors(WriteError, i, drv, N, LargeBuffer);
  if (WriteError) return 0;
  const bool NeighbourSaved = ReadSector(NextSector, drv, buffer1) == 0;
  if (NeighbourSaved) WriteSector(WriteError, NextSector, drv, buffer1);
  if (WriteError) return 0;

  // The journal's time, reading ahead and writing the entry, is none of the
  // block's: it is left out of the regeneration's timing.
  const UndoRun Runs[] = {{i, N, LargeBuffer}, {NextSector, 1, buffer1}};
  const UndoAhead Ahead{i == 0 ? NextSector + 1 : i + N, RangeEnd};
  const int32_t JournalStart = ClockMs();
  if (!KeepForUndo(std::span<const UndoRun>(Runs, NeighbourSaved ? 2 : 1), Ahead)) EndRunWithoutJournal();
  const int32_t JournalMs = ClockMs() - JournalStart;
  if (NeighbourSaved) WriteSector(WriteError, NextSector, drv, buffer3);
  WriteMultipleSectors(WriteError, i, drv, N, LargeBuffer3);
  for (int pass = 0; pass < 2; pass++) {
    if (NeighbourSaved) {
      ReadSector(NextSector, drv, buffer5);
      WriteSector(WriteError, NextSector, drv, buffer4);
    }
    VerifyMultipleSectors(i, drv, N, LargeBuffer5);
    WriteMultipleSectors(WriteError, i, drv, N, LargeBuffer4);
    if (NeighbourSaved) {
      ReadSector(NextSector, drv, buffer5);
      WriteSector(WriteError, NextSector, drv, buffer3);
    }
    VerifyMultipleSectors(i, drv, N, LargeBuffer5);
    WriteMultipleSectors(WriteError, i, drv, N, LargeBuffer3);
  }
  bool Back = true;
  if (NeighbourSaved && WriteSector(WriteError, NextSector, drv, buffer1) != 0)
    Back = PutBack(NextSector, 1, buffer1, buffer5);
  if (WriteMultipleSectors(WriteError, i, drv, N, LargeBuffer) != 0) Back = PutBack(i, N, LargeBuffer, LargeBuffer5) && Back;
  EndUndo(Back, false);
  return JournalMs;
}
