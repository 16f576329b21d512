// Screen texts by name: each subsystem keeps one table per language beside
// the code that shows them, and asks for a text by the name of its enum
// (which ends with Count).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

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

// English texts are plain ASCII, whatever their width.
template <typename Name, size_t N>
constexpr bool PlainEnglish(const NamedText<Name> (&english)[N]) {
  for (size_t k = 0; k < N; k++)
    for (size_t b = 0; english[k].text[b] != 0; b++)
      if (static_cast<unsigned char>(english[k].text[b]) >= 0x80) return false;
  return true;
}

// Sentences with %1, %2... where values go: the English plain and, values
// apart, each in either language no wider than `cells`.
template <typename Name, size_t N>
constexpr bool FitIn(size_t cells, const NamedText<Name> (&chinese)[N], const NamedText<Name> (&english)[N]) {
  const auto width = [](const char* text) {
    size_t marks = 0;
    for (size_t k = 0; text[k] != 0; k++)
      if (text[k] == '%' && text[k + 1] >= '1' && text[k + 1] <= '9') marks++;
    return CellsOf(text) - 2 * marks;
  };
  for (size_t k = 0; k < N; k++)
    if (width(chinese[k].text) > cells || width(english[k].text) > cells) return false;
  return PlainEnglish(english);
}

// `text` with %1, %2... replaced by `values` in turn ('%' is never half of a
// GBK pair).
std::string Filled(const char* text, std::initializer_list<std::string> values);

// A text of the screens' language, with the host's values in it, as a line
// on the terminal: the Chinese texts' GBK in UTF-8 (in English the values'
// own bytes pass as they are), escaped.
std::string ForTheTerminal(const std::string& text);

template <typename Name, size_t N>
const char* PickText(Language language, const NamedText<Name> (&chinese)[N], const NamedText<Name> (&english)[N],
                     Name name) {
  return (language == Language::English ? english : chinese)[static_cast<size_t>(name)].text;
}
