/*
 * Turns a JSON description into a drive that answers transfers, flushes, identity and temperature
 * queries with scripted faults and delays. The parser puts each defect straight into a table and
 * the other top-level fields into a small tree; SimulatedDrive::Read checks both, sorts the table
 * by first sector and opens the image if one is named. A transfer then looks up the defects its
 * range touches, moves the sectors before the first failure to or from the image or a sparse map,
 * spends the simulated time and logs the result. The lookup needs a table that is sorted and free
 * of overlaps, so defects_ is set only after SortDefects has succeeded. Weak sectors tie the two
 * directions together: writes count what was stored, and reads compare that count with the
 * defect's threshold.
 */
#include "platform/bios/SimulatedDrive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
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
// The names a description may use. ReadDefect's message for an unknown kind spells out the same
// list by hand, so a new kind has to be added in both places.
constexpr KindName kKinds[] = {
    {DefectKind::Bad, "bad"},         {DefectKind::Weak, "weak"}, {DefectKind::Slow, "slow"},
    {DefectKind::Timeout, "timeout"}, {DefectKind::Seek, "seek"}, {DefectKind::WriteFail, "write-fail"},
    {DefectKind::Outage, "outage"},
};

// A field's name, made into text only for a message: "sectors", "defects[3]",
// "defects[3].ms".
struct FieldName {
  // Only the pointer is kept, so the key must outlive the FieldName. Callers pass literals or
  // strings that live through the call.
  FieldName(const char* key) : key(key) {}
  FieldName(size_t index, const char* key) : key(key), index(index), ofDefect(true) {}

  std::string Text() const {
    if (!ofDefect) return key;
    return "defects[" + std::to_string(index) + "]" + (*key ? "." : "") + key;
  }

  const char* key;
  size_t index = 0;
  bool ofDefect = false;
};

// Reads fields of a description, remembering the first fault as a message
// that names the file and the field. A field's value is nullptr when absent.
class FieldReader {
 public:
  explicit FieldReader(const std::string& file) : file_(file) {}

  // Always returns false, so that a check can record its fault and return in one statement. Once a
  // message is set, later faults leave it alone.
  bool Fail(const FieldName& field, const std::string& what) {
    if (error_.empty()) error_ = file_ + ": field \"" + field.Text() + "\": " + what;
    return false;
  }
  const std::string& Error() const { return error_; }

