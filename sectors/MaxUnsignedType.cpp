#include "sectors/MaxUnsignedType.h"

#include <charconv>
#include <cmath>

#include "platform/console/Console.h"
#include "sectors/WholeNumbers.h"

void MaxUnsignedType::Cout() const {
  char text[50];
  MaxUnsignedTypeToString(*this, text);
  StdoutWrite(text);
}

MaxUnsignedType MaxUnsignedType::operator/(const MaxUnsignedType& rhs) const {
  return std::trunc(MainDoubleValue / rhs.MainDoubleValue);
}

MaxUnsignedType MaxUnsignedType::operator%(const MaxUnsignedType& rhs) const {
  return MainDoubleValue - rhs.MainDoubleValue * std::trunc(MainDoubleValue / rhs.MainDoubleValue);
}

MaxUnsignedType MaxUnsignedType::operator++(int) {
  MaxUnsignedType old = *this;
  MainDoubleValue = MainDoubleValue + 1;
  return old;
}

MaxUnsignedType MaxUnsignedType::operator--(int) {
  MaxUnsignedType old = *this;
  MainDoubleValue = MainDoubleValue - 1;
  return old;
}

long double MaxUnsignedType::HighPart() const {
  return std::trunc(std::trunc(MainDoubleValue / 65536.0L) / 65536.0L);
}

// Truncation to a 64-bit integer, low 32 bits kept. Values at or above 2^64
// only arise from MAXSECTORNUMBER arithmetic and keep their low bits as 0.
static uint32_t Low32(long double v) {
  if (v < 0) return static_cast<uint32_t>(static_cast<int64_t>(v));
  if (v >= 18446744073709551616.0L) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

// A whole number below 2^63 (every sector of a drive; the disk address packet
// takes the halves of one per transfer) splits by integer arithmetic.
uint32_t MaxUnsignedType::GetHigh() const {
  if (FitsWhole(MainDoubleValue) && static_cast<long double>(Whole(MainDoubleValue)) == MainDoubleValue)
    return static_cast<uint32_t>(Whole(MainDoubleValue) >> 32);
  return Low32(HighPart());
}

uint32_t MaxUnsignedType::GetLow() const {
  if (FitsWhole(MainDoubleValue) && static_cast<long double>(Whole(MainDoubleValue)) == MainDoubleValue)
    return static_cast<uint32_t>(Whole(MainDoubleValue));
  return Low32(MainDoubleValue - HighPart() * 4294967296.0L);
}

void MaxUnsignedType::SetLow(const uint32_t Low) {
  MainDoubleValue = HighPart() * 4294967296.0L + static_cast<long double>(Low);
}

void MaxUnsignedType::SetHigh(const uint32_t High) {
  MainDoubleValue = (MainDoubleValue - HighPart() * 4294967296.0L) + static_cast<long double>(High) * 4294967296.0L;
}

uint32_t MaxUnsignedTypeToUnsignedLong(MaxUnsignedType inp) { return inp.GetLow(); }

long double MaxUnsignedTypeToDouble(MaxUnsignedType inp) { return inp.MainDoubleValue; }

int MaxUnsignedTypeToString(MaxUnsignedType Number, char* String) {
  // Every sector number of a drive is a whole number below 2^63: its digits
  // come from integer arithmetic, as the logs write one line per sector.
  const long double v = Number.MainDoubleValue;
  if (FitsWhole(v) && static_cast<long double>(Whole(v)) == v) {
    char* const End = std::to_chars(String, String + 20, Whole(v)).ptr;
    *End = 0;
    return static_cast<int>(End - String);
  }
  if (Number == 0) {
    String[0] = '0';
    String[1] = 0;
    return 1;
  }
  char Temp[512];
  int position = 0;
  MaxUnsignedType NextNumber = Number;
  while (NextNumber > 0 && position < 511) {
    Temp[position] = static_cast<char>(MaxUnsignedTypeToUnsignedLong(MaxUnsignedType(48) + NextNumber % 10));
    NextNumber = NextNumber / 10;
    position++;
  }
  for (int k = 0; k < position; k++) String[k] = Temp[position - 1 - k];
  String[position] = 0;
  return position;
}

void CoutMaxUnsigned(MaxUnsignedType x) { x.Cout(); }

