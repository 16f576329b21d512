// What the fuzz targets share: a work folder as the current DOS drive D:,
// the globals of one drive, and an input cut into several files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Maps the work folder (made once, removed at exit) as D:, empties it, and
// sets the globals of a drive of `sectors` sectors: map cells of 100 and scan
// blocks of 10 sectors, the work files of the merge, no resume points.
void UseFuzzDrive(long double sectors);
// Writes a file of the work folder, by its name in it.
void PutFuzzFile(const char* name, std::string_view bytes);
// The input cut at each line "#####" into at most `parts` pieces; the last
// piece keeps what follows.
std::vector<std::string_view> SplitFuzzInput(const uint8_t* data, size_t size, size_t parts);
// A broken promise of the code under test: reported like a crash.
[[noreturn]] void FuzzFinding(const char* what);
