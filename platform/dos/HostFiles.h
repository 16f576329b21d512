// Whole host files outside the DOS drives: what a report reads (a
// statistics file named by its path, the side files beside it) and writes.
// A reader never waits on a FIFO or a device and never reads without bound;
// a writer's file is either whole or not there.
#pragma once

#include <cstddef>
#include <string>

enum class HostLinks { Follow, Refuse };

// The bytes of the regular file at Path, at most Limit of them. A FIFO, a
// device or a folder is refused without being waited on, and so is a
// symbolic link when Links says so. False with the reason in Error.
bool ReadHostFile(const std::string& Path, size_t Limit, HostLinks Links, std::string& Text, std::string& Error);

// Text as the file at Path: written to a fresh file beside it, flushed to
// the medium and renamed over it. On failure nothing is left of the new
// file and Path is as it was. False with the reason in Error.
bool ReplaceHostFile(const std::string& Path, const std::string& Text, std::string& Error);
