// The HTML report: one self-contained page. The drive map is an SVG grid of
// 65 x 8 cells in the screen's colours, each row's first sector right of it
// and each cell's sectors and findings in its hover text. It is placed at a
// fixed spot (the header above it has a fixed height), so that a picture of
// the page shows cell (column c, row r) at x = 16 + 12c .. 28 + 12c,
// y = 56 + 18r .. 74 + 18r.
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "report/ReportCommon.h"
#include "views/ViewsCommon.h"

namespace {

// The legend's swatch in Style repeats this width and height as plain numbers, so change them
// together.
constexpr int CellWidth = 12;
constexpr int CellHeight = 18;

// Takes plain text and escapes it here; markup passed in would show up as text.
std::string Cell(const std::string& text) { return "<td>" + Escaped(text) + "</td>"; }

// 780 pixels; with the labels the picture is 970 wide.
constexpr int MapWidth = 65 * CellWidth;
constexpr int AxisWidth = 190;  // the row labels right of the map
constexpr size_t FindingsPerCell = 4;  // a cell's hover text names these, and counts the rest

// The findings a cell's hover text names.
struct CellFindings {
  // Holds at most FindingsPerCell texts, in the order of the file; later findings raise More
  // instead.
  std::vector<std::string> Named;
  uint64_t More = 0;
};

// Both ends are inclusive, and a single sector is written once: 5 and 5 give "5", 5 and 9 give "5
// - 9".
std::string SectorSpan(uint64_t First, uint64_t Last) {
  return Decimal(First) + (Last > First ? " - " + Decimal(Last) : "");
}

// The first sector of cell `c` as the map steps divide the drive (the
// drive's size for a cell past its end).
uint64_t CellStart(const StatisticsReport& r, int c) {
  if (c >= r.CellsOnDrive) return r.Sectors;
  const long double step = ReportMapSteps(r).Normalized.MainDoubleValue;
  // Steps can be fractional, so a cell starts at the first whole sector at or after its boundary.
  // With a step of 2.5, cells 0, 1 and 2 start at sectors 0, 3 and 5. The cap keeps rounding from
  // passing the drive's size.
  return std::min<uint64_t>(static_cast<uint64_t>(std::ceil(c * step)), r.Sectors);
}

// The findings of every cell, from one pass over the file; the last cell
// holds the drive's rest beyond the 520 steps too.
bool FindingsByCell(const StatisticsReport& r, std::vector<CellFindings>& cells, std::string& error) {
  // Clears earlier contents and makes an entry for every cell of the grid, so WriteMapSvg can
  // index it even for cells past the drive's end.
  cells.assign(MapCells, {});
  const views::CellGrid grid(ReportMapSteps(r));
  const int lastCell = r.CellsOnDrive - 1;
  return ForEachFinding(r, [&](const Finding& f) {
    const std::string text = LegendText(f.Letter) + " " + SectorSpan(f.First, f.First + f.Count - 1);
    // The span is half open, from "from" up to but not including "to"; a finding that crosses
    // cells is noted in each of them.
    auto [from, to] = grid.Span(f.First, f.Count);
    // An empty span at or after the last cell's start means a sector beyond the map steps; it is
    // put in the last cell so that its hover text doesn't miss it.
    if (from == to && f.First >= CellStart(r, lastCell)) std::tie(from, to) = std::pair(lastCell, lastCell + 1);
    for (int c = from; c < to; c++) {
      // With six findings in a cell, four are named and More ends at 2. This bounds the page's
      // size on a drive with very many findings.
      if (cells[c].Named.size() < FindingsPerCell) cells[c].Named.push_back(text);
      else cells[c].More++;
    }
  }, error);
}

// Decimal gigabytes, as drives are sold.
std::string Gigabytes(const StatisticsReport& r, uint64_t sector) {
  char text[32];
  const double gb = static_cast<double>(sector) * r.BytesPerSector / 1e9;
  // The unrounded value chooses the number of decimals: 1000000 sectors of 512 bytes give "0.51
  // GB", and 9.996 is still below 10 and prints as "10.00 GB".
  std::snprintf(text, sizeof text, gb < 10 ? "%.2f GB" : "%.1f GB", gb);
  return text;
}

// Builds plain text with line breaks between the findings; WriteMapSvg escapes it. A cell past the
// end has no sectors, so it gets its description alone.
std::string HoverText(const StatisticsReport& r, int c, uint8_t code, const CellFindings& findings, Language Lang) {
  if (code == MapPastEnd) return CellWords(code, Lang);
  // The last cell on the drive runs to the final sector, because it also holds the rest beyond the
  // steps. Other cells end just before the next one starts: with a step of 2.5, cell 1 is sectors
  // 3 to 4.
  const uint64_t last = c + 1 == r.CellsOnDrive ? r.Sectors - 1 : CellStart(r, c + 1) - 1;
  std::string text = Words(Lang, ReportWord::SectorsWord) + " " + SectorSpan(CellStart(r, c), last) + ": " +
                     CellWords(code, Lang);
  for (const std::string& named : findings.Named) text += "\n" + named;
  if (findings.More > 0)
    text += "\n" + Words(Lang, ReportWord::MoreFindings) + Decimal(findings.More) + Words(Lang, ReportWord::MoreFindingsEnd);
  return text;
}

// Writes the value as given, with a leading blank so that calls can be chained. It must not hold
// quotes or other characters that need escaping; the callers here pass numbers and colours.
std::string Attribute(const char* name, const std::string& value) { return std::string(" ") + name + "=\"" + value + "\""; }
std::string Attribute(const char* name, int value) { return Attribute(name, std::to_string(value)); }

// A cell's letter, and a frame round a bad-again cell: its "R" is the
// repaired one's, and the cells must differ without their colours.
std::string CellMarks(int x, int y, uint8_t code) {
  std::string svg;
  // A one pixel line is centred on its path, so the half pixel keeps it sharp and inside the cell.
  // For x = 24 the frame goes from 24.5 to 35.5 and paints pixels 24 to 36, exactly the cell's
  // width.
  if (code == 'A')
    svg += "<rect" + Attribute("x", std::to_string(x) + ".5") + Attribute("y", std::to_string(y) + ".5") +
           Attribute("width", CellWidth - 1) + Attribute("height", CellHeight - 1) + " fill=\"none\"" +
           Attribute("stroke", GlyphColour(code)) + "/>";
  // The plain scan states and cells past the end are told by their fill alone. For the others, x
  // is the middle of the cell, which relies on the centred text anchor in Style, and y + 14 is the
  // baseline.
  if (code != MapNeverScanned && code != MapScannedBefore && code != MapScannedNow && code != MapPastEnd)
    svg += "<text" + Attribute("x", x + CellWidth / 2) + Attribute("y", y + 14) + Attribute("fill", GlyphColour(code)) +
           ">" + Escaped(CellGlyph(code)) + "</text>";
  return svg;
}

// Right of each row: where it starts, in sectors and in gigabytes.
std::string Axis(const StatisticsReport& r, Language Lang) {
  std::string svg;
  // Stops at the first row that holds no cell of the drive: 130 cells label rows 0 and 1, since 2
  // * 65 is not below 130.
  for (int row = 0; row < 8 && row * 65 < r.CellsOnDrive; row++) {
    const uint64_t first = CellStart(r, row * 65);
    // The "axis" class matters here: without it the label would be centred on x like the cell
    // letters and reach back over the map.
    svg += "<text class=\"axis\"" + Attribute("x", MapWidth + 8) + Attribute("y", row * CellHeight + 13) + ">" +
           Escaped(Words(Lang, ReportWord::AxisSector) + Decimal(first) + " \xC2\xB7 " + Gigabytes(r, first)) +
           "</text>\n";
  }
  return svg;
}

bool WriteMapSvg(ReportOut& out, const StatisticsReport& r, Language Lang, std::string& error) {
  std::vector<CellFindings> findings;
  // The findings have to be complete before the first cell is written, as each cell's hover text
  // is part of its own element.
  if (!FindingsByCell(r, findings, error)) return false;
  // The stripe pattern is defined here and used below by its id "past" as the fill of cells beyond
  // the drive's end.
  out += "<svg id=\"map\" xmlns=\"http://www.w3.org/2000/svg\"" + Attribute("width", MapWidth + AxisWidth) +
         Attribute("height", 8 * CellHeight) + ">\n<defs><pattern id=\"past\" width=\"6\" height=\"6\" "
         "patternUnits=\"userSpaceOnUse\"><rect width=\"6\" height=\"6\" fill=\"#000000\"/>"
         "<path d=\"M0 6L6 0\" stroke=\"#555555\"/></pattern></defs>\n";
  for (int i = 0; i < MapCells; i++) {
    // Cells run left to right and then down: cell 67 is column 2 of row 1, at x = 24 and y = 18.
    const int x = i % 65 * CellWidth;
    const int y = i / 65 * CellHeight;
    const uint8_t code = ShownCell(r, i);
    // The title inside the rectangle is what browsers show on hover. The marks follow the
    // rectangle because SVG paints in document order, and a later fill would cover them.
    out += "<rect" + Attribute("x", x) + Attribute("y", y) + Attribute("width", CellWidth) +
           Attribute("height", CellHeight) + Attribute("fill", code == MapPastEnd ? "url(#past)" : CellColour(code)) +
           "><title>" + Escaped(HoverText(r, i, code, findings[i], Lang)) + "</title></rect>" + CellMarks(x, y, code) +
           "\n";
  }
  out += Axis(r, Lang) + "</svg>\n";
  return true;
}

std::string Legend(Language Lang) {
  std::string html = "<ul class=\"legend\">\n";
  for (const MapCellKind& kind : MapCellKinds) {
    // Cells scanned now get no entry of their own here, though their hover text still words them
    // apart.
    if (kind.Code == MapScannedNow) continue;
    // The map's marks: the frame, and the stripes of the cells past the end.
    const std::string ink = GlyphColour(kind.Code);
    // Repeats in CSS what the map draws in SVG, so a change to the stripes or the frame has to be
    // made in both places.
    std::string style = "color:" + ink + ";background:" +
                        (kind.Code == MapPastEnd ? "repeating-linear-gradient(-45deg,#000 0 3px,#555 3px 4px)"
                                                 : CellColour(kind.Code));
    // An inset shadow draws the frame without changing the swatch's size.
    if (kind.Code == 'A') style += ";box-shadow:inset 0 0 0 1px " + ink;
    // A code from 0x80 up shows its colour without a character; the letters lie below that and are
    // drawn.
    html += "<li><span class=\"swatch\" style=\"" + style + "\">" +
            Escaped(kind.Code < 0x80 ? CellGlyph(kind.Code) : " ") + "</span>" + Escaped(CellWords(kind.Code, Lang)) +
            "</li>\n";
  }
  return html + "</ul>\n";
}

// The background comes from the line's screen attribute and the ink from that background: 0x0C is
// "#ff5555" and gets a black letter, 0x04 is "#aa0000" and gets a white one.
std::string CountsTable(const SectorsCount& counts, Language Lang) {
  std::string html = "<table class=\"counts\">\n";
  for (const CountLine& line : CountLines(counts, Lang))
    html += "<tr><td class=\"letter\" style=\"background:" + AttributeColour(line.Attr) + ";color:" +
            InkOn(AttributeColour(line.Attr)) + "\">" + line.Letter + "</td>" +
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
  // Whether there are rows is known only after reading, so the head waits for the first one. That
  // way nothing is held in memory, and an empty list gives the paragraph without a bare table
  // head.
  bool any = false;
  // Rows arrive as finished markup and are not escaped here; the callers build them with Cell.
  auto row = [&](const std::string& html) {
    if (!any) out += "<table><tr>" + Head + "</tr>\n";
    any = true;
    out += html;
  };
  // A failed read stops here with the table still open, and the false result makes WriteReportHtml
  // stop too.
  if (!ForEachRow(row)) return false;
  out += any ? "</table>\n" : Paragraph(Lang, None);
  return true;
}

bool WriteFindingsTable(ReportOut& out, const StatisticsReport& r, Language Lang, std::string& error) {
  const std::string head = Th(Lang, ReportWord::FirstSector) + Th(Lang, ReportWord::LastSector) +
                           Th(Lang, ReportWord::Sectors) + Th("Mb") + Th(Lang, ReportWord::Kind);
  // WriteTable hands in its row writer, and the inner function calls it once per finding. The
  // parameter is auto because that writer is a lambda, whose type has no name.
  return WriteTable(out, head, Lang, ReportWord::NoSectorsLogged, [&](auto row) {
    return ForEachFinding(r, [&](const Finding& f) {
      std::string kind = LegendText(f.Letter);
      // A zone's kind also tells how far it reaches, in megabytes to the end of its map cell.
      if (IsBadZone(f.Letter)) kind += " " + Decimal(ZoneMegabytes(r, f)) + " Mb";
      // The Mb column is the position of the first sector on the drive, not the finding's size.
      row("<tr>" + Cell(Decimal(f.First)) + Cell(Decimal(f.First + f.Count - 1)) + Cell(Decimal(f.Count)) +
          Cell(Decimal(Megabytes(r, f.First))) + Cell(kind) + "</tr>\n");
    }, error);
  });
}

bool WriteRangesTable(ReportOut& out, const StatisticsReport& r, Language Lang, std::string& error) {
  std::string head = Th(Lang, ReportWord::FirstSector) + Th(Lang, ReportWord::LastSector) + Th("Mb");
  // The order of these words must match the order of the count cells below, as nothing else ties a
  // column to its head.
  for (ReportWord word : {ReportWord::Slow, ReportWord::Bad, ReportWord::Repaired, ReportWord::New, ReportWord::Again})
    head += Th(Lang, word);
  return WriteTable(out, head, Lang, ReportWord::NoScannedRanges, [&](auto row) {
    return ForEachRange(r, [&](const ScannedRange& range) {
      const SectorsCount& c = range.Counts;
      // Here the Mb column is the range's size. Both ends belong to the range, hence the + 1. The
      // bad count goes through BadCountText to keep its "+" for zones.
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
  // The histogram is optional. Without one the section says so, rather than showing zeros that
  // would look like measurements.
  if (!r.Latency) return Paragraph(Lang, ReportWord::NotRecorded);
  std::string html = "<table><tr>";
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++) html += "<th>" + Escaped(LatencyClassName(k)) + "</th>";
  html += Th(Lang, ReportWord::ErrorsHead) + Th(Lang, ReportWord::NotAnsweredHead) + "</tr>\n<tr>";
  // Runs over the same classes in the same order as the head above, followed by errors and
  // unanswered reads, so that the columns line up.
  for (int k = 0; k < ReadLatencyHistogram::Classes; k++) html += Cell(Decimal(r.Latency->Reads[k]));
  return html + Cell(Decimal(r.Latency->Errors)) + Cell(Decimal(r.Latency->NotAnswered)) + "</tr>\n</table>\n";
}

// A negative count means not known and shows as "-"; a true 0 stays "0".
std::string SmartValue(int64_t value) { return value < 0 ? "-" : Decimal(static_cast<uint64_t>(value)); }

std::string SmartTable(const StatisticsReport& r, Language Lang) {
  std::string html;
  const std::string note = SmartNote(r.Smart, Lang);
  // The note and the table don't exclude each other: with one snapshot missing, the note names it
  // and the table still shows the other, with "-" in the empty column.
  if (!note.empty()) html += "<p>" + Escaped(note) + "</p>\n";
  const std::vector<SmartRow> rows = SmartRows(r.Smart, Lang);
  if (rows.empty()) return html;
  html += "<table><tr><th></th>" + Th(Lang, ReportWord::Before) + Th(Lang, ReportWord::After) + "</tr>\n";
  for (const SmartRow& row : rows)
    html += "<tr>" + Cell(row.Name) + Cell(SmartValue(row.Before)) + Cell(SmartValue(row.After)) + "</tr>\n";
  return html + "</table>\n";
}

// The first rules keep the map in its place: the header is 56 pixels high with its padding
// included, a long title is neither wrapped nor allowed to overflow, and the body's padding puts
// the map at x = 16. The "#map text.axis" rule overrides the centred, bold cell letters for the
// row labels.
const char* const Style =
    "body{margin:0;padding:0 16px 16px 16px;background:#fff;color:#000;font:14px sans-serif}"
    "header{height:56px;overflow:hidden;box-sizing:border-box;padding-top:12px}"
    "header h1{margin:0;font-size:18px;line-height:24px;white-space:nowrap}"
    "#map{display:block}#map text{font:bold 13px monospace;text-anchor:middle}"
    "#map text.axis{font:12px sans-serif;text-anchor:start;fill:#000}"
    ".counts td.letter{font-weight:bold;text-align:center;border:1px solid #999}"
    "table{border-collapse:collapse;margin:4px 0}td,th{border:1px solid #999;padding:2px 6px;text-align:left}"
    ".counts td{border:none}.legend{list-style:none;padding:0}.legend li{display:inline-block;margin-right:16px}"
    ".swatch{display:inline-block;width:12px;height:18px;margin-right:4px;vertical-align:middle;"
    "font:bold 13px monospace;text-align:center;border:1px solid #999}";

// A heading: the text report's title of a part, without its colon.
std::string Heading(Language Lang, ReportWord word) {
  std::string text = Words(Lang, word);
  // The full-width colon takes three bytes in UTF-8, so the length erased is that of the colon
  // found and not one character.
  for (const char* colon : {":", "\xEF\xBC\x9A"})  // the full-width colon of the Chinese titles
    if (text.ends_with(colon)) text.erase(text.size() - std::strlen(colon));
  return "<h2>" + Escaped(text) + "</h2>\n";
}

// The drive in ASCII, which a browser shows without CJK fonts: the drive
// line's English form, and the serial where the side data tell it.
std::string AsciiIdentity(const StatisticsReport& r) {
  std::string text = DriveTitle(r, Language::English);
  if (!r.Identity.Serial.empty()) text += ", serial " + r.Identity.Serial;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return text;
}

}  // namespace

// Streams the page from top to bottom. ReportOut passes on full pieces as it goes and the rest
// when it is destroyed, also on the early returns, so after a false result the sink holds the page
// up to the part that failed.
bool WriteReportHtml(const StatisticsReport& r, Language Lang, ReportSink& Sink, std::string& error) {
  ReportOut out(Sink);
  // Escaped once here and then used as it is in both the title element and the heading.
  const std::string title = Escaped(Words(Lang, ReportWord::StatisticsOf) + AsciiIdentity(r));
  out += std::string("<!DOCTYPE html>\n<html lang=\"") + LanguageTag(Lang) + "\"><head><meta charset=\"utf-8\">\n<title>" +
         title + "</title>\n<style>" + Style + "</style></head><body>\n";
  out += "<header><h1>" + title + "</h1></header>\n";
  // Nothing may be written between the header and the map, or the map would move from its fixed
  // spot.
  if (!WriteMapSvg(out, r, Lang, error)) return false;
  out += Legend(Lang);
  // The title already has the drive line in English, so this paragraph appears when the chosen
  // language words it differently.
  if (DriveTitle(r, Lang) != DriveTitle(r, Language::English)) out += "<p>" + Escaped(DriveTitle(r, Lang)) + "</p>\n";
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
  // The temperature has no heading of its own and is left out entirely when none was read.
  if (const std::string heat = TemperatureText(r, Lang); !heat.empty()) out += "<p>" + Escaped(heat) + "</p>\n";
  out += Heading(Lang, ReportWord::SmartTitle) + SmartTable(r, Lang);
  out += "</body></html>\n";
  return true;
}

// WriteReportHtml's buffer is flushed before it returns, so the string is complete by the time
// ReportString takes it. The result is the text alone: the error and the bool are not passed on.
std::string ReportHtml(const StatisticsReport& r, Language Lang) {
  return ReportString([&](ReportSink& sink, std::string& error) { return WriteReportHtml(r, Lang, sink, error); });
}
