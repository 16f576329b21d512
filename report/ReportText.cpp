// The plain text report (UTF-8, LF) and the badblocks list.
#include <algorithm>
#include <cstring>

#include "report/ReportCommon.h"
#include "views/ViewsCommon.h"

namespace {

// The words of the report's language.
class Writer {
 public:
  Writer(const StatisticsReport& r, Language Lang, ReportSink& Sink) : r(r), Lang(Lang), out(Sink) {}

  bool Report(std::string& error) {
    out += W(ReportWord::StatisticsOf) + DriveTitle(r, Lang) + "\n";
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
    if (!Ranges(error) || !Sectors(error)) return false;
    Latency();
    Smart();
    return true;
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

  bool Ranges(std::string& error) {
    out += "\n" + W(ReportWord::ScannedRanges) + "\n";
    bool none = true;
    const bool read = ForEachRange(r, [&](const ScannedRange& range) {
      none = false;
      out += "  " + Decimal(Megabytes(r, range.First)) + " Mb - " + Decimal(Megabytes(r, range.Last)) + " Mb (" +
             Decimal(Megabytes(r, range.Last - range.First + 1)) + " Mb), " + W(ReportWord::SectorsWord) + " " +
             Decimal(range.First) + " - " + Decimal(range.Last) + "\n";
      Counts(range.Counts, "    ");
    }, error);
    if (read && none) out += "  " + W(ReportWord::None) + "\n";
    return read;
  }

  // A run of a few sectors is listed sector by sector, numbered, as the
  // sector listing shows them; a longer one is one line, numbered with the
  // listing's numbers of its first and last sector, so that the report
  // grows with the records and not with the sectors they stand for.
  static constexpr uint64_t ListedOneByOne = 8;

  bool Sectors(std::string& error) {
    out += "\n" + W(ReportWord::SectorsTitle) + "\n";
    uint64_t pos = 0;
    const std::string sectorWord = W(ReportWord::SectorWord);
    const bool read = ForEachFinding(r, [&](const Finding& f) {
      if (f.Count > ListedOneByOne) {
        out += "  " + Decimal(pos + 1) + " - " + Decimal(pos + f.Count) + ". " + W(ReportWord::SectorsRun) + " " +
               Decimal(f.First) + " - " + Decimal(f.First + f.Count - 1) + " (" + Decimal(Megabytes(r, f.First)) +
               " - " + Decimal(Megabytes(r, f.First + f.Count - 1)) + " Mb) - " + LegendText(f.Letter);
        if (IsBadZone(f.Letter)) out += " " + Decimal(ZoneMegabytes(r, f)) + " Mb";
        out += "\n";
        pos += f.Count;
        return;
      }
      for (uint64_t k = 0; k < f.Count; k++) {
        const uint64_t sector = f.First + k;
        out += "  " + Decimal(++pos) + ". " + sectorWord + " " + Decimal(sector) + " (" +
               Decimal(Megabytes(r, sector)) + " Mb) - " + LegendText(f.Letter);
        if (IsBadZone(f.Letter)) out += " " + Decimal(ZoneMegabytes(r, {sector, 1, f.Letter})) + " Mb";
        out += "\n";
      }
    }, error);
    if (read && pos == 0) out += "  " + W(ReportWord::None) + "\n";
    return read;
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
  ReportOut out;
};

}  // namespace

bool WriteReportText(const StatisticsReport& r, Language Lang, ReportSink& Sink, std::string& error) {
  return Writer(r, Lang, Sink).Report(error);
}

std::string ReportText(const StatisticsReport& r, Language Lang) {
  return ReportString([&](ReportSink& sink, std::string& error) { return WriteReportText(r, Lang, sink, error); });
}

namespace {

// The list's lines, each block number counted up in its digits: the
// blocks of a zone are millions of consecutive numbers, each copied as a
// whole line into a buffer of whole pieces.
class BlockLines {
 public:
  explicit BlockLines(ReportSink& Sink) : sink(Sink) {}
  ~BlockLines() { Flush(); }
  BlockLines(const BlockLines&) = delete;
  BlockLines& operator=(const BlockLines&) = delete;

