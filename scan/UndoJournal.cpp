// The undo journal: a file of two entry slots per drive. An entry is written
// whole into the slot that does not hold the last durable one, made
// durable, and only then is the other slot cleared; the entry of the higher
// sequence number is the one that counts. A cut that tears an entry while it
// is written thus leaves the one before it whole.
//
// One fdatasync per sequence would cost a block more than its regeneration
// (a USB stick's takes milliseconds), so a block's entry holds the group of
// blocks after it too, read ahead up to the slot's room: the sequences of
// the group find their sectors in the durable entry and write none.
//
// Entry layout (host byte order): EntryHeader, then per run a RunHeader and
// its sectors' bytes. The checksum covers every byte after it, so that a
// torn entry is recognised and passed over. A cleared entry has no magic.
#include "scan/UndoJournal.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <set>

#include "logs/SlotOwners.h"
#include "platform/bios/Bios.h"
#include "platform/bios/Identify.h"
#include "platform/charset/Charset.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "scan/ScanTexts.h"
#include "sectors/WholeNumbers.h"
#include "screens/Screens.h"
#include "screens/Texts.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"

namespace {

// A drive as the journal knows it: its size, model, and either the serial
// number and WWN of its IDENTIFY data, when it gives both, or what the host
// knows it by. Unused fields are zeros.
struct DriveIdentity {
  uint64_t sectors = 0;
  uint32_t sectorSize = 0;
  uint32_t reserved = 0;
  uint16_t serial[10] = {};
  uint16_t model[20] = {};
  uint16_t wwn[4] = {};
  char host[208] = {};
  uint32_t reserved2 = 0;
  bool operator==(const DriveIdentity&) const = default;
};

constexpr char kMagic[8] = {'K', 'V', 'U', 'N', 'D', 'O', '2', '\n'};
constexpr size_t kTagBytes = 16;

struct EntryHeader {
  char magic[8];
  uint64_t checksum;  // of every byte of the entry after this field
  uint64_t sequence;  // of the file's entries, from 1
  int64_t written;    // seconds since 1970
  uint8_t tag[kTagBytes];
  DriveIdentity drive;
  uint32_t slot;  // the statistics slot, from 0
  uint32_t runs;
  uint32_t size;  // bytes of the whole entry
  uint32_t reserved;
};
constexpr size_t kChecked = offsetof(EntryHeader, sequence);

struct RunHeader {
  uint64_t first;
  uint32_t count;
  uint32_t reserved;
};

// Room for the largest sequence (a block transfer and its neighbour, of the
// largest sectors) and the group read ahead after it.
constexpr size_t kGroupBytes = 4 << 20;
constexpr size_t kSlotBytes = kGroupBytes + 72 * 1024;
constexpr size_t kFileBytes = 2 * kSlotBytes;
// A group is read ahead for at most this long.
constexpr int32_t kAheadMs = 1000;
static_assert(sizeof(EntryHeader) + 2 * sizeof(RunHeader) + 65024 + 4096 <= kSlotBytes);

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

bool AllBytes(const void* data, size_t size, uint8_t value) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::all_of(bytes, bytes + size, [value](uint8_t b) { return b == value; });
}

// Serial and WWN prove a drive only together: bridges and simulations give
// made-up serials, but no WWN.
bool ProvesItself(const uint16_t words[256]) { return !IdentifySerial(words).empty() && !IdentifyWwn(words).empty(); }

bool IdentityOf(uint8_t biosDrive, DriveIdentity& id) {
  BiosDriveParameters params;
  if (BiosGetDriveParameters(biosDrive, params) != 0) return false;
  id = DriveIdentity();
  id.sectors = params.sectors;
  id.sectorSize = params.bytesPerSector;
  uint16_t words[256];
  const bool identified = BiosIdentify(biosDrive, words);
  if (identified) std::memcpy(id.model, words + 27, sizeof id.model);
  if (identified && ProvesItself(words)) {
    std::memcpy(id.serial, words + 10, sizeof id.serial);
    std::memcpy(id.wwn, words + 108, sizeof id.wwn);
  } else {
    std::snprintf(id.host, sizeof id.host, "%s", BiosHostIdentity(biosDrive).c_str());
  }
  return true;
}

// An identity that names no one drive: any drive of that size could match.
bool Unproven(const DriveIdentity& id) { return AllBytes(id.serial, sizeof id.serial, 0) && id.host[0] == 0; }

