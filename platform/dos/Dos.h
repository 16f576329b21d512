// DOS file services over host folders. Drive letters map to folders; a DOS
// path ("C:\HDDSTAT\HDD1.log", "result.log") is resolved inside its folder
// and can never leave it. A file without write permission is read-only: it
// cannot be opened for writing or removed.
//
// Paths: an optional "X:" drive, then names separated by "\" ("\" at the
// start or not: each drive has one directory level as its current one, the
// root of its folder). Existing names are matched without regard to ASCII
// case, as DOS does; new names are created as given. Refused: "..", "/",
// control characters, and any name that is a symbolic link on the host.
//
// Read-only, as DOS has it: a file (or folder) whose owner write bit is clear
// (chmod a-w, u-w) is read-only for everyone, root included: it cannot be
// opened for writing, removed, renamed over, or (a folder) have entries
// created or removed in it. A whole drive can be made write-protected.
//
// Buffering: each handle keeps a window of the file in memory, so that a
// seek and a short read or write (a log line) costs no system call while it
// stays inside the window. Every call of this layer sees the bytes of every
// earlier call, on any handle of the same file; the bytes reach the host
// file when the window moves, at DosCommit, DosClose and DosExit. An error
// met while writing buffered bytes out is returned (-1) by the call that
// wrote them out (DosWrite, DosRead, DosSeek, DosCommit or DosClose).
#pragma once

#include <string>
#include <vector>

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

// File attributes of find first / next.
enum : unsigned {
  DOS_A_RDONLY = 0x01,
  DOS_A_HIDDEN = 0x02,  // host names starting with "."
  DOS_A_SYSTEM = 0x04,
  DOS_A_SUBDIR = 0x10,
  DOS_A_ARCH = 0x20,
};

// Maps a drive letter ('A' .. 'Z') to a host folder (which must exist).
void DosMapDrive(char letter, const std::string& hostFolder);
void DosUnmapAll();
// The host path a DOS path stands for (existing names in their host case);
// empty when the drive is unmapped or the path is refused.
std::string DosHostPath(const char* dosPath);
// A DOS path as the operator finds it on the host (the DOS path itself when
// the host refuses it, as it does a symbolic link).
std::string HostPathOf(const std::string& DosPath);
// The same for a path without a drive ("HDDSTAT\HDD1.log") inside a host
// folder that no letter is mapped to.
std::string DosHostPathIn(const std::string& hostFolder, const char* path);
// Why the latest call of this layer that failed did so, in words for the
// operator ("/boot/HDDSTAT is a symbolic link", "...: No space left on
// device"); as DOS's extended error, it is not cleared by calls that succeed.
const std::string& DosLastError();

// Handles are >= 5 (0 .. 4 are the DOS standard devices); -1 on failure.
// Without DOS_WRONLY or DOS_RDWR a file is opened for reading only.
// DOS_EXCL with DOS_CREAT fails when the file exists.
int DosOpen(const char* path, unsigned flags);
int DosRead(int handle, void* buffer, unsigned count);     // bytes read, -1 on error
// Bytes written: fewer than count when the medium is full, -1 on error.
int DosWrite(int handle, const void* buffer, unsigned count);
long DosSeek(int handle, long offset, int whence);         // new offset, -1 on error
// The file's bytes at `offset` without a copy: `data` points at up to
// `count` of them (at most 16384; fewer at the end of the file) in the
// handle's buffer, valid until the next call of this layer. The position
// stays. Returns how many, 0 past the end, -1 on error.
int DosPeek(int handle, long offset, unsigned count, const char*& data);
// Flushes the file's data to the medium (DOS "commit file"), and the name
// of a file this handle created with it. 0 on success.
int DosCommit(int handle);
// DosCommit and DosClose also fail when any write on the handle since its
// open did not reach the file in full (an error, or a medium that was full),
// even where that write reported it: a caller that checks the close learns
// of every byte lost.
int DosClose(int handle);
// Whether the open file is this program's own to trust: a regular file of
// one link, owned by the user the program runs as. Its size in `size`.
bool DosOwnFile(int handle, long& size);
// 0 on success, -1 on failure, as the C run-time gives.
int DosRemove(const char* path);
// Fails when `to` exists, as DOS does; both on the same drive.
int DosRename(const char* from, const char* to);
// Atomically gives `from` the name `to`, replacing a file `to` that is not
// read-only; the folder is flushed to the medium afterwards. Either `to`
// is the new file or it is left exactly as it was.
int DosReplace(const char* from, const char* to);
int DosMkdir(const char* path);
bool DosFileExists(const char* path);
bool DosFolderExists(const char* path);

