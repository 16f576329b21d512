#include "platform/bios/SimulatedDrive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/bios/Identify.h"
#include "platform/bios/ImageFile.h"
#include "platform/clock/Clock.h"

using nlohmann::json;

namespace {

// --- reading a description -------------------------------------------------

// Bounds of the simulated times: one sector's read at most a minute, a
// 65024-byte block at most about six seconds of transfer.
constexpr uint64_t kMaxMsPerSector = 60000;
constexpr double kMinMbPerSecond = 0.01;
constexpr double kMaxMbPerSecond = 1000000;

struct KindName {
  DefectKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {
    {DefectKind::Bad, "bad"},         {DefectKind::Weak, "weak"}, {DefectKind::Slow, "slow"},
    {DefectKind::Timeout, "timeout"}, {DefectKind::Seek, "seek"}, {DefectKind::WriteFail, "write-fail"},
};

// Reads fields of one JSON object, remembering the first fault as a message
// that names the file and the field.
class FieldReader {
 public:
  explicit FieldReader(const std::string& file) : file_(file) {}

  bool Fail(const std::string& field, const std::string& what) {
    if (error_.empty()) error_ = file_ + ": field \"" + field + "\": " + what;
    return false;
  }
  const std::string& Error() const { return error_; }

  // Every key of `object` must be one of `known`.
  bool OnlyKnown(const json& object, const std::string& prefix, std::initializer_list<const char*> known,
                 const std::string& context) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (std::find_if(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }) == known.end())
        return Fail(prefix + it.key(), "unknown field" + context);
    }
    return true;
  }

  // A whole number in [min, max]; `out` keeps its default when absent.
  bool Whole(const json& object, const char* key, const std::string& field, uint64_t min, uint64_t max,
             uint64_t& out, bool required = false) {
    auto it = object.find(key);
    if (it == object.end()) return required ? Fail(field, "missing") : true;
    if (it->is_number_unsigned()) {
      out = it->get<uint64_t>();
    } else if (it->is_number_integer()) {
      return Fail(field, "must not be negative");
    } else if (it->is_number_float()) {
      const double v = it->get<double>();
      if (v != std::floor(v)) return Fail(field, "must be a whole number");
      if (v < 0) return Fail(field, "must not be negative");
      if (v >= 18446744073709551616.0) return Fail(field, "too large");
      out = static_cast<uint64_t>(v);
    } else {
      return Fail(field, "must be a number");
    }
    if (out < min || out > max)
      return Fail(field, "must be from " + std::to_string(min) + " to " + std::to_string(max));
    return true;
  }

  bool Text(const json& object, const char* key, const std::string& field, size_t maxLength,
            std::string& out) {
    auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_string()) return Fail(field, "must be a string");
    out = it->get<std::string>();
    if (out.size() > maxLength)
      return Fail(field, "longer than " + std::to_string(maxLength) + " characters");
    for (unsigned char c : out)
      if (c < 0x20 || c > 0x7E) return Fail(field, "must be printable ASCII");
    return true;
  }

 private:
  std::string file_;
  std::string error_;
};

std::string DefectField(size_t index, const char* key) {
  return "defects[" + std::to_string(index) + "]" + (*key ? "." : "") + key;
}

