// Sector numbers as 64-bit integers, for arithmetic on hot paths (the scan's
// per-block work, the log writer's per-sector lines).
//
// A sector number is a whole number held in extended precision. Converting
// it with a cast truncates, which on the x87 unit means switching the
// rounding mode twice, the costliest thing the scan loop does per block.
// A whole number rounds to itself, so converting it by rounding to nearest
// (the mode the program always runs in) gives the same value for free.
#pragma once

#include <cmath>
#include <cstdint>

#include "sectors/MaxUnsignedType.h"

constexpr long double TwoToThe63 = 9223372036854775808.0L;

// True for the whole numbers from 0 to 2^63 - 1 (every sector of a drive).
inline bool FitsWhole(long double x) { return x >= 0 && x < TwoToThe63; }

// `x` must satisfy FitsWhole and be a whole number.
inline uint64_t Whole(long double x) { return static_cast<uint64_t>(std::llrint(x)); }

// trunc(x) for 0 <= x < 2^63, by rounding to nearest and stepping back.
inline int64_t WholePart(long double x) {
  const int64_t r = std::llrint(x);
  return static_cast<long double>(r) > x ? r - 1 : r;
}

// Every whole number from 0 to 2^64 - 1 (any sector number or count, as the
// logs' integer walks, the undo journal and the reports hold them), to and
// from the extended type. Whole64's argument must be one of them.
inline bool IsWhole64(MaxUnsignedType n) {
  const long double x = n.MainDoubleValue;
  return x >= 0 && x < 18446744073709551616.0L && std::floor(x) == x;
}
inline uint64_t Whole64(MaxUnsignedType n) {
  const long double x = n.MainDoubleValue;
  if (x < TwoToThe63) return Whole(x);
  return Whole(x - TwoToThe63) + (uint64_t{1} << 63);
}
inline MaxUnsignedType Extended(uint64_t n) { return static_cast<long double>(n); }

// Sums and differences of such numbers, exact: below 0 and past 2^64 - 1.
using WideNumber = __int128;
