// Finding the drives the BIOS offers, describing each in one line, and
// setting up the chosen one.
#include <cstring>

#include "disk/Disk.h"
#include "disk/DiskTexts.h"
#include "logs/Logs.h"
#include "platform/bios/Bios.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/ScanGlobals.h"

namespace {

// Offsets in the device path block of the function 48h buffer.
constexpr int kInterfaceType = 40 - 30;    // 8 ASCII bytes
constexpr int kDevicePath = 56 - 30;       // first two bytes: SATA port, port multiplier port

bool BeginsWith(const char* field, const char* letters) { return std::strncmp(field, letters, std::strlen(letters)) == 0; }

void AppendNumber(char* line, MaxUnsignedType number) {
  char text[50];
  MaxUnsignedTypeToString(number, text);
  std::strcat(line, text);
}

// Appends `count` bytes of a fixed-size field; a zero byte adds nothing.
void AppendBytes(char* line, const char* field, int count) {
  size_t end = std::strlen(line);
  for (int k = 0; k < count; ++k)
    if (field[k] != 0) line[end++] = field[k];
  line[end] = 0;
}

// Copies at most `limit` bytes of `line`, never half of a GBK character.
void CopyCut(char* to, const char* line, size_t limit) {
  const size_t k = GbkFitColumns(line, limit);
  std::memcpy(to, line, k);
  to[k] = 0;
}

// T / parts, rounded up.
MaxUnsignedType StepFor(MaxUnsignedType T, MaxUnsignedType parts) {
  if (T % parts == 0) return T / parts;
  return (T + parts - T % parts) / parts;
}

// The drive line in the words of `language`.
void BuildDriveLine(char* line, int CurrentArrayPosition, const DriveListStruc& entry, Language language) {
  const MaxUnsignedType SizeInMb = DriveLineMegabytes(entry.NumberOfSectors, entry.BytesPerSector);
  std::strcpy(line, "HDD ");
  AppendNumber(line, CurrentArrayPosition + 1);
  std::strcat(line, ": ");
  if (SizeInMb < 10240) {
    AppendNumber(line, SizeInMb);
    std::strcat(line, TextIn(language, DiskText::MbIn));
  } else {
    AppendNumber(line, SizeInMb / 1024);
    std::strcat(line, TextIn(language, DiskText::GbIn));
  }
  AppendNumber(line, entry.NumberOfSectors);
  std::strcat(line, TextIn(language, DiskText::Sectors));
  if (entry.Model[0] != 0) {
    std::strcat(line, "  ");
    AppendBytes(line, entry.Model, 40);
  } else if (entry.InterfaceType[0] != 0) {
    std::strcat(line, "  ");
    AppendBytes(line, entry.InterfaceType, 6);
    if (BeginsWith(entry.InterfaceType, "SATA") || BeginsWith(entry.InterfaceType, "SCSI") ||
        BeginsWith(entry.InterfaceType, "RAID")) {
      std::strcat(line, TextIn(language, DiskText::Port));
      AppendNumber(line, entry.Port);
    }
  }
}

}  // namespace

void FillDrivesArray(DriveListStruc* DriveArray) {
  for (int i = 1; i <= 127; ++i) {
    const uint8_t biosDrive = static_cast<uint8_t>(0x7F + i);
    AddressPacket.reserved0 = 73;
    const uint8_t status = BiosGetDriveParametersBuffer(biosDrive, &AddressPacket);
    // A drive is absent when the query fails or its whole count is 0; a
    // count that is a multiple of 2^32 has a zero low half and is a drive.
    if (status != 0 || (AddressPacket.NumberOfSectors[0] == 0 && AddressPacket.NumberOfSectors[1] == 0)) break;
    DriveListStruc& entry = DriveArray[LastDriveNumber];
    entry.NumberOfSectors.SetLow(AddressPacket.NumberOfSectors[0]);
    entry.NumberOfSectors.SetHigh(AddressPacket.NumberOfSectors[1]);
    entry.BytesPerSector = AddressPacket.BytesPerSector;
    std::memset(entry.InterfaceType, 0, sizeof entry.InterfaceType);
    std::memset(entry.Model, 0, sizeof entry.Model);
    std::memset(entry.Version, 0, sizeof entry.Version);
    entry.Port = 0;
    if (AddressPacket.reserved0 > 65) GetExtraDriveInfo(DriveArray);
    LastDriveNumber++;
  }
}

void GetExtraDriveInfo(DriveListStruc* DriveArray) {
  DriveListStruc& entry = DriveArray[LastDriveNumber];
  std::memcpy(entry.InterfaceType, AddressPacket.reserved + kInterfaceType, 8);
  // The device path bytes as unsigned: port numbers from 80h up stay whole.
  entry.Port = static_cast<uint16_t>(AddressPacket.reserved[kDevicePath + 1] * 256 +
                                     AddressPacket.reserved[kDevicePath]);
  if (!IsCD) {
    if (AddressPacket.DPTE[0] != 0xFFFF || AddressPacket.DPTE[1] != 0xFFFF) GetDPTE(DriveArray);
  } else if (BeginsWith(entry.InterfaceType, "ATA ")) {
    entry.InterfaceType[0] = 0;
  }
}