bool ReadDefect(FieldReader& r, const json& item, size_t index, SimulatedDefect& d) {
  if (!item.is_object()) return r.Fail(DefectField(index, ""), "must be an object");
  auto kindIt = item.find("kind");
  if (kindIt == item.end()) return r.Fail(DefectField(index, "kind"), "missing");
  if (!kindIt->is_string()) return r.Fail(DefectField(index, "kind"), "must be a string");
  const std::string kind = kindIt->get<std::string>();
  const KindName* k = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const KindName& n) { return kind == n.name; });
  if (k == std::end(kKinds))
    return r.Fail(DefectField(index, "kind"),
                  "unknown kind \"" + kind + "\" (bad, weak, slow, timeout, seek, write-fail)");
  d.kind = k->kind;

  const std::string prefix = DefectField(index, "");
  const std::string context = " of a \"" + kind + "\" defect";
  bool ok = false;
  switch (d.kind) {
    case DefectKind::Bad:
    case DefectKind::Seek: ok = r.OnlyKnown(item, prefix + ".", {"first", "count", "kind"}, context); break;
    case DefectKind::Weak: ok = r.OnlyKnown(item, prefix + ".", {"first", "count", "kind", "heal_after"}, context); break;
    case DefectKind::Slow:
    case DefectKind::Timeout: ok = r.OnlyKnown(item, prefix + ".", {"first", "count", "kind", "ms"}, context); break;
    case DefectKind::WriteFail: ok = r.OnlyKnown(item, prefix + ".", {"first", "count", "kind", "status"}, context); break;
  }
  if (!ok) return false;

  uint64_t ms = d.kind == DefectKind::Timeout ? 100 : 0;
  uint64_t healAfter = 1;
  uint64_t status = 0x04;
  if (!r.Whole(item, "first", DefectField(index, "first"), 0, UINT64_MAX, d.first, true) ||
      !r.Whole(item, "count", DefectField(index, "count"), 1, UINT64_MAX, d.count) ||
      !r.Whole(item, "ms", DefectField(index, "ms"), 0, kMaxMsPerSector, ms, d.kind == DefectKind::Slow) ||
      !r.Whole(item, "heal_after", DefectField(index, "heal_after"), 1, 1000000, healAfter) ||
      !r.Whole(item, "status", DefectField(index, "status"), 1, 255, status))
    return false;
  d.ms = static_cast<int64_t>(ms);
  d.healAfter = static_cast<unsigned>(healAfter);
  d.status = static_cast<uint8_t>(status);
  return true;
}

// Sorts the defects into `table`; false when one runs beyond the drive's end
// or two overlap.
bool TakeDefects(FieldReader& r, std::vector<std::pair<SimulatedDefect, size_t>>& defects, uint64_t sectors,
                 std::vector<SimulatedDefect>& table) {
  for (const auto& [d, index] : defects)
    if (d.first >= sectors || d.count > sectors - d.first)
      return r.Fail(DefectField(index, "first"),
                    "the defect runs beyond the drive's end (" + std::to_string(sectors) + " sectors)");
  std::sort(defects.begin(), defects.end(), [](const auto& a, const auto& b) { return a.first.first < b.first.first; });
  for (size_t i = 1; i < defects.size(); ++i) {
    const SimulatedDefect& prev = defects[i - 1].first;
    if (defects[i].first.first - prev.first < prev.count) {
      const size_t later = std::max(defects[i].second, defects[i - 1].second);
      const size_t earlier = std::min(defects[i].second, defects[i - 1].second);
      return r.Fail(DefectField(later, ""), "overlaps defects[" + std::to_string(earlier) + "]");
    }
  }
  table.reserve(defects.size());
  for (const auto& d : defects) table.push_back(d.first);
  return true;
}

// Parses a description into a tree without its defects: each element of the
// top-level "defects" array is read into `defects` as soon as it is complete
// and left out of the tree, so that a long list costs only its table. The
// path of the value being parsed names a number too large for any type.
class DescriptionParser {
 public:
  explicit DescriptionParser(FieldReader& r) : r_(r) {}

  // False with a message when the text is no JSON.
  bool Parse(const std::string& text, const std::string& name, json& doc, std::string& error) {
    try {
      doc = json::parse(text, [this](int, json::parse_event_t event, json& parsed) { return Event(event, parsed); });
    } catch (const json::out_of_range&) {
      const std::string path = Path();
      error = !r_.Error().empty() ? r_.Error()
              : name + (path.empty() ? ": not valid JSON: " : ": field \"" + path + "\": ") + "number out of range";
      return false;
    } catch (const json::exception& e) {
      error = name + ": not valid JSON: " + e.what();
      return false;
    }
    return true;
  }

  std::vector<std::pair<SimulatedDefect, size_t>> defects;  // with their places in the list

 private:
  struct Frame {
    bool array;
    std::string key;      // object: the member being parsed
    size_t elements = 0;  // array: the elements begun
  };

  bool Event(json::parse_event_t event, json& parsed) {
    using E = json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        BeginElement();
        frames_.push_back({event == E::array_start, ""});
        return true;
      case E::key:
        frames_.back().key = parsed.get<std::string>();
        return true;
      case E::value:
        BeginElement();
        return !InDefectList() || TakeDefect(parsed);
      case E::object_end:
      case E::array_end:
        frames_.pop_back();
        return !InDefectList() || TakeDefect(parsed);
    }
    return true;
  }

  void BeginElement() {
    if (!frames_.empty() && frames_.back().array) frames_.back().elements++;
  }
  bool InDefectList() const { return frames_.size() == 2 && frames_[1].array && frames_[0].key == "defects"; }

  // Always false: the element leaves the tree.
  bool TakeDefect(const json& item) {
    const size_t index = frames_[1].elements - 1;
    SimulatedDefect d;
    if (r_.Error().empty() && ReadDefect(r_, item, index, d)) defects.emplace_back(d, index);
    return false;
  }

  // "defects[3].first": an array's element is the one begun last, or the one
  // about to begin when the failing value is its own.
  std::string Path() const {
    std::string path;
    for (size_t k = 0; k < frames_.size(); ++k) {
      const Frame& f = frames_[k];
      if (f.array)
        path += "[" + std::to_string(k + 1 < frames_.size() ? f.elements - 1 : f.elements) + "]";
      else
        path += (path.empty() ? "" : ".") + f.key;
    }
    return path;
  }

  FieldReader& r_;
  std::vector<Frame> frames_;
};

}  // namespace

