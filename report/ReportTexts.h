// The words of the text and HTML reports by name, in Chinese and in
// English. The JSON report's names are for programs and stay as they are.
#pragma once

#include <string>

#include "state/AppGlobals.h"

enum class ReportWord {
  StatisticsOf,  // before the drive line
  File,
  Written,
  SectorsCount,  // "Sectors: " N
  SectorsOf,     // N " of " B
  Bytes,         // B " bytes"
  DriveMap,      // "Drive map (65 x 8 cells of " N
  DriveMapEnd,   // N " sectors):"
  RedAndCyanR,
  NeverScanned,  // the map legend
  Scanned,
  ScannedNow,
  BadSectors,
  RepairedSectors,
  NewSectors,
  AgainSectors,
  SlowSectors,
  StoppedAnswering,
  PastTheEnd,
  SlowDetected,  // the count lines
  BadNotRepaired,
  BadRepaired,
  NewBad,
  BadAgain,
  CompletePasses,  // "Complete passes: " N
  ScannedMb,       // "Scanned " N " Mb ("
  ScannedSectors,  // N " sectors)"
  ModePrescan,
  ModeRepair,
  ModeScan,
  ModeRegenerate,
  NothingToContinue,
  StoppedAt,     // "stopped at sector " N
  BadZones,      // the zone tables
  GoodZones,
  ContinuesAt,   // ", continues at sector " N
  ResumePoints,
  ScannedRanges,
  None,
  SectorsWord,   // "sectors" A " - " B
  SectorsTitle,
  SectorWord,    // the sector listing's "SECTOR" N
  SectorsRun,    // "SECTORS" A " - " B: a run too long to list sector by sector
  ReadTimes,
  NotRecorded,
  Errors,        // "errors: " N
  NotAnswered,   // " (the drive did not answer " N ")"
  NotAnsweredEnd,
  SmartTitle,
  NoSnapshots,
  NoSnapshotBefore,
  NoSnapshotAfter,
  Reallocated,
  Pending,
  OfflineUncorrectable,
  MediaErrors,
  AvailableSpare,
  SpareThreshold,
  FirstSector,   // the HTML tables' heads
  LastSector,
  Sectors,
  Kind,
  Slow,
  Bad,
  Repaired,
  New,
  Again,
  ErrorsHead,
  NotAnsweredHead,
  Before,
  After,
  NoSectorsLogged,
  NoScannedRanges,
  Counts,
  FileLine,       // "File " F ", written " T "; " N " sectors of " B " bytes, " S " sectors per map cell."
  WrittenAt,
  Semicolon,
  SectorsOfHtml,
  BytesComma,
  SectorsPerCell,
  Temperature,       // "Drive temperature in the last scan: " A " - " B " C"
  TemperatureLimit,  // "; limit " L
  TemperatureWaits,  // L " C, waits to cool: " N
  TemperatureNoLimit,
  AxisSector,        // the map's axis: "sector " N, at each row's start
  MoreFindings,      // a cell's hover text: "... and " N " more"
  MoreFindingsEnd,
  Count,
};

// The word in `Lang`, in UTF-8.
std::string Words(Language Lang, ReportWord Name);
// The HTML page's language tag.
const char* LanguageTag(Language Lang);
