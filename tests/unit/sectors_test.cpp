/*
 * Checks the sector number type and the helpers that turn sector counts into megabytes and into
 * plain integers. Expected values are written as long double, and several cases hold only if that
 * type keeps 64 bits of whole number exactly. Text and AllOnes serve the cases with a printed form
 * and with the largest 64-bit number, the latter built from its halves. The megabyte conversions
 * also depend on the global BytesPerSector, so it is set before each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "disk/Disk.h"
#include "sectors/MaxUnsignedType.h"
#include "sectors/WholeNumbers.h"

namespace {

const long double TwoTo32 = 4294967296.0L;
const long double TwoTo64 = 18446744073709551616.0L;

std::string Text(MaxUnsignedType v) {
  char buffer[50];
  // The filler makes a missing terminator visible: the conversion has to write its own, even for a
  // negative value, where the text is empty.
  std::memset(buffer, 'x', sizeof buffer);
  MaxUnsignedTypeToString(v, buffer);
  return buffer;
}

MaxUnsignedType AllOnes() {
  MaxUnsignedType v;
  v.SetLow(0xFFFFFFFFu);
  v.SetHigh(0xFFFFFFFFu);
  return v;
}

TEST(SectorNumber, DecimalText) {
  struct {
    long double value;
    const char* text;
  } cases[] = {
      {0, "0"}, {1, "1"}, {10, "10"}, {1000000007, "1000000007"}, {TwoTo32, "4294967296"}, {-2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << static_cast<double>(c.value);
  EXPECT_EQ(Text(AllOnes()), "18446744073709551615");
}

// The number is high * 2^32 + low, so 3 * 4294967296 + 7 must come apart as high 3 and low 7.
TEST(SectorNumber, HalvesMatchTheTwo32BitWords) {
  struct {
    long double value;
    uint32_t low, high;
  } cases[] = {
      {TwoTo32, 0, 1},
      {4294967295.0L, 0xFFFFFFFFu, 0},
      {TwoTo32 * 3 + 7, 7, 3},
      {TwoTo64 - 1, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    MaxUnsignedType v(c.value);
    EXPECT_EQ(v.GetLow(), c.low) << static_cast<double>(c.value);
    EXPECT_EQ(v.GetHigh(), c.high) << static_cast<double>(c.value);
  }
}

TEST(SectorNumber, SettingOneHalfKeepsTheOther) {
  MaxUnsignedType v(5);
  v.SetHigh(1);
  EXPECT_TRUE(v == MaxUnsignedType(4294967301.0L));
  v.SetLow(0);
  EXPECT_TRUE(v == MaxUnsignedType(TwoTo32));
  EXPECT_TRUE(AllOnes() == MaxUnsignedType(TwoTo64 - 1));
}

// Results may leave the 64-bit range on either side: 3 - 5 stays -2 and compares below zero, and
// all-ones plus one is 2^64, not 0.
TEST(SectorNumber, ArithmeticNeverWraps) {
  MaxUnsignedType d = MaxUnsignedType(3) - MaxUnsignedType(5);
  EXPECT_TRUE(d == MaxUnsignedType(-2));
  EXPECT_TRUE(d < MaxUnsignedType(0));
  EXPECT_TRUE(AllOnes() + 1 == MaxUnsignedType(TwoTo64));
  EXPECT_TRUE(AllOnes() - 1 == MaxUnsignedType(TwoTo64 - 2));
  EXPECT_TRUE(MaxUnsignedType(7) / 2 == 3);
  EXPECT_TRUE(MaxUnsignedType(7) % 2 == 1);
  EXPECT_TRUE(MaxUnsignedType(0) / 5 == 0);
  EXPECT_TRUE(MaxUnsignedType(-7) / 2 == -3);  // toward zero
  // The quotient is 1844674407370955161 and the remainder 5; a quotient rounded up or left with a
  // fraction would not give the number back.
  EXPECT_TRUE((AllOnes() / 10) * 10 + AllOnes() % 10 == AllOnes());
}

TEST(SectorNumber, PostfixStepsReturnTheOldValue) {
  MaxUnsignedType v(41);
  EXPECT_TRUE(v++ == 41);
  EXPECT_TRUE(v == 42);
  EXPECT_TRUE(v-- == 42);
  EXPECT_TRUE(v == 41);
}

// Partial megabytes are dropped: 2047 sectors of 512 bytes are 1048064 bytes, 512 short of one.
// Sector sizes of 520 and 8192 give 0, even where the bytes would fill a megabyte.
TEST(SectorNumber, MegabyteConversions) {
  struct {
    uint32_t bytesPerSector;
    long double sectors, megabytes;
  } toMb[] = {
      {512, 2047, 0}, {512, 2048, 1}, {4096, 256, 1}, {4096, 255, 0}, {2048, 512, 1}, {520, 4096, 0},
  };
  for (const auto& c : toMb) {
    BytesPerSector = c.bytesPerSector;
    EXPECT_TRUE(ConvertFromSectorsToMegaBytes(c.sectors) == c.megabytes)
        << c.bytesPerSector << " " << static_cast<double>(c.sectors);
  }
  struct {
    uint32_t bytesPerSector;
    long double megabytes, sectors;
  } toSectors[] = {
      {512, 5, 10240}, {4096, 5, 1280}, {2048, 1, 512}, {1024, 1, 1024}, {8192, 3, 0},
  };
  for (const auto& c : toSectors) {
    BytesPerSector = c.bytesPerSector;
    EXPECT_TRUE(ConvertFromMegaBytesToSectors(c.megabytes) == c.sectors) << c.bytesPerSector;
  }
  // The loop leaves 8192 in the global, which converts to 0, so a usable size is set again.
  BytesPerSector = 512;
  EXPECT_TRUE(ConvertFromMegaBytesToSectors(1) / 4 == 512);
}

// The nextafter cases sit one step beside a whole number, where a detour through double would
// round 12.99... up to 13.
TEST(WholeNumbers, WholePartTruncates) {
  struct Case {
    long double x;
    int64_t whole;
  };
  const Case cases[] = {
      {0.0L, 0},
      {0.1L, 0},
      {std::nextafter(13.0L, 0.0L), 12},
      {13.0L, 13},
      {std::nextafter(100.0L, 0.0L), 99},
      {100.0L, 100},
      {std::nextafter(10.0L, 20.0L), 10},
      {4503599627370495.5L, 4503599627370495},  // a tie: rounding to nearest goes to even
      {9007199254740993.0L, 9007199254740993},  // no double holds it
  };
  for (const Case& c : cases) EXPECT_EQ(WholePart(c.x), c.whole) << static_cast<double>(c.x);
  // 2^63 - 1 is the largest value that fits; 2^63 itself and negative numbers are refused.
  EXPECT_EQ(Whole(9223372036854775807.0L), 9223372036854775807u);
  EXPECT_FALSE(FitsWhole(9223372036854775808.0L));
  EXPECT_FALSE(FitsWhole(-1.0L));
}

// Every sector number and count, up to the all-ones that stands for "none",
// to a 64-bit integer and back, exactly.
TEST(WholeNumbers, SectorNumbersTo64BitsAndBack) {
  const uint64_t cases[] = {0, 1, 0xFFFFFFFFu, 1ull << 32, (1ull << 32) + 7, 9223372036854775807u,
                            1ull << 63, (1ull << 63) + 1, 18446744073709551614u, UINT64_MAX};
  for (uint64_t n : cases) {
    const MaxUnsignedType sector = Extended(n);
    EXPECT_TRUE(IsWhole64(sector)) << n;
    EXPECT_EQ(Whole64(sector), n);
  }
  EXPECT_EQ(Whole64(AllOnes()), UINT64_MAX);
  // Refused are a negative number, a fraction, and 2^64 and above, the first whole number past
  // all-ones.
  for (long double x : {-1.0L, 0.5L, TwoTo64, TwoTo64 * 2}) EXPECT_FALSE(IsWhole64(x)) << static_cast<double>(x);
}

}  // namespace
