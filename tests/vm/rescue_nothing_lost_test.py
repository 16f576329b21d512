"""Nothing is lost where the stick cannot keep the statistics. Started from a
CD, and from a stick whose partition is full, a prescan's statistics stay in
memory; the closing screen says so, and offers them to a FAT stick plugged in
then, which receives the statistics file, the reports and the session's log
in a dated folder with exactly the records of the same scan on the host."""
import functools
import os
import re

import rescue
import scans
import vmrig

SECTORS, BAD = 20480, [(5000, 5000)]
SAYS = {"cd": "从光盘启动：本次的统计数据和报告只在内存中，关机后将丢失。",
        "usb": "U盘分区无法保存统计数据（已满或写保护），它们只在内存中，关机后将丢失。"}


def lost_and_saved(rig, host_body, medium):
    disks = [vmrig.Disk("ahci", SECTORS, model="KV NOTHING LOST", serial="KVLOST", port=1, blkdebug=BAD)]
    pc = rescue.Pc(rig, "rescue-lost-" + medium, "bios", medium, disks)
    if medium != "cd":
        rescue.fill_partition(pc.stick)
    with pc:
        other = rescue.fat_stick(os.path.join(pc.dir, "other.img"))
        pc.choose(rescue.SERIAL)
        scans.scan_whole_drive(pc, 1, sata=True)
        pc.wait_for("扫描过程已完成", 180)
        pc.keys("Escape")
        screen = pc.wait_for("按 S 再按回车保存")
        if SAYS[medium] not in screen:
            raise vmrig.VmError("%s: the closing screen does not say where the statistics are:\n%s" % (medium, screen))
        pc.plug_usb(other)
        pc.keys("s", "Enter")
        screen = pc.wait_for("按回车关机", 60)
        saved = re.search(r"已保存到 (\S+) 的文件夹 (kovrin-\d{8}-\d{6})。", screen)
        if not saved:
            raise vmrig.VmError("%s: not saved:\n%s" % (medium, screen))
        pc.keys("Enter")
        pc.wait_off()
        files = rescue.fat_files(other)
        stick = pc.stick_files() if medium != "cd" else {}
    folder = saved.group(2)
    scans.expect_body(files.get(folder + "/HDDSTAT/HDD1.log", b""), host_body, medium + ": the saved HDD1.log")
    names = sorted(n[len(folder) + 1:] for n in files if n.startswith(folder + "/"))
    reports = [n for n in names if re.fullmatch(r"REPORTS/KVLOST-\d{8}-\d{6}\.(json|html)", n)]
    if len(reports) != 2 or "rescue.log" not in names:
        raise vmrig.VmError("%s: the other stick holds %s" % (medium, sorted(files)))
    vmrig.check_report_schema(reports[0], files[folder + "/" + next(r for r in reports if r.endswith(".json"))])
    if any(n.startswith("REPORTS/") for n in stick):
        raise vmrig.VmError("%s: a report on the full stick: %s" % (medium, sorted(stick)))


def test(rig):
    host_body, _ = rescue.host_prescan(rig.kovrin, SECTORS, BAD)
    rescue.run_all([functools.partial(lost_and_saved, rig, host_body, medium) for medium in ["cd", "usb"]])


vmrig.main(test)
