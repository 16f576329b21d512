// The plain text report (UTF-8, LF) and the badblocks list.
#include <algorithm>
#include <utility>
#include <vector>

#include "report/ReportCommon.h"
#include "views/ViewsCommon.h"

namespace {

// The words of the report's language.
class Writer {
 public:
  Writer(const StatisticsReport& r, Language Lang) : r(r), Lang(Lang) {}

  std::string Report() {
    out = W(ReportWord::StatisticsOf) + DriveTitle(r, Lang) + "\n";
    out += W(ReportWord::File) + r.File + "\n";
    out += W(ReportWord::Written) + WrittenText(r) + "\n";
    out += W(ReportWord::SectorsCount) + Decimal(r.Sectors) + W(ReportWord::SectorsOf) + Decimal(r.BytesPerSector) +
           W(ReportWord::Bytes) + "\n\n";
    Map();
    out += "\n" + ScannedText(r, Lang) + "\n";
    Counts(r.Totals, "");
    out += "\n" + W(ReportWord::ResumePoints) + "\n";
    for (int k = 0; k < 4; k++)
      out += "  " + std::to_string(k + 1) + " " + ModeWords(k + 1, Lang) + ": " + ResumeText(r.Resume[k], Lang) + "\n";
    Ranges();
    Sectors();
    Latency();
    Smart();
    return out;
  }

 private:
  std::string W(ReportWord word) const { return Words(Lang, word); }

  void Map() {
    out += W(ReportWord::DriveMap) + Decimal(r.SectorsPerCell) + W(ReportWord::DriveMapEnd) + "\n";
    for (int row = 0; row < 8; row++) {
      out += "  ";
      for (int col = 0; col < 65; col++) out += CellGlyph(ShownCell(r, row * 65 + col));
      out += "\n";
    }
    for (const MapCellKind& kind : MapCellKinds)
      if (kind.Code != MapScannedNow) out += "  " + CellGlyph(kind.Code) + " " + W(kind.Description) + "\n";
    out += "  " + W(ReportWord::RedAndCyanR) + "\n";
  }

  void Counts(const SectorsCount& counts, const std::string& indent) {
    for (const CountLine& line : CountLines(counts, Lang))
      out += indent + line.Letter + " - " + line.Count + " " + line.What + "\n";
  }

  void Ranges() {
    out += "\n" + W(ReportWord::ScannedRanges) + "\n";
    if (r.Ranges.empty()) out += "  " + W(ReportWord::None) + "\n";
    for (const ScannedRange& range : r.Ranges) {
      out += "  " + Decimal(Megabytes(r, range.First)) + " Mb - " + Decimal(Megabytes(r, range.Last)) + " Mb (" +
             Decimal(Megabytes(r, range.Last - range.First + 1)) + " Mb), " + W(ReportWord::SectorsWord) + " " +
             Decimal(range.First) + " - " + Decimal(range.Last) + "\n";
      Counts(range.Counts, "    ");
    }
  }

  // One line per logged sector, numbered, as the sector listing shows them.
  void Sectors() {
    out += "\n" + W(ReportWord::SectorsTitle) + "\n";
    if (r.Findings.empty()) out += "  " + W(ReportWord::None) + "\n";
    uint64_t pos = 0;
    const std::string sectorWord = W(ReportWord::SectorWord);
    for (const Finding& f : r.Findings) {
      for (uint64_t k = 0; k < f.Count; k++) {
        const uint64_t sector = f.First + k;
        out += "  " + Decimal(++pos) + ". " + sectorWord + " " + Decimal(sector) + " (" +
               Decimal(Megabytes(r, sector)) + " Mb) - " + LegendText(f.Letter);
        if (IsBadZone(f.Letter)) out += " " + Decimal(ZoneMegabytes(r, {sector, 1, f.Letter})) + " Mb";
        out += "\n";
      }
    }
  }

  void Latency() {
    out += "\n" + W(ReportWord::ReadTimes) + "\n";
    if (!r.Latency) {
      out += "  " + W(ReportWord::NotRecorded) + "\n";
      return;
    }
    for (int k = 0; k < ReadLatencyHistogram::Classes; k++)
      out += "  " + LatencyClassName(k) + ": " + Decimal(r.Latency->Reads[k]) + "\n";
    out += "  " + W(ReportWord::Errors) + Decimal(r.Latency->Errors) + W(ReportWord::NotAnswered) +
           Decimal(r.Latency->NotAnswered) + W(ReportWord::NotAnsweredEnd) + "\n";
    if (const std::string heat = TemperatureText(r, Lang); !heat.empty()) out += heat + "\n";
  }

  static std::string SmartValue(int64_t value) { return value < 0 ? "-" : Decimal(static_cast<uint64_t>(value)); }

  void Smart() {
    out += "\n" + W(ReportWord::SmartTitle) + "\n";
    const std::string note = SmartNote(r.Smart, Lang);
    if (!note.empty()) out += "  " + note + "\n";
    for (const SmartRow& row : SmartRows(r.Smart, Lang))
      out += "  " + row.Name + ": " + SmartValue(row.Before) + " -> " + SmartValue(row.After) + "\n";
  }

  const StatisticsReport& r;
  const Language Lang;
  std::string out;
};

}  // namespace

std::string ReportText(const StatisticsReport& r, Language Lang) { return Writer(r, Lang).Report(); }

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
