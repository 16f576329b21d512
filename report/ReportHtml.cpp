// The HTML report: one self-contained page. The drive map is an SVG grid of
// 65 x 8 cells in the screen's colours, placed at a fixed spot (the header
// above it has a fixed height), so that a picture of the page shows cell
// (column c, row r) at x = 16 + 12c .. 28 + 12c, y = 56 + 18r .. 74 + 18r.
#include "report/ReportCommon.h"

namespace {

constexpr int CellWidth = 12;
constexpr int CellHeight = 18;

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Cell(const std::string& text) { return "<td>" + Escaped(text) + "</td>"; }

std::string MapSvg(const StatisticsReport& r) {
  std::string svg = "<svg id=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(65 * CellWidth) +
                    "\" height=\"" + std::to_string(8 * CellHeight) + "\">\n";
  for (int i = 0; i < MapCells; i++) {
    const int x = i % 65 * CellWidth;
    const int y = i / 65 * CellHeight;
    const uint8_t code = ShownCell(r, i);
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(CellWidth) + "\" height=\"" + std::to_string(CellHeight) + "\" fill=\"" + CellColour(code) +
           "\"><title>" + CellKindName(code) + "</title></rect>";
    if (code != MapNeverScanned && code != MapScannedBefore && code != MapScannedNow && code != MapPastEnd)
      svg += "<text x=\"" + std::to_string(x + CellWidth / 2) + "\" y=\"" + std::to_string(y + 14) + "\" fill=\"" +
             GlyphColour(code) + "\">" + Escaped(CellGlyph(code)) + "</text>";
    svg += "\n";
  }
  return svg + "</svg>\n";
}

std::string Legend() {
  std::string html = "<ul class=\"legend\">\n";
  for (const MapCellKind& kind : MapCellKinds) {
    if (kind.Code == MapScannedNow) continue;
    html += "<li><span class=\"swatch\" style=\"background:" + CellColour(kind.Code) + ";color:" +
            GlyphColour(kind.Code) + "\">" + Escaped(kind.Code < 0x80 ? CellGlyph(kind.Code) : " ") + "</span>" +
            Escaped(kind.Description) + "</li>\n";
  }
  return html + "</ul>\n";
}

std::string CountsTable(const SectorsCount& counts) {
  std::string html = "<table class=\"counts\">\n";
  for (const CountLine& line : CountLines(counts))
    html += "<tr><td style=\"color:" + AttributeColour(line.Attr) + ";background:#000\">" + line.Letter + "</td>" +
            Cell(line.Count) + Cell(line.What) + "</tr>\n";
  return html + "</table>\n";
}

std::string FindingsTable(const StatisticsReport& r) {
  if (r.Findings.empty()) return "<p>No sectors logged.</p>\n";
  std::string html = "<table><tr><th>First sector</th><th>Last sector</th><th>Sectors</th><th>Mb</th><th>Kind</th></tr>\n";
  for (const Finding& f : r.Findings) {
    std::string kind = LegendText(f.Letter);
    if (IsBadZone(f.Letter)) kind += " " + Decimal(ZoneMegabytes(r, f)) + " Mb";
    html += "<tr>" + Cell(Decimal(f.First)) + Cell(Decimal(f.First + f.Count - 1)) + Cell(Decimal(f.Count)) +
            Cell(Decimal(Megabytes(r, f.First))) + Cell(kind) + "</tr>\n";
  }
  return html + "</table>\n";
}

std::string RangesTable(const StatisticsReport& r) {
  if (r.Ranges.empty()) return "<p>No scanned ranges.</p>\n";
  std::string html = "<table><tr><th>First sector</th><th>Last sector</th><th>Mb</th><th>Slow</th><th>Bad</th>"
                     "<th>Repaired</th><th>New</th><th>Again</th></tr>\n";
  for (const ScannedRange& range : r.Ranges) {
    const SectorsCount& c = range.Counts;
    html += "<tr>" + Cell(Decimal(range.First)) + Cell(Decimal(range.Last)) +
            Cell(Decimal(Megabytes(r, range.Last - range.First + 1))) + Cell(Decimal(c.Delays)) +
            Cell(BadCountText(c)) + Cell(Decimal(c.RecoveredSectors)) + Cell(Decimal(c.NewSectors)) +
            Cell(Decimal(c.ApearedAgainSectors)) + "</tr>\n";
  }
  return html + "</table>\n";
}

std::string ResumeTable(const StatisticsReport& r) {
  std::string html = "<table>\n";
  for (int k = 0; k < 4; k++)
    html += "<tr>" + Cell(std::to_string(k + 1) + " " + ModeName(k + 1)) + Cell(ResumeText(r.Resume[k])) + "</tr>\n";
  return html + "</table>\n";
}

std::string LatencyTable(const StatisticsReport& r) {
  if (!r.Latency) return "<p>Not recorded.</p>\n";
  std::string html = "<table><tr>";
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++) html += "<th>" + Escaped(LatencyClassName(k)) + "</th>";
  html += "<th>errors</th><th>of them not answered</th></tr>\n<tr>";
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++) html += Cell(Decimal(r.Latency->Reads[k]));
  return html + Cell(Decimal(r.Latency->Errors)) + Cell(Decimal(r.Latency->NotAnswered)) + "</tr>\n</table>\n";
}

