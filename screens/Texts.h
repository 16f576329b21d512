// Screen texts by name: each subsystem keeps one table per language beside
// the code that shows them, and asks for a text by the name of its enum
// (which ends with Count).
#pragma once

#include <cstddef>

#include "state/AppGlobals.h"

template <typename Name>
struct NamedText {
  Name name;
  const char* text;  // GBK bytes
};

// A table holds every name once, in the order of the enum.
template <typename Name, size_t N>
constexpr bool InNameOrder(const NamedText<Name> (&table)[N]) {
  for (size_t k = 0; k < N; k++)
    if (static_cast<size_t>(table[k].name) != k) return false;
  return N == static_cast<size_t>(Name::Count);
}

// The cells of a text: a GBK pair is two cells, a byte one. Where string
// literals are UTF-8 (clang, in the fuzzing build) a character of several
// bytes is the pair.
constexpr size_t CellsOf(const char* text) {
  constexpr bool Utf8Literals = sizeof("共") == 4;
  size_t cells = 0;
  for (size_t k = 0; text[k] != 0; k++) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (!Utf8Literals || c < 0x80) cells++;
    else if (c >= 0xC0) cells += 2;
  }
  return cells;
}

// Each English text is plain ASCII and exactly as wide as its Chinese text:
// it takes the same cells, its trailing blanks erasing what the Chinese
// text's erase.
template <typename Name, size_t N>
constexpr bool TakesTheSameCells(const NamedText<Name> (&chinese)[N], const NamedText<Name> (&english)[N]) {
  for (size_t k = 0; k < N; k++) {
    size_t size = 0;
    for (; english[k].text[size] != 0; size++)
      if (static_cast<unsigned char>(english[k].text[size]) >= 0x80) return false;
    if (size != CellsOf(chinese[k].text)) return false;
  }
  return true;
}

template <typename Name, size_t N>
const char* PickText(Language language, const NamedText<Name> (&chinese)[N], const NamedText<Name> (&english)[N],
                     Name name) {
  return (language == Language::English ? english : chinese)[static_cast<size_t>(name)].text;
}
