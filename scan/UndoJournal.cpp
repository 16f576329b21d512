// The undo journal: one entry per drive file, written whole before a
// sequence's first pattern and cleared after its last write; at start-up
// every pending entry is put back.
//
// Entry layout (host byte order): EntryHeader, then per run a RunHeader and
// its sectors' bytes. The checksum covers every byte after it, so that an
// entry torn by a cut during its own writing, when no pattern had been
// written yet, is recognised and dropped. A cleared entry has no magic.
#include "scan/UndoJournal.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/bios/Bios.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"

namespace {

// A drive as the journal knows it: its size, and the serial number and model
// of its IDENTIFY data (zeros when it gives none).
struct DriveIdentity {
  uint64_t sectors = 0;
  uint32_t sectorSize = 0;
  uint32_t reserved = 0;
  uint16_t serial[10] = {};
  uint16_t model[20] = {};
  uint32_t reserved2 = 0;
  bool operator==(const DriveIdentity&) const = default;
};

constexpr char kMagic[8] = {'K', 'V', 'U', 'N', 'D', 'O', '1', '\n'};

struct EntryHeader {
  char magic[8];
  uint64_t checksum;  // of every byte of the entry after this field
  DriveIdentity drive;
  uint32_t runs;
  uint32_t size;  // bytes of the whole entry
};
constexpr size_t kChecked = offsetof(EntryHeader, drive);

struct RunHeader {
  uint64_t first;
  uint32_t count;
  uint32_t reserved;
};

// FNV-1a over 64-bit words, then the bytes left.
uint64_t Checksum(const uint8_t* data, size_t size) {
  uint64_t hash = 0xCBF29CE484222325ull;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, data + at, 8);
    hash = (hash ^ word) * 0x100000001B3ull;
  }
  for (; at < size; ++at) hash = (hash ^ data[at]) * 0x100000001B3ull;
  return hash;
}

uint64_t Lba(MaxUnsignedType sector) { return sector.GetLow() | static_cast<uint64_t>(sector.GetHigh()) << 32; }

bool IdentityOf(uint8_t biosDrive, DriveIdentity& id) {
  BiosDriveParameters params;
  if (BiosGetDriveParameters(biosDrive, params) != 0) return false;
  id = DriveIdentity();
  id.sectors = params.sectors;
  id.sectorSize = params.bytesPerSector;
  uint16_t words[256];
  if (BiosIdentify(biosDrive, words)) {
    std::memcpy(id.serial, words + 10, sizeof id.serial);
    std::memcpy(id.model, words + 27, sizeof id.model);
  }
  return true;
}

// The statistics' medium, by the rule of the statistics folder's letter.
char JournalLetter() { return IsCD ? DosGetDrive() : BootDriveLetter; }

std::string JournalPath(const DriveIdentity& id) {
  const uint64_t hash = Checksum(reinterpret_cast<const uint8_t*>(&id), sizeof id);
  char name[32];
  std::snprintf(name, sizeof name, "%c:\\KV%06X.UND", JournalLetter(), static_cast<unsigned>(hash & 0xFFFFFF));
  return name;
}

// The model's text, without its padding; empty when the drive gave none.
std::string ModelText(const DriveIdentity& id) {
  std::string text;
  for (uint16_t word : id.model) {
    text += static_cast<char>(word >> 8);
    text += static_cast<char>(word & 0xFF);
  }
  text.erase(std::find_if(text.rbegin(), text.rend(), [](char c) { return c != ' ' && c != 0; }).base(), text.end());
  for (char& c : text)
    if (c < 0x20 || c > 0x7E) c = '?';
  return text;
}

// "KV SMALL BAD 1G, 2000000 sectors"
std::string DriveText(const DriveIdentity& id) {
  const std::string model = ModelText(id);
  return (model.empty() ? "" : model + ", ") + std::to_string(id.sectors) + " sectors";
}

// --- writing ------------------------------------------------------------------

// The journal of the chosen drive, open from the first entry on.
class JournalFile {
 public:
  bool Keep(std::span<const UndoRun> runs) {
    if (!Open()) return false;
    const size_t sectorSize = identity_.sectorSize;
    size_t size = sizeof(EntryHeader);
    for (const UndoRun& run : runs) size += sizeof(RunHeader) + run.count * sectorSize;
    entry_.resize(size);
    EntryHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.drive = identity_;
    header.runs = static_cast<uint32_t>(runs.size());
    header.size = static_cast<uint32_t>(size);
    std::memcpy(entry_.data(), &header, sizeof header);
    uint8_t* at = entry_.data() + sizeof header;
    for (const UndoRun& run : runs) {
      const RunHeader rh{Lba(run.first), run.count, 0};
      std::memcpy(at, &rh, sizeof rh);
      std::memcpy(at + sizeof rh, run.data, run.count * sectorSize);
      at += sizeof rh + run.count * sectorSize;
    }
    header.checksum = Checksum(entry_.data() + kChecked, size - kChecked);
    std::memcpy(entry_.data() + offsetof(EntryHeader, checksum), &header.checksum, sizeof header.checksum);
    if (DosSeek(handle_, 0, DOS_SEEK_SET) != 0 ||
        DosWrite(handle_, entry_.data(), static_cast<unsigned>(size)) != static_cast<int>(size) ||
        DosCommit(handle_) != 0)
      return Fail("could not be written");
    return true;
  }

