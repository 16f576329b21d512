// The statistics folder: finding the drive's statistics file (also after the
// drives changed places), loading it, and saving the merged log back to it
// after every range and pause, verified, with one retry on the current drive.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "logs/FileSearch.h"
#include "logs/Logs.h"
#include "logs/SlotOwners.h"
#include "logs/StoreTexts.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/ScanGlobals.h"

namespace {

// Copies and comparisons go in chunks larger than a handle's window, which
// the file layer reads and writes straight through.
constexpr unsigned ChunkSize = 65536;
constexpr unsigned FilesOnly = 0x27;  // read-only, hidden, system, archive: no folders

// The letter of the statistics folder: the argument, else the current drive
// when started from a CD, else the boot medium.
char StatisticsLetter(char Letter) {
  if (Letter != 0) return Letter;
  return IsCD ? DosGetDrive() : BootDriveLetter;
}

std::string FolderPathOf(char Letter) { return std::string(1, Letter) + ":\\HDDSTAT"; }

// "<folder>\HDD<n>.log", n the drive's number from 1.
std::string SlotPathOf(const std::string& FolderPath) {
  return FolderPath + "\\HDD" + std::to_string(Drive + 1) + ".log";
}

// Where a save writes its copy before it takes the slot's name. Its name does
// not begin with "HDD", so the folder search never takes it for a statistics
// file.
std::string SavePathOf(const std::string& FolderPath) {
  return FolderPath + "\\~HDD" + std::to_string(Drive + 1) + ".tmp";
}

// Where an old statistics file that holds lines the program does not read
// is kept before a save replaces it: "<folder>\~HDD<n>.B00" .. "B99", the
// first name free. Like the save name, no folder search ever matches it.
std::string BackupPathOf(const std::string& FolderPath) {
  std::string Base = FolderPath + "\\~HDD" + std::to_string(Drive + 1) + ".B";
  for (int k = 0; k < 100; k++) {
    std::string Path = Base + (k < 10 ? "0" : "") + std::to_string(k);
    if (!DosFileExists(Path.c_str())) return Path;
  }
  return Base + "99";
}

// "drive <n>" for the closing notes.
std::string DriveNumber() { return std::to_string(Drive + 1); }

// Why the latest save on the statistics medium failed (for the closing notes).
std::string SaveFailure;

void CopyPath(char* Destination, size_t Size, const std::string& Path) {
  std::snprintf(Destination, Size, "%s", Path.c_str());
}

bool CanOpenReadWrite(const char* Path) {
  int handle = DosOpen(Path, DOS_RDWR | DOS_BINARY);
  if (handle < 0) return false;
  DosClose(handle);
  return true;
}

// A statistics file that is not a whole log holds lines the reader stops at
// (a foreign line end, a NUL, an over-long line...): what stands after them
// would be lost with the file. A verified copy is kept before it is
// replaced, and the operator told where; false when no copy could be made.
bool KeepForeignFile(const std::string& FilePath, const std::string& FolderPath) {
  if (!DosFileExists(FilePath.c_str()) || IsCompleteLog(FilePath.c_str(), nullptr)) return true;
  const std::string BackupPath = BackupPathOf(FolderPath);
  bool Extra = true;
  if (!CopyFile(FilePath.c_str(), BackupPath.c_str(), Extra)) {
    DosRemove(BackupPath.c_str());
    return false;
  }
  NoteAtTheEnd(StoreText::ForeignKept, {HostPathOf(FilePath), HostPathOf(BackupPath)});
  return true;
}

// Puts a verified copy of PathResult at FilePath. The copy is made under
// the save name beside it, flushed to the medium, and only then replaces
// FilePath in one step: whatever fails, FilePath is either the new copy or
// exactly what it was. A slot file that is read-only fails the save.
// Why it failed is left in SaveFailure.
bool SaveCopy(const std::string& FilePath, const std::string& FolderPath) {
  const std::string SavePath = SavePathOf(FolderPath);
  bool Saved = !(DosFileExists(FilePath.c_str()) && !CanOpenReadWrite(FilePath.c_str())) &&
               KeepForeignFile(FilePath, FolderPath);
  if (Saved) {
    DosRemove(SavePath.c_str());  // left by a save that was cut off
    bool Extra = true;
    Saved = CopyFile(PathResult, SavePath.c_str(), Extra) && DosReplace(SavePath.c_str(), FilePath.c_str()) == 0;
  }
  if (Saved) return true;
  SaveFailure = DosLastError();
  DosRemove(SavePath.c_str());
  return false;
}

// The statistics folder, made where it is missing. Another instance may
// make it at the same moment: then it is there all the same.
bool MadeOrFound(const std::string& FolderPath) {
  if (DosFolderExists(FolderPath.c_str()) || DosMkdir(FolderPath.c_str()) == 0) return true;
  SaveFailure = DosLastError();  // a link, a file, a medium that takes no folder
  return DosFolderExists(FolderPath.c_str());
}

// The merged log may replace the statistics file: its merge and the session
// log were written in full, the statistics file it stands on (if any) was
// merged in, and it is a whole log of this drive.
bool ResultIsSound() {
  if (ResultLogFailed || SessionLogFailed || (DriveMapFilePath[0] != 0 && !StatisticsLoaded)) return false;
  return !DosFileExists(PathResult) || IsCompleteLog(PathResult, FullDriveString);
}

// A merge failed (its medium full or gone): the work folder does not hold the
// drive's history any more. The broken result goes, and where a statistics
// file is known, the working copy of the cumulative log goes too, so that the
// next merge and save start again from the statistics file. Until then no
// save replaces it.
void ForgetWorkLogs() {
  const std::string Why = DosLastError();
  DosRemove(PathResult);
  std::string Kept = NoteText(StoreText::NothingSaved);
  if (DriveMapFilePath[0] != 0) {
    DosRemove(PathKovrin);
    StatisticsLoaded = false;
    Kept = NoteText(StoreText::LeftAsItWas, {HostPathOf(DriveMapFilePath)});
  }
  NoteAtTheEnd(StoreText::NotWrittenInWork, {DriveNumber(), Why, Kept});
}

// Statistics saved on the current drive, the work folder, are where the
// operator would not look for them (and a private work folder is kept for
// them at exit): the closing notes say where they are and why.
void NoteStatisticsInTheWorkFolder(const std::string& FilePath) {
  if (FilePath[0] != DosGetDrive() || DosGetDrive() == BootDriveLetter) return;
  const std::string Why = NoteText(IsCD ? StoreText::FromCd : StoreText::BootRefused, {SaveFailure});
  NoteAtTheEnd(StoreText::InWorkFolder, {DriveNumber(), HostPathOf(FilePath), Why});
}

void (*SaveOutcomeHook)(const SaveOutcome&) = nullptr;

void Tell(const SaveOutcome& Outcome) {
  if (SaveOutcomeHook)
    SaveOutcomeHook(Outcome);
  else if (Outcome.Status == SaveStatus::Refused && !Outcome.RetryFollows)
    ShowSaveFailure();
}

// The statistics file DriveMapFilePath names, as a save reports it.
SaveOutcome OutcomeAt(SaveStatus Status) {
  SaveOutcome Outcome;
  Outcome.Status = Status;
  Outcome.Letter = DriveMapFilePath[0];
  if (Outcome.Letter != 0) Outcome.HostPath = HostPathOf(DriveMapFilePath);
  return Outcome;
}

SaveOutcome Refusal(char Letter, bool RetryFollows) {
  SaveOutcome Outcome;
  Outcome.Status = SaveStatus::Refused;
  Outcome.RetryFollows = RetryFollows;
  Outcome.Letter = Letter;
  Outcome.Reason = SaveFailure;
  return Outcome;
}

}  // namespace