// --- the drive -----------------------------------------------------------------

std::unique_ptr<SimulatedDrive> SimulatedDrive::Parse(const std::string& text, const std::string& name,
                                                      const std::string& baseFolder, std::string& error) {
  FieldReader r(name);
  DescriptionParser parser(r);
  json doc;
  if (!parser.Parse(text, name, doc, error)) return nullptr;
  if (!doc.is_object()) {
    error = name + ": the description must be a JSON object";
    return nullptr;
  }
  std::unique_ptr<SimulatedDrive> drive(new SimulatedDrive);
  drive->name_ = name;
  uint64_t sectors = 0, sectorSize = 512, port = 0;
  double mbPerSecond = 1000;
  std::string interface, image;
  bool ok = r.OnlyKnown(doc, "",
                        {"sectors", "sector_size", "interface", "port", "model", "firmware", "mb_per_s", "image",
                         "defects"},
                        "") &&
            r.Whole(doc, "sectors", "sectors", 1, UINT64_MAX, sectors, true) &&
            r.Whole(doc, "sector_size", "sector_size", 0, UINT64_MAX, sectorSize) &&
            r.Text(doc, "interface", "interface", 8, interface) &&
            r.Whole(doc, "port", "port", 0, 65535, port) && r.Text(doc, "model", "model", 40, drive->model_) &&
            r.Text(doc, "firmware", "firmware", 8, drive->firmware_);
  if (ok && sectorSize != 512 && sectorSize != 1024 && sectorSize != 2048 && sectorSize != 4096)
    ok = r.Fail("sector_size", "must be 512, 1024, 2048 or 4096");
  if (ok && doc.contains("mb_per_s")) {
    const json& v = doc["mb_per_s"];
    if (!v.is_number()) ok = r.Fail("mb_per_s", "must be a number");
    else if (!(v.get<double>() >= kMinMbPerSecond && v.get<double>() <= kMaxMbPerSecond))
      ok = r.Fail("mb_per_s", "must be from 0.01 to 1000000");
    else mbPerSecond = v.get<double>();
  }
  if (ok && doc.contains("image")) {
    if (!doc["image"].is_string() || doc["image"].get<std::string>().empty())
      ok = r.Fail("image", "must be the name of an image file");
    else image = doc["image"].get<std::string>();
  }
  if (ok && doc.contains("defects") && !doc["defects"].is_array()) ok = r.Fail("defects", "must be an array");
  ok = ok && r.Error().empty() && TakeDefects(r, parser.defects, sectors, drive->defects_);
  if (!ok) {
    error = r.Error();
    return nullptr;
  }

  BiosDriveParameters& p = drive->params_;
  p.sectors = sectors;
  p.bytesPerSector = static_cast<uint16_t>(sectorSize);
  std::memset(p.interfaceType, ' ', sizeof p.interfaceType);
  std::memcpy(p.interfaceType, interface.data(), interface.size());
  if (interface.empty()) p.interfaceType[0] = 0;
  p.devicePath[0] = static_cast<uint8_t>(port);
  p.devicePath[1] = static_cast<uint8_t>(port >> 8);
  p.hasDevicePath = true;
  p.hasDpte = doc.contains("model");
  drive->mbPerSecond_ = mbPerSecond;

  if (!image.empty()) {
    const std::string path = image[0] == '/' || baseFolder.empty() ? image : baseFolder + "/" + image;
    // The image holds every sector of the drive; it is never grown.
    const uint64_t needed = sectors <= UINT64_MAX / sectorSize ? sectors * sectorSize : UINT64_MAX;
    bool readOnly = false;
    uint64_t bytes = 0;
    std::string why;
    drive->imageFd_ = OpenImage(path, needed, readOnly, bytes, why);
    if (drive->imageFd_ < 0) {
      error = name + ": field \"image\": " + why;
      return nullptr;
    }
    drive->imagePath_ = path;
  }
  return drive;
}