  // The magic goes: nothing is pending. The handle is closed so that this
  // leaves the process's buffer: a kill after it finds nothing to put back,
  // even when the sectors have been written since. It need not reach the
  // medium at once: after a power cut, an entry whose sectors hold their
  // content is dropped at start-up.
  void Clear() {
    if (handle_ < 0) return;
    static const char none[sizeof kMagic] = {};
    DosSeek(handle_, 0, DOS_SEEK_SET);
    DosWrite(handle_, none, sizeof none);
    DosClose(handle_);
    handle_ = -1;
  }

  void Close() {
    if (handle_ >= 0) DosClose(handle_);
    if (!path_.empty()) DosRemove(path_.c_str());
    handle_ = -1;
    drive_ = -1;
    path_.clear();
  }

  const std::string& Note() const { return note_; }

 private:
  // The drive's file is made once and opened again after each clearing,
  // never shortened: an entry written over the same blocks costs its
  // fdatasync no change of the file's size or blocks, and the entry's own
  // size says where it ends.
  bool Open() {
    if (handle_ >= 0 && drive_ == Drive) return true;
    unsigned flags = DOS_RDWR | DOS_CREAT | DOS_BINARY;
    if (drive_ != Drive) {
      Close();
      if (!IdentityOf(static_cast<uint8_t>(0x80 + Drive), identity_)) return Fail("has no drive to name");
      path_ = JournalPath(identity_);
      flags |= DOS_TRUNC;
    }
    handle_ = DosOpen(path_.c_str(), flags);
    if (handle_ < 0) return Fail("could not be made");
    drive_ = Drive;
    return true;
  }

  // The sequence goes without the journal; the next one tries again.
  bool Fail(const char* what) {
    const std::string where = DosHostPath(path_.c_str());
    note_ = "kovrin: the undo journal " + (where.empty() ? path_ : where) + " " + what +
            ": regenerations ran without it, and a kill or a power cut during one could have left sectors "
            "holding a pattern.";
    if (handle_ >= 0) DosClose(handle_);
    handle_ = -1;
    return false;
  }

  int handle_ = -1;
  int drive_ = -1;
  DriveIdentity identity_;
  std::string path_;
  std::vector<uint8_t> entry_;
  std::string note_;
};

JournalFile Journal;

// --- putting back ---------------------------------------------------------------