  // Every key of `object` must be one of `known`.
  bool OnlyKnown(const json& object, std::initializer_list<const char*> known) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (std::find_if(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }) == known.end())
        return Fail(it.key().c_str(), "unknown field");
    }
    return true;
  }

  // A whole number in [min, max]; `out` keeps its default when absent.
  bool Whole(const json* value, const FieldName& field, uint64_t min, uint64_t max, uint64_t& out,
             bool required = false) {
    if (!value) return required ? Fail(field, "missing") : true;
    // The JSON library gives whole numbers without a sign the unsigned type, so a parsed integer
    // that gets past this test was written with a minus.
    if (value->is_number_unsigned()) {
      out = value->get<uint64_t>();
    } else if (value->is_number_integer()) {
      return Fail(field, "must not be negative");
    } else if (value->is_number_float()) {
      // A float passes when it has no fraction: 1e3 reads as 1000, while 2.5 is refused. The bound
      // of 2^64 has to come before the cast, because converting a double that does not fit into
      // uint64_t is undefined.
      const double v = value->get<double>();
      if (v != std::floor(v)) return Fail(field, "must be a whole number");
      if (v < 0) return Fail(field, "must not be negative");
      if (v >= 18446744073709551616.0) return Fail(field, "too large");
      out = static_cast<uint64_t>(v);
    } else {
      return Fail(field, "must be a number");
    }
    // `out` already holds the new value here, so after a false return the caller must not use it.
    if (out < min || out > max)
      return Fail(field, "must be from " + std::to_string(min) + " to " + std::to_string(max));
    return true;
  }

  // An absent value leaves `out` as it was and is no fault; an empty string passes too. Whoever
  // needs more, as the check of "wwn" does, has to test for it afterwards.
  bool Text(const json* value, const FieldName& field, size_t maxLength, std::string& out) {
    if (!value) return true;
    if (!value->is_string()) return Fail(field, "must be a string");
    out = value->get<std::string>();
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

// The result points into `object`, so it holds only as long as that tree is left unchanged.
const json* Member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The fields of one element of "defects" as the parser meets them, without
// a tree of its own: a list of a million defects costs only their table.
struct DefectFields {
  // The order must match kNames, because Set uses one index for the names, the flags and the
  // values. Slots is the number of fields and also serves ExtraField as the answer "none".
  enum Slot { First, Count, Kind, Ms, HealAfter, Status, Slots };
  static constexpr const char* kNames[Slots] = {"first", "count", "kind", "ms", "heal_after", "status"};

  bool isObject = true;
  bool present[Slots] = {};
  json values[Slots];
  std::string unknown;  // the first key that no defect has

  static DefectFields NotAnObject() {
    DefectFields f;
    f.isObject = false;
    return f;
  }

  void Set(const std::string& key, json value) {
    for (int k = 0; k < Slots; ++k) {
      if (key != kNames[k]) continue;
      present[k] = true;
      // A key given twice keeps its last value.
      values[k] = std::move(value);
      return;
    }
    if (unknown.empty()) unknown = key;
  }
  const json* Get(Slot slot) const { return present[slot] ? &values[slot] : nullptr; }
};

// The fields each kind takes besides first, count and kind.
DefectFields::Slot ExtraField(DefectKind kind) {
  switch (kind) {
    case DefectKind::Weak: return DefectFields::HealAfter;
    case DefectKind::Slow:
    case DefectKind::Timeout:
    case DefectKind::Outage: return DefectFields::Ms;
    case DefectKind::WriteFail: return DefectFields::Status;
    // Slots equals no real field, so for these kinds ms, heal_after and status are all reported as
    // unknown.
    default: return DefectFields::Slots;
  }
}

// Checks one element: that it is an object, then its kind, then foreign fields, then the values.
// The kind has to come early because it decides which other fields are allowed and which are
// required. On false `d` may be half filled and must be dropped.
bool ReadDefect(FieldReader& r, const DefectFields& f, size_t index, SimulatedDefect& d) {
  if (!f.isObject) return r.Fail(FieldName(index, ""), "must be an object");
  const json* kindValue = f.Get(DefectFields::Kind);
  if (!kindValue) return r.Fail(FieldName(index, "kind"), "missing");
  if (!kindValue->is_string()) return r.Fail(FieldName(index, "kind"), "must be a string");
  const std::string& kind = kindValue->get_ref<const std::string&>();
  const KindName* k = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const KindName& n) { return kind == n.name; });
  if (k == std::end(kKinds))
    return r.Fail(FieldName(index, "kind"),
                  "unknown kind \"" + kind + "\" (bad, weak, slow, timeout, seek, write-fail, outage)");
  d.kind = k->kind;

  const char* unknown = !f.unknown.empty() ? f.unknown.c_str() : nullptr;
  // A key outside the table is named first; otherwise the first field that belongs to another
  // kind. A "bad" defect with "ms" fails here, and so does a "weak" one with "status".
  for (DefectFields::Slot slot : {DefectFields::Ms, DefectFields::HealAfter, DefectFields::Status})
    if (!unknown && f.present[slot] && slot != ExtraField(d.kind)) unknown = DefectFields::kNames[slot];
  if (unknown) return r.Fail(FieldName(index, unknown), "unknown field of a \"" + kind + "\" defect");

  // Values for fields left out. A timeout gets 100 ms a sector without asking; slow and outage
  // have to state their time, which the `required` argument below enforces.
  uint64_t ms = d.kind == DefectKind::Timeout ? 100 : 0;
  uint64_t healAfter = 1;
  uint64_t status = 0x04;
  if (!r.Whole(f.Get(DefectFields::First), FieldName(index, "first"), 0, UINT64_MAX, d.first, true) ||
      !r.Whole(f.Get(DefectFields::Count), FieldName(index, "count"), 1, UINT64_MAX, d.count) ||
      !r.Whole(f.Get(DefectFields::Ms), FieldName(index, "ms"), 0, kMaxMsPerSector, ms,
               d.kind == DefectKind::Slow || d.kind == DefectKind::Outage) ||
      !r.Whole(f.Get(DefectFields::HealAfter), FieldName(index, "heal_after"), 1, 1000000, healAfter) ||
      !r.Whole(f.Get(DefectFields::Status), FieldName(index, "status"), 1, 255, status))
    return false;
  // The ranges checked above keep these casts from losing bits: the largest values are 60000,
  // 1000000 and 255.
  d.ms = static_cast<uint32_t>(ms);
  d.healAfter = static_cast<uint32_t>(healAfter);
  d.status = static_cast<uint8_t>(status);
  return true;
}