std::unique_ptr<SimulatedDrive> MakeSimulatedDrive(const std::string& json, const std::string& name,
                                                   const std::string& baseFolder, std::string& error) {
  return SimulatedDrive::Parse(json, name, baseFolder, error);
}

SimulatedDrive::~SimulatedDrive() {
  if (imageFd_ >= 0) close(imageFd_);
}

std::string SimulatedDrive::HostName() const {
  return "simulated drive " + name_ + (imagePath_.empty() ? "" : " on " + imagePath_);
}

bool SimulatedDrive::Identify(uint16_t words[256]) {
  if (!params_.hasDpte) return false;
  BuildIdentifyWords({"KV-SIM", firmware_, model_}, params_.sectors, params_.bytesPerSector, words);
  return true;
}

void SimulatedDrive::FillPattern(uint64_t lba, uint32_t sectorSize, uint8_t* out) {
  uint64_t word = lba;
  for (uint32_t i = 0; i < sectorSize; i += 8) {
    std::memcpy(out + i, &word, 8);
    word = lba ^ ((i / 8 + 1) * 0x9E3779B97F4A7C15ull);
  }
}

std::vector<SimulatedDefect>::const_iterator SimulatedDrive::FirstDefectFrom(uint64_t lba) const {
  auto it = std::upper_bound(defects_.begin(), defects_.end(), lba,
                             [](uint64_t v, const SimulatedDefect& d) { return v < d.first; });
  if (it != defects_.begin() && std::prev(it)->first + std::prev(it)->count > lba) --it;
  return it;
}

uint8_t SimulatedDrive::ReadStatus(const SimulatedDefect& d, uint64_t lba) const {
  switch (d.kind) {
    case DefectKind::Bad: return BIOS_DATA_ERROR;
    case DefectKind::Weak: return WriteCount(lba) >= d.healAfter ? BIOS_OK : BIOS_DATA_ERROR;
    case DefectKind::Timeout: return BIOS_TIMEOUT;
    case DefectKind::Seek: return BIOS_SEEK_FAILURE;
    case DefectKind::Slow:
    case DefectKind::WriteFail: return BIOS_OK;
  }
  return BIOS_OK;
}

unsigned SimulatedDrive::WriteCount(uint64_t lba) const {
  auto it = writeCounts_.find(lba);
  return it == writeCounts_.end() ? 0 : it->second;
}

// Returns the status of the fetch (an image that cannot be read).
uint8_t SimulatedDrive::FillSectors(uint64_t lba, uint64_t count, uint8_t* out) const {
  const uint32_t size = params_.bytesPerSector;
  if (imageFd_ >= 0) {
    const ssize_t got = count ? pread(imageFd_, out, count * size, static_cast<off_t>(lba * size)) : 0;
    if (got < 0) return BiosStatusFromErrno(errno);
    // The image was cut short by someone else since it was opened.
    return static_cast<uint64_t>(got) == count * size ? BIOS_OK : BIOS_SECTOR_NOT_FOUND;
  }
  for (uint64_t i = 0; i < count; ++i) FillPattern(lba + i, size, out + i * size);
  for (auto it = written_.lower_bound(lba); it != written_.end() && it->first < lba + count; ++it)
    std::memcpy(out + (it->first - lba) * size, it->second.data(), size);
  return BIOS_OK;
}

// Returns the status of the store (an image that cannot be written).
uint8_t SimulatedDrive::StoreSectors(uint64_t lba, uint64_t count, const uint8_t* data) {
  const uint32_t size = params_.bytesPerSector;
  if (imageFd_ >= 0) {
    if (count == 0) return BIOS_OK;
    const ssize_t put = pwrite(imageFd_, data, count * size, static_cast<off_t>(lba * size));
    if (put < 0) return BiosStatusFromErrno(errno);
    return static_cast<uint64_t>(put) == count * size ? BIOS_OK : BIOS_UNDEFINED_ERROR;
  }
  // Only sectors that differ from their pattern are kept: regenerating a
  // range gives every sector its content back and costs no memory.
  std::vector<uint8_t> pattern(size);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* sector = data + i * size;
    FillPattern(lba + i, size, pattern.data());
    if (std::memcmp(sector, pattern.data(), size) == 0) written_.erase(lba + i);
    else written_[lba + i].assign(sector, sector + size);
  }
  return BIOS_OK;
}

