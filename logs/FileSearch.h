// A search of a whole file through platform/dos for the first place that
// holds what the caller looks for: the end block's tag of a log, the drive's
// sector count in a statistics file.
#pragma once

#include <cstring>
#include <string_view>

#include "platform/dos/Dos.h"

// The bytes read at a time.
constexpr int FileSearchWindow = 16384;

// Reads the open file from its start in windows that overlap, so that
// nothing is missed across a window's border. `match(p, available)` is asked
// at every offset in turn whose byte is one of `firsts` and that has at least
// `least` bytes left in the file; `available` (the bytes readable at p) is at
// least `most` unless the file ends sooner. It returns the length of what it
// found at p, 0 for nothing. Returns the file offset just past the first
// find, -1 when there is none or the file cannot be read.
template <typename Match>
long FindInFile(int handle, int least, int most, std::string_view firsts, Match match) {
  constexpr unsigned Window = FileSearchWindow;
  long offset = 0;
  for (;;) {
    const char* Bytes;
    const int n = DosPeek(handle, offset, Window, Bytes);
    if (n < 0) return -1;
    const bool fileEnds = n < static_cast<int>(Window);
    const int lastStart = fileEnds ? n - least : n - most;
    // The next offset from i whose byte may begin a find, or lastStart + 1.
    auto next = [&](int i) {
      int found = lastStart + 1;
      for (const char first : firsts) {
        if (i >= found) break;
        if (const void* at = std::memchr(Bytes + i, first, static_cast<size_t>(found - i)))
          found = static_cast<int>(static_cast<const char*>(at) - Bytes);
      }
      return found;
    };
    for (int i = next(0); i <= lastStart; i = next(i + 1))
      if (const int length = match(Bytes + i, n - i)) return offset + i + length;
    if (fileEnds) return -1;
    offset += lastStart + 1;
  }
}
