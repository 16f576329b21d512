// smartctl's JSON as a side file holds it, from any bytes: the counts are
// read field by field, whatever the shape, and what is not known stays -1.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "report/Smart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SmartCounts s = ParseSmartctlJson(std::string(reinterpret_cast<const char*>(data), size));
  if (s.kind == SmartCounts::Kind::None && s.Note.empty()) FuzzFinding("no SMART counts and no word why");
  if (s.kind != SmartCounts::Kind::Ata && (s.Reallocated != -1 || s.Pending != -1 || s.OfflineUncorrectable != -1))
    FuzzFinding("ATA counts of a drive that is no ATA drive");
  return 0;
}