void SetSaveOutcomeHook(void (*hook)(const SaveOutcome& outcome)) { SaveOutcomeHook = hook; }

// Why a file that opens cannot be read to its end (a medium error); "" when
// it can.
std::string ReadFailure(const std::string& FilePath) {
  int handle = DosOpen(FilePath.c_str(), DOS_RDWR | DOS_BINARY);
  if (handle < 0) return DosLastError();
  std::vector<char> Chunk(ChunkSize);
  int n;
  while ((n = DosRead(handle, Chunk.data(), ChunkSize)) > 0) {
  }
  const std::string Why = n < 0 ? DosLastError() : "";
  DosClose(handle);
  return Why;
}

// A slot file whose sector count is not found goes to the generations as
// another drive's; one that could not be read is told, with where it went.
void SetAsideOtherDrivesFile(const std::string& FilePath) {
  const std::string Unreadable = ReadFailure(FilePath);
  RenameFileToOtherName(FilePath.c_str());
  if (Unreadable.empty()) return;
  const std::string FirstGeneration = FilePath.substr(0, FilePath.size() - 3) + "001";
  const StoreText Became = DosFileExists(FilePath.c_str()) ? StoreText::FileLeft : StoreText::FileKeptAs;
  NoteAtTheEnd(StoreText::NotRead, {DriveNumber(), Unreadable, NoteText(Became, {HostPathOf(FirstGeneration)})});
}

void ShowSaveFailure() {
  clrscr();
  gotoxy(2, 2);
  cputs("Statistics reports have not been processed successfully!");
  gotoxy(36, 24);
  cputs(TextFor(CommonText::AnyKeyReturns));
  getch();
}

