#!/usr/bin/env bash
# Drive files become BIOS drives in order, each listed with its line; the
# demo drive is built in; a choice leads on to the AHCI warning (SATA) or
# straight to the main menu.
source "$(dirname "$0")/lib.sh"
drives=$SOURCE_DIR/drives
e2e_start --drive "$drives/small-bad.drive" --drive "$drives/usb-4k.drive"
e2e_wait_for "请选择要检测的磁盘驱动器"
e2e_wait_for "30000000 扇区     USB"   # both lines drawn
[[ $(e2e_row 15) == "         1. 976 Mb 在 2000000 扇区     KV SMALL BAD 1G" ]] || fail "line of drive 1"
[[ $(e2e_row 16) == "         2. 114 Gb 共 30000000 扇区     USB" ]] || fail "line of drive 2"
e2e_keys 7
e2e_wait_for "输入错误,请重新输入 1-2"
e2e_keys 2 Enter
e2e_wait_for "选择如何处理这个 HDD 2: 114 Gb 共 30000000 扇区"
e2e_keys Escape
e2e_wait_for "EXIT-CODE=0"

e2e_start --demo
e2e_wait_for "仅仅发现一个磁盘"
e2e_wait_for "KOVRIN DEMO DR"
[[ $(e2e_row 15) == "         1. 4096 Mb 在 8388608 扇区     KOVRIN DEMO DR" ]] || fail "line of the demo drive"
e2e_keys Enter
e2e_wait_for "警告!"
e2e_wait_for "请按任意键继续在AHCH模式下工作"
e2e_keys Escape
e2e_wait_for "EXIT-CODE=0"
echo PASS