// Sorts `defects`, given in the order of the list, by their first sectors;
// false when one runs beyond the drive's end or two overlap. The sort moves
// places (4 bytes a defect) and then the defects within their own table.
bool SortDefects(FieldReader& r, std::vector<SimulatedDefect>& defects, uint64_t sectors) {
  // The count is compared with the room left rather than added to the first sector, since count
  // may be as large as 2^64 - 1 and the sum would overflow. The test of `first` has to come before
  // it, or the subtraction could wrap.
  for (size_t k = 0; k < defects.size(); ++k)
    if (defects[k].first >= sectors || defects[k].count > sectors - defects[k].first)
      return r.Fail(FieldName(k, "first"),
                    "the defect runs beyond the drive's end (" + std::to_string(sectors) + " sectors)");
  // byFirst[k] is the place in the list of the defect that belongs at place k. First sectors 50,
  // 10, 30 give 1, 2, 0.
  std::vector<uint32_t> byFirst(defects.size());
  for (uint32_t k = 0; k < byFirst.size(); ++k) byFirst[k] = k;
  std::sort(byFirst.begin(), byFirst.end(),
            [&](uint32_t a, uint32_t b) { return defects[a].first < defects[b].first; });
  // In sorted order it is enough to compare neighbours. Runs starting at 10 and 14 overlap when
  // the first has 5 sectors (14 - 10 < 5) and merely touch when it has 4. The message names the
  // later list entry as the one that overlaps the earlier.
  for (size_t k = 1; k < byFirst.size(); ++k) {
    const SimulatedDefect& prev = defects[byFirst[k - 1]];
    if (defects[byFirst[k]].first - prev.first < prev.count)
      return r.Fail(FieldName(std::max(byFirst[k], byFirst[k - 1]), ""),
                    "overlaps defects[" + std::to_string(std::min(byFirst[k], byFirst[k - 1])) + "]");
  }
  // Place k takes the defect at byFirst[k], one cycle of the permutation at a
  // time; a place done points to itself.
  for (uint32_t k = 0; k < byFirst.size(); ++k) {
    if (byFirst[k] == k) continue;
    // With the order 1, 2, 0 the defect at place 0 is held, place 0 takes the one from 1, place 1
    // the one from 2, and place 2, whose source would be k again, takes the held one. Without the
    // copy the first defect would be overwritten and lost.
    const SimulatedDefect held = defects[k];
    uint32_t at = k;
    for (uint32_t from = byFirst[at]; from != k; at = from, from = byFirst[at]) {
      defects[at] = defects[from];
      byFirst[at] = at;
    }
    defects[at] = held;
    byFirst[at] = at;
  }
  return true;
}

constexpr int kLeastCelsius = -40, kMostCelsius = 150;

// "temperature": [[seconds, celsius], ...], the seconds rising.
bool ReadTemperatureCurve(FieldReader& r, const json* field, const std::vector<json>& points,
                          std::vector<TemperaturePoint>& curve) {
  // Without the field the curve stays empty, and Temperature then has no reading to give.
  if (!field) return true;
  if (!field->is_array()) return r.Fail("temperature", "must be an array of [seconds, celsius] pairs");
  for (size_t k = 0; k < points.size(); ++k) {
    const json& p = points[k];
    const std::string name = "temperature[" + std::to_string(k) + "]";
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
      return r.Fail(name.c_str(), "must be a pair [seconds, celsius]");
    const double seconds = p[0].get<double>(), celsius = p[1].get<double>();
    // The times must rise strictly, because CurveAt divides by the distance between two
    // neighbouring points.
    if (!(seconds >= 0) || (!curve.empty() && !(seconds * 1000 > curve.back().ms)))
      return r.Fail(name.c_str(), "its seconds must not be negative and must rise from pair to pair");
    if (!(celsius >= kLeastCelsius && celsius <= kMostCelsius))
      return r.Fail(name.c_str(), "its celsius must be from -40 to 150");
    curve.push_back({seconds * 1000, celsius});
  }
  return true;
}

// Reads a description as the parser meets its values: the top level's fields
// into a small tree, each element of "defects" straight into the table. The
// path of the value being parsed names a number too large for any type.
class DescriptionParser final : public json::json_sax_t {
 public:
  explicit DescriptionParser(FieldReader& r) : r_(r) {}

  // False with a message when the bytes from `first` to `last` are no JSON.
  template <class Iterator>
  bool Parse(Iterator first, Iterator last, const std::string& name, std::string& error) {
    // Of the handlers below only parse_error returns false. A fault in a field is kept in r_ and
    // does not stop the parse, so a true result here says only that the text is JSON;
    // SimulatedDrive::Read tests r.Error() afterwards.
    try {
      if (json::sax_parse(first, last, this)) return true;
    } catch (const json::exception& e) {
      failure_ = e.what();
    }
    const std::string path = Path();
    // A field's fault was met before the place where the parse broke off, so it is reported in
    // preference.
    if (!r_.Error().empty())
      error = r_.Error();
    else if (outOfRange_ && !path.empty())
      error = name + ": field \"" + path + "\": number out of range";
    else
      error = name + ": not valid JSON: " + failure_;
    return false;
  }

  json doc;                              // the top level without the defects' elements
  std::vector<SimulatedDefect> defects;  // in the order of the list
  std::vector<json> temperature;         // the elements of "temperature", each point an array of its values

