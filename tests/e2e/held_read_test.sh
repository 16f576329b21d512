#!/usr/bin/env bash
# A read that the drive holds: the terminal shows the screen as it stood when
# the read began (the position line as the block before the held one left
# it), not a frame from some blocks earlier, for as long as the read is
# outstanding; Ctrl-C ends the held read at once, and the scan as far as it
# got is saved.
source "$(dirname "$0")/lib.sh"

# Sector 20000 answers after a minute, longer than the test runs; its block
# is 19939-20065, the one before it starts at 19812. Every other read costs
# next to nothing.
cat >"$E2E_DIR/held.drive" <<'JSON'
{"sectors": 40000, "interface": "ATA", "model": "KV HELD READ", "mb_per_s": 1000000,
 "defects": [{"first": 20000, "kind": "slow", "ms": 60000}]}
JSON
held=$(printf '已扫描  9 Mb (19813   扇区）')
e2e_start --drive "$E2E_DIR/held.drive"
e2e_after "仅仅发现一个磁盘" Enter
e2e_after "2. 正常扫描" 2 Enter
e2e_after "2. 扫描但不修复" 2 Enter
e2e_after "1. 从 0 扇区开始" 1 Enter
e2e_wait_for "$held" 30
[[ $(e2e_row 22) == *"$held"* ]] || fail "the position line is not the held block's: $(e2e_row 22)"
e2e_screen | grep -qF "扫描过程已完成" && fail "the scan ended during the held read"
e2e_keys C-c
e2e_wait_for "EXIT-CODE=0" 30
tr -d '\r' <"$E2E_DIR/boot/HDDSTAT/HDD1.log" | grep -qx "20065=L1" ||
  fail "the statistics do not end the session at the held block: $(cat "$E2E_DIR/boot/HDDSTAT/HDD1.log")"
echo PASS
