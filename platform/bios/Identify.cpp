/*
 * Converts a drive's identity between text and the raw ATA, NVMe and SCSI layouts.
 * BuildIdentifyWords goes from text to IDENTIFY words; the other readers go from a drive's answer
 * to a serial or WWN string, with "" for nothing usable. Serials pass through Trimmed, and both
 * VPD readers take their bounds from VpdEnd. No state is kept between calls, and the fixed-size
 * arrays must be there in full.
 */
#include "platform/bios/Identify.h"

#include <algorithm>
#include <cstdio>

void PutAtaString(uint16_t words[256], int first, int wordCount, const std::string& text) {
  std::string padded = text.substr(0, static_cast<size_t>(wordCount) * 2);
  padded.resize(static_cast<size_t>(wordCount) * 2, ' ');
  for (int i = 0; i < wordCount; ++i) {
    // "AB" becomes 0x4142. The casts to uint8_t keep a character above 0x7F from sign-extending
    // over its neighbour.
    words[first + i] = static_cast<uint16_t>(static_cast<uint8_t>(padded[2 * i]) << 8 |
                                             static_cast<uint8_t>(padded[2 * i + 1]));
  }
}

void BuildIdentifyWords(const IdentifyStrings& strings, uint64_t sectors, uint32_t sectorSize,
                        uint16_t words[256]) {
  std::fill(words, words + 256, 0);
  words[0] = 0x0040;  // fixed (non-removable) ATA device
  PutAtaString(words, 10, 10, strings.serial);
  PutAtaString(words, 23, 4, strings.firmware);
  PutAtaString(words, 27, 20, strings.model);
  words[49] = 1u << 9;  // LBA supported
  // The 28-bit count saturates while words 100-103 hold the full one: 0x12345678 sectors give
  // 0xFFFF and 0x0FFF here, but 0x5678 and 0x1234 there.
  const uint64_t lba28 = std::min<uint64_t>(sectors, 0x0FFFFFFF);
  words[60] = static_cast<uint16_t>(lba28);
  words[61] = static_cast<uint16_t>(lba28 >> 16);
  words[83] = 1u << 14 | 1u << 10;  // 48-bit addressing
  words[86] = 1u << 10;
  for (int i = 0; i < 4; ++i) words[100 + i] = static_cast<uint16_t>(sectors >> (16 * i));
  // "5000C500A1B2C3D4" is stored as 0x5000, 0xC500, 0xA1B2, 0xC3D4. The caller must pass hex
  // digits, as std::stoul throws on a group it cannot parse.
  if (strings.wwn.size() == 16 && strings.wwn[0] == '5') {
    for (int i = 0; i < 4; ++i)
      words[108 + i] = static_cast<uint16_t>(std::stoul(strings.wwn.substr(4 * static_cast<size_t>(i), 4), nullptr, 16));
  }
  if (sectorSize != 512) {
    words[106] = 1u << 14 | 1u << 12;  // words 117-118 hold the logical sector size
    // Counted in 16-bit words: 4096 bytes give 2048 in word 117 and 0 in word 118.
    const uint32_t sizeInWords = sectorSize / 2;
    words[117] = static_cast<uint16_t>(sizeInWords);
    words[118] = static_cast<uint16_t>(sizeInWords >> 16);
  }
}

namespace {

// A drive's string without its padding; "" for the all-ones of a bridge.
std::string Trimmed(std::string text) {
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '\xFF'; })) return "";
  const auto padding = [](char c) { return c == ' ' || c == 0; };
  while (!text.empty() && padding(text.back())) text.pop_back();
  // Only the ends are stripped; blanks inside the text stay.
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), padding));
  return text;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char digits[3];
  for (size_t k = 0; k < count; ++k) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[k]);
    text += digits;
  }
  return text;
}

bool AllZero(const uint8_t* bytes, size_t count) { return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; }); }

// The bytes of a VPD page that hold its data: from byte 4 to the end the
// page length gives, never past what was answered.
size_t VpdEnd(const uint8_t* page, size_t length, uint8_t code) {
  // The header must be complete before its length field is read. A page length of 20 gives an end
  // of 24, or 16 if only 16 bytes were answered; 0 marks the wrong page.
  if (length < 4 || page[1] != code) return 0;
  return std::min(length, 4 + (static_cast<size_t>(page[2]) << 8 | page[3]));
}

}  // namespace

std::string IdentifySerial(const uint16_t words[256]) {
  std::string serial;
  for (int i = 10; i < 20; ++i) {
    serial += static_cast<char>(words[i] >> 8);
    serial += static_cast<char>(words[i] & 0xFF);
  }
  return Trimmed(serial);
}

std::string IdentifyWwn(const uint16_t words[256]) {
  // The top four bits are the NAA type, the first hex digit of the text.
  if ((words[108] >> 12) != 5) return "";
  char text[17];
  std::snprintf(text, sizeof text, "%04X%04X%04X%04X", words[108], words[109], words[110], words[111]);
  return text;
}

std::string NvmeControllerSerial(const uint8_t identify[4096]) {
  return Trimmed(std::string(reinterpret_cast<const char*>(identify + 4), 20));
}

std::string NvmeNamespaceWwn(const uint8_t identify[4096]) {
  if (!AllZero(identify + 104, 16)) return "eui." + Hex(identify + 104, 16);
  if (!AllZero(identify + 120, 8)) return "eui." + Hex(identify + 120, 8);
  return "";
}

std::string VpdUnitSerial(const uint8_t* page, size_t length) {
  const size_t end = VpdEnd(page, length, 0x80);
  return end > 4 ? Trimmed(std::string(reinterpret_cast<const char*>(page + 4), end - 4)) : "";
}

// Walks the designators, each a 4-byte header plus the length in its byte 3. The first fitting NAA
// name returns at once, while an EUI-64 is only remembered, so an NAA further on still wins.
std::string VpdDesignatorWwn(const uint8_t* page, size_t length) {
  constexpr uint8_t kEui64 = 2, kNaa = 3, kBinary = 1;
  const size_t end = VpdEnd(page, length, 0x83);
  std::string eui;
  for (size_t at = 4; at + 4 <= end; at += 4u + page[at + 3]) {
    const uint8_t* d = page + at;
    const size_t size = d[3];
    if (at + 4 + size > end) break;
    const bool logicalUnit = (d[1] >> 4 & 3) == 0;
    // Skipping an empty designator here also makes the read of d[4] below valid.
    if (!logicalUnit || (d[0] & 0x0F) != kBinary || size == 0 || AllZero(d + 4, size)) continue;
    const uint8_t type = d[1] & 0x0F;
    const unsigned naa = d[4] >> 4;
    // The type fixes the size: 8 bytes for NAA 2, 3 and 5, 16 for NAA 6. Other combinations are
    // passed over.
    if (type == kNaa && ((naa == 5 && size == 8) || (naa == 6 && size == 16) || ((naa == 2 || naa == 3) && size == 8)))
      return Hex(d + 4, size);
    if (type == kEui64 && eui.empty() && (size == 8 || size == 12 || size == 16)) eui = "eui." + Hex(d + 4, size);
  }
  return eui;
}
