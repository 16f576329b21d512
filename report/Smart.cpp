#include "report/Smart.h"

#include <cstdio>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Every field is looked at for its shape before it is read: the file is
// smartctl's output as some version of it wrote it, or anything at all.
const json Absent;

// The member `key` of an object; Absent for anything else.
const json& At(const json& object, const char* key) {
  if (!object.is_object()) return Absent;
  auto it = object.find(key);
  return it != object.end() ? *it : Absent;
}

int64_t NumberAt(const json& object, const char* key) {
  const json& value = At(object, key);
  return value.is_number_integer() ? value.get<int64_t>() : -1;
}

std::string TextAt(const json& object, const char* key) {
  const json& value = At(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// A flag that is false only when it says so.
bool FlagAt(const json& object, const char* key) {
  const json& value = At(object, key);
  return !value.is_boolean() || value.get<bool>();
}

// The raw value of one ATA attribute, -1 when the table has none.
int64_t AtaRaw(const json& table, int id) {
  for (const json& attribute : table) {
    if (NumberAt(attribute, "id") == id) return NumberAt(At(attribute, "raw"), "value");
  }
  return -1;
}

// What smartctl said went wrong: its first message, or a word of our own.
std::string WhyNoSmart(const json& output) {
  const json& messages = At(At(output, "smartctl"), "messages");
  for (const json& message : messages)
    if (!TextAt(message, "string").empty()) return TextAt(message, "string");
  return "smartctl gave no SMART data";
}

// The World Wide Name as 16 hex digits (NAA, OUI, vendor id), as the
// drive's IDENTIFY or VPD page gives it; "" when smartctl gives none.
std::string WwnOf(const json& output) {
  const json& wwn = At(output, "wwn");
  const int64_t naa = NumberAt(wwn, "naa"), oui = NumberAt(wwn, "oui"), id = NumberAt(wwn, "id");
  if (naa < 0 || naa > 0xF || oui < 0 || oui > 0xFFFFFF || id < 0 || id > 0xFFFFFFFFFLL) return "";
  char text[24];
  std::snprintf(text, sizeof text, "0x%01llx%06llx%09llx", static_cast<long long>(naa), static_cast<long long>(oui),
                static_cast<long long>(id));
  return text;
}

}  // namespace

SmartCounts ParseSmartctlJson(const std::string& text) {
  SmartCounts counts;
  const json output = json::parse(text, nullptr, false);
  if (!output.is_object()) {
    counts.Note = "no JSON from smartctl";
    return counts;
  }
  counts.Model = TextAt(output, "model_name");
  counts.Serial = TextAt(output, "serial_number");
  counts.Device = TextAt(At(output, "device"), "name");
  counts.Wwn = WwnOf(output);

  const json& nvme = At(output, "nvme_smart_health_information_log");
  if (nvme.is_object()) {
    counts.kind = SmartCounts::Kind::Nvme;
    counts.MediaErrors = NumberAt(nvme, "media_errors");
    counts.AvailableSpare = NumberAt(nvme, "available_spare");
    counts.AvailableSpareThreshold = NumberAt(nvme, "available_spare_threshold");
    return counts;
  }
  const json& table = At(At(output, "ata_smart_attributes"), "table");
  if (table.is_array()) {
    counts.kind = SmartCounts::Kind::Ata;
    counts.Reallocated = AtaRaw(table, 5);
    counts.Pending = AtaRaw(table, 197);
    counts.OfflineUncorrectable = AtaRaw(table, 198);
    return counts;
  }
  const json& support = At(output, "smart_support");
  if (!FlagAt(support, "available")) {
    counts.Note = "the drive has no SMART";
  } else if (!FlagAt(support, "enabled")) {
    counts.Note = "SMART is disabled on the drive";
  } else if (TextAt(At(output, "device"), "protocol") == "SCSI") {
    counts.kind = SmartCounts::Kind::Other;
    counts.Note = "a SCSI drive: its SMART counts are not compared here";
  } else {
    counts.Note = WhyNoSmart(output);
  }
  return counts;
}
