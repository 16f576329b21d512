// Drive access: sector I/O with its error record, drive discovery and
// identification, the drive choice screen. Its globals: state/DiskGlobals.h.
#pragma once

#include <cstdint>

#include "state/DiskGlobals.h"

// --- sector I/O --------------------------------------------------------------

#pragma pack(push, 1)
struct DiskAddressPacket {
  uint16_t sizeForRead;      // 10h: packet size 16, reserved 0
  uint16_t numberForRead;    // sectors to transfer
  uint32_t addressForRead;   // offset word, then segment word
  uint32_t SectorForRead[2]; // LBA: low half, then high half
};
#pragma pack(pop)
static_assert(sizeof(DiskAddressPacket) == 16);

// Each returns the BIOS status (0 success), or 1 when refused by a deny flag.
// Buffers hold count * BytesPerSector bytes. Writes set WriteError on failure
// and never clear it.
int8_t ReadSector(MaxUnsignedType sectorForRead, uint8_t drv, void* bufferForRead);
int8_t VerifyMultipleSectors(MaxUnsignedType sectorForRead, uint8_t drv, uint16_t NumberOfSectorsToVerify,
                             void* buffer);
int8_t WriteSector(bool& WriteError, MaxUnsignedType sectorForWrite, uint8_t drv, const void* bufferForWrite);
int8_t WriteMultipleSectors(bool& WriteError, MaxUnsignedType sectorForWrite, uint8_t drv,
                            uint16_t NumberOfSectorsToWrite, const void* buffer);
void FillLastReadWriteError(uint32_t ErrorCode);
// The gone test: the first sector of the last read of drive `drv` that
// worked reads again (when none has since ForgetGoodReads, the chosen
// drive's first or last sector reads). Leaves the record of its own read.
bool DriveAnswers(uint8_t drv);
void ForgetGoodReads();
// The packet an operation sends (for tests of its layout).
DiskAddressPacket FormDiskAddressPacket(MaxUnsignedType sector, uint16_t count, const void* buffer);

// Sectors of `BytesPerSector` bytes (the chosen drive's) to whole megabytes (2^20 bytes), and back.
MaxUnsignedType ConvertFromSectorsToMegaBytes(MaxUnsignedType x);
// The same for sectors of any size.
MaxUnsignedType SectorsToMegabytes(MaxUnsignedType x, uint32_t SectorBytes);
MaxUnsignedType ConvertFromMegaBytesToSectors(MaxUnsignedType x);

// --- discovery and identification ---------------------------------------------

void FillDrivesArray(DriveListStruc* DriveArray);
void GetExtraDriveInfo(DriveListStruc* DriveArray);
void GetDPTE(DriveListStruc* DriveArray);
void FormDriveString(int CurrentArrayPosition, DriveListStruc* DriveArray);
void InitialiseDriveVariables(DriveListStruc* DriveArray);
// Takes the lock of the chosen drive's statistics slot; a second instance
// is told who holds it and ends with exit code 2.
void LockChosenDrive();
// The block size and the map and bar steps of a drive of TotalNumberOfSectors
// sectors of BytesPerSector bytes (part of InitialiseDriveVariables).
void SetDriveSteps();
// The map steps SetDriveSteps gives a drive of that size.
struct MapSteps {
  MaxUnsignedType Step;        // MapStep
  MaxUnsignedType Normalized;  // MapStepNormalized: whole blocks where that keeps 520 cells
};
MapSteps MapStepsOf(MaxUnsignedType Sectors, uint32_t SectorBytes);
// The size in megabytes that the drive line names ("76 Gb" is its megabytes / 1024).
MaxUnsignedType DriveLineMegabytes(MaxUnsignedType Sectors, uint32_t SectorBytes);
void CheckIfSata();

// --- drive choice ---------------------------------------------------------------

void ChooseDrive();
