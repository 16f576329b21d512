/*
 * Turns smartctl's JSON text into a SmartCounts. ParseSmartctlJson looks for the NVMe health log
 * first and the ATA attribute table second; the first one found sets the kind and ends the search,
 * and with neither a note gives the reason. NumberAt and TextAt check a field's type before
 * reading it, so a missing or mistyped one becomes -1 or an empty string.
 */
#include "report/Smart.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

int64_t NumberAt(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<int64_t>() : -1;
}

std::string TextAt(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The raw value of one ATA attribute, -1 when the table has none.
int64_t AtaRaw(const json& table, int id) {
  for (const json& attribute : table) {
    if (!attribute.is_object() || NumberAt(attribute, "id") != id) continue;
    auto raw = attribute.find("raw");
    // The first entry with the id decides: {"id": 5, "raw": {"value": 8}} gives 8, and without a
    // raw object the search still ends, with -1.
    return raw != attribute.end() && raw->is_object() ? NumberAt(*raw, "value") : -1;
  }
  return -1;
}

// What smartctl said went wrong: its first message, or a word of our own.
std::string WhyNoSmart(const json& output) {
  const json& messages = output.value("/smartctl/messages"_json_pointer, json::array());
  for (const json& message : messages)
    if (message.is_object() && !TextAt(message, "string").empty()) return TextAt(message, "string");
  return "smartctl gave no SMART data";
}

}  // namespace

SmartCounts ParseSmartctlJson(const std::string& text) {
  SmartCounts counts;
  // With exceptions off, malformed text gives a discarded value, which is no object and so ends in
  // the note below.
  const json output = json::parse(text, nullptr, false);
  if (!output.is_object()) {
    counts.Note = "no JSON from smartctl";
    return counts;
  }
  counts.Model = TextAt(output, "model_name");
  counts.Serial = TextAt(output, "serial_number");

  auto nvme = output.find("nvme_smart_health_information_log");
  if (nvme != output.end() && nvme->is_object()) {
    counts.kind = SmartCounts::Kind::Nvme;
    counts.MediaErrors = NumberAt(*nvme, "media_errors");
    counts.AvailableSpare = NumberAt(*nvme, "available_spare");
    counts.AvailableSpareThreshold = NumberAt(*nvme, "available_spare_threshold");
    return counts;
  }
  // A missing table becomes null and fails the array check; an empty one still counts as ATA, with
  // its counts at -1.
  const json table = output.value("/ata_smart_attributes/table"_json_pointer, json());
  if (table.is_array()) {
    counts.kind = SmartCounts::Kind::Ata;
    counts.Reallocated = AtaRaw(table, 5);
    counts.Pending = AtaRaw(table, 197);
    counts.OfflineUncorrectable = AtaRaw(table, 198);
    return counts;
  }
  const json support = output.value("smart_support", json::object());
  // An absent flag counts as true, so only an explicit false selects these two notes.
  if (support.value("available", true) == false) {
    counts.Note = "the drive has no SMART";
  } else if (support.value("enabled", true) == false) {
    counts.Note = "SMART is disabled on the drive";
  } else if (output.value("/device/protocol"_json_pointer, json()) == "SCSI") {
    counts.kind = SmartCounts::Kind::Other;
    counts.Note = "a SCSI drive: its SMART counts are not compared here";
  } else {
    counts.Note = WhyNoSmart(output);
  }
  return counts;
}
