"""Keys and screens of kovrin that the vm tests share."""
import re

import vmrig

MAIN_MENU, MODE_MENU = "3. 版本信息", "1. 扫描并且修复"
# The menus' keys for each mode: (text the menu shows, key).
MODES = {1: [(MAIN_MENU, "1")], 2: [(MAIN_MENU, "2"), (MODE_MENU, "1")],
         3: [(MAIN_MENU, "2"), (MODE_MENU, "2")], 4: [(MAIN_MENU, "2"), (MODE_MENU, "3")]}


def scan_whole_drive(vm, mode, sata=False, seconds=120):
    """From the start of kovrin with one drive: a scan of `mode` from sector 0."""
    vm.after("仅仅发现一个磁盘", "Enter", seconds=seconds)
    if sata:
        vm.after("请按任意键继续在AHCH模式下工作", "Space")
    for text, key in MODES[mode]:
        vm.after(text, key, "Enter")
    vm.after("1. 从 0 扇区开始", "1", "Enter")


def map_letters(screen):
    """{cell: letter} of the drive map on a statistics screen (rows 4-11,
    columns 9-73, 65 cells a row), for the cells that show a letter."""
    rows = screen.split("\n")
    cells = {}
    for r in range(8):
        row = rows[3 + r] if 3 + r < len(rows) else ""
        for c in range(65):
            ch = row[8 + c] if 8 + c < len(row) else " "
            if ch.isalpha():
                cells[r * 65 + c] = ch
    return cells


def log_body(data):
    """The record lines of a log, up to the empty line."""
    lines = data.decode("gbk").split("\r\n")
    return lines[: lines.index("")] if "" in lines else lines


def ends_at_break(body, sector):
    """The statistics of a prescan that stopped at a drive gone away: the
    session's start, the break sector and its end. Before the break only a
    delay may show: a TCG guest on a busy host, or QEMU stopping the guest
    while it resets a controller, makes a read late."""
    delays = [r for r in body[1:-2] if r.endswith("=Y1")]
    return body == ["0=S1"] + delays + ["%s=Z1" % sector, "%s=L1" % sector]


def expect_body(data, expected, what):
    body = log_body(data)
    if body != expected:
        raise vmrig.VmError("%s: records %s, expected %s" % (what, body, expected))
