// The texts of the what-to-scan menu and the start and end editors, by name.
#pragma once

enum class RangeText {
  ChooseStart,  // followed by the drive line
  FromZero,
  ContinueRepairZones,
  ContinueUnmarked,
  ContinueFrom,  // followed by the sector and ContinueFromEnd
  ContinueFromEnd,
  ContinueWithdrawn,
  NotOnCd,
  NotStartedYet,
  ByHand,
  ZoneB,  // the start editor
  ZoneE,
  PressM,
  NothingToScan,
  NoBadInRepaired,
  ZoneBAgain,
  StartSector,  // the entry field follows
  EndSector,  // the entry field follows
  EnterAccepts,
  RangeMap,
  UseArrows,  // followed by the four arrows
  Sector,  // the selected sector, then its megabyte
  Megabytes,
  Count,
};

// The text of `name` in the screens' language (GBK bytes).
const char* TextFor(RangeText name);
