#include "platform/dos/Dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/charset/Charset.h"

namespace {

// A default-constructed value is an unmapped drive, which is how DosUnmapAll clears the table.
struct MappedDrive {
  bool mapped = false;
  std::string root;  // real path of the host folder
  bool writeProtected = false;
  long long freeSpace = -1;  // -1: no limit
};
// Indexed by letter minus 'A'. ResolvedPath and OpenFile keep pointers into this array, so its
// entries must stay where they are.
MappedDrive drives[26];
// Used for paths without a drive letter. DosSetDrive stores it in upper case and accepts mapped
// drives alone.
char currentDrive = 'C';
void (*exitHook)(int) = nullptr;
// A successful call does not clear it, so it means something only right after a failure that set
// it.
std::string lastError;

// Records why the call fails; returns -1 for the caller to return.
int Fail(const std::string& why) {
  lastError = why;
  return -1;
}
// Call it straight after the failing call, while errno still belongs to that call.
int FailErrno(const std::string& what) { return Fail(what + ": " + std::strerror(errno)); }
bool Refuse(const std::string& why) { return Fail(why), false; }
bool RefuseErrno(const std::string& what) { return FailErrno(what), false; }
// Links are never followed: one could lead anywhere on the host.
bool RefuseLink(const std::string& path) { return Refuse(path + " is a symbolic link, which is not followed"); }

// Null means the character is no ASCII letter. A letter gets its slot even when nothing is mapped
// there, so callers that need a mapping test it themselves: 'c' and 'C' both give entry 2.
MappedDrive* DriveOf(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return nullptr;
  return &drives[letter - 'A'];
}

// --- path resolution ------------------------------------------------------------

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only a to z are folded; bytes above 0x7F must be equal as they stand.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

// Names of a folder, "." and ".." left out, sorted; with `error`, the errno
// of a listing that could not be read (0 when it was read whole).
std::vector<std::string> FolderNames(int folder, int* error = nullptr) {
  std::vector<std::string> names;
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    if (error) *error = errno;
    if (fd >= 0) close(fd);
    return names;
  }
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    errno = 0;
  }
  if (error) *error = errno;
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The host name of `want` in `folder`: the exact name when it exists, else the
// first name equal to it without regard to case. A folder that could not be
// looked in (a medium error, a name too long) is Unreadable, with errno set:
// that is told as itself, never as a missing file.
enum class Match { Found, Missing, Unreadable };
Match MatchName(int folder, const std::string& want, std::string& found) {
  struct stat st;
  if (fstatat(folder, want.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    found = want;
    return Match::Found;
  }
  if (errno != ENOENT) return Match::Unreadable;
  int error = 0;
  for (const std::string& name : FolderNames(folder, &error)) {
    if (SameNameIgnoringCase(name, want)) {
      found = name;
      return Match::Found;
    }
  }
  errno = error;
  return error == 0 ? Match::Missing : Match::Unreadable;
}

// Splits the part of a DOS path after its drive into names. GBK pairs are
// kept whole, so a trail byte that looks like "\" does not split a name.
// False for a refused path.
bool SplitNames(const char* rest, std::vector<std::string>& names) {
  std::string name;
  // Ends the name gathered so far. Empty names and "." are dropped, so "\A\\.\B" gives A and B; a
  // name made of two or more dots refuses the path, so there is no way upwards.
  auto endName = [&]() {
    if (name.empty() || name == ".") {
      name.clear();
      return true;
    }
    if (name.find_first_not_of('.') == std::string::npos) return false;  // "..", "..."
    names.push_back(name);
    name.clear();
    return true;
  };
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(rest); *p; p++) {
    if (GbkCharLength(p, 2) == 2) {
      name += static_cast<char>(p[0]);
      name += static_cast<char>(p[1]);
      p++;
      continue;
    }
    if (*p == '\\') {
      if (!endName()) return false;
      continue;
    }
    // Resolve has already cut off the drive's colon, so one met here is out of place. A "/" would
    // act as a separator on the host and split a name behind this function's back.
    if (*p < 0x20 || *p == '/' || *p == ':' || *p == '*' || *p == '?' || *p == 0x7F) return false;
    name += static_cast<char>(*p);
  }
  // The last name has no backslash after it, so it is ended here. After a trailing backslash this
  // adds nothing.
  return endName();
}

