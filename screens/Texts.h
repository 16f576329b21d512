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

template <typename Name, size_t N>
const char* PickText(Language language, const NamedText<Name> (&chinese)[N], const NamedText<Name> (&english)[N],
                     Name name) {
  return (language == Language::English ? english : chinese)[static_cast<size_t>(name)].text;
}
