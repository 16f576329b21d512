// The HTML report: one self-contained page. The drive map is an SVG grid of
// 65 x 8 cells in the screen's colours, placed at a fixed spot (the header
// above it has a fixed height), so that a picture of the page shows cell
// (column c, row r) at x = 16 + 12c .. 28 + 12c, y = 56 + 18r .. 74 + 18r.
#include <cstring>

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

std::string MapSvg(const StatisticsReport& r, Language Lang) {
  std::string svg = "<svg id=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(65 * CellWidth) +
                    "\" height=\"" + std::to_string(8 * CellHeight) + "\">\n";
  for (int i = 0; i < MapCells; i++) {
    const int x = i % 65 * CellWidth;
    const int y = i / 65 * CellHeight;
    const uint8_t code = ShownCell(r, i);
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           std::to_string(CellWidth) + "\" height=\"" + std::to_string(CellHeight) + "\" fill=\"" + CellColour(code) +
           "\"><title>" + Escaped(CellWords(code, Lang)) + "</title></rect>";
    if (code != MapNeverScanned && code != MapScannedBefore && code != MapScannedNow && code != MapPastEnd)
      svg += "<text x=\"" + std::to_string(x + CellWidth / 2) + "\" y=\"" + std::to_string(y + 14) + "\" fill=\"" +
             GlyphColour(code) + "\">" + Escaped(CellGlyph(code)) + "</text>";
    svg += "\n";
  }
  return svg + "</svg>\n";
}

std::string Legend(Language Lang) {
  std::string html = "<ul class=\"legend\">\n";
  for (const MapCellKind& kind : MapCellKinds) {
    if (kind.Code == MapScannedNow) continue;
    html += "<li><span class=\"swatch\" style=\"background:" + CellColour(kind.Code) + ";color:" +
            GlyphColour(kind.Code) + "\">" + Escaped(kind.Code < 0x80 ? CellGlyph(kind.Code) : " ") + "</span>" +
            Escaped(CellWords(kind.Code, Lang)) + "</li>\n";
  }
  return html + "</ul>\n";
}

std::string CountsTable(const SectorsCount& counts, Language Lang) {
  std::string html = "<table class=\"counts\">\n";
  for (const CountLine& line : CountLines(counts, Lang))
    html += "<tr><td style=\"color:" + AttributeColour(line.Attr) + ";background:#000\">" + line.Letter + "</td>" +
            Cell(line.Count) + Cell(line.What) + "</tr>\n";
  return html + "</table>\n";
}

// A table's head cell.
std::string Th(const std::string& text) { return "<th>" + Escaped(text) + "</th>"; }
std::string Th(Language Lang, ReportWord word) { return Th(Words(Lang, word)); }

std::string Paragraph(Language Lang, ReportWord word) { return "<p>" + Escaped(Words(Lang, word)) + "</p>\n"; }

// A table of rows written as the file is read, or the paragraph that says
// there is none.
template <typename Rows>
bool WriteTable(ReportOut& out, const std::string& Head, Language Lang, ReportWord None, Rows ForEachRow) {
  bool any = false;
  auto row = [&](const std::string& html) {
    if (!any) out += "<table><tr>" + Head + "</tr>\n";
    any = true;
    out += html;
  };
  if (!ForEachRow(row)) return false;
  out += any ? "</table>\n" : Paragraph(Lang, None);
  return true;
}

bool WriteFindingsTable(ReportOut& out, const StatisticsReport& r, Language Lang, std::string& error) {
  const std::string head = Th(Lang, ReportWord::FirstSector) + Th(Lang, ReportWord::LastSector) +
                           Th(Lang, ReportWord::Sectors) + Th("Mb") + Th(Lang, ReportWord::Kind);
  return WriteTable(out, head, Lang, ReportWord::NoSectorsLogged, [&](auto row) {
    return ForEachFinding(r, [&](const Finding& f) {
      std::string kind = LegendText(f.Letter);
      if (IsBadZone(f.Letter)) kind += " " + Decimal(ZoneMegabytes(r, f)) + " Mb";
      row("<tr>" + Cell(Decimal(f.First)) + Cell(Decimal(f.First + f.Count - 1)) + Cell(Decimal(f.Count)) +
          Cell(Decimal(Megabytes(r, f.First))) + Cell(kind) + "</tr>\n");
    }, error);
  });
}

bool WriteRangesTable(ReportOut& out, const StatisticsReport& r, Language Lang, std::string& error) {
  std::string head = Th(Lang, ReportWord::FirstSector) + Th(Lang, ReportWord::LastSector) + Th("Mb");
  for (ReportWord word : {ReportWord::Slow, ReportWord::Bad, ReportWord::Repaired, ReportWord::New, ReportWord::Again})
    head += Th(Lang, word);
  return WriteTable(out, head, Lang, ReportWord::NoScannedRanges, [&](auto row) {
    return ForEachRange(r, [&](const ScannedRange& range) {
      const SectorsCount& c = range.Counts;
      row("<tr>" + Cell(Decimal(range.First)) + Cell(Decimal(range.Last)) +
          Cell(Decimal(Megabytes(r, range.Last - range.First + 1))) + Cell(Decimal(c.Delays)) +
          Cell(BadCountText(c)) + Cell(Decimal(c.RecoveredSectors)) + Cell(Decimal(c.NewSectors)) +
          Cell(Decimal(c.ApearedAgainSectors)) + "</tr>\n");
    }, error);
  });
}