  // Blocks first .. last, ascending. The lines up to the next number
  // ending in 9 differ in their last digit only: the line is copied and
  // that digit set, and the digits change in the line once in ten.
  void Write(uint64_t first, uint64_t last) {
    Start(first);
    for (uint64_t b = first;;) {
      const char digit = line[length - 1];
      const uint64_t more = std::min<uint64_t>(static_cast<uint64_t>('9' - digit), last - b);
      for (uint64_t k = 0; k <= more; k++) {
        if (used + sizeof line > sizeof buffer) Flush();
        std::memcpy(buffer + used, line, sizeof line);  // the whole array: one fixed copy
        buffer[used + length - 1] = static_cast<char>(digit + k);
        used += length + 1;
      }
      b += more;
      if (b == last) return;
      line[length - 1] = '9';
      Next();
      b++;
    }
  }

 private:
  void Start(uint64_t number) {
    char reversed[20];
    length = 0;
    do {
      reversed[length++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    for (size_t k = 0; k < length; k++) line[k] = reversed[length - 1 - k];
    line[length] = '\n';
  }

  void Next() {
    size_t at = length;
    while (at > 0 && line[at - 1] == '9') line[--at] = '0';
    if (at > 0) {
      line[at - 1]++;
      return;
    }
    // 99..9 + 1: a digit more.
    line[0] = '1';
    line[length] = '0';
    line[++length] = '\n';
  }

  void Flush() {
    if (used > 0) sink.Write(std::string_view(buffer, used));
    used = 0;
  }

  ReportSink& sink;
  char line[24] = {};  // the number's digits and its line break
  size_t length = 0;   // of its digits
  char buffer[size_t{1} << 16];
  size_t used = 0;
};

}  // namespace

bool WriteReportBadblocks(const StatisticsReport& r, uint64_t BlockSize, const SectorSpan& Within, ReportSink& Sink,
                          std::string& error) {
  using Bytes = unsigned __int128;  // a sector number of any drive line times its size
  const uint64_t blocks = static_cast<uint64_t>(std::min<Bytes>(Bytes{Within.Count} * r.BytesPerSector / BlockSize, UINT64_MAX));
  if (blocks == 0) return true;
  auto block = [&](uint64_t sector) {
    return static_cast<uint64_t>(std::min<Bytes>(Bytes{sector - Within.First} * r.BytesPerSector / BlockSize, blocks));
  };
  BlockLines lines(Sink);
  // The findings come in the order of their first sectors, and so do their
  // first blocks: a stretch of bad blocks is listed once the next one starts
  // past its end. A zone's stretch may reach over the findings after it.
  bool pending = false;
  uint64_t from = 0, to = 0;  // the pending stretch's first and last block
  auto add = [&](uint64_t first, uint64_t count) {
    // Sectors first .. first + count - 1 of the drive, as far as they lie in whole blocks of the span.
    const uint64_t end = Within.First + Within.Count;
    const uint64_t low = std::max(first, Within.First);
    const uint64_t high = first + std::min(count, end - std::min(first, end));  // one past the last, within the span
    if (low >= high) return;
    const uint64_t firstBlock = block(low);
    const uint64_t lastBlock = std::min(block(high - 1), blocks - 1);
    if (firstBlock > lastBlock) return;
    if (pending && firstBlock <= to + 1) {
      to = std::max(to, lastBlock);
      return;
    }
    if (pending) lines.Write(from, to);
    pending = true;
    from = firstBlock;
    to = lastBlock;
  };
  const bool read = ForEachFinding(r, [&](const Finding& f) {
    if (!IsBadNow(f.Letter)) return;
    // The prescan skipped the rest of the cell: the zone's sectors count to the end of its last sector's cell.
    const uint64_t last = f.First + f.Count - 1;
    add(f.First, IsBadZone(f.Letter) ? last - f.First + ZoneSectors(r, last) + 1 : f.Count);
  }, error);
  if (read && pending) lines.Write(from, to);
  return read;
}

std::string ReportBadblocks(const StatisticsReport& r, uint64_t BlockSize, const SectorSpan& Within) {
  return ReportString(
      [&](ReportSink& sink, std::string& error) { return WriteReportBadblocks(r, BlockSize, Within, sink, error); });
}
