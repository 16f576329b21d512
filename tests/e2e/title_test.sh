#!/usr/bin/env bash
# The title screen in a real terminal: the version line and a Chinese
# description line stand where the program puts them.
source "$(dirname "$0")/lib.sh"
e2e_start --demo
e2e_wait_for "KOVRIN V2013 05 08"
e2e_wait_for "格式限制"   # the last description line: the whole title block is drawn
[[ $(e2e_column 3 "KOVRIN V2013 05 08") == 28 ]] || fail "title not at row 3, column 28"
[[ $(e2e_column 6 "KOVRIN可以") == 10 ]] || fail "description line 1 not from column 10"
# Every character of the line keeps its two columns: the closing word ends at
# the same place as in the GBK text (one byte per column).
[[ $(e2e_column 6 "分区") == 64 ]] || fail "description line 1 does not line up"
e2e_wait_for "仅仅发现一个磁盘"
e2e_keys Escape
e2e_wait_for "EXIT-CODE=0"
echo PASS
