// IDENTIFY DEVICE data made up from what a host or a drive description tells
// of a drive, in the ATA layout (strings with the first character in the
// high byte of each word).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct IdentifyStrings {
  std::string serial;    // words 10-19, 20 characters
  std::string firmware;  // words 23-26, 8 characters
  std::string model;     // words 27-46, 40 characters
  std::string wwn;       // words 108-111, 16 hex digits (NAA 5), "" for none
};

// Fills all 256 words: the strings blank-padded (longer ones cut), LBA and
// 48-bit addressing with `sectors`, the logical sector size when it is not 512.
void BuildIdentifyWords(const IdentifyStrings& strings, uint64_t sectors, uint32_t sectorSize,
                        uint16_t words[256]);

// The serial number of IDENTIFY data without its padding; "" when the
// words hold none (blanks, NULs, or the all-ones of a bridge).
std::string IdentifySerial(const uint16_t words[256]);
// The WWN of words 108-111 as 16 hex digits; "" unless it is an IEEE
// registered name (NAA 5), the only kind ATA drives give.
std::string IdentifyWwn(const uint16_t words[256]);

// The identity other buses give, from the bytes their drives answer with.
// Strings lose their padding (blanks, NULs); "" where a field gives nothing.
//
// NVMe Identify Controller (4096 bytes): the serial number, bytes 4-23.
std::string NvmeControllerSerial(const uint8_t identify[4096]);
// NVMe Identify Namespace (4096 bytes): the NGUID (bytes 104-119) as "eui."
// and 32 hex digits, else the EUI-64 (bytes 120-127) as "eui." and 16; ""
// when both are zero.
std::string NvmeNamespaceWwn(const uint8_t identify[4096]);
// SCSI VPD page 80h (unit serial number) of `length` bytes as the device
// answered it.
std::string VpdUnitSerial(const uint8_t* page, size_t length);
// SCSI VPD page 83h (device identification): the logical unit's NAA
// designator in hex ("5000C500A1B2C3D4"), else its EUI-64 one as "eui." and
// hex; designators of a port or a target, or cut short, do not count.
std::string VpdDesignatorWwn(const uint8_t* page, size_t length);

// Copies `text` into `wordCount` words starting at `first`, ATA byte order.
void PutAtaString(uint16_t words[256], int first, int wordCount, const std::string& text);