// An entry read whole from its file; the runs point into `bytes`.
struct PendingEntry {
  std::vector<uint8_t> bytes;
  EntryHeader header;
  std::vector<std::pair<RunHeader, const uint8_t*>> runs;
};

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  const int handle = DosOpen(path.c_str(), DOS_RDONLY | DOS_BINARY);
  if (handle < 0) return false;
  uint8_t chunk[16384];
  int got;
  while ((got = DosRead(handle, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  DosClose(handle);
  return got == 0;
}

// False for a cleared or torn entry.
bool ParseEntry(PendingEntry& e) {
  if (e.bytes.size() < sizeof e.header) return false;
  std::memcpy(&e.header, e.bytes.data(), sizeof e.header);
  const size_t size = e.header.size;
  const uint32_t sectorSize = e.header.drive.sectorSize;
  if (std::memcmp(e.header.magic, kMagic, sizeof kMagic) != 0 || size < sizeof e.header || size > e.bytes.size() ||
      sectorSize == 0 || sectorSize > 4096 || e.header.checksum != Checksum(e.bytes.data() + kChecked, size - kChecked))
    return false;
  size_t at = sizeof e.header;
  for (uint32_t k = 0; k < e.header.runs; ++k) {
    RunHeader run;
    if (size - at < sizeof run) return false;
    std::memcpy(&run, e.bytes.data() + at, sizeof run);
    at += sizeof run;
    if ((size - at) / sectorSize < run.count || run.first >= e.header.drive.sectors ||
        run.count > e.header.drive.sectors - run.first)
      return false;
    e.runs.emplace_back(run, e.bytes.data() + at);
    at += static_cast<size_t>(run.count) * sectorSize;
  }
  return at == size;
}

// The BIOS drive number of the attached drive the entry was written for; 0
// when there is none.
uint8_t AttachedDrive(const DriveIdentity& want) {
  for (unsigned bios = 0x80; bios <= 0xFF; ++bios) {
    DriveIdentity id;
    if (!IdentityOf(static_cast<uint8_t>(bios), id)) return 0;
    if (id == want) return static_cast<uint8_t>(bios);
  }
  return 0;
}

bool AllBytes(const uint8_t* data, size_t size, uint8_t value) {
  return std::all_of(data, data + size, [value](uint8_t b) { return b == value; });
}

// What became of the sectors of one entry.
struct PutBackTally {
  std::vector<uint64_t> put, failed, foreign;
};

// A sector that holds its content is left as it is, and so is one that
// holds neither its content nor a pattern: something else has written it
// since, and that data is newer than the journal's.
void PutBackSector(uint8_t bios, uint64_t lba, const uint8_t* want, uint32_t size, PutBackTally& tally) {
  alignas(4096) uint8_t now[4096];
  const bool readable = BiosExtendedRead(bios, lba, 1, now) == 0;
  if (readable && std::memcmp(now, want, size) == 0) return;
  if (readable && !AllBytes(now, size, 0x00) && !AllBytes(now, size, 0xFF)) {
    tally.foreign.push_back(lba);
    return;
  }
  const bool written = BiosExtendedWrite(bios, lba, 1, want) == 0;
  const bool checked = written && BiosExtendedRead(bios, lba, 1, now) == 0 && std::memcmp(now, want, size) == 0;
  (checked ? tally.put : tally.failed).push_back(lba);
}

// "3 sectors (1000-1002)", the sectors in ascending order.
std::string SectorsText(std::vector<uint64_t> sectors) {
  std::sort(sectors.begin(), sectors.end());
  std::string list;
  for (size_t k = 0; k < sectors.size();) {
    size_t end = k;
    while (end + 1 < sectors.size() && sectors[end + 1] == sectors[end] + 1) ++end;
    if (!list.empty()) list += ", ";
    if (list.size() > 40) {
      list += "...";
      break;
    }
    list += std::to_string(sectors[k]) + (end > k ? "-" + std::to_string(sectors[end]) : "");
    k = end + 1;
  }
  return std::to_string(sectors.size()) + (sectors.size() == 1 ? " sector (" : " sectors (") + list + ")";
}

void PutBackFile(const std::string& path, std::vector<std::string>& told) {
  PendingEntry entry;
  if (!ReadWhole(path, entry.bytes)) return;
  if (!ParseEntry(entry)) {
    DosRemove(path.c_str());
    return;
  }
  const DriveIdentity& id = entry.header.drive;
  const uint8_t bios = AttachedDrive(id);
  if (bios == 0) {
    told.push_back("A regeneration was cut off on a drive that is not attached now:");
    told.push_back("  " + DriveText(id) + "; " + path + " puts it back at a start with it.");
    return;
  }
  PutBackTally tally;
  for (const auto& [run, data] : entry.runs)
    for (uint32_t k = 0; k < run.count; ++k)
      PutBackSector(bios, run.first + k, data + static_cast<size_t>(k) * id.sectorSize, id.sectorSize, tally);
  if (tally.failed.empty()) DosRemove(path.c_str());
  if (tally.put.empty() && tally.failed.empty() && tally.foreign.empty()) return;
  const std::string number = std::to_string(bios - 0x7F);
  told.push_back("A regeneration on drive " + number + " was cut off (a kill or a power cut).");
  told.push_back("  Drive " + number + ": " + DriveText(id) + ".");
  if (!tally.put.empty()) told.push_back("  Put back and checked: " + SectorsText(tally.put) + ".");
  if (!tally.failed.empty()) {
    told.push_back("  Could not be put back: " + SectorsText(tally.failed) + ";");
    told.push_back("  " + path + " tries again at the next start.");
  }
  if (!tally.foreign.empty()) told.push_back("  Left alone, written since: " + SectorsText(tally.foreign) + ".");
}

}  // namespace

bool KeepForUndo(std::span<const UndoRun> runs) { return Journal.Keep(runs); }

void ClearUndo() { Journal.Clear(); }

void CloseUndoJournal() { Journal.Close(); }

std::string UndoJournalNote() { return Journal.Note(); }

std::vector<std::string> PutBackPendingUndo() {
  std::vector<std::string> told;
  const std::string pattern = std::string(1, JournalLetter()) + ":\\KV*.UND";
  std::vector<std::string> paths;
  DosFindData found;
  for (int r = DosFindFirst(pattern.c_str(), found, 0x27); r == 0; r = DosFindNext(found))
    paths.push_back(std::string(1, JournalLetter()) + ":\\" + found.name);
  for (const std::string& path : paths) PutBackFile(path, told);
  return told;
}

void ShowPutBack(const std::vector<std::string>& lines) {
  refresh();
  textattr(0x0F);
  int row = 11;
  for (const std::string& line : lines) {
    if (row > 20) break;
    gotoxy(2, row++);
    cputs(line.substr(0, 78).c_str());
  }
  textattr(0x07);
  gotoxy(28, 24);
  cputs("Press any key to continue");
  getch();
}
