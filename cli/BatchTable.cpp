/*
 * Formats the drives of a batch for the operator and returns the text, printing nothing itself.
 * LiveTable::Draw puts TableHeader, a TableRow per drive and a footer over the previous table,
 * while ChangeLines::Changes gives a line only for drives whose figures differ from those last
 * told. Both remember their last call, so one object must serve the whole batch. RowKey and
 * RowOfKey read the same key list, so the key shown beside a row is the one that finds it.
 */
#include "cli/BatchTable.h"

#include <cstdio>

namespace {

// An array and not a pointer, so that sizeof gives its 34 keys and the terminator; a 35th row gets
// a blank key.
constexpr const char RowKeys[] = "123456789abcdefghijklmnoprstuvwxyz";

// The end of `text` when it is longer than `width`: a by-path name differs at its end.
std::string Tail(const std::string& text, size_t width) {
  return text.size() <= width ? text : text.substr(text.size() - width);
}

std::string Bay(const BatchDrive& drive) {
  const std::string& name = drive.Drive.bay.empty() ? drive.Drive.path : drive.Drive.bay;
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole name is kept.
  return name.substr(name.rfind('/') + 1);
}

std::string Size(const BatchDrive& drive) {
  char text[16];
  // Decimal units: 1953525168 sectors of 512 bytes are 1000.2 GB, shown as "1.0T".
  const double gb = static_cast<double>(drive.Drive.sectors) * drive.Drive.sectorSize / 1e9;
  std::snprintf(text, sizeof text, gb >= 1000 ? "%.1fT" : "%.1fG", gb >= 1000 ? gb / 1000 : gb);
  return text;
}

std::string Left(const BatchDrive& drive) {
  if (!drive.SecondsLeft || drive.State != BatchState::Running) return "";
  // Rounded to the nearest second: 3725.4 becomes 3725, shown as 1:02:05.
  const long seconds = static_cast<long>(*drive.SecondsLeft + 0.5);
  char text[48];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

std::string Cut(std::string line, int columns) {
  // At 80 columns at most 79 bytes stay, so the last column is never filled. A width of 1 or less
  // leaves the line whole.
  if (columns > 1 && line.size() >= static_cast<size_t>(columns)) line.resize(static_cast<size_t>(columns) - 1);
  return line;
}

}  // namespace

char RowKey(size_t row) { return row < sizeof RowKeys - 1 ? RowKeys[row] : ' '; }

std::optional<size_t> RowOfKey(char key, size_t rows) {
  // Bounded by the rows in use: 'c' is row 11 when there are 12 rows, and nothing when there are
  // 11.
  for (size_t row = 0; row < rows && row < sizeof RowKeys - 1; row++)
    if (RowKeys[row] == key) return row;
  return std::nullopt;
}

// What changes first and the verdict within 80 columns; who the drive is
// after, cut on a narrow terminal.
std::string TableHeader() {
  char line[256];
  // These widths must change together with TableRow's; the 6 of DONE are that row's five for the
  // number and one for its percent sign.
  std::snprintf(line, sizeof line, "   %-4s %-11s %6s %6s %5s %5s %5s %7s %-18s %-7s %7s  %-18s  %s", "SLOT", "BAY", "DONE",
                "MB/S", "BAD", "REP", "SLOW", "LEFT", "VERDICT", "MODE", "SIZE", "MODEL", "SERIAL");
  return line;
}

std::string TableRow(const BatchDrive& drive, char key) {
  char line[512];
  // The precisions cut as well as pad, so a long verdict cannot push the later columns out of
  // place.
  std::snprintf(line, sizeof line, "%c  %-4s %-11.11s %5.1f%% %6.1f %5llu %5llu %5llu %7s %-18.18s %-7s %7s  %-18.18s  %s", key,
                ("HDD" + std::to_string(drive.Slot)).c_str(), Tail(Bay(drive), 11).c_str(), drive.Percent,
                drive.MbPerSecond, static_cast<unsigned long long>(drive.Bad),
                static_cast<unsigned long long>(drive.Repaired), static_cast<unsigned long long>(drive.Slow),
                Left(drive).c_str(), Verdict(drive).c_str(), drive.Mode.c_str(), Size(drive).c_str(),
                drive.Drive.model.c_str(), drive.Drive.serial.c_str());
  return line;
}

std::string DriveLabel(const BatchDrive& drive) { return "HDD" + std::to_string(drive.Slot) + " " + Bay(drive); }

std::string LiveTable::Draw(const std::vector<BatchDrive>& drives, const std::string& footer, int columns) {
  std::string text;
  // Each line ends in a newline, leaving the cursor below the footer, so going up by the lines
  // drawn reaches the header. Nothing else may be printed between two draws.
  if (drawnLines_ > 0) text += "\r\033[" + std::to_string(drawnLines_) + "A";
  auto line = [&](const std::string& row) { text += "\r" + Cut(row, columns) + "\033[K\n"; };
  line(TableHeader());
  for (size_t row = 0; row < drives.size(); row++) line(TableRow(drives[row], RowKey(row)));
  line(footer);
  // The header and the footer are the 2, so three drives make 5. The footer must be a single line
  // for this to hold.
  drawnLines_ = static_cast<int>(drives.size()) + 2;
  return text;
}

std::vector<std::string> ChangeLines::Changes(const std::vector<BatchDrive>& drives) {
  std::vector<std::string> lines;
  for (const BatchDrive& drive : drives) {
    if (drive.FoundBits && drive.State != BatchState::Ended) continue;  // its end is told once its process has ended
    // A slot not met before starts with tenths at -1, which no percentage from 0 up matches, so a
    // joining drive gets its line.
    Seen& seen = seen_[drive.Slot];
    const int tenths = static_cast<int>(drive.Percent / 10);
    const std::string verdict = Verdict(drive);
    // Speed is not compared, as it would bring a line at nearly every call.
    const bool changed = tenths != seen.tenths || drive.Bad != seen.bad || drive.Repaired != seen.repaired ||
                         drive.Slow != seen.slow || verdict != seen.verdict;
    if (!changed) continue;
    seen = {tenths, drive.Bad, drive.Repaired, drive.Slow, verdict};
    // Why a drive could not be scanned is its scan's last word.
    const std::string why = verdict == "refused" && !drive.Said.empty() ? ": " + drive.Said.back() : "";
    char line[512];
    // A running drive shows its latest rate, any other its average, because the end event sets the
    // latest rate to 0.
    std::snprintf(line, sizeof line, "%s: %.1f%%, bad %llu, repaired %llu, slow %llu; %.1f Mb/s; %s%s",
                  DriveLabel(drive).c_str(), drive.Percent, static_cast<unsigned long long>(drive.Bad),
                  static_cast<unsigned long long>(drive.Repaired), static_cast<unsigned long long>(drive.Slow),
                  drive.State == BatchState::Running ? drive.MbPerSecond : Throughput(drive), verdict.c_str(), why.c_str());
    lines.push_back(line);
  }
  return lines;
}
