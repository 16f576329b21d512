// Regeneration as its tests see it: the disk operations a recording simulated
// drive logs, the content every sector holds of its own, the operations the
// regeneration of one sector and of one block make, and the buffers the scan
// loop hands to it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bios/SimulatedDrive.h"

using Op = SimulatedDrive::Operation;
inline Op R(uint64_t lba, uint16_t n = 1, uint8_t status = 0) { return {false, lba, n, status}; }
inline Op W(uint64_t lba, uint16_t n = 1, uint8_t status = 0) { return {true, lba, n, status}; }

// The bytes a simulated drive's sector holds before anything wrote it.
std::vector<uint8_t> Pattern(uint64_t lba, uint32_t size = 512);

// The 31 operations on `sector`, with the neighbour `next`, of a one-sector
// regeneration whose first read of the sector answers `firstRead`.
std::vector<Op> OneSectorSequence(uint64_t sector, uint64_t next, uint8_t firstRead);
// The operations of a block regeneration of `n` sectors from `first` with
// the neighbour `next`, once the block has been read.
std::vector<Op> BlockSequence(uint64_t first, uint16_t n, uint64_t next);

// The scan loop's buffers as it prepares them: the pattern buffers 3 and 4
// all ones and all zeros, small and large.
struct RegenerationBuffers {
  alignas(4096) uint8_t b1[4096], b2[4096], b3[4096], b4[4096], b5[4096];
  uint8_t* large;
  uint8_t* large3;
  uint8_t* large4;
  uint8_t* large5;
  RegenerationBuffers();
  ~RegenerationBuffers();
  RegenerationBuffers(const RegenerationBuffers&) = delete;
  RegenerationBuffers& operator=(const RegenerationBuffers&) = delete;
};
