// The plain text report (UTF-8, LF) and the badblocks list.
#include <algorithm>
#include <utility>
#include <vector>

#include "report/ReportCommon.h"
#include "views/ViewsCommon.h"

namespace {

void MapText(const StatisticsReport& r, std::string& out) {
  out += "Drive map (65 x 8 cells of " + Decimal(r.SectorsPerCell) + " sectors):\n";
  for (int row = 0; row < 8; row++) {
    out += "  ";
    for (int col = 0; col < 65; col++) out += CellGlyph(ShownCell(r, row * 65 + col));
    out += "\n";
  }
  for (const MapCellKind& kind : MapCellKinds)
    if (kind.Code != MapScannedNow) out += "  " + CellGlyph(kind.Code) + " " + kind.Description + "\n";
  out += "  (on the screen a red R is bad again, a cyan R repaired)\n";
}

void CountsText(const SectorsCount& counts, const std::string& indent, std::string& out) {
  for (const CountLine& line : CountLines(counts))
    out += indent + line.Letter + " - " + line.Count + " " + line.What + "\n";
}

void RangesText(const StatisticsReport& r, std::string& out) {
  out += "\nScanned ranges:\n";
  if (r.Ranges.empty()) out += "  none\n";
  for (const ScannedRange& range : r.Ranges) {
    out += "  " + Decimal(Megabytes(r, range.First)) + " Mb - " + Decimal(Megabytes(r, range.Last)) + " Mb (" +
           Decimal(Megabytes(r, range.Last - range.First + 1)) + " Mb), sectors " + Decimal(range.First) + " - " +
           Decimal(range.Last) + "\n";
    CountsText(range.Counts, "    ", out);
  }
}

// One line per logged sector, numbered, as the sector listing shows them.
void SectorsText(const StatisticsReport& r, std::string& out) {
  out += "\nSectors:\n";
  if (r.Findings.empty()) out += "  none\n";
  uint64_t pos = 0;
  for (const Finding& f : r.Findings) {
    for (uint64_t k = 0; k < f.Count; k++) {
      const uint64_t sector = f.First + k;
      out += "  " + Decimal(++pos) + ". SECTOR " + Decimal(sector) + " (" + Decimal(Megabytes(r, sector)) + " Mb) - " +
             LegendText(f.Letter);
      if (IsBadZone(f.Letter)) out += " " + Decimal(ZoneMegabytes(r, {sector, 1, f.Letter})) + " Mb";
      out += "\n";
    }
  }
}

void LatencyText(const StatisticsReport& r, std::string& out) {
  out += "\nRead times of the last scan:\n";
  if (!r.Latency) {
    out += "  not recorded\n";
    return;
  }
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++)
    out += "  " + LatencyClassName(k) + ": " + Decimal(r.Latency->Reads[k]) + "\n";
  out += "  errors: " + Decimal(r.Latency->Errors) + " (the drive did not answer " +
         Decimal(r.Latency->NotAnswered) + ")\n";
}

std::string SmartValue(int64_t value) { return value < 0 ? "-" : Decimal(static_cast<uint64_t>(value)); }

void SmartText(const StatisticsReport& r, std::string& out) {
  out += "\nSMART before and after:\n";
  const std::string note = SmartNote(r.Smart);
  if (!note.empty()) out += "  " + note + "\n";
  for (const SmartRow& row : SmartRows(r.Smart))
    out += std::string("  ") + row.Name + ": " + SmartValue(row.Before) + " -> " + SmartValue(row.After) + "\n";
}

}  // namespace

std::string ReportText(const StatisticsReport& r, Language Lang) {
  std::string out = "Statistics of " + DriveTitle(r, Lang) + "\n";
  out += "File: " + r.File + "\n";
  out += "Written: " + r.Created + "\n";
  out += "Sectors: " + Decimal(r.Sectors) + " of " + Decimal(r.BytesPerSector) + " bytes\n\n";
  MapText(r, out);
  out += "\n" + ScannedText(r) + "\n";
  CountsText(r.Totals, "", out);
  out += "\nResume points:\n";
  for (int k = 0; k < 4; k++) out += "  " + std::to_string(k + 1) + " " + ModeName(k + 1) + ": " + ResumeText(r.Resume[k]) + "\n";
  RangesText(r, out);
  SectorsText(r, out);
  LatencyText(r, out);
  SmartText(r, out);
  return out;
}

std::string ReportBadblocks(const StatisticsReport& r, uint64_t BlockSize, const SectorSpan& Within) {
  // First and last block of each bad stretch: a drive's worth of bad blocks
  // is held as its stretches, not block by block.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  using Bytes = unsigned __int128;  // a sector number of any drive line times its size
  const uint64_t blocks = static_cast<uint64_t>(std::min<Bytes>(Bytes{Within.Count} * r.BytesPerSector / BlockSize, UINT64_MAX));
  if (blocks == 0) return "";
  auto block = [&](uint64_t sector) {
    return static_cast<uint64_t>(std::min<Bytes>(Bytes{sector - Within.First} * r.BytesPerSector / BlockSize, blocks));
  };
  // Sectors first .. first + count - 1 of the drive, as far as they lie in whole blocks of the span.
  auto add = [&](uint64_t first, uint64_t count) {
    const uint64_t end = Within.First + Within.Count;
    const uint64_t from = std::max(first, Within.First);
    const uint64_t to = first + std::min(count, end - std::min(first, end));  // one past the last, within the span
    if (from >= to) return;
    const uint64_t firstBlock = block(from);
    const uint64_t lastBlock = std::min(block(to - 1), blocks - 1);
    if (firstBlock <= lastBlock) spans.push_back({firstBlock, lastBlock});
  };
  for (const Finding& f : r.Findings) {
    if (!IsBadNow(f.Letter)) continue;
    if (!IsBadZone(f.Letter)) {
      add(f.First, f.Count);
      continue;
    }
    // The prescan skipped the rest of the cell: each zone sector counts to the cell's end.
    for (uint64_t k = 0; k < f.Count; k++) {
      const uint64_t sector = f.First + k;
      add(sector, ZoneSectors(r, sector) + 1);
    }
  }
  std::sort(spans.begin(), spans.end());
  std::string out;
  uint64_t next = 0;  // the first block not listed yet
  for (const auto& [first, last] : spans) {
    for (uint64_t b = std::max(first, next); b <= last; b++) out += Decimal(b) + "\n";
    next = std::max(next, last + 1);
  }
  return out;
}
