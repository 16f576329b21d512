#!/usr/bin/env bash
# A read that the drive holds for seconds: the terminal shows the screen as
# it stood when the read began (the position line as the block before the
# held one left it), not a frame from some blocks earlier, for as long as
# the read is outstanding.
source "$(dirname "$0")/lib.sh"

# Sector 20000 answers after 4 s; its block is 19939-20065, the one before
# it starts at 19812. Every other read costs next to nothing.
cat >"$E2E_DIR/held.drive" <<'JSON'
{"sectors": 40000, "interface": "ATA", "model": "KV HELD READ", "mb_per_s": 1000000,
 "defects": [{"first": 20000, "kind": "slow", "ms": 4000}]}
JSON
held=$(printf '已扫描  9 Mb (19813   扇区）')
e2e_start --drive "$E2E_DIR/held.drive"
e2e_after "仅仅发现一个磁盘" Enter
e2e_after "2. 正常扫描" 2 Enter
e2e_after "2. 扫描但不修复" 2 Enter
e2e_after "1. 从 0 扇区开始" 1 Enter
e2e_wait_for "$held" 3
sleep 1
[[ $(e2e_row 22) == *"$held"* ]] || fail "the position moved on while the read was held: $(e2e_row 22)"
e2e_screen | grep -qF "扫描过程已完成" && fail "the scan ended within the held read's 4 s"
e2e_wait_for "扫描过程已完成" 20
echo PASS