// The statistics' medium, by the rule of the statistics folder's letter.
char JournalLetter() { return IsCD ? DosGetDrive() : BootDriveLetter; }

std::string JournalPath(const DriveIdentity& id) {
  // The checksum's low bits depend only on the low bits of each word it
  // takes: folded, every byte of the identity counts in the name (two images
  // whose paths differed in the other bytes shared one journal name).
  const uint64_t hash = Checksum(reinterpret_cast<const uint8_t*>(&id), sizeof id);
  const uint64_t folded = hash ^ (hash >> 24) ^ (hash >> 48);
  char name[32];
  std::snprintf(name, sizeof name, "%c:\\KV%06X.UND", JournalLetter(), static_cast<unsigned>(folded & 0xFFFFFF));
  return name;
}

std::string SlotLockPath(unsigned slot) {
  return std::string(1, JournalLetter()) + ":\\~HDD" + std::to_string(slot + 1) + ".LCK";
}

// The tag is kept in the side data of the drive: of its slot, or, for a
// drive that owns its history by its identity, under that identity, where a
// twin that takes the slot after a cut does not replace it. No HDD*.* name.
std::string TagFolder() { return std::string(1, JournalLetter()) + ":\\HDDSTAT\\side"; }
std::string TagPath(unsigned slot, uint8_t bios) {
  const std::string key = HistoryKeyOf(bios - 0x80u);
  return TagFolder() + "\\undo-tag." + (key.empty() ? std::to_string(slot + 1) : key);
}

std::string Shown(const std::string& dosPath) {
  const std::string host = DosHostPath(dosPath.c_str());
  return host.empty() ? dosPath : host;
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
  return (model.empty() ? "" : model + ", ") + Filled(TextFor(JournalLine::DriveSectors), {std::to_string(id.sectors)});
}

