"""Keys and screens of kovrin that the vm tests share."""
import re

import vmrig

MAIN_MENU, MODE_MENU = "3. 版本信息", "1. 扫描并且修复"
# The menus' keys for each mode: (text the menu shows, key).
MODES = {1: [(MAIN_MENU, "1")], 2: [(MAIN_MENU, "2"), (MODE_MENU, "1")],
         3: [(MAIN_MENU, "2"), (MODE_MENU, "2")], 4: [(MAIN_MENU, "2"), (MODE_MENU, "3")]}


AHCI_WARNING = "请按任意键继续在AHCH模式下工作"
IDE_ADVICE = ("AHCI to IDE", "compatible IDE mode")  # the scan screen's panel, the not-ready screen


def scan_whole_drive(vm, mode, sata=False, seconds=120):
    """From the start of kovrin with one drive: a scan of `mode` from sector 0.
    A SATA disk, read through the guest's kernel and its AHCI driver, gets
    no warning to switch the controller to IDE mode: the main menu follows
    the drive choice."""
    vm.after("仅仅发现一个磁盘", "Enter", seconds=seconds)
    screen = vm.poll(lambda: next((s for s in [vm.screen()] if MAIN_MENU in s or AHCI_WARNING in s), None), 60,
                     "neither the main menu nor the AHCI warning came")
    if AHCI_WARNING in screen:
        raise vmrig.VmError("a %s disk is told to switch its controller to IDE mode" % ("SATA" if sata else "non-SATA"))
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
