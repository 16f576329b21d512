#include "platform/bios/Identify.h"

#include <algorithm>
#include <cstdio>

void PutAtaString(uint16_t words[256], int first, int wordCount, const std::string& text) {
  std::string padded = text.substr(0, static_cast<size_t>(wordCount) * 2);
  padded.resize(static_cast<size_t>(wordCount) * 2, ' ');
  for (int i = 0; i < wordCount; ++i) {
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
  const uint64_t lba28 = std::min<uint64_t>(sectors, 0x0FFFFFFF);
  words[60] = static_cast<uint16_t>(lba28);
  words[61] = static_cast<uint16_t>(lba28 >> 16);
  words[83] = 1u << 14 | 1u << 10;  // 48-bit addressing
  words[86] = 1u << 10;
  for (int i = 0; i < 4; ++i) words[100 + i] = static_cast<uint16_t>(sectors >> (16 * i));
  if (strings.wwn.size() == 16 && strings.wwn[0] == '5') {
    for (int i = 0; i < 4; ++i)
      words[108 + i] = static_cast<uint16_t>(std::stoul(strings.wwn.substr(4 * static_cast<size_t>(i), 4), nullptr, 16));
  }
  if (sectorSize != 512) {
    words[106] = 1u << 14 | 1u << 12;  // words 117-118 hold the logical sector size
    const uint32_t sizeInWords = sectorSize / 2;
    words[117] = static_cast<uint16_t>(sizeInWords);
    words[118] = static_cast<uint16_t>(sizeInWords >> 16);
  }
}

std::string IdentifySerial(const uint16_t words[256]) {
  std::string serial;
  for (int i = 10; i < 20; ++i) {
    serial += static_cast<char>(words[i] >> 8);
    serial += static_cast<char>(words[i] & 0xFF);
  }
  if (std::all_of(serial.begin(), serial.end(), [](char c) { return c == '\xFF'; })) return "";
  const auto padding = [](char c) { return c == ' ' || c == 0; };
  while (!serial.empty() && padding(serial.back())) serial.pop_back();
  serial.erase(serial.begin(), std::find_if_not(serial.begin(), serial.end(), padding));
  return serial;
}

std::string IdentifyWwn(const uint16_t words[256]) {
  if ((words[108] >> 12) != 5) return "";
  char text[17];
  std::snprintf(text, sizeof text, "%04X%04X%04X%04X", words[108], words[109], words[110], words[111]);
  return text;
}
