/*
 * Builds the operation lists a regeneration is compared with, and the buffers it works on.
 */
#include "support/Regeneration.h"

#include <cstring>

#include "screens/Screens.h"
#include "state/ScanGlobals.h"

std::vector<uint8_t> Pattern(uint64_t lba, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  SimulatedDrive::FillPattern(lba, size, bytes.data());
  return bytes;
}

// The count is 4 opening operations, 3 passes of 8 and 3 closing ones: 4 + 24 + 3 = 31. Just the
// first read of the sector carries firstRead; the others expect status 0.
std::vector<Op> OneSectorSequence(uint64_t sector, uint64_t next, uint8_t firstRead) {
  std::vector<Op> ops = {R(next), W(next), R(sector, 1, firstRead), W(sector)};
  for (int pass = 0; pass < 3; pass++)
    ops.insert(ops.end(), {R(next), W(next), R(sector), W(sector), R(next), W(next), R(sector), W(sector)});
  ops.insert(ops.end(), {W(next), W(sector), R(sector)});
  return ops;
}

// The count is 5 + 2 * 8 + 2 = 23. The neighbour is handled as a single sector throughout.
std::vector<Op> BlockSequence(uint64_t first, uint16_t n, uint64_t next) {
  std::vector<Op> ops = {W(first, n), R(next), W(next), W(next), W(first, n)};
  for (int pass = 0; pass < 2; pass++)
    ops.insert(ops.end(), {R(next), W(next), R(first, n), W(first, n), R(next), W(next), R(first, n), W(first, n)});
  ops.insert(ops.end(), {W(next), W(first, n)});
  return ops;
}

RegenerationBuffers::RegenerationBuffers()
    : large(AllocateLargeBuffer()),
      large3(AllocateLargeBuffer()),
      large4(AllocateLargeBuffer()),
      large5(AllocateLargeBuffer()) {
  // b1, b2 and b5 stay uninitialised, so a test must fill them before reading them.
  std::memset(b3, 0xFF, sizeof b3);
  std::memset(b4, 0x00, sizeof b4);
  std::memset(large3, 0xFF, LargeBufferSize);
  std::memset(large4, 0x00, LargeBufferSize);
}

RegenerationBuffers::~RegenerationBuffers() { FreeLargeBuffers(large, large3, large4, large5); }
