#!/usr/bin/env bash
# A range chosen on the drive map with the arrow keys is scanned exactly:
# the session log starts and ends at the chosen map cells.
source "$(dirname "$0")/lib.sh"
# 520 map cells of 508 sectors (4 blocks of 127): the scan of the range takes
# a moment, as the check needs no more.
cell=508
cat >"$E2E_DIR/range.drive" <<JSON
{"sectors": $((520 * cell)), "interface": "SATA", "port": 1, "model": "KV E2E RANGE DRIVE", "mb_per_s": 400}
JSON
e2e_start --drive "$E2E_DIR/range.drive"
e2e_after "仅仅发现一个磁盘" Enter
e2e_after "请按任意键继续在AHCH模式下工作" Space
e2e_after "3. 版本信息" 2 Enter
e2e_after "2. 扫描但不修复" 2 Enter
e2e_after "3. 手动设置 开始 / 结束 扇区" 3 Enter
e2e_after "开始扫描扇区:" Right Right Down         # two cells on, one row of 65 down
first=$((67 * cell))
e2e_after "扇区  $first" Enter
e2e_after "结束扇区:" Up                           # from the drive's last cell, one row up
last=$(((519 - 65 + 1) * cell - 1))
e2e_after "扇区  $last" Enter
e2e_wait_for "扫描模式"
e2e_wait_for "扫描过程已完成" 60
body=$(tr -d '\r' <"$E2E_DIR/work/session.log" | sed '/^$/,$d')
[[ $(head -1 <<<"$body") == "$first=S1" ]] || fail "scan did not start at $first: $body"
[[ $(tail -1 <<<"$body") == "$last=L1" ]] || fail "scan did not end at $last: $body"
while IFS='=' read -r sector rest; do
  ((sector >= first && sector <= last)) || fail "finding outside the range: $sector=$rest"
done <<<"$body"
e2e_keys Escape
e2e_wait_for "EXIT-CODE=0"
echo PASS
