// The texts of the statistics screens, the listings and the count lines, by
// name.
#pragma once

enum class ViewText {
  WholeDrive,  // the listing of the scanned ranges
  ScannedTimes,  // followed by " n times" and "..."
  Totals,
  RangesTitle,
  SectorsTitle,
  AnyKeyReturns,
  RangeSectors,  // followed by the first and the last sector of a range
  ThisSession,
  RangeStatistics,
  FullPasses,  // followed by their number
  EscReturns,
  ScanComplete,
  EscQuits,
  SpaceForMainMenu,
  DriveMap,
  LastSession,  // the speed line: megabytes, speed, hours and minutes
  MbChecked,
  MbPerSecond,
  Slowest,
  In,
  Hours,
  Minutes,
  TotalsFor,  // followed by the drive line
  ListScanned,
  ListSession,
  ListAll,
  ClearMap,
  AreYouSure,
  EraseWhat,  // under the question: then the drive line and
  EraseFile,  // the statistics file
  MapCleared,
  PressAKey,
  SlowSectors,  // the count lines, after the counts
  BadNotRepaired,
  Repaired,
  NewBad,
  BadAgain,
  NothingListed,  // a listing without a line
  Count,
};

// The text of `name` in the screens' language (GBK bytes).
const char* TextFor(ViewText name);