std::string SmartValue(int64_t value) { return value < 0 ? "-" : Decimal(static_cast<uint64_t>(value)); }

std::string SmartTable(const StatisticsReport& r) {
  std::string html;
  const std::string note = SmartNote(r.Smart);
  if (!note.empty()) html += "<p>" + Escaped(note) + "</p>\n";
  const std::vector<SmartRow> rows = SmartRows(r.Smart);
  if (rows.empty()) return html;
  html += "<table><tr><th></th><th>Before</th><th>After</th></tr>\n";
  for (const SmartRow& row : rows)
    html += "<tr>" + Cell(row.Name) + Cell(SmartValue(row.Before)) + Cell(SmartValue(row.After)) + "</tr>\n";
  return html + "</table>\n";
}

const char* const Style =
    "body{margin:0;padding:0 16px 16px 16px;background:#fff;color:#000;font:14px sans-serif}"
    "header{height:56px;overflow:hidden;box-sizing:border-box;padding-top:12px}"
    "header h1{margin:0;font-size:18px;line-height:24px;white-space:nowrap}"
    "#map{display:block;background:#000}#map text{font:bold 13px monospace;text-anchor:middle}"
    "table{border-collapse:collapse;margin:4px 0}td,th{border:1px solid #999;padding:2px 6px;text-align:left}"
    ".counts td{border:none}.legend{list-style:none;padding:0}.legend li{display:inline-block;margin-right:16px}"
    ".swatch{display:inline-block;width:12px;height:18px;margin-right:4px;vertical-align:middle;"
    "font:bold 13px monospace;text-align:center;border:1px solid #999}";

}  // namespace

std::string ReportHtml(const StatisticsReport& r, Language Lang) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Statistics of " +
                     Escaped(DriveTitle(r, Lang)) + "</title>\n<style>" + Style + "</style></head><body>\n";
  html += "<header><h1>Statistics of " + Escaped(DriveTitle(r, Lang)) + "</h1></header>\n";
  html += MapSvg(r) + Legend();
  html += "<p>File " + Escaped(r.File) + ", written " + Escaped(r.Created) + "; " + Decimal(r.Sectors) +
          " sectors of " + Decimal(r.BytesPerSector) + " bytes, " + Decimal(r.SectorsPerCell) +
          " sectors per map cell.</p>\n";
  html += "<h2>Counts</h2>\n<p>" + Escaped(ScannedText(r)) + "</p>\n" + CountsTable(r.Totals);
  html += "<h2>Resume points</h2>\n" + ResumeTable(r);
  html += "<h2>Scanned ranges</h2>\n" + RangesTable(r);
  html += "<h2>Sectors</h2>\n" + FindingsTable(r);
  html += "<h2>Read times of the last scan</h2>\n" + LatencyTable(r);
  html += "<h2>SMART before and after</h2>\n" + SmartTable(r);
  return html + "</body></html>\n";
}
