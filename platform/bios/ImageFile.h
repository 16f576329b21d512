// Opening a drive's image file, for the image backend and for simulated
// drives that keep their content in one.
#pragma once

#include <cstdint>
#include <string>

// Opens `path` read-write, or read-only where writing is refused (`readOnly`
// then true), without access-time updates where the owner allows it. The
// file must be a regular file of at least `minBytes` bytes; it is never
// grown or shortened. Returns the descriptor and its size in `bytes`, or -1
// with the reason in `error` (the path and what is wrong).
int OpenImage(const std::string& path, uint64_t minBytes, bool& readOnly, uint64_t& bytes, std::string& error);