// The IDENTIFY words come from the BIOS stand-in of the command block
// registers; a drive that gives none is one whose BSY never cleared, and
// keeps an empty model.
void GetDPTE(DriveListStruc* DriveArray) {
  DriveListStruc& entry = DriveArray[LastDriveNumber];
  uint16_t ResultBuffer[256];
  if (!BiosIdentify(static_cast<uint8_t>(0x80 + LastDriveNumber), ResultBuffer)) return;
  for (int k = 0; k < 20; ++k) {
    entry.Model[2 * k] = static_cast<char>(ResultBuffer[27 + k] >> 8);
    entry.Model[2 * k + 1] = static_cast<char>(ResultBuffer[27 + k] & 0xFF);
  }
  for (int k = 0; k < 4; ++k) {
    entry.Version[2 * k] = static_cast<char>(ResultBuffer[23 + k] >> 8);
    entry.Version[2 * k + 1] = static_cast<char>(ResultBuffer[23 + k] & 0xFF);
  }
}

// The statistics file keeps the drive line in Chinese whatever the screens'
// language, so that a file is read in either; the screens show it in theirs.
void FormDriveString(int CurrentArrayPosition, DriveListStruc* DriveArray) {
  const DriveListStruc& entry = DriveArray[CurrentArrayPosition];
  BuildDriveLine(FullDriveString, CurrentArrayPosition, entry, Language::Chinese);
  char shown[sizeof FullDriveString];
  BuildDriveLine(shown, CurrentArrayPosition, entry, ScreenLanguage);
  CopyCut(DriveStringToUse, shown, 49);
}

void InitialiseDriveVariables(DriveListStruc* DriveArray) {
  LockChosenDrive();
  TotalNumberOfSectors = DriveArray[Drive].NumberOfSectors;
  BytesPerSector = DriveArray[Drive].BytesPerSector;
  FormDriveString(Drive, DriveArray);
  for (int k = 0; k < LastDriveNumber; ++k)
    if (k != Drive && DriveArray[k].NumberOfSectors == TotalNumberOfSectors) OtherDriveWithSameSectorsNumber = true;
  CurrentDriveStruct = DriveArray[Drive];
  if (BeginsWith(CurrentDriveStruct.InterfaceType, "USB")) IsDriveExternal = true;

  std::strcpy(PathResult, "result.log");
  std::strcpy(PathTempResult, "result.tmp");
  std::strcpy(PathSession, "session.log");
  std::strcpy(PathKovrin, "kovrin.log");

  SetDriveSteps();

  DosRemove(PathResult);
  DosRemove(PathTempResult);
  DosRemove(PathSession);
  DosRemove(PathKovrin);
  PleaseWaitScreen();
  LoadStatisticsFromFile(DriveMapFilePath[0]);
  DosRemove(PathResult);
  DosRemove(PathTempResult);
  DosRename(PathKovrin, PathResult);
}

MaxUnsignedType DriveLineMegabytes(MaxUnsignedType Sectors, uint32_t SectorBytes) {
  return Sectors / 1024 * MaxUnsignedType(SectorBytes) / 1024;
}

MapSteps MapStepsOf(MaxUnsignedType Sectors, uint32_t SectorBytes) {
  const MaxUnsignedType M = 65024 / SectorBytes;
  const MaxUnsignedType Step = StepFor(Sectors, 520);
  MapSteps steps{Step, Step};
  if (steps.Step % M != 0) {
    steps.Normalized = steps.Step + (M - steps.Step % M);
    if (M * (steps.Normalized - steps.Step) > steps.Step) steps.Normalized = steps.Step;
  }
  return steps;
}

void SetDriveSteps() {
  MaxNumberOfSectors = 65024 / BytesPerSector;
  const MapSteps steps = MapStepsOf(TotalNumberOfSectors, BytesPerSector);
  MapStep = steps.Step;
  MapStepNormalized = steps.Normalized;
  BarStep = StepFor(TotalNumberOfSectors, 50);
}

void CheckIfSata() {
  // Through the host's kernel the drive is read by the kernel's own AHCI
  // driver: switching the controller to IDE mode is no advice there.
  const BiosDrive* chosen = BiosDriveAt(static_cast<unsigned>(Drive));
  IsDriveOnHostKernel = chosen && !chosen->DevicePath().empty();
  if (!BeginsWith(CurrentDriveStruct.InterfaceType, "SATA") || IsDriveOnHostKernel) return;
  IsDriveSATA = true;
  clrscr();
  struct {
    int x, y, attr;
    const char* text;
  } const lines[] = {
      {37, 4, 0x07, TextFor(DiskText::SataWarning)},
      {17, 7, 0x0F, TextFor(DiskText::SataAhci1)},
      {17, 8, 0x0F, TextFor(DiskText::SataAhci2)},
      {17, 9, 0x0F, TextFor(DiskText::SataAhci3)},
      {16, 17, 0x02, TextFor(DiskText::SataEsc)},
      {15, 18, 0x02, "the SATA controller settings to compatible IDE mode"},
      {30, 19, 0x02, "(in the system BIOS)"},
      {18, 13, 0x84, TextFor(DiskText::SataGoOn)},
  };
  for (const auto& line : lines) {
    gotoxy(line.x, line.y);
    textattr(line.attr);
    cputs(line.text);
  }
  textattr(0x07);
  if (GetWholeKey() == KeyEsc) CloseMapping(0);
  clrscr();
}
