// A statistics file as the report reads it, from any bytes: what it finds
// lies on the drive that the drive line names, and every format is made.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "report/Report.h"

namespace {

bool IsMapCode(uint8_t code) {
  for (uint8_t known : {MapNeverScanned, MapScannedBefore, uint8_t{'B'}, uint8_t{'R'}, uint8_t{'N'}, uint8_t{'A'},
                        uint8_t{'Y'}, uint8_t{'Z'}})
    if (code == known) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StatisticsReport r;
  std::string error;
  if (!ReadStatisticsText(std::string_view(reinterpret_cast<const char*>(data), size), r, error)) return 0;
  if (r.Sectors == 0 || r.SectorsPerCell == 0) FuzzFinding("a drive of no sectors or map cells of none");
  if (r.BytesPerSector != 512 && r.BytesPerSector != 1024 && r.BytesPerSector != 2048 && r.BytesPerSector != 4096)
    FuzzFinding("a sector size drive discovery never gives");
  ForEachFinding(r, [&](const Finding& f) {
    if (f.Count == 0 || f.First >= r.Sectors || f.Count > r.Sectors - f.First) FuzzFinding("a finding off the drive");
  }, error);
  ForEachRange(r, [&](const ScannedRange& range) {
    if (range.First > range.Last || range.Last >= r.Sectors) FuzzFinding("a scanned range off the drive");
  }, error);
  for (const ResumePoint& point : r.Resume)
    if (point.Offered && point.ContinuesAt >= r.Sectors) FuzzFinding("a continuation off the drive");
  for (uint8_t cell : r.Map)
    if (!IsMapCode(cell)) FuzzFinding("a map cell of no kind");
  if (r.CellsOnDrive < 1 || r.CellsOnDrive > MapCells) FuzzFinding("no map cell on the drive");
  for (Language lang : {Language::Chinese, Language::English}) {
    ReportJson(r, lang);
    ReportHtml(r, lang);
    ReportText(r, lang);
  }
  // The badblocks list holds every bad block: only of a small drive here.
  if (r.Sectors <= (uint64_t{1} << 20)) {
    ReportBadblocks(r, 4096, {0, r.Sectors});
    ReportBadblocks(r, 1024, {r.Sectors / 3, r.Sectors - r.Sectors / 3});
  }
  return 0;
}
