#!/usr/bin/env bash
# A drive like the demo's end to end in a terminal: a full prescan with the
# live screen checked on the way, then a repair scan of a range typed by
# hand; the end-of-scan statistics show what the session log holds, and the
# session listing names the same sectors. The drive is smaller than the
# demo's so that its prescan lasts a few seconds, long enough to watch the
# percentage move.
source "$(dirname "$0")/lib.sh"
percent() { sed -n 17p | grep -oE '[0-9]+\.[0-9]{2}%' | head -1; }

cat >"$E2E_DIR/scan.drive" <<'JSON'
{
  "sectors": 1200000,
  "interface": "SATA",
  "port": 1,
  "model": "KV E2E SCAN DRIVE",
  "mb_per_s": 150,
  "defects": [
    {"first": 1000000, "count": 3, "kind": "weak", "heal_after": 1},
    {"first": 1100000, "count": 6, "kind": "bad"}
  ]
}
JSON
e2e_start --drive "$E2E_DIR/scan.drive"
e2e_after "仅仅发现一个磁盘" Enter
e2e_after "请按任意键继续在AHCH模式下工作" Space
e2e_after "3. 版本信息" 1 Enter
e2e_after "1. 从 0 扇区开始" 1 Enter
e2e_wait_for "预扫描模式"
e2e_wait_for "Change from"         # the AHCI panel slid in
e2e_wait_for "按 ESC 键暂停或者中止"
first=$(e2e_screen | percent)
[[ -n $first ]] || fail "no percentage on the scan screen"
# The percentage moves while the prescan runs, not only at its end: a new
# value on the way, below 99%.
moved() {
  local screen now
  screen=$(e2e_screen)
  grep -qF "扫描过程已完成" <<<"$screen" && fail "the prescan ended with the percentage at $first"
  now=$(percent <<<"$screen")
  [[ -n $now && $now != "$first" ]] || return 1
  ((10#${now//[.%]/} < 9900)) || fail "the percentage stood at $first until $now"
}
e2e_wait_until moved 60 || fail "the percentage does not move from $first"
e2e_wait_for "已扫描  " 5
e2e_wait_for "B - 已发现坏扇区！" 60   # the weak and bad sectors fail in the prescan
e2e_wait_for "扫描过程已完成" 120
e2e_wait_for "返回主菜单请按'SPACE'空格键"

e2e_keys Space
e2e_after "3. 版本信息" 2 Enter
e2e_after "1. 扫描并且修复" 1 Enter
e2e_after "3. 手动设置 开始 / 结束 扇区" 3 Enter
e2e_after "开始扫描扇区:" 9 9 9 0 0 0
e2e_after "扇区  999000" Enter
e2e_after "结束扇区:" 1 0 0 1 0 0 0
e2e_after "扇区  1001000" Enter
e2e_wait_for "修复模式"
e2e_wait_for "扫描过程已完成" 60

# What the session log holds of this repair scan.
session=$E2E_DIR/work/session.log
[[ -f $session ]] || fail "no session log in the work folder"
tr -d '\r' <"$session" | sed '/^$/,$d' >"$E2E_DIR/body"
grep -qx "999000=S1" "$E2E_DIR/body" || fail "session log does not start at 999000: $(cat "$E2E_DIR/body")"
grep -qx "1001000=L1" "$E2E_DIR/body" || fail "session log does not end at 1001000"
recovered=()
while IFS='=' read -r sector rest; do
  [[ ${rest:0:1} == R ]] || continue
  for ((k = 0; k < ${rest:1}; k++)); do recovered+=($((sector + k))); done
done <"$E2E_DIR/body"
((${#recovered[@]} > 0)) || fail "the repair scan recovered nothing: $(cat "$E2E_DIR/body")"
e2e_wait_for "R - ${#recovered[@]} 已经修复的坏扇区" 5

e2e_keys 2 Enter
e2e_wait_for "扇区列表"
for sector in "${recovered[@]}"; do
  e2e_wait_for "SECTOR $sector (" 5
done
e2e_wait_for "recovered sector"
e2e_keys Space
e2e_after "返回主菜单请按'SPACE'空格键" Escape
e2e_wait_for "EXIT-CODE=0"
e2e_wait_for "如果你要重新运行KOVRIN"
[[ -z $(ls -A "$E2E_DIR/work") ]] || fail "work files left behind: $(ls "$E2E_DIR/work")"
grep -q "1000000=R" "$E2E_DIR/boot/HDDSTAT/HDD1.log" || fail "statistics file lacks the repaired sectors"
echo PASS
