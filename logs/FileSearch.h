// A search of a whole file through platform/dos for the first place that
// holds what the caller looks for: the end block's tag of a log, the drive's
// sector count in a statistics file.
#pragma once

#include "platform/dos/Dos.h"

// Reads the open file from its start in windows of 512 bytes that overlap, so
// that nothing is missed across a window's border. `match(p, available)` is
// asked at every offset in turn that has at least `least` bytes left in the
// file; `available` (the bytes readable at p) is at least `most` unless the
// file ends sooner. It returns the length of what it found at p, 0 for
// nothing. Returns the file offset just past the first find, -1 when there is
// none or the file cannot be read.
template <typename Match>
long FindInFile(int handle, int least, int most, Match match) {
  constexpr int Window = 512;
  char Bytes[Window];
  long offset = 0;
  while (DosSeek(handle, offset, DOS_SEEK_SET) >= 0) {
    const int n = DosRead(handle, Bytes, Window);
    const bool fileEnds = n < Window;
    const int lastStart = fileEnds ? n - least : n - most;
    for (int i = 0; i <= lastStart; i++)
      if (const int length = match(Bytes + i, n - i)) return offset + i + length;
    if (fileEnds) return -1;
    offset += lastStart + 1;
  }
  return -1;
}
