// What the operator sees of a batch: one live table redrawn in place on a
// terminal, one row per drive in the order the drives joined, or plain
// lines of what changed when standard error is no terminal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/BatchDrive.h"

// The key that stops a row's drive: 1 to 9, then the letters without q.
char RowKey(size_t row);
std::optional<size_t> RowOfKey(char key, size_t rows);

std::string TableHeader();
// One row, without a line end.
std::string TableRow(const BatchDrive& drive, char key);
// The drive as the lines name it: "HDD3 sdb" or "HDD1 disk.img".
std::string DriveLabel(const BatchDrive& drive);

// The table on a terminal: every draw rewrites the lines of the one before,
// each cut to the terminal's width so none wraps.
class LiveTable {
 public:
  // The text that draws the table (and `footer` under it) over the last one.
  std::string Draw(const std::vector<BatchDrive>& drives, const std::string& footer, int columns);

 private:
  int drawnLines_ = 0;
};

// Plain lines: a drive's line when it joins, when its counts or verdict
// change, and at each tenth of its range.
class ChangeLines {
 public:
  std::vector<std::string> Changes(const std::vector<BatchDrive>& drives);

 private:
  struct Seen {
    int tenths = -1;
    uint64_t bad = 0, repaired = 0, slow = 0;
    std::string verdict;
  };
  std::map<unsigned, Seen> seen_;  // by slot
};
