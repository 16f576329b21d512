"""The rescue image boots under SeaBIOS and OVMF as a SATA disk, a USB stick
and a CD, each to kovrin's title screen on the serial console; on the
framebuffer (its default menu entry) once per firmware, its Chinese title
read back by OCR, and the English entry's title on the text console. The stick itself is never offered as a drive, and the
stick's log tells the firmware the guest saw."""
import functools

import rescue
import vmrig

DISK_LINE = "1. 32 Mb 在 65536 扇区"
CASES = [(firmware, medium) for firmware in ["bios", "ovmf"] for medium in ["ahci", "usb", "cd"]]
# (firmware, medium, menu entry, OCR's language, what it reads on the screen:
# the title, then the closing screen's power-off offer), blanks removed.
SCREENS = [("bios", "ahci", rescue.CHINESE, "chi_sim",
            ["KOVRIN可以对存在物理坏扇区的硬盘进行修复", "请选择要检测的磁盘驱动器", "仅仅发现一个磁盘"], "按回车关机"),
           ("ovmf", "usb", rescue.CHINESE, "chi_sim",
            ["KOVRIN可以对存在物理坏扇区的硬盘进行修复", "请选择要检测的磁盘驱动器", "仅仅发现一个磁盘"], "按回车关机"),
           ("bios", "usb", rescue.ENGLISH, "eng", ["Choosethedrivetotest", "Onlyonedrivefound"], "EnterpowersthePCoff")]


def check_log(pc):
    log = pc.stick_files()["rescue.log"].decode()
    want = "UEFI" if pc.firmware == "ovmf" else "BIOS"
    if "kovrin rescue stick, " + want not in log:
        raise vmrig.VmError("%s/%s: the stick's log does not tell %s:\n%s" % (pc.firmware, pc.medium, want, log))


def serial_boot(rig, firmware, medium):
    disks = [vmrig.Disk("ahci", 65536, port=1)]
    with rescue.Pc(rig, "rescue-%s-%s" % (firmware, medium), firmware, medium, disks) as pc:
        pc.choose(rescue.SERIAL)
        screen = pc.wait_for(rescue.TITLE, 90)
        screen = pc.wait_for("仅仅发现一个磁盘")
        if DISK_LINE not in screen:
            raise vmrig.VmError("%s/%s: the drive choice is not the one disk:\n%s" % (firmware, medium, screen))
        print("%s/%s: title after %.1f s" % (firmware, medium, pc.elapsed()))
        pc.keys("Escape")
        pc.wait_for("按回车关机")
        pc.keys("Enter")
        pc.wait_off()
        if medium != "cd":
            check_log(pc)


def screen_boot(rig, firmware, medium, entry, language, title, offer):
    disks = [vmrig.Disk("ahci", 65536, port=1)]
    with rescue.Pc(rig, "rescue-screen-%s-%s" % (firmware, medium), firmware, medium, disks) as pc:
        pc.choose(entry)
        pc.wait_screen(title, language)
        print("%s/%s: title on the screen after %.1f s" % (firmware, medium, pc.elapsed()))
        pc.monitor("sendkey esc")
        pc.wait_screen([offer], language, 60)
        pc.monitor("sendkey ret")
        pc.wait_off()
        check_log(pc)


def test(rig):
    cases = [functools.partial(serial_boot, rig, f, m) for f, m in CASES]
    cases += [functools.partial(screen_boot, rig, *screen) for screen in SCREENS]
    rescue.run_all(cases)


vmrig.main(test)