std::string ResumeTable(const StatisticsReport& r, Language Lang) {
  std::string html = "<table>\n";
  for (int k = 0; k < 4; k++)
    html += "<tr>" + Cell(std::to_string(k + 1) + " " + ModeWords(k + 1, Lang)) + Cell(ResumeText(r.Resume[k], Lang)) +
            "</tr>\n";
  return html + "</table>\n";
}

std::string LatencyTable(const StatisticsReport& r, Language Lang) {
  if (!r.Latency) return Paragraph(Lang, ReportWord::NotRecorded);
  std::string html = "<table><tr>";
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++) html += "<th>" + Escaped(LatencyClassName(k)) + "</th>";
  html += Th(Lang, ReportWord::ErrorsHead) + Th(Lang, ReportWord::NotAnsweredHead) + "</tr>\n<tr>";
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++) html += Cell(Decimal(r.Latency->Reads[k]));
  return html + Cell(Decimal(r.Latency->Errors)) + Cell(Decimal(r.Latency->NotAnswered)) + "</tr>\n</table>\n";
}

std::string SmartValue(int64_t value) { return value < 0 ? "-" : Decimal(static_cast<uint64_t>(value)); }

std::string SmartTable(const StatisticsReport& r, Language Lang) {
  std::string html;
  const std::string note = SmartNote(r.Smart, Lang);
  if (!note.empty()) html += "<p>" + Escaped(note) + "</p>\n";
  const std::vector<SmartRow> rows = SmartRows(r.Smart, Lang);
  if (rows.empty()) return html;
  html += "<table><tr><th></th>" + Th(Lang, ReportWord::Before) + Th(Lang, ReportWord::After) + "</tr>\n";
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

// A heading: the text report's title of a part, without its colon.
std::string Heading(Language Lang, ReportWord word) {
  std::string text = Words(Lang, word);
  for (const char* colon : {":", "\xEF\xBC\x9A"})  // the full-width colon of the Chinese titles
    if (text.ends_with(colon)) text.erase(text.size() - std::strlen(colon));
  return "<h2>" + Escaped(text) + "</h2>\n";
}

}  // namespace

bool WriteReportHtml(const StatisticsReport& r, Language Lang, ReportSink& Sink, std::string& error) {
  ReportOut out(Sink);
  const std::string title = Escaped(Words(Lang, ReportWord::StatisticsOf) + DriveTitle(r, Lang));
  out += std::string("<!DOCTYPE html>\n<html lang=\"") + LanguageTag(Lang) + "\"><head><meta charset=\"utf-8\">\n<title>" +
         title + "</title>\n<style>" + Style + "</style></head><body>\n";
  out += "<header><h1>" + title + "</h1></header>\n";
  out += MapSvg(r, Lang) + Legend(Lang);
  auto word = [&](ReportWord w) { return Escaped(Words(Lang, w)); };
  out += "<p>" + word(ReportWord::FileLine) + Escaped(r.File) + word(ReportWord::WrittenAt) + Escaped(WrittenText(r)) +
         word(ReportWord::Semicolon) + Decimal(r.Sectors) + word(ReportWord::SectorsOfHtml) +
         Decimal(r.BytesPerSector) + word(ReportWord::BytesComma) + Decimal(r.SectorsPerCell) +
         word(ReportWord::SectorsPerCell) + "</p>\n";
  out += Heading(Lang, ReportWord::Counts) + "<p>" + Escaped(ScannedText(r, Lang)) + "</p>\n" +
         CountsTable(r.Totals, Lang);
  out += Heading(Lang, ReportWord::ResumePoints) + ResumeTable(r, Lang);
  out += Heading(Lang, ReportWord::ScannedRanges);
  if (!WriteRangesTable(out, r, Lang, error)) return false;
  out += Heading(Lang, ReportWord::SectorsTitle);
  if (!WriteFindingsTable(out, r, Lang, error)) return false;
  out += Heading(Lang, ReportWord::ReadTimes) + LatencyTable(r, Lang);
  if (const std::string heat = TemperatureText(r, Lang); !heat.empty()) out += "<p>" + Escaped(heat) + "</p>\n";
  out += Heading(Lang, ReportWord::SmartTitle) + SmartTable(r, Lang);
  out += "</body></html>\n";
  return true;
}

std::string ReportHtml(const StatisticsReport& r, Language Lang) {
  return ReportString([&](ReportSink& sink, std::string& error) { return WriteReportHtml(r, Lang, sink, error); });
}