  // A null counts as a present value: in a numeric field it fails as "must be a number" instead of
  // leaving the default.
  bool null() override { return Value(nullptr); }
  bool boolean(bool v) override { return Value(v); }
  bool number_integer(number_integer_t v) override { return Value(v); }
  bool number_unsigned(number_unsigned_t v) override { return Value(v); }
  bool number_float(number_float_t v, const string_t&) override { return Value(v); }
  bool string(string_t& v) override { return Value(v); }
  bool binary(binary_t&) override { return Value(nullptr); }
  bool start_object(std::size_t) override { return Start(false); }
  bool start_array(std::size_t) override { return Start(true); }
  bool key(string_t& k) override {
    frames_.back().key = k;
    return true;
  }
  bool end_object() override { return End(); }
  bool end_array() override { return End(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // 406 is the JSON library's id for a number that overflows, such as 1e999. Parse then names
    // the field instead of calling the text invalid.
    outOfRange_ = e.id == 406;
    failure_ = e.what();
    return false;
  }

 private:
  struct Frame {
    bool array;
    std::string key;      // object: the member being parsed
    size_t elements = 0;  // array: the elements begun
  };

  // The depth of the stack tells the place: frame 0 is the top object, frame 1 the list under its
  // key, frame 2 one element of that list. A top-level array has an empty key and so matches none
  // of these tests.
  bool InDefectList() const { return frames_.size() == 2 && frames_[1].array && frames_[0].key == "defects"; }
  bool InDefect() const { return frames_.size() == 3 && !frames_[2].array && frames_[1].array && frames_[0].key == "defects"; }
  // `elements` counts the elements begun, so the current one has the index one below it.
  // BeginElement must have run for it, or the index would wrap.
  size_t DefectIndex() const { return frames_[1].elements - 1; }
  bool InTemperatureList() const {
    return frames_.size() == 2 && frames_[1].array && frames_[0].key == "temperature";
  }
  bool InTemperaturePoint() const {
    return frames_.size() == 3 && frames_[2].array && frames_[1].array && frames_[0].key == "temperature";
  }

  void BeginElement() {
    if (!frames_.empty() && frames_.back().array) frames_.back().elements++;
  }

  // The value of a top-level field, or of a defect's; what lies deeper
  // belongs to no field.
  bool Value(json v) {
    // Counting comes first, because TakeDefect below derives the defect's index from the count.
    BeginElement();
    if (frames_.empty()) doc = std::move(v);
    else if (frames_.size() == 1 && !frames_[0].array) doc[frames_[0].key] = std::move(v);
    else if (InDefectList()) TakeDefect(DefectFields::NotAnObject());
    else if (InDefect()) fields_.Set(frames_[2].key, std::move(v));
    else if (InTemperatureList()) temperature.push_back(std::move(v));
    else if (InTemperaturePoint()) temperature.back().push_back(std::move(v));
    return true;
  }

  // An object or array stands in the tree only as its kind.
  bool Start(bool array) {
    if (InDefectList()) {
      BeginElement();
      // An array in the list is refused at once. End does not take it a second time, since
      // InDefect asks for an object in frame 2.
      if (array) TakeDefect(DefectFields::NotAnObject());
      else fields_ = DefectFields();
    } else if (InTemperatureList()) {
      Value(array ? json::array() : json::object());
    } else if (frames_.size() <= 1 || InDefect()) {
      Value(array ? json::array() : json::object());
    } else {
      // Deeper containers are only counted, which lets Path name a number that fails inside them.
      BeginElement();
    }
    // Pushed last, because the tests above look at the place of the parent.
    frames_.push_back({array, ""});
    return true;
  }

  bool End() {
    // Asked before the pop, which removes the frame that InDefect looks at. TakeDefect runs after
    // it and still finds the list in frame 1 for the index.
    const bool defect = InDefect();
    frames_.pop_back();
    if (defect) TakeDefect(fields_);
    return true;
  }

  void TakeDefect(const DefectFields& f) {
    SimulatedDefect d;
    // After the first fault nothing more is checked or added, so the table may be shorter than the
    // list. SortDefects runs only when no fault was recorded; an index in the table is then also
    // the index in the list, as its messages need.
    if (r_.Error().empty() && ReadDefect(r_, f, DefectIndex(), d)) defects.push_back(d);
  }

  // "defects[3].first": an array's element is the one begun last, or the one
  // about to begin when the failing value is its own.
  std::string Path() const {
    std::string path;
    // In "temperature": [[0, 1e999]] the outer array has begun one element and gives [0]; the
    // inner one has also begun one, but is the last frame and gives [1]. The path is
    // "temperature[0][1]".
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
  DefectFields fields_;
  bool outOfRange_ = false;
  std::string failure_;
};

// A file's bytes as the parser takes them, a buffer at a time, so that a
// long description is never held whole. A read error ends the bytes and is
// kept in Errno().
class FileBytes {
 public:
  explicit FileBytes(int fd) : fd_(fd) {}
  // The iterators point back to this object and its buffer, so it must stay where it is while they
  // are in use.
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;  // the end
    // An empty file, or one whose first read fails, makes an iterator that already equals the end.
    explicit Iterator(FileBytes* bytes) : bytes_(bytes->Refill() ? bytes : nullptr) {}
    reference operator*() const { return bytes_->buffer_[bytes_->at_]; }
    Iterator& operator++() {
      // The position is kept in FileBytes, so copies of an iterator share it. The bytes can be
      // gone through only once.
      if (++bytes_->at_ == bytes_->size_ && !bytes_->Refill()) bytes_ = nullptr;
      return *this;
    }
    bool operator==(const Iterator& other) const { return bytes_ == other.bytes_; }

   private:
    FileBytes* bytes_ = nullptr;
  };

  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(); }
  int Errno() const { return errno_; }