std::vector<uint8_t> SimulatedDrive::SectorContents(uint64_t lba) const {
  std::vector<uint8_t> data(params_.bytesPerSector);
  FillSectors(lba, 1, data.data());
  return data;
}

void SimulatedDrive::SetSectorContents(uint64_t lba, const void* data) {
  StoreSectors(lba, 1, static_cast<const uint8_t*>(data));
}

void SimulatedDrive::Spend(double ms) {
  pendingMs_ += ms;
  const double whole = std::floor(pendingMs_);
  if (whole >= 1) {
    pendingMs_ -= whole;
    SpendTime(static_cast<int64_t>(whole));
  }
}

void SimulatedDrive::Log(bool write, uint64_t lba, uint16_t count, uint8_t status) {
  if (recording_) operations_.push_back({write, lba, count, status});
}

uint8_t SimulatedDrive::Read(uint64_t lba, uint16_t count, void* buffer) {
  if (lba >= params_.sectors || count > params_.sectors - lba) {
    Log(false, lba, count, BIOS_SECTOR_NOT_FOUND);
    return BIOS_SECTOR_NOT_FOUND;
  }
  const uint64_t end = lba + count;
  uint64_t failAt = end;
  uint8_t status = BIOS_OK;
  double ms = static_cast<double>(count) * params_.bytesPerSector / (mbPerSecond_ * 1048576.0) * 1000.0;
  for (auto it = FirstDefectFrom(lba); it != defects_.end() && it->first < end; ++it) {
    const uint64_t from = std::max(it->first, lba);
    const uint64_t to = std::min(it->first + it->count, end);
    ms += static_cast<double>(it->ms) * static_cast<double>(to - from);
    for (uint64_t s = from; status == BIOS_OK && s < to; ++s) {
      status = ReadStatus(*it, s);
      if (status != BIOS_OK) failAt = s;
      if (it->kind != DefectKind::Weak) break;  // every sector of the run answers alike
    }
  }
  const uint8_t fetched = FillSectors(lba, failAt - lba, static_cast<uint8_t*>(buffer));
  if (status == BIOS_OK) status = fetched;
  Spend(ms);
  Log(false, lba, count, status);
  return status;
}

uint8_t SimulatedDrive::Write(uint64_t lba, uint16_t count, const void* buffer) {
  if (lba >= params_.sectors || count > params_.sectors - lba) {
    Log(true, lba, count, BIOS_SECTOR_NOT_FOUND);
    return BIOS_SECTOR_NOT_FOUND;
  }
  const uint64_t end = lba + count;
  uint64_t failAt = end;
  uint8_t status = BIOS_OK;
  for (auto it = FirstDefectFrom(lba); status == BIOS_OK && it != defects_.end() && it->first < end; ++it) {
    switch (it->kind) {
      case DefectKind::Timeout: status = BIOS_TIMEOUT; break;
      case DefectKind::Seek: status = BIOS_SEEK_FAILURE; break;
      case DefectKind::WriteFail: status = it->status; break;
      default: continue;
    }
    failAt = std::max(it->first, lba);
  }
  const uint8_t stored = StoreSectors(lba, failAt - lba, static_cast<const uint8_t*>(buffer));
  if (status == BIOS_OK) status = stored;
  if (stored == BIOS_OK) {
    for (auto it = FirstDefectFrom(lba); it != defects_.end() && it->first < failAt; ++it) {
      if (it->kind != DefectKind::Weak) continue;
      for (uint64_t s = std::max(it->first, lba); s < std::min(it->first + it->count, failAt); ++s) ++writeCounts_[s];
    }
  }
  Spend(static_cast<double>(count) * params_.bytesPerSector / (mbPerSecond_ * 1048576.0) * 1000.0);
  Log(true, lba, count, status);
  return status;
}

// --- opening ---------------------------------------------------------------------

std::unique_ptr<BiosDrive> OpenSimulatedDriveText(const std::string& json, const std::string& name,
                                                  const std::string& baseFolder, std::string& error) {
  return SimulatedDrive::Parse(json, name, baseFolder, error);
}

std::unique_ptr<BiosDrive> OpenSimulatedDrive(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string text;
  char chunk[65536];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  const int readErrno = errno;
  close(fd);
  if (got < 0) {
    error = path + ": " + std::strerror(readErrno);
    return nullptr;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  return SimulatedDrive::Parse(text, path, folder, error);
}
