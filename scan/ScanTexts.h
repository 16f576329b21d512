// The texts of the scan screen and its alarms, by name.
#pragma once

enum class ScanText {
  PrescanMode,  // the mode, centred on row 16
  RepairMode,
  ScanMode,
  RegenerationMode,
  Working,  // followed by the drive line
  EscPauses,
  BadFound,  // after the letter B
  SlowFound,  // after the letter D
  BadCount,  // after "B - " and the count
  SlowCount,  // after "D - " and the count
  RepairedCount,  // after "R - " and the count
  ConnectUsb,  // the square beside an external drive, above " as Internal "
  DriveNotReadyTitle,
  SpaceQuits,
  Regenerating,
  NoMemory,
  DriveNotReady,
  CodeDriveNotReady,  // after the error code
  TimeLeft,  // before the time still needed
  PutBackAsk,  // under a cut-off regeneration's sectors, at the start
  PutBackAnyKey,
  NoJournal,  // the scan stopped: the undo journal cannot be had
  NoJournalAnyKey,
  DriveHot,  // at row 20, before the temperature: the scan waits for the drive to cool
  Count,
};

// The text of `name` in the screens' language (GBK bytes).
const char* TextFor(ScanText name);