 private:
  bool Refill() {
    ssize_t got;
    // A signal may interrupt a read before it delivers anything; that is neither an error nor the
    // end, so the read is repeated.
    do got = read(fd_, buffer_, sizeof buffer_);
    while (got < 0 && errno == EINTR);
    if (got < 0) errno_ = errno;
    size_ = got > 0 ? static_cast<size_t>(got) : 0;
    at_ = 0;
    return size_ > 0;
  }

  int fd_;
  int errno_ = 0;
  size_t size_ = 0, at_ = 0;
  char buffer_[65536];
};

}  // namespace

// --- the drive -----------------------------------------------------------------

template <class Iterator>
std::unique_ptr<SimulatedDrive> SimulatedDrive::Read(Iterator first, Iterator last, const std::string& name,
                                                     const std::string& baseFolder, std::string& error) {
  FieldReader r(name);
  DescriptionParser parser(r);
  if (!parser.Parse(first, last, name, error)) return nullptr;
  const json& doc = parser.doc;
  if (!doc.is_object()) {
    error = name + ": the description must be a JSON object";
    return nullptr;
  }
  std::unique_ptr<SimulatedDrive> drive(new SimulatedDrive);
  drive->name_ = name;
  uint64_t sectors = 0, sectorSize = 512, port = 0;
  double mbPerSecond = 1000;
  std::string interface, image;
  // The chain stops at the first fault. A defect refused during the parse does not make `ok` false
  // here, which is why r.Error() is tested again before the table is used.
  bool ok = r.OnlyKnown(doc, {"sectors", "sector_size", "interface", "port", "model", "firmware", "mb_per_s",
                              "image", "defects", "temperature", "temperature_critical", "serial", "wwn"}) &&
            r.Whole(Member(doc, "sectors"), "sectors", 1, UINT64_MAX, sectors, true) &&
            r.Whole(Member(doc, "sector_size"), "sector_size", 0, UINT64_MAX, sectorSize) &&
            r.Text(Member(doc, "interface"), "interface", 8, interface) &&
            r.Whole(Member(doc, "port"), "port", 0, 65535, port) &&
            r.Text(Member(doc, "model"), "model", 40, drive->model_) &&
            r.Text(Member(doc, "firmware"), "firmware", 8, drive->firmware_) &&
            r.Text(Member(doc, "serial"), "serial", 20, drive->serial_) &&
            r.Text(Member(doc, "wwn"), "wwn", 16, drive->wwn_);
  if (ok && !drive->wwn_.empty() &&
      (drive->wwn_.size() != 16 || drive->wwn_[0] != '5' ||
       drive->wwn_.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos))
    ok = r.Fail("wwn", "must be 16 hex digits beginning with 5 (an IEEE registered name)");
  if (ok && sectorSize != 512 && sectorSize != 1024 && sectorSize != 2048 && sectorSize != 4096)
    ok = r.Fail("sector_size", "must be 512, 1024, 2048 or 4096");
  if (const json* v = Member(doc, "mb_per_s"); ok && v) {
    if (!v->is_number()) ok = r.Fail("mb_per_s", "must be a number");
    else if (!(v->get<double>() >= kMinMbPerSecond && v->get<double>() <= kMaxMbPerSecond))
      ok = r.Fail("mb_per_s", "must be from 0.01 to 1000000");
    else mbPerSecond = v->get<double>();
  }
  if (const json* v = Member(doc, "image"); ok && v) {
    if (!v->is_string() || v->get<std::string>().empty()) ok = r.Fail("image", "must be the name of an image file");
    else image = v->get<std::string>();
  }
  if (const json* v = Member(doc, "defects"); ok && v && !v->is_array()) ok = r.Fail("defects", "must be an array");
  // The check against the drive's end has to wait until now: during the parse the "sectors" field
  // may come after the defects.
  ok = ok && r.Error().empty() && SortDefects(r, parser.defects, sectors) &&
       ReadTemperatureCurve(r, Member(doc, "temperature"), parser.temperature, drive->temperature_);
  if (const json* v = Member(doc, "temperature_critical"); ok && v) {
    if (!v->is_number_integer() || v->get<int64_t>() < kLeastCelsius || v->get<int64_t>() > kMostCelsius)
      ok = r.Fail("temperature_critical", "must be a whole number of degrees from -40 to 150");
    else drive->criticalCelsius_ = static_cast<int>(v->get<int64_t>());
  }
  if (ok) drive->defects_ = std::move(parser.defects);
  if (!ok) {
    error = r.Error();
    return nullptr;
  }

  BiosDriveParameters& p = drive->params_;
  p.sectors = sectors;
  p.bytesPerSector = static_cast<uint16_t>(sectorSize);
  // The name is padded with blanks to eight bytes, so "SATA" is followed by four of them. Without
  // a name the first byte is 0 instead.
  std::memset(p.interfaceType, ' ', sizeof p.interfaceType);
  std::memcpy(p.interfaceType, interface.data(), interface.size());
  if (interface.empty()) p.interfaceType[0] = 0;
  p.devicePath[0] = static_cast<uint8_t>(port);
  p.devicePath[1] = static_cast<uint8_t>(port >> 8);
  p.hasDevicePath = true;
  // Naming a model is what gives the drive an identity: Identify returns false without hasDpte.
  p.hasDpte = doc.contains("model");
  drive->mbPerSecond_ = mbPerSecond;
  // The temperature curve counts its seconds from this moment.
  drive->openedMs_ = ClockMs();

  if (!image.empty()) {
    // A relative image name starts from the base folder: with "/sims", "disk.img" becomes
    // "/sims/disk.img", while "/data/disk.img" stays as it is.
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

std::unique_ptr<SimulatedDrive> SimulatedDrive::Parse(const std::string& text, const std::string& name,
                                                      const std::string& baseFolder, std::string& error) {
  return Read(text.begin(), text.end(), name, baseFolder, error);
}

std::unique_ptr<SimulatedDrive> SimulatedDrive::Load(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  const size_t slash = path.rfind('/');
  // Relative image names are looked up beside the description: "a/b.json" gives "a", "/b.json"
  // gives "/" and "b.json" gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  // The object contains a buffer of 64 KB, so it goes on the heap rather than the stack.
  auto bytes = std::make_unique<FileBytes>(fd);
  std::unique_ptr<SimulatedDrive> drive = Read(bytes->begin(), bytes->end(), path, folder, error);
  close(fd);
  // To the parser a read error looks like the end of the text. It therefore replaces whatever Read
  // reported, and even a finished drive is dropped.
  if (bytes->Errno() != 0) {
    error = path + ": " + std::strerror(bytes->Errno());
    return nullptr;
  }
  return drive;
}

// Does the same as OpenSimulatedDriveText but returns the concrete type, which gives the caller
// SimulatedDrive's own methods, such as SectorContents.
std::unique_ptr<SimulatedDrive> MakeSimulatedDrive(const std::string& json, const std::string& name,
                                                   const std::string& baseFolder, std::string& error) {
  return SimulatedDrive::Parse(json, name, baseFolder, error);
}

SimulatedDrive::~SimulatedDrive() {
  if (imageFd_ >= 0) close(imageFd_);
}

bool SimulatedDrive::SerialIsMadeUp() const { return serial_.empty(); }

std::string SimulatedDrive::HostName() const {
  return "simulated drive " + name_ + (imagePath_.empty() ? "" : " on " + imagePath_);
}

bool SimulatedDrive::Identify(uint16_t words[256]) {
  if (!params_.hasDpte) return false;
  // A drive described without a serial still reports one; SerialIsMadeUp lets a caller tell the
  // two cases apart.
  BuildIdentifyWords({serial_.empty() ? "KV-SIM" : serial_, firmware_, model_, wwn_}, params_.sectors, params_.bytesPerSector, words);
  return true;
}

// The content follows from the sector's number alone, so it need not be stored. The first eight
// bytes are the LBA itself, which makes every sector different; each later word mixes the LBA with
// its position. `sectorSize` must be a multiple of 8, or the last copy would run past the end.
void SimulatedDrive::FillPattern(uint64_t lba, uint32_t sectorSize, uint8_t* out) {
  uint64_t word = lba;
  for (uint32_t i = 0; i < sectorSize; i += 8) {
    std::memcpy(out + i, &word, 8);
    word = lba ^ ((i / 8 + 1) * 0x9E3779B97F4A7C15ull);
  }
}

std::vector<SimulatedDefect>::const_iterator SimulatedDrive::FirstDefectFrom(uint64_t lba) const {
  // Finds the first run that starts after `lba`, then steps back if the one before still covers
  // it. With runs 10-14 and 20-24, sector 12 gives the first and sector 15 the second. One step is
  // enough because runs do not overlap.
  auto it = std::upper_bound(defects_.begin(), defects_.end(), lba,
                             [](uint64_t v, const SimulatedDefect& d) { return v < d.first; });
  if (it != defects_.begin() && std::prev(it)->first + std::prev(it)->count > lba) --it;
  return it;
}

uint8_t SimulatedDrive::ReadStatus(const SimulatedDefect& d, uint64_t lba) const {
  switch (d.kind) {
    case DefectKind::Bad: return BIOS_DATA_ERROR;
    // The writes are counted for each sector on its own: with heal_after 2 a sector reads as bad
    // until it has been stored twice, whatever its neighbours received.
    case DefectKind::Weak: return WriteCount(lba) >= d.healAfter ? BIOS_OK : BIOS_DATA_ERROR;
    case DefectKind::Timeout: return BIOS_TIMEOUT;
    case DefectKind::Seek: return BIOS_SEEK_FAILURE;
    // None of these fails a read at this point: slow costs only time, write-fail concerns writes,
    // and Read has dealt with outages through InOutage before it gets here.
    case DefectKind::Slow:
    case DefectKind::WriteFail:
    case DefectKind::Outage: return BIOS_OK;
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
    // The count is 0 when the very first sector of a read is defective; the file is then not
    // touched.
    const ssize_t got = count ? pread(imageFd_, out, count * size, static_cast<off_t>(lba * size)) : 0;
    if (got < 0) return BiosStatusFromErrno(errno);
    // The image was cut short by someone else since it was opened.
    return static_cast<uint64_t>(got) == count * size ? BIOS_OK : BIOS_SECTOR_NOT_FOUND;
  }
  for (uint64_t i = 0; i < count; ++i) FillPattern(lba + i, size, out + i * size);
  // Stored sectors are laid over the pattern. lower_bound goes straight to the first one in the
  // range, so the rest of the map is not searched.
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
    // A short write sets no errno to translate, so it is reported as the undefined error.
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
  // SpendTime takes whole milliseconds, so the fraction waits here for later transfers. Of four
  // transfers of 0.3 ms the first three spend nothing; the fourth spends 1 ms and leaves about
  // 0.2.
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

// An outage is the whole drive's: a link or a bridge that resets fails
// every transfer, as the block layer's EIO (10h), until it is over.
bool SimulatedDrive::InOutage(uint64_t lba, uint64_t end) {
  // Touching a run starts its outage, once: its first sector is remembered, so a retry after the
  // end does not start it again. An outage of 5000 ms met at clock 1000 lasts until 6000; another
  // one met in the meantime can extend that but not shorten it.
  for (auto it = FirstDefectFrom(lba); it != defects_.end() && it->first < end; ++it) {
    if (it->kind != DefectKind::Outage ||
        std::find(outagesBegun_.begin(), outagesBegun_.end(), it->first) != outagesBegun_.end())
      continue;
    outagesBegun_.push_back(it->first);
    outageEndsMs_ = std::max<int64_t>(outageEndsMs_, static_cast<int64_t>(ClockMs()) + it->ms);
  }
  return ClockMs() < outageEndsMs_;
}

uint8_t SimulatedDrive::Read(uint64_t lba, uint16_t count, void* buffer) {
  // The count is compared with the room left, because lba + count could overflow. The subtraction
  // depends on the first test having passed.
  if (lba >= params_.sectors || count > params_.sectors - lba) {
    Log(false, lba, count, BIOS_SECTOR_NOT_FOUND);
    return BIOS_SECTOR_NOT_FOUND;
  }
  const uint64_t end = lba + count;
  uint64_t failAt = end;
  uint8_t status = BIOS_OK;
  // The rate counts in units of 1048576 bytes: 2048 sectors of 512 bytes at 1000 take 1 ms.
  double ms = static_cast<double>(count) * params_.bytesPerSector / (mbPerSecond_ * 1048576.0) * 1000.0;
  if (InOutage(lba, end)) {
    Spend(ms);
    Log(false, lba, count, BIOS_DATA_ERROR);
    return BIOS_DATA_ERROR;
  }
  for (auto it = FirstDefectFrom(lba); it != defects_.end() && it->first < end; ++it) {
    // The ms of an outage is its length and not a delay per sector, so it must not reach the sum
    // below.
    if (it->kind == DefectKind::Outage) continue;
    const uint64_t from = std::max(it->first, lba);
    const uint64_t to = std::min(it->first + it->count, end);
    // Each sector shared with the run adds its delay: a slow run of 200 ms that covers three
    // sectors of the read adds 600 ms.
    ms += static_cast<double>(it->ms) * static_cast<double>(to - from);
    // The runs come in rising order, so the first failure found is the lowest failing sector, and
    // its status stays. A weak run is asked sector by sector, because its sectors may have been
    // written a different number of times.
    for (uint64_t s = from; status == BIOS_OK && s < to; ++s) {
      status = ReadStatus(*it, s);
      if (status != BIOS_OK) failAt = s;
      if (it->kind != DefectKind::Weak) break;  // every sector of the run answers alike
    }
  }
  // The sectors before the failing one are still delivered, and the buffer from there on is not
  // filled. The status of a defect outranks an error of the fetch.
  const uint8_t fetched = FillSectors(lba, failAt - lba, static_cast<uint8_t*>(buffer));
  if (status == BIOS_OK) status = fetched;
  Spend(ms);
  Log(false, lba, count, status);
  return status;
}

uint8_t SimulatedDrive::Flush() {
  ++flushes_;
  // A drive without an image has nothing to sync and succeeds. The flush has been counted by then,
  // whatever its result.
  if (imageFd_ < 0 || fdatasync(imageFd_) == 0) return BIOS_OK;
  return BiosStatusFromErrno(errno);
}

uint8_t SimulatedDrive::Write(uint64_t lba, uint16_t count, const void* buffer) {
  if (lba >= params_.sectors || count > params_.sectors - lba) {
    Log(true, lba, count, BIOS_SECTOR_NOT_FOUND);
    return BIOS_SECTOR_NOT_FOUND;
  }
  const uint64_t end = lba + count;
  uint64_t failAt = end;
  uint8_t status = BIOS_OK;
  const double ms = static_cast<double>(count) * params_.bytesPerSector / (mbPerSecond_ * 1048576.0) * 1000.0;
  if (InOutage(lba, end)) {
    Spend(ms);
    Log(true, lba, count, BIOS_DATA_ERROR);
    return BIOS_DATA_ERROR;
  }
  // Only these three kinds stop a write, and the first one in the range decides. Bad, weak and
  // slow sectors take the data, so a bad sector keeps what was written and still fails when read.
  for (auto it = FirstDefectFrom(lba); status == BIOS_OK && it != defects_.end() && it->first < end; ++it) {
    switch (it->kind) {
      case DefectKind::Timeout: status = BIOS_TIMEOUT; break;
      case DefectKind::Seek: status = BIOS_SEEK_FAILURE; break;
      case DefectKind::WriteFail: status = it->status; break;
      default: continue;
    }
    // A run may begin before the transfer; the write then fails at its own first sector. Without
    // the maximum, failAt - lba would wrap.
    failAt = std::max(it->first, lba);
  }
  const uint8_t stored = StoreSectors(lba, failAt - lba, static_cast<const uint8_t*>(buffer));
  if (status == BIOS_OK) status = stored;
  // Only sectors that were really stored count towards healing. A write of four sectors at 100
  // that fails at 102 raises the counts of weak sectors among 100 and 101.
  if (stored == BIOS_OK) {
    for (auto it = FirstDefectFrom(lba); it != defects_.end() && it->first < failAt; ++it) {
      if (it->kind != DefectKind::Weak) continue;
      for (uint64_t s = std::max(it->first, lba); s < std::min(it->first + it->count, failAt); ++s) ++writeCounts_[s];
    }
  }
  Spend(ms);
  Log(true, lba, count, status);
  return status;
}

std::optional<DriveTemperature> SimulatedDrive::Temperature() {
  const int64_t now = ClockMs();
  // A drive that is away answers nothing.
  std::optional<int> celsius;
  if (!temperature_.empty() && now >= outageEndsMs_) celsius = CurveAt(now);
  // Every query is recorded, with an empty value when there was no answer. The number of
  // operations logged so far shows where among the transfers it came.
  temperatureReads_.push_back({now, operations_.size(), celsius});
  if (!celsius) return std::nullopt;
  return DriveTemperature{*celsius, criticalCelsius_};
}

// Before the first point and after the last the curve stays level; between two points it is a
// straight line. With 30 degrees at 0 s and 40 at 60 s, 15 s gives 32.5, which rounds to 33. The
// curve must have at least one point, which Temperature checks before calling.
int SimulatedDrive::CurveAt(int64_t now) const {
  const double ms = static_cast<double>(now - openedMs_);
  // A moment that falls exactly on a point counts as past it, so that point becomes `before` and
  // its own value results.
  auto after = std::find_if(temperature_.begin(), temperature_.end(), [&](const TemperaturePoint& p) { return p.ms > ms; });
  double celsius;
  if (after == temperature_.begin()) celsius = after->celsius;
  else if (after == temperature_.end()) celsius = temperature_.back().celsius;
  else {
    const TemperaturePoint& before = *(after - 1);
    celsius = before.celsius + (after->celsius - before.celsius) * (ms - before.ms) / (after->ms - before.ms);
  }
  return static_cast<int>(std::lround(celsius));
}

// --- opening ---------------------------------------------------------------------

std::unique_ptr<BiosDrive> OpenSimulatedDriveText(const std::string& json, const std::string& name,
                                                  const std::string& baseFolder, std::string& error) {
  return SimulatedDrive::Parse(json, name, baseFolder, error);
}

std::unique_ptr<BiosDrive> OpenSimulatedDrive(const std::string& path, std::string& error) {
  return SimulatedDrive::Load(path, error);
}
