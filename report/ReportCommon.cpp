// What every report format shares: names of modes and map cells, the
// screen's colours, the count texts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "disk/Disk.h"
#include "disk/DiskTexts.h"
#include "logs/LogLetters.h"
#include "report/Report.h"
#include "report/ReportCommon.h"
#include "views/ViewsCommon.h"

namespace {

// The 16 colours of the PC text screen.
const char* const Palette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                 "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                 "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// Blends two "#rrggbb" colours channel by channel in whole numbers; the 50 rounds to nearest.
// "#aaaaaa" at 25 percent over "#0000aa": red is (170 * 25 + 0 * 75 + 50) / 100 = 43, green the
// same, blue stays 170, so the result is "#2b2baa". percentOfA must stay within 0 to 100, or a
// channel could leave 0 to 255 and no longer fit two hex digits.
std::string Mix(const char* a, const char* b, int percentOfA) {
  auto channel = [](const char* hex, int k) {
    unsigned value = 0;
    // The offset skips the "#" and k earlier pairs of digits; the width in "%2x" stops the scan
    // from running on into the next channel.
    std::sscanf(hex + 1 + 2 * k, "%2x", &value);
    return static_cast<int>(value);
  };
  char out[8];
  int c[3];
  for (int k = 0; k < 3; k++) c[k] = (channel(a, k) * percentOfA + channel(b, k) * (100 - percentOfA) + 50) / 100;
  std::snprintf(out, sizeof out, "#%02x%02x%02x", c[0], c[1], c[2]);
  return out;
}

// WCAG's relative luminance of "#rrggbb".
double Luminance(const std::string& hex) {
  double sum = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int k = 0; k < 3; k++) {
    unsigned value = 0;
    std::sscanf(hex.c_str() + 1 + 2 * k, "%2x", &value);
    const double c = value / 255.0;
    // Undoes the sRGB curve before weighting: linear near black, a power above it. The weights add
    // up to 1, so black gives 0 and white gives 1.
    sum += weight[k] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}

}  // namespace

// Searched from the top by Code, and the HTML legend follows this order. Keep the rows and
// MapCellKindCount equal: with a larger count the missing rows would be zero-filled and have a
// null Name.
const MapCellKind MapCellKinds[MapCellKindCount] = {
    {MapNeverScanned, "unscanned", ReportWord::NeverScanned},
    {MapScannedBefore, "scanned", ReportWord::Scanned},
    {MapScannedNow, "scanned_now", ReportWord::ScannedNow},
    {'B', "bad", ReportWord::BadSectors},
    {'R', "repaired", ReportWord::RepairedSectors},
    {'N', "new", ReportWord::NewSectors},
    {'A', "bad_again", ReportWord::AgainSectors},
    {'Y', "slow", ReportWord::SlowSectors},
    {'Z', "stopped_answering", ReportWord::StoppedAnswering},
    {MapPastEnd, "past_end", ReportWord::PastTheEnd},
};

// Cells from CellsOnDrive up are answered without looking at Map, so callers can walk the full
// grid and still tell the drive's end from unscanned cells. Cell must not be negative.
uint8_t ShownCell(const StatisticsReport& Report, int Cell) {
  return Cell < Report.CellsOnDrive ? Report.Map[Cell] : MapPastEnd;
}

// Log letters and map codes are different sets: 'N' is "new_bad" here but "new" in MapCellKinds,
// and 'C' to 'F' have no row there. Don't merge the two tables.
const char* LetterKindName(char Letter) {
  static const struct {
    char Letter;
    const char* Name;
  } Names[] = {{'A', "bad_again"},    {'B', "bad"},         {'C', "repaired_again"},
               {'D', "new_repaired"}, {'E', "new_bad_zone"}, {'F', "bad_zone"},
               {'N', "new_bad"},      {'R', "repaired"},     {'Y', "slow"},
               {'Z', "stopped_answering"}};
  for (const auto& name : Names)
    if (name.Letter == Letter) return name.Name;
  return "unknown";
}

// Goes through the log letter's map cell rather than drawing the letter itself, so letters that
// share a map cell come out as the same character.
std::string MapLetter(char Letter) { return CellGlyph(static_cast<uint8_t>(LogLetterOf(Letter).MapCell)); }

// Modes count from 1, hence the shift by one; a number outside 1 to 4 gives an empty string, not a
// null pointer.
const char* ModeName(int Mode) {
  static const char* const Names[] = {"prescan", "scan and repair", "scan without repair", "regenerate"};
  return Mode >= 1 && Mode <= 4 ? Names[Mode - 1] : "";
}

