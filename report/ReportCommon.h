// Shared by the report formats: texts and colours of the map, the counts,
// the resume points and the side data. Megabytes are of the report's drive.
#pragma once

#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "report/Report.h"
#include "report/ReportTexts.h"

// A report's bytes on their way to its sink, in pieces of some kilobytes.
class ReportOut {
 public:
  explicit ReportOut(ReportSink& Sink) : sink(Sink) {}
  ~ReportOut() { Flush(); }
  ReportOut(const ReportOut&) = delete;
  ReportOut& operator=(const ReportOut&) = delete;
  ReportOut& operator+=(std::string_view Bytes) {
    text += Bytes;
    if (text.size() >= Piece) Flush();
    return *this;
  }
  void Flush() {
    if (text.empty()) return;
    sink.Write(text);
    text.clear();
  }

 private:
  static constexpr size_t Piece = size_t{1} << 16;
  ReportSink& sink;
  std::string text;
};

// The report that Write(sink, error) writes, as one string.
template <typename Writer>
std::string ReportString(Writer Write) {
  struct : ReportSink {
    std::string text;
    void Write(std::string_view Bytes) override { text += Bytes; }
  } sink;
  std::string error;
  Write(sink, error);
  return std::move(sink.text);
}

struct MapCellKind {
  uint8_t Code;
  const char* Name;        // for JSON
  ReportWord Description;  // for the legends
};
constexpr int MapCellKindCount = 10;
extern const MapCellKind MapCellKinds[MapCellKindCount];
// The code a report gives a map cell past the drive's end, which the screen
// leaves as never scanned.
constexpr uint8_t MapPastEnd = 0;
// What a map cell of `Code` shows, in words.
std::string CellWords(uint8_t Code, Language Lang);
// The code of map cell `Cell` as the reports show it.
uint8_t ShownCell(const StatisticsReport& Report, int Cell);

// A log letter's kind by name ("bad", "repaired", "slow", "bad_again",
// "stopped_answering" ...), and the letter the screens' map shows for it.
const char* LetterKindName(char Letter);
std::string MapLetter(char Letter);

// The letter drawn on a cell of CellColour: black or white, whichever stands
// out more from the cell's colour (a dark red cell's "R" and "X" in white).
std::string GlyphColour(uint8_t Code);
// Black or white, whichever stands out more from "#rrggbb".
std::string InkOn(const std::string& Colour);
// The character the screen draws for a cell, in UTF-8.
std::string CellGlyph(uint8_t Code);
std::string AttributeColour(int Attr);
// Text as HTML shows it, within an element or a quoted attribute.
std::string Escaped(const std::string& text);

std::string Decimal(uint64_t Number);
uint64_t Megabytes(const StatisticsReport& Report, uint64_t Sectors);
// A bad zone of a prescan (E, F): its sector and the rest of its map cell.
bool IsBadZone(char Letter);
// A sector bad now (A, B, N, Z, and the zones).
bool IsBadNow(char Letter);
// A bad zone's megabytes to the end of its map cell, as the listing gives them; 0 for other letters.
uint64_t ZoneMegabytes(const StatisticsReport& Report, const Finding& finding);
// A bad zone's sectors after its sector to the end of its map cell.
uint64_t ZoneSectors(const StatisticsReport& Report, uint64_t Sector);
// The listing's legend of a letter, without its leading " - " and trailing blanks.
std::string LegendText(char Letter);
// When the statistics were written, for people: ISO 8601, or the file's
// own words where they are no time the program writes.
std::string WrittenText(const StatisticsReport& Report);
// The drive line without the blanks that pad its model.
std::string DriveTitle(const StatisticsReport& Report, Language Lang);

// The statistics screen's count lines: the letter in its attribute, the
// count, what it counts.
struct CountLine {
  char Letter;
  int Attr;
  std::string Count;
  std::string What;
};
std::vector<CountLine> CountLines(const SectorsCount& Counts, Language Lang);
// "Scanned 12 Mb (24576 sectors)", or the passes once the drive was scanned whole.
std::string ScannedText(const StatisticsReport& Report, Language Lang);
// Mode 1 to 4 in words.
std::string ModeWords(int Mode, Language Lang);
std::string ResumeText(const ResumePoint& point, Language Lang);
std::string LatencyClassName(int k);
// The drive's temperature in the last scan on one line; empty when none was read.
std::string TemperatureText(const StatisticsReport& Report, Language Lang);

// One SMART count before and after (-1: not known).
struct SmartRow {
  std::string Name;
  int64_t Before;
  int64_t After;
};
std::vector<SmartRow> SmartRows(const SmartChange& Smart, Language Lang);
// Why there is nothing (or only half) to compare; empty when both snapshots have counts.
std::string SmartNote(const SmartChange& Smart, Language Lang);
