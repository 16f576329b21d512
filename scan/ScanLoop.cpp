// The scan loop: walks the ranges of the range table block by block, times
// every read, classifies it, has bad and slow sectors regenerated in the
// repair modes, keeps the scan screen and the session log up to date, and
// pauses when its front end asks (the screens: on ESC).
#include <algorithm>
#include <charconv>
#include <cstring>

#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "ranges/Ranges.h"
#include "scan/Scan.h"
#include "scan/ScanTexts.h"
#include "scan/Temperature.h"
#include "scan/UndoJournal.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "sectors/WholeNumbers.h"
#include "state/AppGlobals.h"
#include "views/Views.h"

namespace {

// Read times, as GetDifferenceMs gives them, in hundredths of a second: a good
// read slower than SlowReadHundredths is a delay; a read that took longer than
// the hang thresholds tells of an interface that hung.
constexpr int32_t SlowReadHundredths = 20;
constexpr int32_t HangAfterSlowReadHundredths = 2000;
constexpr int32_t HangAfterFailedReadHundredths = 4500;
// The drive-not-ready note goes once the drive has been ready this long (ClockMs).
constexpr int32_t NotReadyNoteMs = 10000;
// A failed sector is read again after this pause, and a drive that stopped
// answering is asked again at this step until DriveReturnWaitMs have passed.
constexpr int32_t RecheckPauseMs = 500;
constexpr int32_t DriveReturnWaitMs = 30000;
// A scratched zone fails read after read as a drive that stopped answering
// does; at every this many bad sectors in a row the drive is asked.
const MaxUnsignedType BadRunToAsk(200);
// No sector, as MAXSECTORNUMBER.
constexpr uint64_t NoSector = UINT64_MAX;

// What an interruption leaves the loop to do.
enum class Resume { ReadBlock, NextIteration, NewScanSetUp };

// The state of one call of ScanDrive. Its sector numbers and counts are
// 64-bit integers (every sector of a drive is one), turned into the sector
// number type where a Part's function takes them.
struct ScanState {
  int16_t CurrentScanRange = 0;
  uint64_t S = 0, E = 0;  // first and last sector of the current range
  uint64_t i = 0;
  uint16_t NumberOfSectorsToVerify = 0;
  uint64_t NextSectorAligned = 0;
  uint64_t LimitForSlowSectorScan = 0;
  uint64_t LastSectorVerified1 = NoSector, LastSectorVerified2 = NoSector;
  bool ForceRegenerate1Sector = false;
  bool ShowBreakSector = false;
  RunEnd BreakKind = RunEnd::Break;
  bool AccessToSectorIsDenied = false;
  bool PauseAgain = false;
  int16_t BadZoneFound = 0, DelayedZoneDetected = 0;
  uint8_t ProgressBar[BarCells] = {};
  int16_t current = -1, last = -1, status = 0;
  uint64_t CellFrom = 0, CellTo = 0;  // the sectors of bar cell `current`
  bool DriveIsNotReadyCondition = false;
  int32_t DriveIsNotReadyTime = 0;
  int32_t LastFilePositionWriteTo = 0;
  char FileBuffer[512] = {};
  int handle = -1;
  LastItemToLog LastBad, LastVeryBad, LastDelayed, LastRecovered, LastBadZone;
  uint8_t* LargeBuffer = nullptr;
  uint8_t* LargeBuffer3 = nullptr;
  uint8_t* LargeBuffer4 = nullptr;
  uint8_t* LargeBuffer5 = nullptr;
  alignas(4096) uint8_t buffer1[SectorBufferSize];
  alignas(4096) uint8_t buffer2[SectorBufferSize];
  alignas(4096) uint8_t buffer3[SectorBufferSize];
  alignas(4096) uint8_t buffer4[SectorBufferSize];
  alignas(4096) uint8_t buffer5[SectorBufferSize];
  int32_t StartIndicatorTime = 0, LastTime = 0, WaitIndicatorTime = 0, StartWait = 0;
  MaxUnsignedType LastSectorCurr;
  uint64_t OldSectorForPercent = 0, SectorsDifference001Percent = 0;
  int16_t OldXMB = 0, OldXSect = 0;
  uint64_t OldSectMB = 0;
  // The sector counts that make OldSectMB megabytes, from and below to (an
  // empty span when the sector size does not divide a megabyte evenly).
  uint64_t MegabyteFrom = 0, MegabyteTo = 0;
  // The sector number as the position line shows it (the decimal text of
  // ShownCount, ShownLength digits), and its column.
  char ShownSectors[24] = {};
  size_t ShownLength = 0;
  uint64_t ShownCount = 0;
  int ShownSectorsAt = 0;
  bool LastArrowStatus = false, RemainingTimeShown = false;
  // The clock at the last ShowTimeElapsed since the screen was drawn, -1
  // for none: called again at the same millisecond it would only set
  // SectorsScannedGlobal, which the loop sets itself wherever it is read.
  int32_t TimesShownAt = -1;
  TemperatureWatch Heat;
  // The clock, read once a block at the end of its read: that reading times
  // the next read from its start and serves the times and the progress in
  // between, unless something that can take time came first.
  ClockStamp Clock;

