// Sector numbers and counts: one 80-bit extended float, exact for every whole
// number up to 2^64. Differences may go negative and never wrap; division and
// remainder truncate toward zero.
#pragma once

#include <cstdint>

static_assert(sizeof(long double) >= 10, "sector numbers need the 80-bit extended type");

class MaxUnsignedType {
 public:
  MaxUnsignedType() : MainDoubleValue(0) {}
  MaxUnsignedType(const long double imp) : MainDoubleValue(imp) {}

  void Cout() const;

  bool operator==(const MaxUnsignedType& rhs) const { return MainDoubleValue == rhs.MainDoubleValue; }
  bool operator>(const MaxUnsignedType& rhs) const { return MainDoubleValue > rhs.MainDoubleValue; }
  bool operator<(const MaxUnsignedType& rhs) const { return MainDoubleValue < rhs.MainDoubleValue; }
  bool operator<=(const MaxUnsignedType& rhs) const { return MainDoubleValue <= rhs.MainDoubleValue; }
  bool operator>=(const MaxUnsignedType& rhs) const { return MainDoubleValue >= rhs.MainDoubleValue; }
  bool operator!=(const MaxUnsignedType& rhs) const { return MainDoubleValue != rhs.MainDoubleValue; }

  MaxUnsignedType operator%(const MaxUnsignedType& rhs) const;
  MaxUnsignedType operator/(const MaxUnsignedType& rhs) const;
  MaxUnsignedType operator+(const MaxUnsignedType& rhs) const { return MainDoubleValue + rhs.MainDoubleValue; }
  MaxUnsignedType operator-(const MaxUnsignedType& rhs) const { return MainDoubleValue - rhs.MainDoubleValue; }
  MaxUnsignedType operator*(const MaxUnsignedType& rhs) const { return MainDoubleValue * rhs.MainDoubleValue; }
  MaxUnsignedType operator++(int);
  MaxUnsignedType operator--(int);

  uint32_t GetLow() const;
  uint32_t GetHigh() const;
  void SetLow(const uint32_t Low);
  void SetHigh(const uint32_t High);

  long double MainDoubleValue;

 private:
  long double HighPart() const;  // trunc(trunc(v / 65536) / 65536)
};

uint32_t MaxUnsignedTypeToUnsignedLong(MaxUnsignedType inp);
long double MaxUnsignedTypeToDouble(MaxUnsignedType inp);
// Decimal text into the caller's buffer (21 characters hold any value below
// 2^64); no sign, no padding; a negative value gives the empty string.
// Returns its length.
int MaxUnsignedTypeToString(MaxUnsignedType Number, char* String);
void CoutMaxUnsigned(MaxUnsignedType x);
