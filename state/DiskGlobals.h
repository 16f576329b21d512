// The chosen drive and the last sector operation's error record.
//
// Globals written here:
//   LastReadWriteError             - by every sector operation (disk/SectorIo.cpp)
//   the chosen drive's globals     - by InitialiseDriveVariables and
//                                    CheckIfSata (disk/Discovery.cpp); Drive by
//                                    ChooseDrive (disk/DriveChoice.cpp)
#pragma once

#include <cstdint>

#include "sectors/MaxUnsignedType.h"

struct ReadWriteError {
  uint32_t ErrorCode = 0;
  bool DenyReadOperation = false;
  bool DenyWriteOperation = false;
  bool AccessToSectorDeniedUnderWindows = false;
  bool DriveNotReady = false;
  bool BreakSector = false;
  bool BreakSectorPrescanOnly = false;
  int16_t MessageNumber = 0;
};
extern ReadWriteError LastReadWriteError;

struct DriveListStruc {
  DriveListStruc() : NumberOfSectors(0) {}
  MaxUnsignedType NumberOfSectors;
  uint16_t BytesPerSector;
  char InterfaceType[8];
  uint16_t Port;
  char Model[40];
  char Version[8];
};

constexpr int DriveArraySize = 128;

// The result buffer of INT 13h function 48h, as the BIOS lays it out
// (EDD 3.0). The size word is set to 73 before every call; the BIOS writes
// back the size it filled (more than 65: the device path block is there).
#pragma pack(push, 1)
struct DriveParametersBuffer {
  uint16_t reserved0;           // buffer size
  uint16_t reserved1;           // information flags
  uint32_t Reserved[3];         // cylinders, heads, sectors per track
  uint32_t NumberOfSectors[2];  // low half, then high half
  uint16_t BytesPerSector;
  uint16_t DPTE[2];             // offset, segment; FFFF:FFFF for none
  uint8_t reserved[45];         // device path information: interface type at
                                // buffer offsets 40-47, device path from 56
};
#pragma pack(pop)
static_assert(sizeof(DriveParametersBuffer) == 75);
extern DriveParametersBuffer AddressPacket;

extern uint16_t LastDriveNumber;
extern uint16_t Drive;
extern DriveListStruc CurrentDriveStruct;
extern MaxUnsignedType TotalNumberOfSectors;
extern uint32_t BytesPerSector;
extern uint32_t MaxNumberOfSectors;
extern MaxUnsignedType MapStep;
extern MaxUnsignedType MapStepNormalized;
extern MaxUnsignedType BarStep;
extern bool OtherDriveWithSameSectorsNumber;
extern bool IsDriveExternal;
extern bool IsDriveSATA;
// The chosen drive is reached through the host's kernel (a block device):
// its controller's mode is the kernel's, and no advice to change it holds.
extern bool IsDriveOnHostKernel;
extern char FullDriveString[255];
extern char DriveStringToUse[255];
extern char PathResult[255];
extern char PathTempResult[255];
extern char PathSession[255];
extern char PathKovrin[255];