const char* CellKindName(uint8_t Code) {
  for (const MapCellKind& kind : MapCellKinds)
    if (kind.Code == Code) return kind.Name;
  return "unknown";
}

std::string CellWords(uint8_t Code, Language Lang) {
  for (const MapCellKind& kind : MapCellKinds)
    if (kind.Code == Code) return Words(Lang, kind.Description);
  // Reached when no row matched, so CellKindName finds none either and the text is "unknown" in
  // every language.
  return CellKindName(Code);
}

// Reduces a screen attribute to one colour. The low four bits choose the foreground and bits 4 to
// 6 the background; bit 7 is masked off. Attribute 0x4F has background 4, so the cell is
// "#aa0000"; 0x0C has a black background, so its foreground "#ff5555" is the cell's colour.
std::string CellColour(uint8_t Code) {
  views::Glyph glyph;
  if (!views::MapGlyph(Code, glyph)) return Palette[0];
  const char* fg = Palette[glyph.attr & 0x0F];
  const char* bg = Palette[(glyph.attr >> 4) & 0x07];
  // Must come before the background test, which would return a single colour and lose the shade's
  // mix.
  if (glyph.ch == 0xB0) return Mix(fg, bg, 25);  // the light shade: a quarter of the cell lit
  return (glyph.attr & 0x70) != 0 ? bg : fg;
}

// Contrast ratios: (L1 + 0.05) / (L2 + 0.05) against white and against black.
std::string InkOn(const std::string& Colour) {
  // The two ratios meet at a luminance of about 0.179: darker colours get white ink, lighter ones
  // black, and a tie goes to black. "#aa0000" has about 0.085, which gives 7.7 against white and
  // 2.7 against black, so its ink is white.
  const double luminance = Luminance(Colour);
  return 1.05 / (luminance + 0.05) > (luminance + 0.05) / 0.05 ? Palette[15] : Palette[0];
}

std::string GlyphColour(uint8_t Code) { return InkOn(CellColour(Code)); }

std::string CellGlyph(uint8_t Code) {
  views::Glyph glyph;
  return views::MapGlyph(Code, glyph) ? Cp437GlyphToUtf8(glyph.ch) : " ";
}

// Zones are not added to the number; the "+" says that there are some besides it. Three bad
// sectors and two zones read "3+".
std::string BadCountText(const SectorsCount& Counts) {
  return std::to_string(Counts.BadSectors) + (Counts.BadZones ? "+" : "");
}

std::string Decimal(uint64_t Number) { return std::to_string(Number); }

uint64_t Megabytes(const StatisticsReport& Report, uint64_t Sectors) {
  return Whole64(SectorsToMegabytes(static_cast<long double>(Sectors), Report.BytesPerSector));
}

// Compares the folded letter, so every letter that the log table folds to 'F' counts as a zone.
bool IsBadZone(char Letter) { return LogLetterOf(Letter).Folded == 'F'; }

bool IsBadNow(char Letter) { return LogLetterOf(Letter).Kind == SectorKind::Bad; }

uint64_t ZoneSectors(const StatisticsReport& Report, uint64_t Sector) {
  return Whole64(views::BadZoneLength(static_cast<long double>(Sector), ReportMapSteps(Report).Normalized,
                                           static_cast<long double>(Report.Sectors)));
}

// The length depends on where the finding starts and not on its Count, since a zone runs to the
// end of its map cell.
uint64_t ZoneMegabytes(const StatisticsReport& Report, const Finding& finding) {
  return IsBadZone(finding.Letter) ? Megabytes(Report, ZoneSectors(Report, finding.First)) : 0;
}

std::string LegendText(char Letter) {
  views::SectorLegend legend;
  if (!views::LegendOf(Letter, legend)) return "";
  std::string text = legend.text;
  // Blanks go from the end first, then the leading blanks and hyphens: " - x  " becomes " - x" and
  // then "x". Hyphens inside the text stay.
  text.erase(text.find_last_not_of(' ') + 1);
  return text.substr(text.find_first_not_of(" -"));
}