// A DOS path resolved to a host folder (held open) and a last name in it.
struct ResolvedPath {
  MappedDrive* drive = nullptr;
  int folder = -1;   // the folder that holds `name`
  std::string name;  // host spelling when it exists, else as given
  std::string given; // as the DOS path spells it
  bool exists = false;
  struct stat st = {};
  std::string hostPath;

  // The object owns the descriptor in `folder`. Copying is deleted because two copies would close
  // the same number twice.
  ResolvedPath() = default;
  ResolvedPath(const ResolvedPath&) = delete;
  ResolvedPath& operator=(const ResolvedPath&) = delete;
  ~ResolvedPath() {
    if (folder >= 0) close(folder);
  }
};

// The names of `rest` (a DOS path without its drive) inside the host folder
// `root`: every name but the last must be an existing folder; none may be a
// symbolic link. With `wantFolder` the whole path names a folder and `name`
// is empty.
bool ResolveIn(const std::string& root, const char* rest, ResolvedPath& out, bool wantFolder) {
  std::vector<std::string> names;
  if (!SplitNames(rest, names) || (!wantFolder && names.empty()))
    return Refuse(std::string("not a usable path: ") + rest);

  out.folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.folder < 0) return RefuseErrno(root);
  out.hostPath = root;
  size_t folders = wantFolder ? names.size() : names.size() - 1;
  for (size_t i = 0; i < folders; i++) {
    std::string host;
    const Match match = MatchName(out.folder, names[i], host);
    if (match == Match::Unreadable) return RefuseErrno(out.hostPath + "/" + names[i]);
    if (match == Match::Missing) return Refuse(out.hostPath + "/" + names[i] + " does not exist");
    int next = openat(out.folder, host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // O_NOFOLLOW with O_DIRECTORY gives ENOTDIR for a link: say which it is.
      const int error = errno;
      struct stat st;
      if (fstatat(out.folder, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return RefuseLink(out.hostPath + "/" + host);
      if (error == ENOTDIR) return Refuse(out.hostPath + "/" + host + " is not a folder");
      errno = error;
      return RefuseErrno(out.hostPath + "/" + host);
    }
    close(out.folder);
    out.folder = next;
    out.hostPath += "/" + host;
  }
  if (wantFolder) return true;

  out.name = out.given = names.back();
  std::string host;
  const Match match = MatchName(out.folder, out.name, host);
  if (match == Match::Unreadable) return RefuseErrno(out.hostPath + "/" + out.name);
  if (match == Match::Found) {
    if (fstatat(out.folder, host.c_str(), &out.st, AT_SYMLINK_NOFOLLOW) != 0)
      return RefuseErrno(out.hostPath + "/" + host);
    if (S_ISLNK(out.st.st_mode)) return RefuseLink(out.hostPath + "/" + host);
    out.name = host;
    out.exists = true;
  }
  out.hostPath += "/" + out.name;
  return true;
}

bool Resolve(const char* dosPath, ResolvedPath& out, bool wantFolder = false) {
  if (!dosPath) return false;
  char letter = currentDrive;
  const char* rest = dosPath;
  if (((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z')) && dosPath[1] == ':') {
    letter = dosPath[0];
    rest = dosPath + 2;
  }
  out.drive = DriveOf(letter);
  if (!out.drive || !out.drive->mapped) return Refuse(std::string("no drive ") + letter + ":");
  return ResolveIn(out.drive->root, rest, out, wantFolder);
}

// The owner's write bit stands for the DOS read-only attribute. It does not tell whether this
// process may write; the host decides that at the call itself.
bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Entries may be created, removed or renamed in the folder.
bool FolderWritable(const ResolvedPath& r) {
  if (r.drive->writeProtected) return Refuse(r.drive->root + " is write-protected");
  struct stat st;
  if (fstat(r.folder, &st) != 0) return RefuseErrno(r.hostPath);
  if (ReadOnly(st)) return Refuse("the folder of " + r.hostPath + " is read-only");
  return true;
}

// The file may be opened for writing, removed or replaced.
bool FileWritable(const ResolvedPath& r) {
  if (r.drive->writeProtected) return Refuse(r.drive->root + " is write-protected");
  if (ReadOnly(r.st)) return Refuse(r.hostPath + " is read-only");
  return true;
}

// --- handles and their windows ---------------------------------------------------

constexpr int FirstHandle = 5;
// Handles run from 5 to 44, each being FirstHandle plus its slot in `files`.
constexpr int HandleCount = 40;
// Also the largest count DosPeek accepts, and the size at which reads and writes start to bypass
// the window.
constexpr size_t WindowSize = 16384;

// The window mirrors the file's bytes [windowStart, windowStart + windowLength);
// bytes [dirtyFrom, dirtyTo) of it are newer than the host file.
struct OpenFile {
  bool used = false;
  int fd = -1;
  MappedDrive* drive = nullptr;
  bool readable = false;
  bool writable = false;
  // Device and inode together identify the host file, whatever path or spelling it was opened by.
  dev_t dev = 0;
  ino_t ino = 0;
  int sharers = 0;  // other handles open on the same file
  // The handle's own position. Transfers use pread and pwrite, so the descriptor's position plays
  // no part.
  off_t pos = 0;
  std::vector<char> window;
  off_t windowStart = 0;
  // Zero means there is no window, and windowStart then says nothing.
  size_t windowLength = 0;
  bool windowReachesEnd = false;  // nothing in the file after the window
  // Offsets within the window, not within the file. Equal values mean nothing waits to be written.
  size_t dirtyFrom = 0;
  size_t dirtyTo = 0;
  bool failed = false;  // buffered bytes could not be written out
  int createdIn = -1;   // the folder of a file this handle created, until committed
  bool lost = false;    // some write since the open did not reach the file
  std::string hostPath;
};
// A slot is reset by assigning a fresh OpenFile, which closes no descriptor; DosClose does that
// first.
OpenFile files[HandleCount];

OpenFile* FileOf(int handle) {
  if (handle < FirstHandle || handle >= FirstHandle + HandleCount) return nullptr;
  OpenFile* f = &files[handle - FirstHandle];
  return f->used ? f : nullptr;
}

bool SameFile(const OpenFile& a, const OpenFile& b) { return a.dev == b.dev && a.ino == b.ino; }

DosWriteObserver writeObserver = nullptr;

ssize_t WriteFully(int fd, const char* data, size_t count, off_t at, const std::string& hostPath) {
  if (writeObserver) writeObserver(hostPath, at, data, count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(fd, data + done, count - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// A count below the request means the end of the file, or an error after some bytes were read; 0
// means `at` is at or past the end.
ssize_t ReadFully(int fd, char* data, size_t count, off_t at) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, data + done, count - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Forgets the newer bytes as well, so WriteOut must come first where they still matter. The
// buffer's memory is kept for the next window.
void DropWindow(OpenFile& f) {
  f.windowLength = 0;
  f.windowReachesEnd = false;
  f.dirtyFrom = f.dirtyTo = 0;
}

// Writes the window's newer bytes to the host file. 0, or -1 on failure (the
// window is then dropped: the host file is what is left).
int WriteOut(OpenFile& f) {
  if (f.dirtyTo <= f.dirtyFrom) return 0;
  size_t count = f.dirtyTo - f.dirtyFrom;
  ssize_t n = WriteFully(f.fd, f.window.data() + f.dirtyFrom, count, f.windowStart + static_cast<off_t>(f.dirtyFrom), f.hostPath);
  f.dirtyFrom = f.dirtyTo = 0;
  if (n != static_cast<ssize_t>(count)) {
    DropWindow(f);
    f.lost = true;
    return FailErrno(f.hostPath);
  }
  return 0;
}

// Before an access to `self`: the other handles of the same file write their
// bytes out, and forget their windows when `self` is about to write.
void SyncSharers(OpenFile& self, bool writing) {
  // The usual case of a file open once costs no walk through the table. For a read, the others
  // keep their windows, which then agree with the host file.
  if (self.sharers == 0) return;
  for (OpenFile& other : files) {
    if (!other.used || &other == &self || !SameFile(other, self)) continue;
    // The failure belongs to the other handle, not to the one in use now. It is kept there until
    // that handle's next write, commit or close picks it up.
    if (WriteOut(other) < 0) other.failed = true;
    if (writing) DropWindow(other);
  }
}

// Reading the flag clears it, so one failure is passed on once; `lost` is what remains set for the
// rest of the open.
bool TakeFailure(OpenFile& f) {
  bool failed = f.failed;
  f.failed = false;
  return failed;
}

// Write on a drive with a free-space limit: unbuffered, clipped to what fits.
int WriteLimited(OpenFile& f, const char* data, unsigned count) {
  if (WriteOut(f) < 0) return -1;
  DropWindow(f);
  struct stat st;
  if (fstat(f.fd, &st) != 0) return -1;
  long long room = static_cast<long long>(st.st_size) + f.drive->freeSpace - f.pos;
  long long fits = std::clamp<long long>(room, 0, count);
  if (fits < count) Fail(f.hostPath + ": no space left on the medium");
  if (fits == 0) return 0;
  ssize_t n = WriteFully(f.fd, data, static_cast<size_t>(fits), f.pos, f.hostPath);
  if (n < 0) return FailErrno(f.hostPath);
  off_t end = f.pos + n;
  if (end > st.st_size) f.drive->freeSpace -= end - st.st_size;
  f.pos = end;
  return static_cast<int>(n);
}

int WriteBuffered(OpenFile& f, const char* data, unsigned count) {
  if (count > WindowSize) {
    if (WriteOut(f) < 0) return -1;
    DropWindow(f);
    ssize_t n = WriteFully(f.fd, data, count, f.pos, f.hostPath);
    if (n < 0) return FailErrno(f.hostPath);
    f.pos += n;
    return static_cast<int>(n);
  }
  off_t windowEnd = f.windowStart + static_cast<off_t>(f.windowLength);
  bool fits = f.windowLength > 0 && f.pos >= f.windowStart && f.pos <= windowEnd &&
              f.pos + static_cast<off_t>(count) <= f.windowStart + static_cast<off_t>(WindowSize);
  if (!fits) {
    if (WriteOut(f) < 0) return -1;
    DropWindow(f);
    f.windowStart = f.pos;
  }
  if (f.window.size() < WindowSize) f.window.resize(WindowSize);
  size_t from = static_cast<size_t>(f.pos - f.windowStart);
  size_t to = from + count;
  std::memcpy(f.window.data() + from, data, count);
  if (f.dirtyTo > f.dirtyFrom) {
    f.dirtyFrom = std::min(f.dirtyFrom, from);
    f.dirtyTo = std::max(f.dirtyTo, to);
  } else {
    f.dirtyFrom = from;
    f.dirtyTo = to;
  }
  // A window that reached the end still does: the file grew by this write.
  f.windowLength = std::max(f.windowLength, to);
  f.pos += count;
  return static_cast<int>(count);
}

// Buffered bytes exist only in memory until written, so ending the program without this would lose
// them.
void CloseAllHandles() {
  for (int h = FirstHandle; h < FirstHandle + HandleCount; h++)
    if (FileOf(h)) DosClose(h);
}

// --- find first / next -------------------------------------------------------------

// One field (name or extension) against its pattern: "*" any run, "?" one
// character (or none at the field's end), others equal without regard to case.
bool MatchField(const char* pattern, const char* text) {
  while (*pattern) {
    if (*pattern == '*') {
      // Tries the rest of the pattern at each position, the empty run first, and gives up once the
      // text has run out. The loop is left only by its returns.
      for (;; text++) {
        if (MatchField(pattern + 1, text)) return true;
        if (!*text) return false;
      }
    }
    if (*pattern == '?') {
      pattern++;
      if (*text) text++;
      continue;
    }
    // At the end of the text its zero byte differs from the pattern's character, so the match
    // fails before either pointer runs on.
    if (UpperAscii(*pattern) != UpperAscii(*text)) return false;
    pattern++;
    text++;
  }
  return !*text;
}

// "A.B.C" splits into "A.B" and "C". A name whose only dot comes first, such as ".profile", has no
// extension.
void SplitAtLastDot(const std::string& s, std::string& base, std::string& ext) {
  size_t dot = s.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    base = s;
    ext.clear();
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

// "*.*" also matches README, because "*" accepts an empty extension, while "*" alone has an empty
// extension pattern and so matches only names without one.
bool MatchDosPattern(const std::string& pattern, const std::string& name) {
  std::string pBase, pExt, nBase, nExt;
  SplitAtLastDot(pattern, pBase, pExt);
  SplitAtLastDot(name, nBase, nExt);
  return MatchField(pBase.c_str(), nBase.c_str()) && MatchField(pExt.c_str(), nExt.c_str());
}

// Fills `found` with the entry number `found.next` of its folder that
// matches, and moves `next` past it.
int FindFrom(DosFindData& found) {
  // The folder is resolved and listed anew at each call, so nothing stays open between calls. The
  // position holds as long as the matching names in the folder stay the same.
  ResolvedPath r;
  if (!Resolve(found.folder.c_str(), r, true)) return -1;
  long index = 0;
  for (const std::string& name : FolderNames(r.folder)) {
    if (name.size() > 12) continue;  // no 8.3 name to give
    if (name[0] == '.' && !(found.attributes & DOS_A_HIDDEN)) continue;
    struct stat st;
    if (fstatat(r.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool folder = S_ISDIR(st.st_mode);
    // Links, devices and pipes are left out, since fstatat looks at the entry itself.
    if (!folder && !S_ISREG(st.st_mode)) continue;
    if (folder && !(found.attributes & DOS_A_SUBDIR)) continue;
    if (!MatchDosPattern(found.pattern, name)) continue;
    // Counts matches only, not entries. With `next` at 2, matches 0 and 1 are passed over, the
    // third is returned and `next` becomes 3.
    if (index++ < found.next) continue;
    std::snprintf(found.name, sizeof found.name, "%s", name.c_str());
    found.size = folder ? 0 : static_cast<long>(st.st_size);
    found.directory = folder;
    found.next = index;
    return 0;
  }
  return -1;
}

}  // namespace

// --- drives ------------------------------------------------------------------------

void DosMapDrive(char letter, const std::string& hostFolder) {
  MappedDrive* d = DriveOf(letter);
  if (!d) return;
  char real[PATH_MAX];
  d->mapped = true;
  // Links in the root's own path are resolved here, once. If that fails, the path is kept as given
  // and opening it in Resolve reports the trouble.
  d->root = realpath(hostFolder.c_str(), real) ? std::string(real) : hostFolder;
  // Mapping again resets protection and limit, so set them after this call.
  d->writeProtected = false;
  d->freeSpace = -1;
}

void DosUnmapAll() {
  for (MappedDrive& d : drives) d = MappedDrive();
}

const std::string& DosLastError() { return lastError; }

// The last name need not exist, but the folders before it must. A refused path gives an empty
// string, and so does a bare root.
std::string DosHostPath(const char* dosPath) {
  ResolvedPath r;
  return Resolve(dosPath, r) ? r.hostPath : std::string();
}

std::string HostPathOf(const std::string& DosPath) {
  std::string Host = DosHostPath(DosPath.c_str());
  return Host.empty() ? DosPath : Host;
}

std::string DosHostPathIn(const std::string& hostFolder, const char* path) {
  ResolvedPath r;
  return ResolveIn(hostFolder, path, r, false) ? r.hostPath : std::string();
}

char DosGetDrive() { return currentDrive; }

// An unmapped or invalid letter leaves the current drive as it was.
void DosSetDrive(char letter) {
  MappedDrive* d = DriveOf(letter);
  if (d && d->mapped) currentDrive = static_cast<char>('A' + (d - drives));
}

void DosSetWriteProtected(char letter, bool on) {
  if (MappedDrive* d = DriveOf(letter)) d->writeProtected = on;
}

// A negative value lifts the limit. Open handles follow the change at their next DosWrite.
void DosSetFreeSpace(char letter, long long bytes) {
  if (MappedDrive* d = DriveOf(letter)) d->freeSpace = bytes;
}

// --- files --------------------------------------------------------------------------

int DosOpen(const char* path, unsigned flags) {
  ResolvedPath r;
  if (!Resolve(path, r)) return -1;
  bool writing = flags & (DOS_WRONLY | DOS_RDWR);
  // With neither write flag the handle only reads, DOS_WRONLY alone only writes, and DOS_RDWR does
  // both even if DOS_WRONLY is set too.
  bool reading = !(flags & DOS_WRONLY) || (flags & DOS_RDWR);
  if (r.exists) {
    if ((flags & DOS_CREAT) && (flags & DOS_EXCL)) return Fail(r.hostPath + " exists");
    if (!S_ISREG(r.st.st_mode)) return Fail(r.hostPath + " is not a file");
    if (writing && !FileWritable(r)) return -1;
  } else if (!(flags & DOS_CREAT)) {
    return Fail(r.hostPath + " does not exist");
  } else if (!FolderWritable(r)) {
    return -1;
  }
  // The slot is found before the host file is opened, so a full table does not leave a newly
  // created file behind.
  int slot = 0;
  while (slot < HandleCount && files[slot].used) slot++;
  if (slot == HandleCount) return Fail("too many open files");

  int oflags = O_CLOEXEC | O_NOFOLLOW | (writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY);
  // The name was absent when Resolve looked. Should a file have appeared since, O_EXCL makes the
  // open fail instead of taking over a file that was not checked.
  if (!r.exists) oflags |= O_CREAT | O_EXCL;
  int fd = openat(r.folder, r.name.c_str(), oflags, 0666);
  if (fd < 0) return FailErrno(r.hostPath);
  // ResolvedPath closes its folder on return, so a new file keeps a duplicate for DosCommit to
  // sync.
  const int createdIn = r.exists ? -1 : fcntl(r.folder, F_DUPFD_CLOEXEC, 0);
  struct stat st;
  // Checks what was really opened, as the name may have changed hands since Resolve, and yields
  // the identity used to find sharers.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (createdIn >= 0) close(createdIn);
    return -1;
  }
  OpenFile& f = files[slot];
  f = OpenFile();
  f.used = true;
  f.fd = fd;
  f.createdIn = createdIn;
  f.drive = r.drive;
  f.readable = reading;
  f.writable = writing;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.hostPath = r.hostPath;
  // Both sides are counted, so two handles on one file each hold 1. DosClose takes its share back
  // from the others.
  for (OpenFile& other : files) {
    if (!other.used || &other == &f || !SameFile(other, f)) continue;
    other.sharers++;
    f.sharers++;
  }
  if (writing && (flags & DOS_TRUNC)) {
    // Bytes still buffered by other handles go out before the cut. Written later, they would
    // reappear in the emptied file.
    SyncSharers(f, true);
    if (ftruncate(fd, 0) != 0) {
      // DosClose rather than close, because the slot and the sharers' counts must be undone too.
      DosClose(FirstHandle + slot);
      return -1;
    }
  }
  return FirstHandle + slot;
}

namespace {

// Reads the window afresh from `at` (its newer bytes written out already);
// false, with no window, when the read fails.
bool FillWindow(OpenFile& f, off_t at) {
  if (f.window.size() < WindowSize) f.window.resize(WindowSize);
  const ssize_t n = ReadFully(f.fd, f.window.data(), WindowSize, at);
  if (n < 0) {
    FailErrno(f.hostPath);
    DropWindow(f);
    return false;
  }
  f.windowStart = at;
  f.windowLength = static_cast<size_t>(n);
  f.windowReachesEnd = static_cast<size_t>(n) < WindowSize;
  return true;
}

}  // namespace

int DosRead(int handle, void* buffer, unsigned count) {
  OpenFile* f = FileOf(handle);
  if (!f || !f->readable) return -1;
  if (count == 0) return 0;  // callers may pass no buffer for it
  SyncSharers(*f, false);
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  off_t windowEnd = f->windowStart + static_cast<off_t>(f->windowLength);
  if (f->windowLength > 0 && f->pos >= f->windowStart && f->pos < windowEnd) {
    done = std::min<size_t>(count, static_cast<size_t>(windowEnd - f->pos));
    std::memcpy(out, f->window.data() + (f->pos - f->windowStart), done);
    f->pos += static_cast<off_t>(done);
    if (done == count || f->windowReachesEnd) return static_cast<int>(done);
  } else if (f->windowLength > 0 && f->pos == windowEnd && f->windowReachesEnd) {
    return 0;
  }
  if (WriteOut(*f) < 0) return -1;
  size_t rest = count - done;
  if (rest >= WindowSize) {
    ssize_t n = ReadFully(f->fd, out + done, rest, f->pos);
    if (n < 0) return done > 0 ? static_cast<int>(done) : FailErrno(f->hostPath);
    f->pos += n;
    return static_cast<int>(done + static_cast<size_t>(n));
  }
  if (!FillWindow(*f, f->pos)) return done > 0 ? static_cast<int>(done) : -1;
  size_t more = std::min(rest, f->windowLength);
  std::memcpy(out + done, f->window.data(), more);
  f->pos += static_cast<off_t>(more);
  return static_cast<int>(done + more);
}

// Lends a pointer into the window instead of copying, and leaves the position alone. Use the data
// before the next call on this file, which may refill, change or drop the window.
int DosPeek(int handle, long offset, unsigned count, const char*& data) {
  OpenFile* f = FileOf(handle);
  if (!f || !f->readable || offset < 0 || count > WindowSize) return -1;
  SyncSharers(*f, false);
  const off_t at = offset;
  const off_t windowEnd = f->windowStart + static_cast<off_t>(f->windowLength);
  const bool inWindow = f->windowLength > 0 && at >= f->windowStart &&
                        (at + static_cast<off_t>(count) <= windowEnd || (f->windowReachesEnd && at <= windowEnd));
  if (!inWindow) {
    if (WriteOut(*f) < 0 || !FillWindow(*f, at)) return -1;
  }
  const size_t from = static_cast<size_t>(at - f->windowStart);
  data = f->window.data() + from;
  // Shorter than asked at the end of the file: 20 bytes wanted at offset 90 of a 100-byte file
  // give 10, and an offset past the end gives 0.
  return static_cast<int>(std::min<size_t>(count, f->windowLength - from));
}

int DosWrite(int handle, const void* buffer, unsigned count) {
  OpenFile* f = FileOf(handle);
  if (!f || !f->writable) return -1;
  SyncSharers(*f, true);
  // An earlier loss is reported before new data is accepted; the caller's bytes are not taken by
  // this call.
  if (TakeFailure(*f)) return -1;
  if (count == 0) return 0;
  const char* data = static_cast<const char*>(buffer);
  int n = f->drive->freeSpace >= 0 ? WriteLimited(*f, data, count) : WriteBuffered(*f, data, count);
  // Covers errors and short counts alike, so commit and close still fail when the caller ignores
  // this result.
  if (n != static_cast<int>(count)) f->lost = true;
  return n;
}

long DosSeek(int handle, long offset, int whence) {
  OpenFile* f = FileOf(handle);
  if (!f) return -1;
  off_t base = 0;
  if (whence == DOS_SEEK_CUR) {
    base = f->pos;
  } else if (whence == DOS_SEEK_END) {
    SyncSharers(*f, false);
    struct stat st;
    if (fstat(f->fd, &st) != 0) return -1;
    base = st.st_size;
    // The handle's own unwritten bytes may lie past the host file's end. With 1000 bytes on the
    // host and a window at 900 of length 300, the end is 1200.
    if (f->windowLength > 0) base = std::max<off_t>(base, f->windowStart + static_cast<off_t>(f->windowLength));
  } else if (whence != DOS_SEEK_SET) {
    return -1;
  }
  off_t to = base + offset;
  if (to < 0 || to > LONG_MAX) return -1;
  // A position past the end is allowed, and the file does not grow until something is written
  // there.
  f->pos = to;
  return static_cast<long>(to);
}

int DosCommit(int handle) {
  OpenFile* f = FileOf(handle);
  if (!f) return -1;
  // A failure does not stop the later steps: whatever can still reach the medium is sent there,
  // and the result tells of the failure.
  bool failed = WriteOut(*f) < 0;
  failed |= TakeFailure(*f) || f->lost;
  if (f->writable && fdatasync(f->fd) != 0) {
    FailErrno(f->hostPath);
    failed = true;
  }
  // A new file's name reaches the medium with its folder, as DOS updates the
  // directory entry at a commit.
  if (f->createdIn >= 0) {
    failed |= fsync(f->createdIn) != 0;
    // The folder is synced at the first commit only; later commits need just the file's data.
    close(f->createdIn);
    f->createdIn = -1;
  }
  return failed ? -1 : 0;
}

int DosClose(int handle) {
  OpenFile* f = FileOf(handle);
  if (!f) return -1;
  // The handle is released even when something fails, so -1 for an open handle does not mean it
  // can be closed again. Nothing is forced to the medium here; that is DosCommit's part.
  bool failed = WriteOut(*f) < 0;
  failed |= TakeFailure(*f) || f->lost;
  if (close(f->fd) != 0) {
    FailErrno(f->hostPath);
    failed = true;
  }
  if (f->createdIn >= 0) close(f->createdIn);
  // Must come before the slot is reset, since SameFile compares the device and inode still held in
  // it.
  for (OpenFile& other : files)
    if (other.used && &other != f && SameFile(other, *f)) other.sharers--;
  *f = OpenFile();
  return failed ? -1 : 0;
}

bool DosOwnFile(int handle, long& size) {
  OpenFile* f = FileOf(handle);
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) return false;
  size = static_cast<long>(st.st_size);
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
}

int DosLockFile(const char* dosPath) {
  const std::string host = DosHostPath(dosPath);
  return host.empty() ? 0 : LockFileForThisProcess(host);
}

int DosLockHandle(int handle) {
  OpenFile* f = FileOf(handle);
  return f ? LockForThisProcess(f->fd) : -1;
}

void DosSetWriteObserver(DosWriteObserver observer) { writeObserver = observer; }

int DosRemove(const char* path) {
  ResolvedPath r;
  if (!Resolve(path, r) || !r.exists || !S_ISREG(r.st.st_mode)) return -1;
  // Each refusal says why, for callers that tell a file they could not remove.
  if (!FileWritable(r) || !FolderWritable(r)) return -1;
  return unlinkat(r.folder, r.name.c_str(), 0) == 0 ? 0 : FailErrno(r.hostPath);
}

int DosRename(const char* from, const char* to) {
  ResolvedPath source, target;
  if (!Resolve(from, source) || !Resolve(to, target)) return -1;
  if (!source.exists || source.drive != target.drive) return -1;
  if (!FolderWritable(source) || !FolderWritable(target)) return -1;
  if (target.exists) {
    // Only the file itself may stand at the new name: a change of case.
    if (target.st.st_dev != source.st.st_dev || target.st.st_ino != source.st.st_ino) return -1;
    // Renaming readme.txt to README.TXT resolves both to the same entry, and `name` holds the old
    // spelling for both. `given` supplies the new one.
    return renameat(source.folder, source.name.c_str(), target.folder, target.given.c_str()) == 0 ? 0 : -1;
  }
  if (renameat2(source.folder, source.name.c_str(), target.folder, target.name.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // A file system without RENAME_NOREPLACE: the existence test above stands.
  if (errno != EINVAL) return FailErrno(target.hostPath);
  return renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str()) == 0
             ? 0
             : FailErrno(target.hostPath);
}

// Unlike DosRename, this puts the source in place of an existing file. The host's rename swaps the
// name in one step, so `to` names either the old file or the new one.
int DosReplace(const char* from, const char* to) {
  ResolvedPath source, target;
  if (!Resolve(from, source) || !Resolve(to, target)) return -1;
  if (!source.exists || !S_ISREG(source.st.st_mode) || source.drive != target.drive) return -1;
  if (!FolderWritable(source) || !FolderWritable(target)) return -1;
  if (target.exists && !S_ISREG(target.st.st_mode)) return Fail(target.hostPath + " is not a file");
  if (target.exists && !FileWritable(target)) return -1;
  if (renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str()) != 0)
    return FailErrno(target.hostPath);
  // Syncs the folder, not the source's data, so commit that before calling. A failure here comes
  // after the rename has already happened.
  return fsync(target.folder) == 0 ? 0 : FailErrno(target.hostPath);
}

int DosMkdir(const char* path) {
  ResolvedPath r;
  if (!Resolve(path, r) || !FolderWritable(r)) return -1;
  if (r.exists) return Fail(r.hostPath + (S_ISDIR(r.st.st_mode) ? " exists" : " is not a folder"));
  return mkdirat(r.folder, r.name.c_str(), 0777) == 0 ? 0 : FailErrno(r.hostPath);
}

bool DosFileExists(const char* path) {
  ResolvedPath r;
  return Resolve(path, r) && r.exists && S_ISREG(r.st.st_mode);
}

// A drive's bare root counts as a folder, provided it can be opened.
bool DosFolderExists(const char* path) {
  ResolvedPath r;
  return Resolve(path, r, true);
}

int DosFindFirst(const char* pattern, DosFindData& found, unsigned attributes) {
  if (!pattern) return -1;
  std::string path = pattern;
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) cut = (path.size() >= 2 && path[1] == ':') ? 1 : std::string::npos;
  found.folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  // There is no current folder per drive: a pattern without a path searches the root of its drive.
  if (found.folder.empty() || found.folder.back() == ':') found.folder += "\\";
  found.pattern = cut == std::string::npos ? path : path.substr(cut + 1);
  found.attributes = attributes;
  found.next = 0;
  return FindFrom(found);
}

// The whole search state lies in `found`, so a search may be dropped at any point with nothing to
// close.
int DosFindNext(DosFindData& found) { return FindFrom(found); }

// --- exit ----------------------------------------------------------------------------

void SetExitHook(void (*hook)(int code)) { exitHook = hook; }

void DosExit(int code) {
  // Files are closed before the hook runs, so their buffered bytes have been written out by then.
  // If the hook returns, std::exit still runs the atexit handlers.
  CloseAllHandles();
  if (exitHook) exitHook(code);
  std::exit(code);
}
