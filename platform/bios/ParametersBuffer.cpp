// The result buffer of INT 13h function 48h (EDD 3.0), byte by byte as the
// BIOS lays it out.
#include <cstring>

#include "platform/bios/Bios.h"

namespace {

// Offsets in the buffer.
constexpr int kSize = 0;             // word: room given by the caller, then the size filled
constexpr int kFlags = 2;            // word
constexpr int kGeometry = 4;         // cylinders, heads, sectors per track: three dwords
constexpr int kSectors = 16;         // qword
constexpr int kBytesPerSector = 24;  // word
constexpr int kDpte = 26;            // offset word, segment word
constexpr int kPathBlock = 30;       // the device path block (EDD 3.0)
// Offsets in the device path block.
constexpr int kEddKey = 30 - 30;           // BEDDh: the block is valid
constexpr int kEddLength = 32 - 30;        // length of the device path information
constexpr int kHostBus = 36 - 30;          // "PCI "
constexpr int kInterfaceType = 40 - 30;    // 8 ASCII bytes
constexpr int kDevicePath = 56 - 30;       // first two bytes: SATA port, port multiplier port
constexpr int kChecksum = 65 - 30;
constexpr uint16_t kEdd11Size = 26;        // up to the sector size
constexpr uint16_t kEdd20Size = 30;        // up to the DPTE pointer
constexpr uint16_t kEdd30Size = 66;        // with the device path block

// Little-endian, as the PC's memory holds them; bytes past the eighth are 0.
void PutLittle(uint8_t* at, uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) at[k] = k < 8 ? static_cast<uint8_t>(value >> (8 * k)) : 0;
}

void PutPathBlock(uint8_t* path, const BiosDriveParameters& params) {
  std::memset(path, 0, kChecksum + 1);
  path[kEddKey] = 0xDD;
  path[kEddKey + 1] = 0xBE;
  path[kEddLength] = 44;
  std::memcpy(path + kHostBus, "PCI ", 4);
  std::memcpy(path + kInterfaceType, params.interfaceType, 8);
  path[kDevicePath] = params.devicePath[0];
  path[kDevicePath + 1] = params.devicePath[1];
  uint8_t sum = 0;
  for (int k = kEddKey; k < kChecksum; ++k) sum = static_cast<uint8_t>(sum + path[k]);
  path[kChecksum] = static_cast<uint8_t>(-sum);
}

}  // namespace

uint8_t BiosGetDriveParametersBuffer(uint8_t biosDrive, void* buffer) {
  BiosDriveParameters params;
  const uint8_t status = BiosGetDriveParameters(biosDrive, params);
  if (status != BIOS_OK) return status;
  uint8_t* b = static_cast<uint8_t*>(buffer);
  const uint16_t room = static_cast<uint16_t>(b[kSize] | b[kSize + 1] << 8);
  if (room < kEdd11Size) return BIOS_BAD_COMMAND;
  PutLittle(b + kFlags, 0x0002, 2);  // geometry valid
  PutLittle(b + kGeometry, 0, 12);
  PutLittle(b + kSectors, params.sectors, 8);
  PutLittle(b + kBytesPerSector, params.bytesPerSector, 2);
  PutLittle(b + kSize, kEdd11Size, 2);
  if (room < kEdd20Size) return BIOS_OK;
  // The table extension stands for the drive's IDENTIFY words; its address
  // only has to differ from FFFF:FFFF.
  PutLittle(b + kDpte, params.hasDpte ? static_cast<uint16_t>((biosDrive & 0x7F) * 16) : 0xFFFF, 2);
  PutLittle(b + kDpte + 2, params.hasDpte ? 0xF000 : 0xFFFF, 2);
  PutLittle(b + kSize, kEdd20Size, 2);
  if (room < kEdd30Size || !params.hasDevicePath) return BIOS_OK;
  PutPathBlock(b + kPathBlock, params);
  PutLittle(b + kSize, kEdd30Size, 2);
  return BIOS_OK;
}