std::string TimeText(int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[32];
  if (!localtime_r(&when, &local)) return TextFor(JournalLine::UnknownTime);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string TagText(const uint8_t tag[kTagBytes]) {
  std::string text;
  char hex[3];
  for (size_t k = 0; k < kTagBytes; ++k) {
    std::snprintf(hex, sizeof hex, "%02x", tag[k]);
    text += hex;
  }
  return text;
}

// Up to `limit` bytes of a file that is the program's own; false for any
// other (a link, another owner, more links, or larger than `limit`).
bool ReadOwn(int handle, size_t limit, std::vector<uint8_t>& bytes) {
  long size = 0;
  if (!DosOwnFile(handle, size) || size < 0 || static_cast<size_t>(size) > limit) return false;
  bytes.resize(static_cast<size_t>(size));
  if (bytes.empty()) return true;
  return DosSeek(handle, 0, DOS_SEEK_SET) == 0 &&
         DosRead(handle, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
}

// The tag kept for the drive `bios` of statistics slot `slot`; empty when
// none is kept.
std::string KeptTag(unsigned slot, uint8_t bios) {
  const int handle = DosOpen(TagPath(slot, bios).c_str(), DOS_RDONLY);
  if (handle < 0) return "";
  std::vector<uint8_t> bytes;
  const bool read = ReadOwn(handle, 64, bytes);
  DosClose(handle);
  return read ? std::string(bytes.begin(), bytes.end()) : "";
}

// An entry read from a slot; the runs point into the file's bytes.
struct Entry {
  EntryHeader header;
  std::vector<std::pair<RunHeader, const uint8_t*>> runs;
};

// False for a cleared or torn entry.
bool ParseEntry(const uint8_t* bytes, size_t available, Entry& e) {
  if (available < sizeof e.header) return false;
  std::memcpy(&e.header, bytes, sizeof e.header);
  const size_t size = e.header.size;
  const uint32_t sectorSize = e.header.drive.sectorSize;
  if (std::memcmp(e.header.magic, kMagic, sizeof kMagic) != 0 || size < sizeof e.header || size > available ||
      sectorSize == 0 || sectorSize > 4096 || e.header.checksum != Checksum(bytes + kChecked, size - kChecked))
    return false;
  size_t at = sizeof e.header;
  for (uint32_t k = 0; k < e.header.runs; ++k) {
    RunHeader run;
    if (size - at < sizeof run) return false;
    std::memcpy(&run, bytes + at, sizeof run);
    at += sizeof run;
    if ((size - at) / sectorSize < run.count || run.first >= e.header.drive.sectors ||
        run.count > e.header.drive.sectors - run.first)
      return false;
    e.runs.emplace_back(run, bytes + at);
    at += static_cast<size_t>(run.count) * sectorSize;
  }
  return at == size;
}

// The whole entry of the higher sequence number; false when neither slot
// holds one.
bool NewestEntry(const std::vector<uint8_t>& file, Entry& newest) {
  bool found = false;
  for (size_t slot = 0; slot < 2 && slot * kSlotBytes < file.size(); ++slot) {
    Entry e;
    const size_t at = slot * kSlotBytes;
    if (ParseEntry(file.data() + at, std::min(kSlotBytes, file.size() - at), e) &&
        (!found || e.header.sequence > newest.header.sequence)) {
      newest = std::move(e);
      found = true;
    }
  }
  return found;
}

// --- writing ------------------------------------------------------------------

// The journal of the chosen drive, open and locked from the scan's start
// to the program's end.
class JournalFile {
 public:
  bool Open() {
    if (handle_ >= 0 && drive_ == Drive) return true;
    Close();
    if (!IdentityOf(static_cast<uint8_t>(0x80 + Drive), identity_)) return Refuse("", TextFor(JournalNote::NoDriveToName));
    const std::string path = JournalPath(identity_);
    handle_ = DosOpen(path.c_str(), DOS_RDWR | DOS_CREAT | DOS_BINARY);
    if (handle_ < 0) return Refuse(path, Filled(TextFor(JournalNote::NotMade), {DosLastError()}));
    if (const int holder = DosLockHandle(handle_); holder != 0)
      return Refuse(path, Filled(TextFor(JournalNote::InUse), {ProcessName(holder)}));
    std::vector<uint8_t> file;
    if (!ReadOwn(handle_, kFileBytes, file))
      return Refuse(path, TextFor(JournalNote::NotOwn));
    if (Entry pending; NewestEntry(file, pending))
      return Refuse(path, TextFor(JournalNote::HoldsCutOff));
    if (!KeepTag()) return Refuse(path, Filled(TextFor(JournalNote::NoTag), {TagPath(Drive, static_cast<uint8_t>(0x80 + Drive)), DosLastError()}));
    // The whole room at once: no entry needs the medium to grow later.
    const std::vector<uint8_t> room(kFileBytes, 0);
    if (DosSeek(handle_, 0, DOS_SEEK_SET) != 0 ||
        DosWrite(handle_, room.data(), static_cast<unsigned>(room.size())) != static_cast<int>(room.size()) ||
        DosCommit(handle_) != 0)
      return Refuse(path, Filled(TextFor(JournalNote::NotWritten), {DosLastError()}));
    path_ = path;
    drive_ = Drive;
    last_ = -1;
    cover_.clear();
    return true;
  }

  bool Keep(std::span<const UndoRun> runs, const std::optional<UndoAhead>& ahead) {
    if (refused_ || !Open()) return false;
    if (pending_) {
      note_ = Filled(TextFor(JournalNote::NotGivenBack), {Shown(path_)});
      return Fail();
    }
    if (Holds(runs)) return true;
    const std::vector<Held> superseded = last_ >= 0 ? cover_ : std::vector<Held>();
    size_t needed = sizeof(EntryHeader);
    for (const UndoRun& run : runs) needed += sizeof(RunHeader) + run.count * identity_.sectorSize;
    if (needed > kSlotBytes) return Stop(Filled(TextFor(JournalNote::NoRoom), {std::to_string(needed)}));
    const size_t size = Compose(runs, ahead);
    // The sectors of the entry superseded that the new one does not hold got
    // their content back: it must be on the medium before no entry names
    // them any more.
    if (!HeldIn(superseded, cover_) && BiosFlush(Bios()) != 0) {
      pending_ = true;
      return Stop(TextFor(JournalNote::NotFlushed));
    }
    const int slot = last_ == 0 ? 1 : 0;
    if (!WriteAt(slot, entry_.data(), size) || DosCommit(handle_) != 0)
      return Stop(Filled(TextFor(JournalNote::NotWritten), {DosLastError()}));
    // The new entry is durable: the one beside it may go.
    if (last_ >= 0) ClearSlot(last_);
    last_ = slot;
    return true;
  }

  // The drive's cache first: the entry must outlive the patterns' last
  // writes, not only their reaching the drive. A flush that fails keeps the
  // entry for the next start. The clear is committed so that it leaves the
  // process: a kill after it finds nothing to put back.
  void Clear() {
    if (handle_ < 0 || last_ < 0) return;
    if (BiosFlush(Bios()) != 0) {
      pending_ = true;
      return;
    }
    ClearSlot(last_);
    DosCommit(handle_);
    last_ = -1;
    cover_.clear();
  }

  void KeepPending() { pending_ = last_ >= 0; }

  // As Clear; cleared before the file goes, a journal that cannot be
  // removed is passed over. The program's end may have closed its files
  // already: the journal is opened again for the clear.
  void Close() {
    const bool done = handle_ >= 0 && drive_ >= 0 && !pending_ && BiosFlush(Bios()) == 0;
    if (handle_ >= 0) DosClose(handle_);
    if (done && last_ >= 0 && ClearLastAgain()) last_ = -1;
    if (!path_.empty() && last_ >= 0)
      note_ = Filled(TextFor(JournalNote::KeptForNextStart), {Shown(path_)});
    else if (!path_.empty() && DosRemove(path_.c_str()) != 0)
      note_ = Filled(TextFor(JournalNote::NotRemovedAtEnd), {Shown(path_), DosLastError()});
    handle_ = -1;
    drive_ = -1;
    last_ = -1;
    cover_.clear();
    path_.clear();
  }

  const std::string& Note() const { return note_; }

 private:
  // Sectors of an entry: from `first`, `count` of them, their bytes at `at`
  // of entry_.
  struct Held {
    uint64_t first;
    uint64_t count;
    size_t at;
  };

  bool WriteAt(int slot, const void* data, size_t size) {
    return DosSeek(handle_, static_cast<long>(slot * kSlotBytes), DOS_SEEK_SET) == static_cast<long>(slot * kSlotBytes) &&
           DosWrite(handle_, data, static_cast<unsigned>(size)) == static_cast<int>(size);
  }

  uint8_t Bios() const { return static_cast<uint8_t>(0x80 + drive_); }

  // The entry of `runs` and of what `ahead` allows, whole in entry_ and
  // cover_; returns its size.
  size_t Compose(std::span<const UndoRun> runs, const std::optional<UndoAhead>& ahead) {
    entry_.assign(kSlotBytes, 0);
    cover_.clear();
    size_t size = sizeof(EntryHeader);
    for (const UndoRun& run : runs)
      std::memcpy(AddRun(size, Whole64(run.first), run.count), run.data, run.count * identity_.sectorSize);
    if (ahead) ReadAhead(size, *ahead);
    entry_.resize(size);
    EntryHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.sequence = ++sequence_;
    header.written = static_cast<int64_t>(std::time(nullptr));
    std::memcpy(header.tag, tag_, sizeof tag_);
    header.drive = identity_;
    header.slot = static_cast<uint32_t>(drive_);
    header.runs = static_cast<uint32_t>(cover_.size());
    header.size = static_cast<uint32_t>(size);
    std::memcpy(entry_.data(), &header, sizeof header);
    header.checksum = Checksum(entry_.data() + kChecked, size - kChecked);
    std::memcpy(entry_.data() + offsetof(EntryHeader, checksum), &header.checksum, sizeof header.checksum);
    return size;
  }

  // A run of `count` sectors from `first` at `size` of the entry, which
  // grows by it; returns where its sectors' bytes go.
  uint8_t* AddRun(size_t& size, uint64_t first, uint32_t count) {
    const RunHeader rh{first, count, 0};
    std::memcpy(entry_.data() + size, &rh, sizeof rh);
    size += sizeof rh;
    cover_.push_back({first, count, size});
    size += static_cast<size_t>(count) * identity_.sectorSize;
    return entry_.data() + size - static_cast<size_t>(count) * identity_.sectorSize;
  }

  // The sectors `ahead` allows, as many as the slot has room for, a
  // transfer at a time until one fails or the reading has taken
  // kAheadMs (a slow drive's group is smaller): the rest the scan reads
  // itself. A transfer that failed is not read ahead again: a failing
  // drive's bad sectors are read by the scan alone, once each.
  void ReadAhead(size_t& size, const UndoAhead& ahead) {
    const size_t sectorSize = identity_.sectorSize;
    if (!IsWhole64(ahead.from) || !IsWhole64(ahead.last) || size + sizeof(RunHeader) >= kSlotBytes) return;
    const uint64_t from = Whole64(ahead.from);
    uint64_t last = std::min(Whole64(ahead.last), identity_.sectors - 1);
    if (from < failedTo_ && failedFrom_ <= last) {
      if (from >= failedFrom_) return;
      last = failedFrom_ - 1;
    }
    const uint64_t room = (kSlotBytes - size - sizeof(RunHeader)) / sectorSize;
    if (from > last || room == 0) return;
    const uint64_t wanted = std::min(room, last - from + 1);
    const uint64_t step = std::max<uint32_t>(MaxNumberOfSectors, 1);
    uint8_t* data = entry_.data() + size + sizeof(RunHeader);
    uint64_t read = 0;
    const int32_t start = ClockMs();
    while (read < wanted && ClockMs() - start < kAheadMs) {
      const auto n = static_cast<uint16_t>(std::min(step, wanted - read));
      if (BiosExtendedRead(Bios(), from + read, n, data + read * sectorSize) != 0) {
        failedFrom_ = from + read;
        failedTo_ = failedFrom_ + n;
        break;
      }
      read += n;
    }
    if (read > 0) AddRun(size, from, static_cast<uint32_t>(read));
  }

  // The sectors of `held` that `lba` is one of; nullptr for none.
  static const Held* Holding(const std::vector<Held>& held, uint64_t lba) {
    const auto in = std::find_if(held.begin(), held.end(),
                                 [lba](const Held& h) { return lba >= h.first && lba - h.first < h.count; });
    return in == held.end() ? nullptr : &*in;
  }

  // Whether every sector of `part` lies in `whole`.
  static bool HeldIn(const std::vector<Held>& part, const std::vector<Held>& whole) {
    return std::all_of(part.begin(), part.end(), [&whole](const Held& p) {
      for (uint64_t lba = p.first; lba < p.first + p.count;) {
        const Held* in = Holding(whole, lba);
        if (!in) return false;
        lba = in->first + in->count;
      }
      return true;
    });
  }

  // Whether the durable entry holds every sector of `runs` with the content
  // the run gives it.
  bool Holds(std::span<const UndoRun> runs) const {
    if (last_ < 0) return false;
    const size_t sectorSize = identity_.sectorSize;
    for (const UndoRun& run : runs) {
      if (!IsWhole64(run.first)) return false;
      uint64_t lba = Whole64(run.first);
      const uint8_t* data = run.data;
      for (uint64_t left = run.count; left > 0;) {
        const Held* held = Holding(cover_, lba);
        if (!held) return false;
        const uint64_t n = std::min(left, held->first + held->count - lba);
        if (std::memcmp(entry_.data() + held->at + (lba - held->first) * sectorSize, data, n * sectorSize) != 0)
          return false;
        lba += n;
        data += n * sectorSize;
        left -= n;
      }
    }
    return true;
  }

  // The last entry cleared through a handle of its own.
  bool ClearLastAgain() {
    handle_ = DosOpen(path_.c_str(), DOS_RDWR | DOS_BINARY);
    if (handle_ < 0) return false;
    ClearSlot(last_);
    const bool cleared = DosCommit(handle_) == 0;
    DosClose(handle_);
    return cleared;
  }

  void ClearSlot(int slot) {
    static const char none[sizeof kMagic] = {};
    WriteAt(slot, none, sizeof none);
  }

  // A fresh random tag, kept durably in the slot's side data before any
  // entry names it.
  bool KeepTag() {
    std::random_device random;
    for (uint8_t& byte : tag_) byte = static_cast<uint8_t>(random());
    const std::string folder = TagFolder();
    const std::string statistics = folder.substr(0, folder.rfind('\\'));
    if (!DosFolderExists(statistics.c_str())) DosMkdir(statistics.c_str());
    if (!DosFolderExists(folder.c_str())) DosMkdir(folder.c_str());
    const std::string text = TagText(tag_);
    const int handle = DosOpen(TagPath(Drive, static_cast<uint8_t>(0x80 + Drive)).c_str(), DOS_RDWR | DOS_CREAT | DOS_TRUNC | DOS_BINARY);
    if (handle < 0) return false;
    const bool written = DosWrite(handle, text.data(), static_cast<unsigned>(text.size())) ==
                         static_cast<int>(text.size()) && DosCommit(handle) == 0;
    return DosClose(handle) == 0 && written;
  }

  // Before the scan's first sector: nothing has been written.
  bool Refuse(const std::string& path, const std::string& what) {
    note_ = Filled(TextFor(JournalNote::Refused), {path.empty() ? std::string() : Shown(path) + " ", what});
    return Fail();
  }

  // Within a sequence: its patterns are not written.
  bool Stop(const std::string& what) {
    note_ = Filled(TextFor(JournalNote::Stopped), {Shown(path_), what});
    return Fail();
  }

  bool Fail() {
    refused_ = true;
    if (handle_ >= 0 && last_ >= 0) BiosFlush(Bios());
    if (handle_ >= 0) DosClose(handle_);
    handle_ = -1;
    drive_ = -1;
    // A file that holds a durable entry, or is another's, stays.
    if (last_ >= 0) path_.clear();
    return false;
  }

  int handle_ = -1;
  int drive_ = -1;
  int last_ = -1;  // the slot of the last durable entry; -1 when none is pending
  uint64_t sequence_ = 0;
  uint8_t tag_[kTagBytes] = {};
  DriveIdentity identity_;
  std::string path_;
  std::vector<uint8_t> entry_;
  std::vector<Held> cover_;  // the sectors of the last durable entry
  uint64_t failedFrom_ = 0, failedTo_ = 0;  // the last transfer read ahead that failed
  std::string note_;
  bool refused_ = false;
  bool pending_ = false;  // the last entry must outlive the program: nothing goes beside it
};

JournalFile Journal;

// --- putting back ---------------------------------------------------------------

// What an entry asks of the drive now, sector by sector: a sector that holds
// its content is left as it is, and so is one that holds neither its content
// nor a pattern (something else has written it since, and that data is
// newer than the journal's). The rest hold a pattern or do not read.
struct Survey {
  std::vector<std::pair<uint64_t, const uint8_t*>> needed;
  std::vector<uint64_t> foreign;
};

// A group's entry is surveyed this many bytes a transfer; a transfer that
// fails is read again sector by sector.
constexpr uint32_t kSurveyBytes = 65536;

Survey SurveyEntry(uint8_t bios, const Entry& entry) {
  Survey survey;
  const uint32_t size = entry.header.drive.sectorSize;
  const uint32_t step = kSurveyBytes / size;
  std::vector<uint8_t> read(kSurveyBytes);
  for (const auto& [run, data] : entry.runs)
    for (uint32_t k = 0; k < run.count; k += step) {
      const auto n = static_cast<uint16_t>(std::min(step, run.count - k));
      const bool whole = BiosExtendedRead(bios, run.first + k, n, read.data()) == 0;
      for (uint32_t j = 0; j < n; ++j) {
        const uint64_t lba = run.first + k + j;
        const uint8_t* want = data + static_cast<size_t>(k + j) * size;
        const uint8_t* now = read.data() + (whole ? static_cast<size_t>(j) * size : 0);
        const bool readable = whole || BiosExtendedRead(bios, lba, 1, read.data()) == 0;
        if (readable && std::memcmp(now, want, size) == 0) continue;
        if (readable && !AllBytes(now, size, 0x00) && !AllBytes(now, size, 0xFF))
          survey.foreign.push_back(lba);
        else
          survey.needed.emplace_back(lba, want);
      }
    }
  return survey;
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
  return Filled(TextFor(sectors.size() == 1 ? JournalLine::OneSector : JournalLine::Sectors),
                {std::to_string(sectors.size()), list});
}

std::vector<uint64_t> Sectors(const Survey& survey) {
  std::vector<uint64_t> sectors;
  for (const auto& [lba, data] : survey.needed) sectors.push_back(lba);
  return sectors;
}

void RemoveJournal(const std::string& path, std::vector<std::string>& told) {
  if (DosRemove(path.c_str()) != 0)
    told.push_back(Filled(TextFor(JournalLine::NotRemoved), {Shown(path), DosLastError()}));
}

// A journal that this process may read: locked for it, and its own file of
// a journal's size at most. -1 otherwise, with the reason told (for a
// journal a live instance holds, only when `tellInUse`).
int OpenForPutBack(const std::string& path, bool tellInUse, std::vector<uint8_t>& file,
                   std::vector<std::string>& told) {
  const int handle = DosOpen(path.c_str(), DOS_RDONLY | DOS_BINARY);
  if (handle < 0) {
    told.push_back(Filled(TextFor(JournalLine::NotOpened), {Shown(path), DosLastError()}));
    return -1;
  }
  if (const int holder = DosLockHandle(handle); holder != 0) {
    DosClose(handle);
    if (tellInUse)
      told.push_back(Filled(TextFor(JournalLine::InUse), {Shown(path), ProcessName(holder)}));
    return -1;
  }
  if (!ReadOwn(handle, kFileBytes, file)) {
    DosClose(handle);
    told.push_back(Filled(TextFor(JournalLine::NotOwn), {Shown(path)}));
    return -1;
  }
  return handle;
}

void PutBackEntry(uint8_t bios, const Entry& entry, const Survey& survey, const std::string& path,
                  std::vector<std::string>& told) {
  std::vector<uint64_t> put, failed;
  alignas(4096) uint8_t now[4096];
  const uint32_t size = entry.header.drive.sectorSize;
  if (std::string why; !BiosOpenForWriting(bios, why)) {
    told.push_back(Filled(TextFor(JournalLine::NotWritable), {why}));
    told.push_back(Filled(TextFor(JournalLine::OfferedAgain), {Shown(path)}));
    return;
  }
  for (const auto& [lba, want] : survey.needed) {
    const bool written = BiosExtendedWrite(bios, lba, 1, want) == 0;
    const bool checked = written && BiosExtendedRead(bios, lba, 1, now) == 0 && std::memcmp(now, want, size) == 0;
    (checked ? put : failed).push_back(lba);
  }
  BiosFlush(bios);
  if (!put.empty()) told.push_back(Filled(TextFor(JournalLine::PutBack), {SectorsText(put)}));
  if (!failed.empty()) {
    told.push_back(Filled(TextFor(JournalLine::NotPutBack), {SectorsText(failed)}));
    told.push_back(Filled(TextFor(JournalLine::OfferedAgain), {Shown(path)}));
  }
}

// The journal of attached drive `bios`, under its slot's lock and its own.
void PutBackDrive(uint8_t bios, const DriveIdentity& id, const std::string& path, const PutBackAsk& ask,
                  PutBackOutcome& out) {
  const std::string number = std::to_string(bios - 0x7F);
  const std::string lock = SlotLockPath(bios - 0x80u);
  if (const int holder = DosLockFile(lock.c_str()); holder != 0) {
    out.told.push_back(Filled(TextFor(JournalLine::SlotInUse), {number, ProcessName(holder), Shown(path)}));
    return;
  }
  std::vector<uint8_t> file;
  const int handle = OpenForPutBack(path, true, file, out.told);
  if (handle < 0) return;
  Entry entry;
  if (!NewestEntry(file, entry)) {
    DosClose(handle);
    RemoveJournal(path, out.told);
    return;
  }
  const EntryHeader& h = entry.header;
  if (!(h.drive == id) || Unproven(id) || KeptTag(h.slot, bios) != TagText(h.tag)) {
    DosClose(handle);
    out.told.push_back(Filled(TextFor(JournalLine::NotProven), {Shown(path), number}));
    return;
  }
  const Survey survey = SurveyEntry(bios, entry);
  std::vector<std::string> told;
  told.push_back(Filled(TextFor(JournalLine::CutOff), {number}));
  told.push_back(Filled(TextFor(JournalLine::DriveIs), {number, DriveText(id)}));
  told.push_back(Filled(TextFor(JournalLine::OnTheHost), {BiosDriveAt(bios - 0x80u)->HostName()}));
  const size_t named = told.size();
  if (!survey.needed.empty()) {
    told.push_back(Filled(TextFor(JournalLine::EntryOf), {TimeText(h.written)}));
    told.push_back(Filled(TextFor(JournalLine::SectorsAre), {SectorsText(Sectors(survey))}));
    if (!ask(told)) {
      DosClose(handle);
      out.left = true;
      out.told.push_back(Filled(TextFor(JournalLine::LeftAsTheyAre), {number, Shown(path)}));
      out.told.push_back(TextFor(JournalLine::OfferedAgainLater));
      return;
    }
    told.resize(named);
    PutBackEntry(bios, entry, survey, path, told);
  }
  if (!survey.foreign.empty()) told.push_back(Filled(TextFor(JournalLine::WrittenSince), {SectorsText(survey.foreign)}));
  DosClose(handle);
  const bool done = SurveyEntry(bios, entry).needed.empty();
  if (done) RemoveJournal(path, told);
  if (told.size() > named) out.told.insert(out.told.end(), told.begin(), told.end());
}

// A journal of a drive not attached now is told of, unless a live instance
// holds it.
void TellOfOtherDrive(const std::string& path, PutBackOutcome& out) {
  std::vector<uint8_t> file;
  const int handle = OpenForPutBack(path, false, file, out.told);
  if (handle < 0) return;
  DosClose(handle);
  Entry entry;
  if (!NewestEntry(file, entry)) {
    RemoveJournal(path, out.told);
    return;
  }
  out.told.push_back(TextFor(JournalLine::OtherDrive));
  out.told.push_back(Filled(TextFor(JournalLine::OtherDriveIs), {DriveText(entry.header.drive), Shown(path)}));
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// `text` in lines of at most `width` columns, cut between words where it can
// and else between two characters (Chinese sets few blanks), never inside a
// GBK pair.
std::vector<std::string> Wrapped(std::string text, size_t width) {
  std::vector<std::string> lines;
  while (text.size() > width) {
    size_t cut = text.rfind(' ', width);
    if (cut == std::string::npos || cut < width / 2) cut = GbkFitColumns(text.c_str(), width);
    lines.push_back(text.substr(0, cut));
    text.erase(0, text[cut] == ' ' ? cut + 1 : cut);
    text.insert(0, "    ");
  }
  lines.push_back(text);
  return lines;
}

// From row 11 on, under the title screen's text; a long line goes on in
// the next, indented.
void ShowLines(const std::vector<std::string>& lines) {
  refresh();
  textattr(0x0F);
  int row = 11;
  for (const std::string& line : lines)
    for (const std::string& part : Wrapped(line, 78)) {
      if (row > 22) break;
      gotoxy(2, row++);
      cputs(part.c_str());
    }
  textattr(0x07);
}

}  // namespace

bool OpenUndoJournal() { return Journal.Open(); }

void ClearUndo() { Journal.Clear(); }

bool KeepForUndo(std::span<const UndoRun> runs, const std::optional<UndoAhead>& ahead) {
  return Journal.Keep(runs, ahead);
}

void KeepUndoPending() { Journal.KeepPending(); }

void CloseUndoJournal() { Journal.Close(); }

std::string UndoJournalNote() { return Journal.Note(); }

void ShowWithoutJournal() {
  ShowLines({TextFor(ScanText::NoJournal), "", Journal.Note()});
  gotoxy(29, 24);
  cputs(TextFor(ScanText::NoJournalAnyKey));
  if (!PendingSignal()) getch();
}

PutBackOutcome PutBackPendingUndo(const PutBackAsk& ask) {
  PutBackOutcome out;
  std::set<std::string> attached;
  for (unsigned bios = 0x80; bios <= 0xFF; ++bios) {
    DriveIdentity id;
    if (!IdentityOf(static_cast<uint8_t>(bios), id)) break;
    const std::string path = JournalPath(id);
    attached.insert(Upper(path));
    if (DosFileExists(path.c_str())) PutBackDrive(static_cast<uint8_t>(bios), id, path, ask, out);
  }
  const std::string root = std::string(1, JournalLetter()) + ":\\";
  std::vector<std::string> others;
  DosFindData found;
  for (int r = DosFindFirst((root + "KV*.UND").c_str(), found, 0x27); r == 0; r = DosFindNext(found))
    if (!attached.count(Upper(root + found.name))) others.push_back(root + found.name);
  for (const std::string& path : others) TellOfOtherDrive(path, out);
  return out;
}

bool AskOnTheScreen(const std::vector<std::string>& offer) {
  ShowLines(offer);
  gotoxy(14, 23);
  cputs(TextFor(ScanText::PutBackAsk));
  for (;;) {
    const int key = getch();
    if (key == 'p' || key == 'P') return true;
    if (key == 27 || key < 0) return false;
  }
}

void ShowPutBack(const std::vector<std::string>& lines) {
  ShowLines(lines);
  gotoxy(28, 24);
  cputs(TextFor(ScanText::PutBackAnyKey));
  getch();
}
