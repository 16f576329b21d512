// The only place where sectors are read and written: INT 13h extended read
// and write, each followed by the classification of its status.
#include "disk/Disk.h"
#include "platform/bios/Bios.h"
#include "platform/console/Console.h"
#include "sectors/WholeNumbers.h"

namespace {

enum : uint8_t { ExtendedRead = 0x42, ExtendedWrite = 0x43 };

// The first sector of the last read that worked, for the gone test.
struct GoodRead {
  bool known = false;
  uint8_t drv = 0;
  MaxUnsignedType sector;
};
GoodRead LastGoodRead;

// INT 13h, AH = function, AL = 0, DL = 80h + drv, DS:SI = the packet; the
// status is what comes back in AH. The packet says what to transfer; the
// buffer travels beside it, since a host pointer does not fit its 32 bits.
// A command may last as long as the drive's time limit: the terminal is
// handed the screen as it stands first, so that meanwhile the operator sees
// where the scan is and not a frame from some blocks before.
uint8_t CallInt13(uint8_t function, uint8_t drv, const DiskAddressPacket& packet, void* buffer) {
  ShowScreen();
  const uint8_t biosDrive = static_cast<uint8_t>(0x80 + drv);
  const uint64_t lba = packet.SectorForRead[0] | static_cast<uint64_t>(packet.SectorForRead[1]) << 32;
  return function == ExtendedRead ? BiosExtendedRead(biosDrive, lba, packet.numberForRead, buffer)
                                  : BiosExtendedWrite(biosDrive, lba, packet.numberForRead, buffer);
}

int8_t ReadSectors(MaxUnsignedType sector, uint8_t drv, uint16_t count, void* buffer) {
  if (LastReadWriteError.DenyReadOperation) return 1;
  const DiskAddressPacket packet = FormDiskAddressPacket(sector, count, buffer);
  const uint8_t status = CallInt13(ExtendedRead, drv, packet, buffer);
  FillLastReadWriteError(status);
  if (status == 0) LastGoodRead = {true, drv, sector};
  return static_cast<int8_t>(status);
}

int8_t WriteSectors(bool& WriteError, MaxUnsignedType sector, uint8_t drv, uint16_t count, const void* buffer) {
  if (LastReadWriteError.DenyWriteOperation) return 1;
  const DiskAddressPacket packet = FormDiskAddressPacket(sector, count, buffer);
  const uint8_t status = CallInt13(ExtendedWrite, drv, packet, const_cast<void*>(buffer));
  if (status != 0) WriteError = true;
  FillLastReadWriteError(status);
  return static_cast<int8_t>(status);
}

}  // namespace

// The address field holds the low 32 bits of the buffer's address, where a
// real-mode caller has its offset and segment words.
DiskAddressPacket FormDiskAddressPacket(MaxUnsignedType sector, uint16_t count, const void* buffer) {
  DiskAddressPacket packet;
  packet.sizeForRead = 0x10;
  packet.numberForRead = count;
  packet.addressForRead = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  // A drive's sector is a whole number below 2^63: its words from one
  // conversion (GetLow and GetHigh would each test and convert it).
  const long double x = sector.MainDoubleValue;
  if (FitsWhole(x) && static_cast<long double>(Whole(x)) == x) {
    const uint64_t lba = Whole(x);
    packet.SectorForRead[0] = static_cast<uint32_t>(lba);
    packet.SectorForRead[1] = static_cast<uint32_t>(lba >> 32);
  } else {
    packet.SectorForRead[0] = sector.GetLow();
    packet.SectorForRead[1] = sector.GetHigh();
  }
  return packet;
}

int8_t ReadSector(MaxUnsignedType sectorForRead, uint8_t drv, void* bufferForRead) {
  return ReadSectors(sectorForRead, drv, 1, bufferForRead);
}

int8_t VerifyMultipleSectors(MaxUnsignedType sectorForRead, uint8_t drv, uint16_t NumberOfSectorsToVerify,
                             void* buffer) {
  return ReadSectors(sectorForRead, drv, NumberOfSectorsToVerify, buffer);
}

int8_t WriteSector(bool& WriteError, MaxUnsignedType sectorForWrite, uint8_t drv, const void* bufferForWrite) {
  return WriteSectors(WriteError, sectorForWrite, drv, 1, bufferForWrite);
}

int8_t WriteMultipleSectors(bool& WriteError, MaxUnsignedType sectorForWrite, uint8_t drv,
                            uint16_t NumberOfSectorsToWrite, const void* buffer) {
  return WriteSectors(WriteError, sectorForWrite, drv, NumberOfSectorsToWrite, buffer);
}

// A drive that fails everything (a link or bridge reset, a drive that went
// away) no longer reads what it read before; a bad sector's drive does.
// Before any read has worked, the drive's first or last sector stands in.
bool DriveAnswers(uint8_t drv) {
  alignas(4096) static uint8_t probe[4096];
  if (LastGoodRead.known && LastGoodRead.drv == drv) return ReadSector(LastGoodRead.sector, drv, probe) == 0;
  if (ReadSector(0, drv, probe) == 0) return true;
  return TotalNumberOfSectors > 1 && ReadSector(TotalNumberOfSectors - 1, drv, probe) == 0;
}

void ForgetGoodReads() { LastGoodRead = {}; }

// A data error is an ordinary bad sector; every other failure also marks the
// drive as not ready, and a time-out or a seek failure stops a prescan.
void FillLastReadWriteError(uint32_t ErrorCode) {
  LastReadWriteError.DenyReadOperation = false;
  LastReadWriteError.DenyWriteOperation = false;
  LastReadWriteError.AccessToSectorDeniedUnderWindows = false;
  LastReadWriteError.DriveNotReady = false;
  LastReadWriteError.BreakSector = false;
  LastReadWriteError.BreakSectorPrescanOnly = false;
  LastReadWriteError.MessageNumber = 0;
  LastReadWriteError.ErrorCode = ErrorCode;
  if (ErrorCode == BIOS_TIMEOUT || ErrorCode == BIOS_SEEK_FAILURE) LastReadWriteError.BreakSectorPrescanOnly = true;
  if (ErrorCode == BIOS_TIMEOUT) LastReadWriteError.MessageNumber = 1;
  if (ErrorCode == BIOS_SEEK_FAILURE) LastReadWriteError.MessageNumber = 2;
  if (ErrorCode != BIOS_OK && ErrorCode != BIOS_DATA_ERROR) LastReadWriteError.DriveNotReady = true;
}

MaxUnsignedType ConvertFromSectorsToMegaBytes(MaxUnsignedType x) { return SectorsToMegabytes(x, BytesPerSector); }

MaxUnsignedType SectorsToMegabytes(MaxUnsignedType x, uint32_t SectorBytes) {
  if (SectorBytes == 512) return (x / 2) / 1024;
  return (x * MaxUnsignedType(SectorBytes >> 10)) / 1024;
}

MaxUnsignedType ConvertFromMegaBytesToSectors(MaxUnsignedType x) {
  if (BytesPerSector == 512) return x * 2048;
  if (BytesPerSector == 0) return 0;
  return x * MaxUnsignedType((4096 / BytesPerSector) * 256);
}