// Puts the line's Chinese words into Lang and leaves the rest as it is. The search and the
// replacement work on the line's original bytes, so the conversion to UTF-8 has to be the last
// step; converted earlier, the words would no longer match.
std::string DriveLineIn(const StatisticsReport& Report, Language Lang) {
  std::string line = Report.DriveLine;
  // The words drive discovery puts in the line, each in its Chinese form.
  const DiskText Words[] = {DiskText::MbIn, DiskText::GbIn, DiskText::Sectors};
  for (DiskText word : Words) {
    const std::string chinese = TextIn(Language::Chinese, word);
    const size_t at = line.find(chinese);
    // Replaces the first occurrence of each word; a line without the word stays unchanged.
    if (at != std::string::npos) line.replace(at, chinese.size(), TextIn(Lang, word));
  }
  return GbkTextToUtf8(line);
}

// Turns "Tue Mar  5 14:07:09 2024" into "2024-03-05T14:07:09+01:00" where local time is an hour
// ahead of UTC. Any other form, or a time that doesn't exist locally, gives an empty string, on
// which WrittenText falls back to the original words.
std::string CreatedIso(const std::string& Created) {
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char day[4] = {}, month[4] = {};
  std::tm t{};
  int used = 0;
  // "%n" stores the characters read and is not counted among the 7 fields. Comparing it with the
  // size rejects text after the year. The weekday is read to get past it and is not checked
  // against the date.
  if (std::sscanf(Created.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", day, month, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &t.tm_sec, &t.tm_year, &used) != 7 ||
      static_cast<size_t>(used) != Created.size())
    return "";
  // A zeroed tm_mon would mean January, so -1 marks a month name that matched none.
  t.tm_mon = -1;
  for (int m = 0; m < 12; m++)
    if (std::strcmp(month, Months[m]) == 0) t.tm_mon = m;
  if (t.tm_mon < 0) return "";
  t.tm_year -= 1900;
  t.tm_isdst = -1;  // the offset the local zone had on that day
  // mktime rewrites impossible times instead of refusing them: 30 Feb 2024 becomes 1 March, and an
  // hour skipped by a clock change moves. The copy keeps what was asked, and a changed day or hour
  // rejects the text.
  std::tm asked = t;
  if (std::mktime(&t) == -1 || t.tm_mday != asked.tm_mday || t.tm_hour != asked.tm_hour) return "";
  // tm_gmtoff is in seconds east of UTC and is filled in by mktime. 19800 gives 330 minutes,
  // printed "+05:30". The sign is printed apart from the hours because an offset of -30 minutes
  // has 0 hours, which would lose it.
  const int offset = static_cast<int>(t.tm_gmtoff / 60);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return text;
}

std::string WrittenText(const StatisticsReport& Report) {
  const std::string iso = CreatedIso(Report.Created);
  return iso.empty() ? Report.Created : iso;
}

std::string DriveTitle(const StatisticsReport& Report, Language Lang) {
  std::string line = DriveLineIn(Report, Lang);
  // When the line is all blanks, the search gives npos, and npos + 1 wraps to 0, so everything is
  // erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// These letters are the statistics screen's, not log letters: 'D' counts delays here. 'R' stands
// on two lines, and the attribute tells them apart, 0x03 for repaired and 0x04 for bad again.
std::vector<CountLine> CountLines(const SectorsCount& Counts, Language Lang) {
  return {
      {'D', 0x0F, std::to_string(Counts.Delays), Words(Lang, ReportWord::SlowDetected)},
      {'B', 0x0C, BadCountText(Counts), Words(Lang, ReportWord::BadNotRepaired)},
      {'R', 0x03, std::to_string(Counts.RecoveredSectors), Words(Lang, ReportWord::BadRepaired)},
      {'N', 0x05, std::to_string(Counts.NewSectors), Words(Lang, ReportWord::NewBad)},
      {'R', 0x04, std::to_string(Counts.ApearedAgainSectors), Words(Lang, ReportWord::BadAgain)},
  };
}

std::string AttributeColour(int Attr) { return Palette[Attr & 0x0F]; }

// One pass over the input, so the "&" of an inserted entity is not escaped again. Bytes of
// multi-byte UTF-8 characters pass unchanged. So does the apostrophe, which means attribute values
// need double quotes.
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

std::string ScannedText(const StatisticsReport& Report, Language Lang) {
  const SectorsCount& t = Report.Totals;
  // The count of passes is shown when no partial scan stands beside it: SectorsScanned is 0 or the
  // whole drive. With 2 passes and a third one halfway, the megabytes scanned are shown instead.
  if (t.NumberOfPasses > 0 && (t.SectorsScanned == 0 || t.SectorsScanned == static_cast<long double>(Report.Sectors)))
    return Words(Lang, ReportWord::CompletePasses) + std::to_string(t.NumberOfPasses);
  const uint64_t sectors = Whole64(t.SectorsScanned);
  return Words(Lang, ReportWord::ScannedMb) + Decimal(Megabytes(Report, sectors)) + " Mb (" + Decimal(sectors) +
         Words(Lang, ReportWord::ScannedSectors);
}

std::string ModeWords(int Mode, Language Lang) {
  static const ReportWord Modes[] = {ReportWord::ModePrescan, ReportWord::ModeRepair, ReportWord::ModeScan,
                                     ReportWord::ModeRegenerate};
  return Mode >= 1 && Mode <= 4 ? Words(Lang, Modes[Mode - 1]) : "";
}

std::string ResumeText(const ResumePoint& point, Language Lang) {
  if (!point.Offered) return Words(Lang, ReportWord::NothingToContinue);
  std::string text = Words(Lang, ReportWord::StoppedAt) + Decimal(point.Sector);
  // A ZoneTable other than 1 or 2 adds no words.
  if (point.ZoneTable == 1) text += Words(Lang, ReportWord::BadZones);
  if (point.ZoneTable == 2) text += Words(Lang, ReportWord::GoodZones);
  return text + Words(Lang, ReportWord::ContinuesAt) + Decimal(point.ContinuesAt);
}

std::string TemperatureText(const StatisticsReport& Report, Language Lang) {
  const std::optional<TemperatureRecord>& t = Report.Temperature;
  // A range needs both ends, so a record lacking either counts as no reading. The pauses appear
  // only together with a limit.
  if (!t || !t->Least || !t->Most) return "";
  std::string text = Words(Lang, ReportWord::Temperature) + std::to_string(*t->Least) + " - " +
                     std::to_string(*t->Most) + " C";
  if (!t->Limit) return text + Words(Lang, ReportWord::TemperatureNoLimit);
  return text + Words(Lang, ReportWord::TemperatureLimit) + std::to_string(*t->Limit) +
         Words(Lang, ReportWord::TemperatureWaits) + std::to_string(t->Pauses);
}

// k runs from 0 to Classes - 1. The last class is open upwards and has no limit of its own, so it
// is named by the limit of the class before it.
std::string LatencyClassName(int k) {
  if (k < ReadLatencyHistogram::Classes - 1) return "<" + std::to_string(ReadLatencyHistogram::ClassLimitMs[k]) + " ms";
  return ">=" + std::to_string(ReadLatencyHistogram::ClassLimitMs[k - 1]) + " ms";
}

std::vector<SmartRow> SmartRows(const SmartChange& Smart, Language Lang) {
  if (!Smart.Before && !Smart.After) return {};
  // The later snapshot decides which counts are listed; the earlier one stands in when it is
  // missing. The test above guarantees that one of them exists.
  const SmartCounts& shape = Smart.After ? *Smart.After : *Smart.Before;
  // The member pointer picks the same count from both snapshots, and a missing snapshot gives -1
  // in its column.
  auto row = [&](ReportWord name, int64_t SmartCounts::*field) {
    return SmartRow{Words(Lang, name), Smart.Before ? (*Smart.Before).*field : -1,
                    Smart.After ? (*Smart.After).*field : -1};
  };
  if (shape.kind == SmartCounts::Kind::Ata)
    return {row(ReportWord::Reallocated, &SmartCounts::Reallocated), row(ReportWord::Pending, &SmartCounts::Pending),
            row(ReportWord::OfflineUncorrectable, &SmartCounts::OfflineUncorrectable)};
  if (shape.kind == SmartCounts::Kind::Nvme)
    return {row(ReportWord::MediaErrors, &SmartCounts::MediaErrors),
            row(ReportWord::AvailableSpare, &SmartCounts::AvailableSpare),
            row(ReportWord::SpareThreshold, &SmartCounts::AvailableSpareThreshold)};
  return {};
}

std::string SmartNote(const SmartChange& Smart, Language Lang) {
  if (!Smart.Before && !Smart.After) return Words(Lang, ReportWord::NoSnapshots);
  const SmartCounts& shape = Smart.After ? *Smart.After : *Smart.Before;
  // For these two kinds the note depends on which snapshot is missing; for another kind SmartRows
  // gives no rows, and the snapshot's own note explains why.
  if (shape.kind == SmartCounts::Kind::Ata || shape.kind == SmartCounts::Kind::Nvme) {
    if (!Smart.Before) return Words(Lang, ReportWord::NoSnapshotBefore);
    if (!Smart.After) return Words(Lang, ReportWord::NoSnapshotAfter);
    return "";
  }
  return shape.Note;  // smartctl's own words
}