// Find first / next over one folder, names matched without regard to case
// ("C:\HDDSTAT\HDD*.*": "*" and "?" within the name and within the
// extension, as DOS matches them). Read-only and archive files are always
// found; hidden files and folders only when `attributes` asks for them
// (27h: files of every kind, no folders). Names are given in a stable order
// (sorted). 0 when a name was found.
struct DosFindData {
  char name[13];        // 8.3 name as the folder holds it
  long size;
  bool directory;
  // internal state
  std::string folder;
  std::string pattern;
  long next;
  unsigned attributes;
};
int DosFindFirst(const char* pattern, DosFindData& found, unsigned attributes = 0x37);
int DosFindNext(DosFindData& found);

// Current drive letter ('C', 'D' ...). Setting an unmapped letter is ignored.
char DosGetDrive();
void DosSetDrive(char letter);

// Process exit (INT 21h function 4Ch). Writes out and closes every open
// handle, then runs the exit hook when one is set (the host's: terminal
// restored and the last screen left readable; the tests': unwinds back to the
// scenario); the hook must not return. Without a hook, std::exit(code).
[[noreturn]] void DosExit(int code);
void SetExitHook(void (*hook)(int code));

// --- closing notes ---------------------------------------------------------------
// Lines for the operator that the host prints once the program has ended and
// the screen is given back: where files went that could not go where they
// belong, and why. A note given twice is kept once.
void AddClosingNote(const std::string& note);
const std::vector<std::string>& ClosingNotes();

// --- one instance at a time ------------------------------------------------------
// An exclusive lock (flock) for the rest of the process on an open host file;
// 0 when taken (or this process holds it already), else the pid of the
// process that holds it, -1 when that cannot be told.
int LockForThisProcess(int fd);
// The same on the lock file at a host path, made when missing and removed at
// the end; 0 also when it cannot be made.
int LockFileForThisProcess(const std::string& hostPath);
// The same on a lock file by DOS path, made when missing; 0 also when the
// file cannot be had at all (a medium that takes no files shares none).
int DosLockFile(const char* dosPath);
// The same on the file of an open handle, released when the handle is closed.
int DosLockHandle(int handle);
// The pid of the process that holds a flock on the file of `fd` (as
// /proc/locks tells it), -1 when none is known.
int LockHolder(int fd);
// "process 1234 (kovrin)", or "another process" for a pid not known.
std::string ProcessName(int pid);

// --- test hooks: media that refuse writing ---------------------------------------
// Sees every write that reaches a host file, as it is made (host path,
// offset, bytes); nullptr for none.
using DosWriteObserver = void (*)(const std::string& hostPath, long offset, const char* data, size_t count);
void DosSetWriteObserver(DosWriteObserver observer);
// A write-protected drive refuses every open for writing, creation, removal,
// rename and folder creation.
void DosSetWriteProtected(char letter, bool on);
// A full medium: files on the drive may grow by `bytes` more in all; -1 for no
// limit. Writes on such a drive are not buffered: a write that does not fit
// writes what fits and reports the shortfall at once.
void DosSetFreeSpace(char letter, long long bytes);
