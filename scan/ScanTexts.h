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

// The undo journal's notes at the end (%1, %2... for the values each names):
// why it could not be had or kept, and what it keeps for the next start.
enum class JournalNote {
  Refused,  // path and a blank (or nothing), why: before the scan's first write
  Stopped,  // path, why: within a regeneration
  NotGivenBack,  // path
  KeptForNextStart,  // path
  NotRemovedAtEnd,  // path, error
  NoDriveToName,  // the whys
  NotMade,  // error
  InUse,  // process
  NotOwn,
  HoldsCutOff,
  NoTag,  // tag path, error
  NotWritten,  // error
  NoRoom,  // bytes
  NotFlushed,
  Count,
};

// The lines of the put-back at the start, each within two screen rows but
// for its values.
enum class JournalLine {
  CutOff,  // drive number
  DriveIs,  // drive number, model and size
  OnTheHost,  // host name
  EntryOf,  // time
  SectorsAre,  // sectors
  PutBack,  // sectors
  NotPutBack,  // sectors
  NotWritable,  // why
  OfferedAgain,  // path
  LeftAsTheyAre,  // drive number, path
  OfferedAgainLater,
  WrittenSince,  // sectors
  OtherDrive,
  OtherDriveIs,  // model and size, path
  SlotInUse,  // drive number, process, path
  NotProven,  // path, drive number
  NotRemoved,  // path, error
  NotOpened,  // path, error
  InUse,  // path, process
  NotOwn,  // path
  Sectors,  // count, list
  OneSector,  // count, list
  DriveSectors,  // count, after the model
  UnknownTime,
  Count,
};

const char* TextFor(JournalNote name);
const char* TextFor(JournalLine name);
