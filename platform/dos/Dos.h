// DOS file services over host folders. Drive letters map to folders; a DOS
// path ("C:\HDDSTAT\HDD1.log", "result.log") is resolved inside its folder
// and can never leave it. A file without write permission is read-only: it
// cannot be opened for writing or removed.
#pragma once

#include <string>

enum : unsigned {
  DOS_RDONLY = 0x0001,
  DOS_WRONLY = 0x0002,
  DOS_RDWR = 0x0004,
  DOS_CREAT = 0x0100,
  DOS_TRUNC = 0x0200,
  DOS_EXCL = 0x0400,
  DOS_BINARY = 0x8000,  // every file is binary; accepted for the callers' sake
};
enum { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// Maps a drive letter ('A' .. 'Z') to a host folder.
void DosMapDrive(char letter, const std::string& hostFolder);
void DosUnmapAll();
// The host path a DOS path stands for; empty when the drive is unmapped or
// the path would leave its folder.
std::string DosHostPath(const char* dosPath);

// Handles are >= 0; -1 on failure.
int DosOpen(const char* path, unsigned flags);
int DosRead(int handle, void* buffer, unsigned count);     // bytes read, -1 on error
int DosWrite(int handle, const void* buffer, unsigned count);  // bytes written, -1 on error
long DosSeek(int handle, long offset, int whence);         // new offset, -1 on error
// Flushes the file to the medium (DOS "commit file"). 0 on success.
int DosCommit(int handle);
int DosClose(int handle);
// 0 on success, -1 on failure, as the C run-time gives.
int DosRemove(const char* path);
int DosRename(const char* from, const char* to);
int DosMkdir(const char* path);
bool DosFileExists(const char* path);

// Find first / next over one folder, names matched without regard to case
// ("C:\HDDSTAT\HDD*.*"). 0 when a name was found.
struct DosFindData {
  char name[13];        // 8.3 name as the folder holds it
  long size;
  bool directory;
  // internal state
  std::string folder;
  std::string pattern;
  long next;
};
int DosFindFirst(const char* pattern, DosFindData& found);
int DosFindNext(DosFindData& found);

// Current drive letter ('C', 'D' ...).
char DosGetDrive();
void DosSetDrive(char letter);

// Process exit (INT 21h function 4Ch). Runs the exit hook when one is set
// (the host's: terminal restored and the last screen left readable; the
// tests': unwinds back to the scenario), else exits the process.
[[noreturn]] void DosExit(int code);
void SetExitHook(void (*hook)(int code));