void LoadStatisticsFromFile(char StatisticsFileDriveLetter) {
  if (DriveMapFilePath[0] == 0) {
    std::string FolderPath = FolderPathOf(StatisticsLetter(StatisticsFileDriveLetter));
    std::string FilePath = SlotPathOf(FolderPath);
    PleaseWaitScreen();
    ClaimSlotByIdentity(FolderPath, FilePath);
    bool SectorsIsSame = false;
    if (CanOpenReadWrite(FilePath.c_str())) {
      if (NumberOfSectorsInTheFileIsTheSame(FilePath.c_str()))
        SectorsIsSame = true;
      else
        SetAsideOtherDrivesFile(FilePath);
    }
    if (!SectorsIsSame && !OtherDriveWithSameSectorsNumber) {
      char ResultFilePath[512];
      if (!FindFileWithSameNumberOfSectors(FolderPath.c_str(), ResultFilePath)) return;
      if (OwnedByAnotherDrive(FolderPath, ResultFilePath)) return;  // a twin's
      // A file that cannot take the slot's name is not adopted: the slot
      // would then name some other file.
      if (DosRename(ResultFilePath, FilePath.c_str()) != 0) return;
      SectorsIsSame = true;
    }
    if (!SectorsIsSame) return;
    CopyPath(DriveMapFilePath, sizeof DriveMapFilePath, FilePath);
  }
  if (DriveMapFilePath[0] == 0 || StatisticsLoaded) return;
  StatisticsLoaded = true;
  ReadTerminationSectors(DriveMapFilePath);
  FormNewLog(PathKovrin, DriveMapFilePath, false);
  if (ResultLogFailed) {
    ForgetWorkLogs();  // loaded again by the next merge and save
    return;
  }
  DosRemove(PathKovrin);
  DosRename(PathResult, PathKovrin);
}

SaveResult SaveStatisticsToFile(char StatisticsFileDriveLetter, bool WasUnable) {
  const bool Sound = ResultIsSound();
  if (Sound && !CanOpenReadWrite(PathResult)) {
    Tell(OutcomeAt(SaveStatus::NothingNew));
    return SaveResult::Settled;
  }
  char Letter = StatisticsLetter(StatisticsFileDriveLetter);
  std::string FolderPath = FolderPathOf(Letter);
  // Started from a CD with nothing loaded: A: is the CD's boot image.
  bool MediaIsReadOnly = !StatisticsLoaded && Letter == 'A' && IsCD;
  if (!Sound) {
    SaveFailure = "the merged log is incomplete";
  } else if (MediaIsReadOnly) {
    SaveFailure = "started from a CD, which cannot be written";
  } else if (!MadeOrFound(FolderPath)) {
    // SaveFailure says why
  } else {
    std::string FilePath = SlotPathOf(FolderPath);
    if (SaveCopy(FilePath, FolderPath)) {
      StatisticsLoaded = true;
      CopyPath(DriveMapFilePath, sizeof DriveMapFilePath, FilePath);
      RecordSlotOwner(FolderPath);
      NoteStatisticsInTheWorkFolder(FilePath);
      Tell(OutcomeAt(SaveStatus::Saved));
      return SaveResult::Settled;
    }
  }
  if (!WasUnable) {
    Tell(Refusal(Letter, true));
    return SaveResult::FailedUntold;
  }
  NoteAtTheEnd(StoreText::NotSaved, {DriveNumber(), SaveFailure});
  Tell(Refusal(Letter, false));
  return SaveResult::Settled;
}

SaveResult FormNewLogWithSaveAllowed2(const char* SessionFile, const char* KOVRINfile, char StatisticsDriveLetter,
                                      bool WasUnable) {
  PleaseWaitScreen();
  AllowRegenerateDelays = true;
  LoadStatisticsFromFile(StatisticsDriveLetter);
  PleaseWaitScreen();
  FormNewLog(SessionFile, KOVRINfile, true);
  if (ResultLogFailed || SessionLogFailed) ForgetWorkLogs();
  return SaveStatisticsToFile(StatisticsDriveLetter, WasUnable);
}

void FormNewLogWithSaveAllowed(const char* SessionFile, const char* KOVRINfile, char StatisticsDriveLetter,
                               bool WasUnable) {
  SaveResult result = FormNewLogWithSaveAllowed2(SessionFile, KOVRINfile, StatisticsDriveLetter, WasUnable);
  // The retry shows its failure and settles, so there is one retry at most.
  while (result == SaveResult::FailedUntold) {
    char VirtualLetter = DosGetDrive();
    result = FormNewLogWithSaveAllowed2(PathSession, PathKovrin, VirtualLetter, true);
  }
}

std::string StatisticsSlotLockPath() {
  return std::string(1, StatisticsLetter(DriveMapFilePath[0])) + ":\\~HDD" + std::to_string(Drive + 1) + ".LCK";
}

