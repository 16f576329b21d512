#!/usr/bin/env bash
# The screens in English on the demo drive, in a real terminal: a prescan, a
# repair scan of a range typed by hand, the statistics with the map, a
# listing, the version screen and the exit, each checked at a few positions
# and for Chinese text.
source "$(dirname "$0")/lib.sh"
# Fails when the screen shows a wide (Chinese) character.
no_chinese() {
  e2e_screen | python3 -c '
import sys, unicodedata
for n, row in enumerate(sys.stdin, 1):
    wide = [c for c in row if unicodedata.east_asian_width(c) in "WF"]
    if wide: sys.exit(f"row {n}: {wide[0]}")' || fail "Chinese text on the screen ($1)"
}
at() {  # ROW COLUMN TEXT
  [[ $(e2e_column "$1" "$3") == "$2" ]] || fail "\"$3\" not at row $1, column $2"
}

e2e_start --lang en --demo
e2e_wait_for "Only one drive found"
at 3 28 "KOVRIN V2013 05 08"
at 6 10 "KOVRIN repairs hard disks"
at 17 30 "Only one drive found"
no_chinese "drive choice"
e2e_keys Enter
e2e_after "Press any key to go on in AHCI mode" Space
e2e_wait_for "3. Version"
at 13 7 "Choose a job for HDD 1:"
at 15 10 "1. Prescan (show bad only)"
at 21 8 "Choose one [ ]"
no_chinese "main menu"

e2e_keys 3 Enter
e2e_wait_for "└─────────────────────────────\\──────┘"
at 5 22 "┌────"
no_chinese "version screen"
e2e_keys x

e2e_after "3. Version" 1 Enter
e2e_after "1. From sector 0" 1 Enter
e2e_wait_for "Prescan mode"
at 16 33 "Prescan mode"
at 23 52 "Press ESC to pause/stop"
e2e_wait_for "Scanned " 5
no_chinese "prescan"
e2e_wait_for "B - Bad sectors found" 60
e2e_wait_for "Scan complete" 120
at 25 29 "Press SPACE for main menu"
at 23 34 "Press ESC to quit"
no_chinese "end of the prescan"

e2e_keys Space
e2e_after "3. Version" 2 Enter
e2e_after "1. Scan and repair" 1 Enter
e2e_after "3. Set start / end sector by hand" 3 Enter
e2e_after "Start sector:" 9 9 9 0 0 0
e2e_after "LBA   999000" Enter
e2e_after "End sector:" 1 0 0 1 0 0 0
e2e_after "LBA   1001000" Enter
e2e_wait_for "Repair mode"
at 16 34 "Repair mode"
no_chinese "repair scan"
e2e_wait_for "Scan complete" 60

# The statistics: the map under its title (the speed line once a scan took
# time), the count lines beside the menu.
at 13 14 "Totals for HDD 1:"
at 15 10 "1. List scanned ranges"
at 19 44 "R - "
e2e_row 19 | grep -qE "R - [1-9][0-9]* repaired sectors" || fail "no repaired sectors counted"
e2e_row 2 | grep -qE "Drive map|Last session" || fail "no title above the map"
at 4 9 "█"
e2e_row 4 | grep -q "R" || fail "the repaired sectors are not on the map"
no_chinese "statistics"

e2e_keys 2 Enter
e2e_wait_for "Sector list"
at 2 37 "Sector list"
at 24 31 "Press any key to return"
e2e_wait_for "recovered sector"
no_chinese "session listing"
e2e_keys Space

e2e_after "Press SPACE for main menu" Escape
e2e_wait_for "EXIT-CODE=0"
e2e_wait_for "To run KOVRIN again, enter the command"
e2e_screen | grep -q -- "--lang en" || fail "the exit hint does not keep --lang en"
no_chinese "exit"
echo PASS