  // Per iteration.
  bool ItIsBad = false, ItIsVeryBad = false, ItIsDelayed = false, ItIsRecovered = false, BadZone = false;
  int8_t VerifyResult = 0;
  bool WriteError = false;
};

// The position line's bar cell of sector i.
int16_t BarCell(uint64_t i) {
  const uint32_t cell = MaxUnsignedTypeToUnsignedLong(Extended(i) / BarStep);
  return static_cast<int16_t>(cell < BarCells ? cell : BarCells - 1);
}

void FreeBuffers(ScanState& s) { FreeLargeBuffers(s.LargeBuffer, s.LargeBuffer3, s.LargeBuffer4, s.LargeBuffer5); }

[[noreturn]] void EndProgram(ScanState& s) {
  CloseMapping(0, s.LargeBuffer, s.LargeBuffer3, s.LargeBuffer4, s.LargeBuffer5);
}

void TellEnded(RunEnd kind, uint64_t sector = 0) {
  RegisteredFrontEnd().Ended({kind, Extended(sector), PendingSignal()});
}

// The run ends so, and with it the program.
[[noreturn]] void EndRun(ScanState& s, RunEnd kind, uint64_t sector = 0) {
  TellEnded(kind, sector);
  EndProgram(s);
}

void OpenSessionLog(ScanState& s) {
  s.handle = DosOpen(PathSession, DOS_RDWR | DOS_CREAT | DOS_BINARY);
}

void WriteAt(ScanState& s, int32_t position) {
  DosSeek(s.handle, position, DOS_SEEK_SET);
  DosWrite(s.handle, s.FileBuffer, static_cast<unsigned>(std::strlen(s.FileBuffer)));
}

// Once per call: counters, the work files, the pending runs and the buffers.
void SetUp(ScanState& s) {
  _setcursortype(_NOCURSOR);
  // The writing modes do not start without a durable undo journal.
  if ((option == 2 || option == 4) && !OpenUndoJournal()) EndRunWithoutJournal();
  bad = recovered = delayed = 0;
  ReadLatency = ReadLatencyHistogram{};
  DriveLapses = 0;
  s.Heat.Start();
  SessionLogFailed = false;  // the session log is written anew from its start
  if (option == 1) s.BadZoneFound = s.DelayedZoneDetected = 1;
  DosRemove(PathKovrin);
  DosRename(PathResult, PathKovrin);
  InitiateLastItemToLogVariables(s.LastBad, 'B');
  InitiateLastItemToLogVariables(s.LastRecovered, 'R');
  InitiateLastItemToLogVariables(s.LastDelayed, 'Y');
  InitiateLastItemToLogVariables(s.LastVeryBad, 'Z');
  InitiateLastItemToLogVariables(s.LastBadZone, 'F');
  std::memset(s.buffer3, 0xFF, sizeof s.buffer3);
  std::memset(s.buffer4, 0x00, sizeof s.buffer4);
  s.LargeBuffer = AllocateLargeBuffer();
  s.LargeBuffer3 = AllocateLargeBuffer();
  s.LargeBuffer4 = AllocateLargeBuffer();
  s.LargeBuffer5 = AllocateLargeBuffer();
  if (!s.LargeBuffer || !s.LargeBuffer3 || !s.LargeBuffer4 || !s.LargeBuffer5) EndRun(s, RunEnd::NoMemory);
  std::memset(s.LargeBuffer3, 0xFF, LargeBufferSize);
  std::memset(s.LargeBuffer4, 0x00, LargeBufferSize);
  s.LastSectorVerified1 = s.LastSectorVerified2 = NoSector;
  ForgetGoodReads();
  s.LimitForSlowSectorScan =
      Whole64(option == 4 ? ConvertFromMegaBytesToSectors(1) / 4 : ConvertFromMegaBytesToSectors(5));
  TimeElapsedGlobal = LastTimeElapsedGlobal = 0;
  SectorsScannedGlobal = LastSectorsScannedGlobal = 0;
}

// The scan screen drawn whole, its trackers of what it shows set back.
void FormScanScreen(ScanState& s, bool FirstStart) {
  MaxUnsignedType OldSectMB, OldSectorForPercent;
  FormScanScreen(s.BadZoneFound, s.DelayedZoneDetected, s.ProgressBar, FirstStart, s.OldXMB, s.OldXSect, OldSectMB,
                 OldSectorForPercent);
  s.OldSectMB = Whole64(OldSectMB);
  s.OldSectorForPercent = Whole64(OldSectorForPercent);
  s.TimesShownAt = -1;
}

// The percentage when the position has moved by a step since it was last
// drawn (a position before that step draws nothing), and the times.
void ShowPercentAndTimes(ScanState& s) {
  if (s.i >= s.OldSectorForPercent && s.i - s.OldSectorForPercent >= s.SectorsDifference001Percent) {
    MaxUnsignedType OldSectorForPercent = Extended(s.OldSectorForPercent);
    DrawPercent(Extended(s.S), Extended(s.i), Extended(s.E), OldSectorForPercent,
                Extended(s.SectorsDifference001Percent));
    s.OldSectorForPercent = Whole64(OldSectorForPercent);
  }
  const int32_t now = s.Clock.Ms();
  if (now == s.TimesShownAt) return;
  s.TimesShownAt = now;
  ShowTimeElapsed(Extended(s.S), Extended(s.E), Extended(s.i), s.LastSectorCurr, s.StartIndicatorTime,
                  s.WaitIndicatorTime, s.LastTime, s.LastArrowStatus, s.RemainingTimeShown, now);
}

// The start of a range: its first line in the session log and its screen.
void StartRange(ScanState& s) {
  s.S = Whole64(start[s.CurrentScanRange]);
  s.E = Whole64(start[s.CurrentScanRange + 1]);
  OpenSessionLog(s);
  MaxUnsignedTypeToString(Extended(s.S), s.FileBuffer);
  std::strcat(s.FileBuffer, "=S1\r\n");
  WriteAt(s, s.LastFilePositionWriteTo);
  s.LastFilePositionWriteTo += static_cast<int32_t>(std::strlen(s.FileBuffer));
  s.i = s.S;

  s.StartIndicatorTime = s.LastTime = s.Clock.Read();
  s.WaitIndicatorTime = 0;
  // (E - S - 1) / 10000, at least 1: a range of one sector has E - S - 1 below 0.
  s.SectorsDifference001Percent = s.E > s.S ? (s.E - s.S - 1) / 10000 : 0;
  if (s.SectorsDifference001Percent == 0) s.SectorsDifference001Percent = 1;
  FormScanScreen(s, true);
  s.NextSectorAligned = 0;
  s.LastSectorCurr = Extended(s.S);

  LastTimeElapsedGlobal += TimeElapsedGlobal;
  LastSectorsScannedGlobal = LastSectorsScannedGlobal + SectorsScannedGlobal;
  TimeElapsedGlobal = 0;
  SectorsScannedGlobal = 0;

  s.DriveIsNotReadyCondition = false;
  s.DriveIsNotReadyTime = 0;
  FillLastReadWriteError(0);
}

// Ends the session log at the sector before `i` (the range's first sector
// when nothing of the range has been read), which it returns; the merge and
// save run to their end whatever signal comes meanwhile.
uint64_t CloseSessionAtPause(ScanState& s) {
  SectorsScannedGlobal = Extended(s.i - s.S);
  uint64_t EndPos = s.i - 1;
  if (s.i == 0 || s.i - 1 < s.S) EndPos = s.S;
  HideSquare();
  // The result is dropped: the next line written overwrites the end line.
  CloseFileHandle(s.handle, Extended(EndPos), s.LastFilePositionWriteTo, s.FileBuffer);
  return EndPos;
}

// A termination signal ends the scan as the pause menu's "leave" does, only
// without the statistics screen.
[[noreturn]] void LeaveOnSignal(ScanState& s) { EndRun(s, RunEnd::Signal, CloseSessionAtPause(s)); }

// The pause: the session log closed at the break sector, the pause menu,
// and how the scan goes on.
Resume Interrupt(ScanState& s) {
  s.PauseAgain = false;
  s.StartWait = s.Clock.Read();
  s.LastTime = 0;
  const uint64_t EndPos = CloseSessionAtPause(s);

  uint8_t choice;
  if (s.ShowBreakSector) {
    EndRun(s, s.BreakKind, s.i - 1);
  } else if (s.AccessToSectorIsDenied) {
    ShowReadWriteErrorScreen();
    s.AccessToSectorIsDenied = false;
    choice = PauseGoOn;
  } else {
    choice = RegisteredFrontEnd().AtPause();
  }

  switch (choice) {
    case PauseGoOn:
      FormScanScreen(s, false);
      break;
    case PauseRanges:
    case PauseModes:
      if (!RegisteredFrontEnd().MenusFromLevel(choice == PauseRanges ? 5 : 2, true)) {
        FreeBuffers(s);
        TellEnded(RunEnd::NewScan);
        return Resume::NewScanSetUp;
      }
      s.PauseAgain = true;  // backed out of the menus: the pause menu again
      break;
    default:  // PauseLeave
      EndRun(s, RunEnd::Left, EndPos);
  }

  OpenSessionLog(s);
  DosSeek(s.handle, s.LastFilePositionWriteTo, DOS_SEEK_SET);
  s.WaitIndicatorTime += s.Clock.Read() - s.StartWait;  // pause time is no scan time
  return s.PauseAgain ? Resume::NextIteration : Resume::ReadBlock;
}

// Block size: whole aligned blocks, single sectors up to the first
// boundary and in the stretches after bad and slow sectors.
void ChooseBlockSize(ScanState& s) {
  const uint64_t M = MaxNumberOfSectors;
  uint16_t N = static_cast<uint16_t>(MaxNumberOfSectors);
  if (s.E + 1 < s.i + N) N = static_cast<uint16_t>(s.E + 1 - s.i);

  if (s.i == s.NextSectorAligned) {
    s.NextSectorAligned = s.NextSectorAligned + M;
  } else if (s.i < s.NextSectorAligned) {
    N = 1;
  } else {
    if (s.i % M != 0) N = 1;
    s.NextSectorAligned = (s.i / M + 1) * M;
  }
  FillLastReadWriteError(0);

  // (A difference below 0 stays below the limits.)
  if (s.LastSectorVerified1 != NoSector) {
    if (s.i < s.LastSectorVerified1 || s.i - s.LastSectorVerified1 < s.LimitForSlowSectorScan)
      N = 1;
    else
      s.LastSectorVerified1 = NoSector;
  }
  if (s.LastSectorVerified2 != NoSector) {
    N = 1;
    if (s.i > s.LastSectorVerified2 && s.i - s.LastSectorVerified2 > M) {
      s.ForceRegenerate1Sector = false;
      s.LastSectorVerified2 = NoSector;
      EraseDriveNote();
    }
  }
  s.NumberOfSectorsToVerify = N;
}

bool IsMediumError(int8_t VerifyResult) { return static_cast<uint8_t>(VerifyResult) == BIOS_DATA_ERROR; }

// The drive's temperature before the next block, while the drive answers;
// the time it stood still to cool counts as a pause's. False when a pause
// was asked for meanwhile.
bool WatchTemperature(ScanState& s) {
  const bool answered = s.VerifyResult == 0 || IsMediumError(s.VerifyResult);
  const HeatWait wait = s.Heat.BetweenBlocks(static_cast<uint8_t>(Drive), answered, RegisteredFrontEnd(), s.Clock.Ms());
  s.WaitIndicatorTime += wait.WaitedMs;
  if (wait.PauseWanted) s.PauseAgain = true;
  return !wait.PauseWanted;
}

// Waits for a drive that stopped answering; false when it did not answer
// again in time, or a termination signal came meanwhile.
bool WaitForDrive() {
  for (int32_t waited = 0; waited < DriveReturnWaitMs && !PendingSignal(); waited += RecheckPauseMs) {
    SpendTime(RecheckPauseMs);
    if (DriveAnswers(static_cast<uint8_t>(Drive))) return true;
  }
  return false;
}

// A failed sector that a repair would write, and any failure that is not
// the medium's own, is judged again before it counts: a link or bridge reset
// fails every read for a while, healthy sectors and the drive's own answer
// alike. (A scan without repair takes a medium error as it comes.)
bool NeedsRecheck(const ScanState& s) {
  if (option == 1 || s.NumberOfSectorsToVerify != 1) return false;
  return option != 3 || !IsMediumError(s.VerifyResult);
}

enum class Recheck { Read, DriveBack, DriveGone };

// After a short pause: a drive that does not answer is waited for (it is
// back: the place is to be read again; or gone); otherwise the sector is read
// again, and what that read gives stands.
Recheck RecheckFailure(ScanState& s, int32_t& StartReadTime, int32_t& EndReadTime) {
  SpendTime(RecheckPauseMs);
  if (!DriveAnswers(static_cast<uint8_t>(Drive))) {
    DriveLapses++;
    return WaitForDrive() || PendingSignal() ? Recheck::DriveBack : Recheck::DriveGone;
  }
  const bool unanswered = NotAnsweredStatus(static_cast<uint8_t>(s.VerifyResult));
  StartReadTime = s.Clock.Ms();
  s.VerifyResult = VerifyMultipleSectors(Extended(s.i), static_cast<uint8_t>(Drive), 1, s.LargeBuffer);
  EndReadTime = s.Clock.Read();
  // Not answered, then read: it was the drive that failed for a while, not
  // the sector (one that never answers is a bad sector).
  if (unanswered && s.VerifyResult == 0) DriveLapses++;
  return Recheck::Read;
}

// A drive gone for good is not ready (80h), whatever its last read said.
void DriveIsGone(ScanState& s) {
  s.VerifyResult = static_cast<int8_t>(BIOS_TIMEOUT);
  FillLastReadWriteError(BIOS_TIMEOUT);
}

// Reads the block at i and classifies it (bad, slow, recovered). Returns
// false when the same place is to be read again: a failed block sector by
// sector, a sector once the drive answers again.
bool ReadAndClassify(ScanState& s, int32_t& DifferenceMs) {
  s.ItIsBad = s.ItIsVeryBad = s.ItIsDelayed = s.ItIsRecovered = s.BadZone = false;
  int32_t StartReadTime = s.Clock.Ms();
  s.VerifyResult =
      VerifyMultipleSectors(Extended(s.i), static_cast<uint8_t>(Drive), s.NumberOfSectorsToVerify, s.LargeBuffer);
  int32_t EndReadTime = s.Clock.Read();
  ReadLatency.Count(EndReadTime - StartReadTime, static_cast<uint8_t>(s.VerifyResult));
  bool gone = false;
  if (s.VerifyResult != 0 && NeedsRecheck(s)) {
    switch (RecheckFailure(s, StartReadTime, EndReadTime)) {
      case Recheck::DriveBack: return false;
      case Recheck::DriveGone:
        DriveIsGone(s);
        gone = true;
        break;
      case Recheck::Read: ReadLatency.Count(EndReadTime - StartReadTime, static_cast<uint8_t>(s.VerifyResult));
    }
  }
  DifferenceMs = GetDifferenceMs(EndReadTime, StartReadTime);

  if (s.DriveIsNotReadyCondition && !LastReadWriteError.DriveNotReady &&
      EndReadTime - s.DriveIsNotReadyTime > NotReadyNoteMs) {
    s.DriveIsNotReadyCondition = false;
    textattr(0x07);
    EraseDriveNote();
  }

  if (s.VerifyResult != 0) {
    AllowRegenerateDelays = false;
    if (DifferenceMs > HangAfterFailedReadHundredths) InterfaceHangupMessage();
    if (LastReadWriteError.DriveNotReady) {
      textattr(0x04 | TextMask);
      gotoxy(5, 20);
      if (LastReadWriteError.MessageNumber == 1) {
        cputs(TextFor(ScanText::DriveNotReady));
      } else if (LastReadWriteError.MessageNumber == 2) {
        cputs("DISK PROBLEM - SEEK FAILURE! ");
      } else {
        char code[16];
        MaxUnsignedTypeToString(LastReadWriteError.ErrorCode, code);
        cputs(code);
        cputs(TextFor(ScanText::CodeDriveNotReady));
      }
      s.DriveIsNotReadyCondition = true;
      s.DriveIsNotReadyTime = EndReadTime;
    }
    // A drive gone for good ends the scan at this sector, as a prescan ends
    // at a drive that is not ready: the restart screen names it.
    if (gone || (LastReadWriteError.BreakSectorPrescanOnly && option == 1) || LastReadWriteError.BreakSector) {
      s.ItIsVeryBad = true;
      s.ShowBreakSector = true;
      s.BreakKind = LastReadWriteError.DriveNotReady ? RunEnd::DriveNotReady : RunEnd::Break;
    } else if (option == 1) {
      s.BadZone = true;
    } else {
      s.ItIsBad = true;
      s.LastSectorVerified1 = s.i;
      if (s.NumberOfSectorsToVerify > 1) return false;
    }
  } else if (DifferenceMs > SlowReadHundredths) {
    if (DifferenceMs > HangAfterSlowReadHundredths) InterfaceHangupMessage();
    if (AllowShowDelays && ExclusiveAccess) s.ItIsDelayed = true;
    if (option == 1 && s.ItIsDelayed) {
      s.DelayedZoneDetected = 2;
      textattr(0x0F);
      gotoxy(5, 24);
      clreol();
      cputs("D");
      textattr(0x07);
      cputs(TextFor(ScanText::SlowFound));
    }
    if ((option == 2 || option == 4) && AllowRegenerateDelays && s.ItIsDelayed) {
      s.LastSectorVerified1 = s.i;
      s.ForceRegenerate1Sector = true;
      s.NumberOfSectorsToVerify = 1;
      s.LastSectorVerified2 = s.i;
    }
  }
  return true;
}

// Adds `add` to the decimal number of `length` digits in `text`, digit by
// digit from the last: the index of the first digit that changed (`length`
// when none did), or -1 when the sum needs another digit.
int AddToDecimal(char* text, size_t length, uint32_t add) {
  size_t k = length;
  while (add > 0) {
    if (k == 0) return -1;
    --k;
    uint32_t digit = static_cast<uint32_t>(text[k] - '0') + add % 10;
    add /= 10;
    if (digit >= 10) {
      digit -= 10;
      add++;
    }
    text[k] = static_cast<char>('0' + digit);
  }
  return static_cast<int>(k);
}

// The decimal text of the sector count `count` in ShownSectors, from the
// one shown before where it grew by a block or so; the index of its first
// digit that changed (0 when it was made anew).
size_t FormShownSectors(ScanState& s, uint64_t count) {
  int changed = -1;
  if (s.ShownLength > 0 && count >= s.ShownCount && count - s.ShownCount <= UINT16_MAX)
    changed = AddToDecimal(s.ShownSectors, s.ShownLength, static_cast<uint32_t>(count - s.ShownCount));
  s.ShownCount = count;
  if (changed >= 0) return static_cast<size_t>(changed);
  char* const end = std::to_chars(s.ShownSectors, s.ShownSectors + 20, count).ptr;
  *end = 0;
  s.ShownLength = static_cast<size_t>(end - s.ShownSectors);
  return 0;
}

// Megabytes and sectors up to and including sector i; the texts after
// the numbers are written only when a number's width changes. While the
// megabytes stay, the cursor goes straight to the sectors' first digit that
// changed.
void ShowPosition(ScanState& s) {
  const uint64_t count = s.i + 1;
  uint64_t NewSectMB = s.OldSectMB;
  if (s.OldXMB == 0 || count < s.MegabyteFrom || !(count < s.MegabyteTo)) {
    NewSectMB = Whole64(ConvertFromSectorsToMegaBytes(Extended(count)));
    const uint64_t SectorsPerMegabyte = Whole64(ConvertFromMegaBytesToSectors(1));
    const bool even = SectorsPerMegabyte * BytesPerSector == 1048576;
    s.MegabyteFrom = even ? NewSectMB * SectorsPerMegabyte : 0;
    s.MegabyteTo = even ? (NewSectMB + 1) * SectorsPerMegabyte : 0;
  }
  int x;
  if (NewSectMB == s.OldSectMB && s.OldXMB != 0) {
    x = s.OldXMB + 5;
  } else {
    char number[32];
    gotoxy(13, 22);
    s.OldSectMB = NewSectMB;
    *std::to_chars(number, number + 20, NewSectMB).ptr = 0;
    StdoutWrite(number);
    const int16_t NewX = static_cast<int16_t>(wherex());
    if (NewX != s.OldXMB) {
      s.OldXMB = NewX;
      StdoutWrite(" Mb (");
    } else {
      gotoxy(NewX + 5, 22);
    }
    x = wherex();
  }
  // Of a number of the same width at the same place only the digits that
  // differ are written: the screen ends up the same.
  const size_t length = s.ShownLength;
  const size_t changed = FormShownSectors(s, count);
  const size_t same = s.OldXSect != 0 && x == s.ShownSectorsAt && s.ShownLength == length ? changed : 0;
  gotoxy(x + static_cast<int>(same), 22);
  StdoutWrite(s.ShownSectors + same);
  s.ShownSectorsAt = x;
  const int16_t NewX = static_cast<int16_t>(wherex());
  if (NewX != s.OldXSect) {
    s.OldXSect = NewX;
    StdoutWrite(TextFor(CommonText::SectorsClose));
  }
}

void MarkCell(ScanState& s, int attr, uint8_t code, const char* mark) {
  textattr(attr);
  s.ProgressBar[s.current] = code;
  gotoxy(ProgressBarLeft + s.current, ProgressBarRow);
  cputs(mark);
}

// The block's cell of the progress bar: filled once reached, then marked
// by the worst finding in it.
void MarkProgressBar(ScanState& s) {
  if (s.current > s.last) {
    textattr(0x0F);
    s.ProgressBar[s.current] = 1;
    gotoxy(ProgressBarLeft + s.current, ProgressBarRow);
    putch(0xDB);
    s.last = s.current;
    s.status = 0;
  }
  if (s.ItIsDelayed && s.status == 0) MarkCell(s, 0x0F, 2, "D");
  if (s.BadZone) {
    s.BadZoneFound = 2;
    if (s.status < 2) {
      MarkCell(s, 0x0C, 4, "B");
      s.status = 1;
    }
    textattr(0x0C);
    gotoxy(5, 23);
    cputs("B");
    textattr(0x07);
    cputs(TextFor(ScanText::BadFound));
  }
  if (s.ItIsBad && s.status == 0) {
    MarkCell(s, 0x0C, 4, "B");
    s.status = 1;
  }
  if (s.ItIsVeryBad) {
    MarkCell(s, 0x48, 3, "X");
    s.status = 3;
  }
}

void JudgeRegeneration(ScanState& s, int32_t StartTime) {
  MaxUnsignedType Verified1 = Extended(s.LastSectorVerified1), Verified2 = Extended(s.LastSectorVerified2);
  CorrectDelaysCount(s.VerifyResult, GetDifferenceMs(s.Clock.Read(), StartTime), s.ItIsDelayed, s.status, s.current,
                     s.ProgressBar, Verified1, s.ForceRegenerate1Sector, s.NumberOfSectorsToVerify, Verified2,
                     Extended(s.i), s.WriteError, s.DriveIsNotReadyCondition);
  s.LastSectorVerified1 = Whole64(Verified1);
  s.LastSectorVerified2 = Whole64(Verified2);
}

// Counting and repair, modes 2 to 4.
void CountAndRepair(ScanState& s) {
  s.WriteError = false;
  if (s.ItIsBad || s.ItIsVeryBad) bad++;
  if (s.ItIsDelayed) delayed++;
  if (s.VerifyResult != 0 || s.ItIsDelayed) PrintBadString();

  if (s.VerifyResult != 0 && (option == 2 || option == 4)) {
    // Patterns only where the medium failed: a drive or a link that failed
    // is not written to.
    if (!IsMediumError(s.VerifyResult)) return;
    const int32_t StartTime = s.Clock.Ms();
    s.ItIsRecovered = RegenerateOneSector(s.WriteError, Extended(s.i), s.ItIsBad, s.ItIsVeryBad, s.buffer1, s.buffer2,
                                          s.buffer3, s.buffer4, s.buffer5, s.DriveIsNotReadyCondition);
    JudgeRegeneration(s, StartTime);
    if (s.ItIsRecovered) {
      s.status = 2;
      recovered++;
      MarkCell(s, 0x03, 5, "R");
      textattr(0x07);
      PrintBadString();
    }
  } else if (option == 4 || s.ForceRegenerate1Sector) {
    const int32_t StartTime = s.Clock.Ms();
    const int32_t JournalMs = RegenerateMultipleSectorsDOS(
        s.WriteError, Extended(s.i), s.NumberOfSectorsToVerify, Extended(s.E), s.buffer1, s.buffer3, s.buffer4,
        s.buffer5, s.LargeBuffer, s.LargeBuffer3, s.LargeBuffer4, s.LargeBuffer5, s.DriveIsNotReadyCondition);
    JudgeRegeneration(s, StartTime + JournalMs);
  }
}

// The drive stopped answering within a run of bad sectors: the sectors read
// since it last answered become a break at their first, the run before them
// stays. Returns where the break's record goes.
int32_t BreakInBadRun(ScanState& s, ScanFinding& finding) {
  s.ShowBreakSector = true;
  s.BreakKind = RunEnd::Break;
  s.LastBad.SectorsNumber = s.LastBad.SectorsNumber - BadRunToAsk;
  s.LastFilePositionWriteTo = s.LastBad.Position;
  if (s.LastBad.SectorsNumber > 0) {
    s.LastFilePositionWriteTo +=
        FormRecordLine(s.FileBuffer, s.LastBad.Sector, s.LastBad.Letter, s.LastBad.SectorsNumber);
    WriteAt(s, s.LastBad.Position);
  }
  const MaxUnsignedType at = s.LastBad.Sector + s.LastBad.SectorsNumber;
  s.i = Whole64(at);
  finding = {FindingKind::Break, at, 1, static_cast<uint32_t>(Whole64(BadRunToAsk))};
  return WriteLastItemToLogVariables(s.LastVeryBad, at, s.LastFilePositionWriteTo, s.FileBuffer);
}

// The session log's record of the block: at most one finding per block, in
// this priority.
void LogFinding(ScanState& s) {
  s.FileBuffer[0] = 0;
  if (!(s.ItIsRecovered || s.ItIsVeryBad || s.ItIsBad || s.ItIsDelayed || s.BadZone)) return;
  int32_t position;
  const uint64_t N = s.NumberOfSectorsToVerify;
  const MaxUnsignedType i = Extended(s.i);
  ScanFinding finding{FindingKind::Recovered, i, s.NumberOfSectorsToVerify};
  if (s.ItIsRecovered) {
    position = WriteLastItemToLogVariables(s.LastRecovered, i, s.LastFilePositionWriteTo, s.FileBuffer);
  } else if (s.ItIsVeryBad) {
    finding = {FindingKind::Break, i, 1};
    position = WriteLastItemToLogVariables(s.LastVeryBad, i, s.LastFilePositionWriteTo, s.FileBuffer);
    s.i = s.i + 1 - N;  // the advance moves one sector only (a sum taken modulo 2^64)
  } else if (s.ItIsBad) {
    finding.Kind = FindingKind::Bad;
    position = WriteLastItemToLogVariables(s.LastBad, i, s.LastFilePositionWriteTo, s.FileBuffer);
    if (s.LastBad.SectorsNumber % BadRunToAsk == 0 && !DriveAnswers(static_cast<uint8_t>(Drive)))
      position = BreakInBadRun(s, finding);
  } else if (s.ItIsDelayed) {
    finding.Kind = FindingKind::Slow;
    position = WriteLastItemToLogVariables(s.LastDelayed, i, s.LastFilePositionWriteTo, s.FileBuffer);
  } else {  // a bad zone
    finding.Kind = FindingKind::BadZone;
    position = WriteLastItemToLogVariables(s.LastBadZone, i, s.LastFilePositionWriteTo, s.FileBuffer);
    // The prescan goes on at the next map cell, but never past the range's
    // end: the end line and the resume point must name a sector of the range.
    const uint64_t step = Whole64(MapStepNormalized);
    const uint64_t NextCell = std::min((s.i / step + 1) * step, s.E + 1);
    s.i = NextCell - N;
  }
  WriteAt(s, position);
  RegisteredFrontEnd().Finding(finding);
  s.Clock.Drop();  // the log written, the finding told
}

// One range, from its first sector past its last. False when a new scan
// has been set up from the pause menu.
bool ScanRange(ScanState& s) {
  while (s.i < s.E + 1) {
    // The percentage and the times are the scan screen's alone.
    if (!s.PauseAgain && ScreenShown()) ShowPercentAndTimes(s);
    textattr(0x07);
    if (RegisteredFrontEnd().PauseWanted(s.Clock.Ms())) s.PauseAgain = true;
    StatisticsIsShown = false;
    if (LastReadWriteError.AccessToSectorDeniedUnderWindows) s.AccessToSectorIsDenied = true;

    if (s.PauseAgain || s.ShowBreakSector || s.AccessToSectorIsDenied) {
      const Resume resume = Interrupt(s);
      if (resume == Resume::NewScanSetUp) return false;
      if (resume == Resume::NextIteration) continue;
    }

    if (!WatchTemperature(s)) continue;  // a pause was asked for while the drive cooled
    ChooseBlockSize(s);
    if (PendingSignal()) LeaveOnSignal(s);
    RegisteredFrontEnd().Progress({s.S, s.i, s.E, s.Clock.Ms()});
    int32_t DifferenceMs;
    if (!ReadAndClassify(s, DifferenceMs)) continue;

    if (s.i < s.CellFrom || !(s.i < s.CellTo)) {
      s.current = BarCell(s.i);
      s.CellFrom = Whole64(BarStep * s.current);
      s.CellTo = Whole64(BarStep * s.current + BarStep);
    }
    if (ScreenShown()) ShowPosition(s);
    MarkProgressBar(s);
    if (option != 1) CountAndRepair(s);
    LogFinding(s);
    s.i = s.i + s.NumberOfSectorsToVerify;
  }
  return true;
}

// The first pair of `start` from entry `k` on that covers sectors, passing
// over pairs whose first sector lies beyond their last; RangeTableEntries
// at the sentinel or the table's end.
int16_t NextRange(int k) {
  for (; k < RangeTableEntries; k += 2) {
    if (start[k] == MAXSECTORNUMBER || start[k + 1] == MAXSECTORNUMBER) break;
    if (start[k] <= start[k + 1]) return static_cast<int16_t>(k);
  }
  return RangeTableEntries;
}

// The end of a range: its session log closed and the next range found.
// True when this was the last range.
bool EndRange(ScanState& s) {
  SectorsScannedGlobal = Extended(s.i - s.S);
  s.CurrentScanRange = NextRange(s.CurrentScanRange + 2);
  const bool last = s.CurrentScanRange >= RangeTableEntries;
  HideSquare();
  const int32_t after = CloseFileHandle(s.handle, Extended(s.i - 1), s.LastFilePositionWriteTo, s.FileBuffer);
  // A further range writes its start line over the end block, after the L line.
  if (!last) s.LastFilePositionWriteTo = after;
  return last;
}

}  // namespace

bool ScanDrive() {
  ScanState s;
  SetUp(s);
  s.CurrentScanRange = NextRange(0);
  if (s.CurrentScanRange < RangeTableEntries) {
    do {
      StartRange(s);
      if (!ScanRange(s)) return false;
    } while (!EndRange(s));
  }

  // The end of the scan; a termination signal that came during the last
  // merge ends the program without waiting for keys.
  const uint64_t LastCovered = s.i == 0 ? s.i : s.i - 1;
  if (PendingSignal()) EndRun(s, RunEnd::Signal, LastCovered);
  TellEnded(RunEnd::Done, LastCovered);
  if (!RegisteredFrontEnd().AtEnd()) EndProgram(s);
  const bool BackedOut = RegisteredFrontEnd().MenusFromLevel(2, false);
  FreeBuffers(s);
  return BackedOut;
}
