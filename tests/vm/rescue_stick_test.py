"""The stick keeps the history. A prescan of an AHCI disk with bad sectors
from blkdebug, ESC and power-off leave on the stick's partition
HDDSTAT/HDD1.log and the disk's JSON and HTML reports, named by its serial
and the date, with exactly the records and findings the same scan gives on
the host; the disk's bytes (a partition table and a FAT file system of the
customer's) are unchanged, and the stick's log shows that the guest mounted
nothing but the stick's partition and used no swap. The same stick on
another PC with another disk offers that disk no statistics; with the first
disk attached again, its history is found."""
import json
import os
import re
import subprocess

import rescue
import scans
import vmrig

SECTORS, BAD, SERIAL = 65536, [(1000, 1002), (40000, 40000)], "KVRESCUE-A"
# What the reports of the same scan share wherever it ran.
REPORT_FIELDS = ["counts", "passes", "scanned", "resume", "ranges", "findings", "map"]


def customer_disk(path):
    subprocess.run(["sfdisk", "-q", path], input="start=2048, type=c\n", text=True, check=True)
    vmrig.run("mkfs.vfat", "-n", "CUSTOMER", "--offset=2048", path, str((SECTORS - 2048) // 2))


def check_log(log):
    """Mounted while kovrin ran: the kernel's own file systems and the
    stick's partition, nothing else; no swap."""
    partition = re.search(r"^partition: (\S+)", log, re.M).group(1)
    mounts = log.split("mounts:\n")[1].split("swaps:\n")[0].splitlines()
    swaps = log.split("swaps:\n")[1].splitlines()
    devices = [line.split()[0] for line in mounts if line.startswith("/dev/")]
    if devices != [partition] or not any(line.startswith(partition + " /stick vfat ") for line in mounts):
        raise vmrig.VmError("mounted: %s" % mounts)
    if swaps[1:]:
        raise vmrig.VmError("swap in use: %s" % swaps)


def prescan(rig, host_body, host_report):
    disk = vmrig.Disk("ahci", SECTORS, model="KV RESCUE DISK", serial=SERIAL, port=1, blkdebug=BAD,
                      setup=customer_disk)
    pc = rescue.Pc(rig, "rescue-prescan", "bios", "ahci", [disk], keep=True)
    with pc:
        before = vmrig.sha256(disk.image)
        pc.choose(rescue.SERIAL)
        scans.scan_whole_drive(pc, 1, sata=True)
        pc.wait_for("扫描过程已完成", 180)
        pc.keys("Escape")
        screen = pc.wait_for("按回车关机")
        pc.keys("Enter")
        pc.wait_off()
        if vmrig.sha256(disk.image) != before:
            raise vmrig.VmError("the scanned disk's bytes changed")
        files = pc.stick_files()

    scans.expect_body(files["HDDSTAT/HDD1.log"], host_body, "the stick's HDD1.log")
    reports = sorted(n for n in files if n.startswith("REPORTS/"))
    stems = {re.sub(r"\.(json|html)$", "", n) for n in reports}
    if len(reports) != 2 or len(stems) != 1 or not re.fullmatch(r"REPORTS/%s-\d{8}-\d{6}" % SERIAL, stems.pop()):
        raise vmrig.VmError("reports on the stick: %s" % reports)
    for name in reports:
        if name not in screen:
            raise vmrig.VmError("the closing screen does not name %s:\n%s" % (name, screen))
    json_name = next(n for n in reports if n.endswith(".json"))
    vmrig.check_report_schema(json_name, files[json_name])
    report = json.loads(files[json_name])
    for field in REPORT_FIELDS:
        if report[field] != host_report[field]:
            raise vmrig.VmError("report %s: %s, on the host %s" % (field, report[field], host_report[field]))
    if report["drive"]["serial"] != SERIAL:
        raise vmrig.VmError("the report's drive: %s" % report["drive"])
    check_log(files["rescue.log"].decode())
    return pc


def other_pc(rig, stick, firmware, disks, check):
    """Boots the stick on a PC with these disks; check(pc) at its main menu."""
    with rescue.Pc(rig, "rescue-other-pc", firmware, "usb", disks, stick=stick) as pc:
        pc.choose(rescue.SERIAL)
        check(pc)
        pc.keys("Escape")
        pc.after(scans.MAIN_MENU, "Escape")
        pc.wait_for("按回车关机")
        pc.keys("Enter")
        pc.wait_off()


def no_statistics(pc):
    pc.after("仅仅发现一个磁盘", "Enter")
    pc.after(scans.MAIN_MENU, "4")
    pc.wait_for("统计数据尚未收集")
    pc.keys("Escape")


def first_disk_history(pc):
    # The kernel names the two disks in the order their probes end, which
    # varies: the first disk is chosen by its model, not by its place.
    pc.wait_for("请选择要检测的磁盘驱动器")
    choice = pc.poll(lambda: re.search(r"(\d+)\. .*KV RESCUE DISK", pc.screen()), 30,
                     "the first disk is not offered: %s" % pc.screen())
    pc.keys(choice.group(1), "Enter")
    pc.after(scans.MAIN_MENU, "4", "Enter")
    pc.poll(lambda: scans.map_letters(pc.screen()) == {7: "B", 314: "B"}, 60,
            "the first disk's map is not shown: %s" % pc.screen())


def test(rig):
    host_body, host_report = rescue.host_prescan(rig.kovrin, SECTORS, BAD)
    first = prescan(rig, host_body, host_report)
    try:
        other = vmrig.Disk("ahci", 40960, model="KV OTHER DISK", serial="KVRESCUE-B", port=0)
        other_pc(rig, first.stick, "ovmf", [other], no_statistics)
        again = vmrig.Disk("ahci", SECTORS, model="KV RESCUE DISK", serial=SERIAL, port=1)
        other_pc(rig, first.stick, "bios", [other, again], first_disk_history)
    finally:
        first.remove()


vmrig.main(test)
