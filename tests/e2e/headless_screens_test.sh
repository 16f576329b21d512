#!/usr/bin/env bash
# `kovrin scan` and the screens are one scan on one statistics file: the same
# drive scanned by either leaves the same bytes, and a scan left at the pause
# on the screens is continued without screens where the screens offer it.
# On a terminal the progress of `kovrin scan` is one line rewritten in place.
source "$(dirname "$0")/lib.sh"
command -v faketime >/dev/null || fail "faketime is not installed (scripts/install-deps)"
# The statistics hold the time they were made: both runs see one frozen calendar
# (the monotonic clock, which times the reads, runs on).
frozen=(faketime --exclude-monotonic -f "2025-12-01 03:16:14")
real_kovrin=$KOVRIN
KOVRIN="faketime --exclude-monotonic -f '2025-12-01 03:16:14' $real_kovrin"  # for e2e_start

echo '{"sectors": 300000, "interface": "ATA", "model": "KV SAME BYTES", "defects": [
  {"first": 500, "count": 3, "kind": "bad"}, {"first": 70000, "kind": "slow", "ms": 600},
  {"first": 150000, "count": 2, "kind": "weak"}, {"first": 299990, "kind": "bad"}]}' >"$E2E_DIR/same.drive"

# Mode 3, the whole drive, on the screens.
e2e_start --drive "$E2E_DIR/same.drive"
e2e_after "仅仅发现一个磁盘" Enter
e2e_after "3. 版本信息" 2 Enter
e2e_after "2. 扫描但不修复" 2 Enter
e2e_after "1. 从 0 扇区开始" 1 Enter
e2e_wait_for "扫描过程已完成" 60
e2e_after "返回主菜单请按'SPACE'空格键" Escape
e2e_wait_for "EXIT-CODE=0"
screens=$E2E_DIR/boot/HDDSTAT/HDD1.log
grep -q "500=B3" "$screens" || fail "the screens' scan logged no bad sectors: $(tr -d '\r' <"$screens")"

# The same without screens.
"${frozen[@]}" "$real_kovrin" scan --drive "$E2E_DIR/same.drive" --boot "$E2E_DIR/headless" --work "$E2E_DIR/work" \
  --mode scan </dev/null 2>"$E2E_DIR/headless.err"
code=$?
[[ $code == 1 ]] || fail "headless scan: exit status $code, not 1: $(cat "$E2E_DIR/headless.err")"
cmp "$screens" "$E2E_DIR/headless/HDDSTAT/HDD1.log" ||
  fail "the statistics differ: $(diff <(tr -d '\r' <"$screens") <(tr -d '\r' <"$E2E_DIR/headless/HDDSTAT/HDD1.log"))"

# Left at the pause on the screens (menu item 5) part of the way through a slower drive.
echo '{"sectors": 400000, "interface": "ATA", "model": "KV PAUSED", "mb_per_s": 20}' >"$E2E_DIR/paused.drive"
rm -rf "$E2E_DIR/boot"
e2e_start --drive "$E2E_DIR/paused.drive"
e2e_after "仅仅发现一个磁盘" Enter
e2e_after "3. 版本信息" 2 Enter
e2e_after "2. 扫描但不修复" 2 Enter
e2e_after "1. 从 0 扇区开始" 1 Enter
e2e_wait_for "按 ESC 键暂停或者中止"
sleep 2
e2e_keys Escape
e2e_after "5. 退出程序" 5 Enter
e2e_after "按 ESC 键退出" Escape
e2e_wait_for "EXIT-CODE=0"

# What the what-to-scan menu offers in the next run.
e2e_start --drive "$E2E_DIR/paused.drive"
e2e_after "仅仅发现一个磁盘" Enter
e2e_after "3. 版本信息" 2 Enter
e2e_after "2. 扫描但不修复" 2 Enter
e2e_wait_for "2. 开始扇区"
offered=$(e2e_screen | grep -oE '2\. 开始扇区 +[0-9]+' | grep -oE '[0-9]+$')
((offered > 0 && offered < 399999)) || fail "offered sector '$offered'"
e2e_keys Escape Escape
e2e_wait_for "EXIT-CODE=0"

"$real_kovrin" scan --drive "$E2E_DIR/paused.drive" --boot "$E2E_DIR/boot" --work "$E2E_DIR/work" --mode scan --continue \
  </dev/null 2>"$E2E_DIR/continue.err"
code=$?
[[ $code == 0 ]] || fail "headless --continue: exit status $code: $(cat "$E2E_DIR/continue.err")"
grep -qx "kovrin scan: scan of sectors $offered - 399999 ($((400000 - offered)) sectors)" "$E2E_DIR/continue.err" ||
  fail "headless --continue did not start at $offered: $(cat "$E2E_DIR/continue.err")"
# Not on a terminal: plain lines every few seconds (this part takes some eight seconds).
grep -qE '^kovrin scan: sector [0-9]+ \([0-9.]+%\): bad 0, repaired 0, slow 0; [0-9.]+ Mb/s, 0:00:0[0-9] elapsed, 0:00:0[0-9] left$' \
  "$E2E_DIR/continue.err" || fail "no progress line: $(cat "$E2E_DIR/continue.err")"
grep -q $'\r' "$E2E_DIR/continue.err" && fail "a line rewritten in place where standard error is a file"
# The two parts are the whole drive, and mode 3 has nothing left to continue.
body=$(tr -d '\r' <"$E2E_DIR/boot/HDDSTAT/HDD1.log")
[[ $(grep -c '=S1$' <<<"$body") == 1 && $(head -1 <<<"$body") == "0=S1" ]] || fail "not one range from 0: $body"
grep -qx "399999=L1" <<<"$body" || fail "the range does not reach the drive's end: $body"
[[ $(sed -n '/^Termination:/{n;n;n;p}' <<<"$body") == 0 ]] || fail "mode 3 still has a resume point: $body"

# On a terminal: one progress line that moves, then the summary on a line of its own.
e2e_run "$real_kovrin scan --drive $E2E_DIR/paused.drive --boot $E2E_DIR/tty --mode scan --to 199999"
e2e_wait_for "kovrin scan: scan of sectors 0 - 199999"
e2e_wait_for " left"  # the progress line: at 80 columns without the time gone
first=$(e2e_screen | grep -E '^sector [0-9]+ ')
sleep 1.5
second=$(e2e_screen | grep -E '^sector [0-9]+ ')
[[ $(wc -l <<<"$first") == 1 && $(wc -l <<<"$second") == 1 && $first != "$second" ]] ||
  fail "not one moving progress line: '$first' then '$second'"
e2e_wait_for "EXIT-CODE=0" 30
[[ $(e2e_screen | grep -cE '^sector [0-9]+ ') == 1 ]] || fail "more than one progress line"
e2e_screen | grep -A1 -E '^sector [0-9]+ ' | tail -1 | grep -q '^kovrin scan: bad 0, repaired 0, slow 0; statistics saved in' ||
  fail "no summary line of its own"
echo PASS