void RenameFileToOtherName(const char* FileName) {
  std::string MainNamePart = FileName;
  if (MainNamePart.size() < 3) return;
  MainNamePart.resize(MainNamePart.size() - 3);
  DosRemove((MainNamePart + "005").c_str());
  for (int generation = 4; generation >= 1; generation--) {
    char From[4], To[4];
    std::snprintf(From, sizeof From, "%03d", generation);
    std::snprintf(To, sizeof To, "%03d", generation + 1);
    DosRename((MainNamePart + From).c_str(), (MainNamePart + To).c_str());
  }
  DosRename(FileName, (MainNamePart + "001").c_str());
}

bool NumberOfSectorsInTheFileIsTheSame(const char* FilePath) {
  char Count[32];
  MaxUnsignedTypeToString(TotalNumberOfSectors, Count);
  const std::string InTotal = std::string("共 ") + Count + " 扇区   ";
  const std::string At = std::string("在 ") + Count + " 扇区   ";
  const int m = static_cast<int>(InTotal.size());  // both texts are equally long

  int handle = DosOpen(FilePath, DOS_RDWR | DOS_BINARY);
  if (handle < 0) return false;
  const char Firsts[] = {InTotal[0], At[0]};
  const bool Found = FindInFile(handle, m, m, std::string_view(Firsts, 2), [&](const char* p, int) {
                       return std::memcmp(p, InTotal.data(), m) == 0 || std::memcmp(p, At.data(), m) == 0 ? m : 0;
                     }) >= 0;
  DosClose(handle);
  return Found;
}

bool FindFileWithSameNumberOfSectors(const char* FolderPath, char* ResultFilePath) {
  bool Found = false;
  std::string SearchPath = std::string(FolderPath) + "\\HDD*.*";
  DosFindData Entry;
  for (int r = DosFindFirst(SearchPath.c_str(), Entry, FilesOnly); r == 0; r = DosFindNext(Entry)) {
    std::string Path = std::string(FolderPath) + "\\" + Entry.name;
    if (!NumberOfSectorsInTheFileIsTheSame(Path.c_str())) continue;
    if (Found) {
      OtherDriveWithSameSectorsNumber = true;  // the owner is ambiguous
      return false;
    }
    Found = true;
    CopyPath(ResultFilePath, 512, Path);
  }
  return Found;
}

bool CheckIfTheFilesSame(const char* File1, const char* File2) {
  int handle1 = DosOpen(File1, DOS_RDWR | DOS_BINARY);
  if (handle1 < 0) return false;
  int handle2 = DosOpen(File2, DOS_RDWR | DOS_BINARY);
  if (handle2 < 0) {
    DosClose(handle1);
    return false;
  }
  bool Same = true;
  std::vector<char> Chunk1(ChunkSize), Chunk2(ChunkSize);
  char* Bytes1 = Chunk1.data();
  char* Bytes2 = Chunk2.data();
  for (;;) {
    int BytesRead1 = DosRead(handle1, Bytes1, ChunkSize);
    int BytesRead2 = DosRead(handle2, Bytes2, ChunkSize);
    if (BytesRead1 < 0 || BytesRead2 < 0 || BytesRead1 != BytesRead2 ||
        std::memcmp(Bytes1, Bytes2, static_cast<size_t>(BytesRead1)) != 0) {
      Same = false;
      break;
    }
    if (BytesRead1 == 0) break;
  }
  DosClose(handle1);
  DosClose(handle2);
  return Same;
}

bool CopyFile(const char* Source, const char* Destination, bool& ExtraPrm) {
  int source = DosOpen(Source, DOS_RDWR | DOS_BINARY);
  if (source < 0) {
    ExtraPrm = false;
    return false;
  }
  int destination = DosOpen(Destination, DOS_RDWR | DOS_BINARY | DOS_CREAT | DOS_EXCL);
  if (destination < 0) {
    DosClose(source);
    ExtraPrm = false;
    return false;
  }
  bool Copied = true;
  std::vector<char> Chunk(ChunkSize);
  for (;;) {
    int n = DosRead(source, Chunk.data(), ChunkSize);
    if (n == 0) break;
    if (n < 0 || DosWrite(destination, Chunk.data(), static_cast<unsigned>(n)) != n) {
      Copied = false;
      break;
    }
  }
  // The copy must be on the medium before anyone relies on it.
  Copied = DosCommit(destination) == 0 && Copied;
  Copied = DosClose(destination) == 0 && Copied;
  DosClose(source);
  if (Copied && CheckIfTheFilesSame(Source, Destination) && CheckIfTheFilesSame(Source, Destination)) return true;
  ExtraPrm = false;
  return false;
}
