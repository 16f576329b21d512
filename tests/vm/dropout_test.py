"""A disk that drops off the bus in the middle of a prescan: a USB disk
unplugged and an AHCI disk whose medium goes away (drive_del) lead to the
drive-not-ready handling, the restart screen naming the sector where the
scan stopped, and statistics that end there with that break sector, with no
bad sector or bad zone recorded; through the block layer and through
pass-through. The scan screen of a USB disk still advises connecting it as
internal; no screen tells to switch the controller to IDE mode, which the
kernel's driver works through. Then `kovrin scan` in mode 3 over an AHCI disk that goes the
same way: it ends with exit bit 8 and a summary naming where it stopped,
not with a bad zone scanned to the drive's end."""
import re

import scans
import vmrig

SECTORS = 65536
SLOW_FROM = 20000   # from here on each read answers 50 ms late: the drop-out comes during a read
RUNS = [("usb", "--block-layer "), ("usb", ""), ("ahci", "--block-layer "), ("ahci", "")]
HEADLESS = len(RUNS)  # the disk of the headless scan, the third AHCI disk


def test(rig):
    faults = vmrig.Faults(slow=[(SLOW_FROM, SECTORS - 1, 50)])
    disks = [vmrig.Disk(bus, SECTORS, port=k, nbd=faults) for k, (bus, _) in enumerate(RUNS + [("ahci", "")])]
    # The paths first: the disks' names shift as they go.
    script = 'D0=$(vmdisk usb 1) D1=$(vmdisk usb 2) D2=$(vmdisk ahci 1) D3=$(vmdisk ahci 2) D4=$(vmdisk ahci 3)\n'
    script += "".join('kovrin %s--drive "$D%d" --boot /out/%d; echo EXIT-CODE=$?; read next\n' % (option, k, k)
                      for k, (_, option) in enumerate(RUNS))
    script += ('kovrin scan --drive "$D4" --boot /out/%d --mode scan </dev/null 2>/out/scan.err; '
               'echo $? >/out/scan.rc; echo SCAN-ENDED\n' % HEADLESS)
    problems, stopped = [], {}
    with rig.start("dropout", disks, script) as vm:
        for k, (bus, _) in enumerate(RUNS):
            scans.scan_whole_drive(vm, 1, sata=bus == "ahci")
            vm.wait_read(k, SLOW_FROM)
            # The scan screen's panel: the USB advice, and none to switch to IDE mode.
            scanning = vm.wait_for("as Internal", 10) if bus == "usb" else vm.screen()
            vm.drop(k)
            screen = vm.wait_for("Break Sector", 60)
            m = re.search(r"Break Sector (\d+) ", screen)
            if "磁盘驱动器还没准备好" not in screen or not m:
                problems.append("%s: the restart screen %r" % (name(k), screen))
            if any(advice in scanning + screen for advice in scans.IDE_ADVICE):
                problems.append("%s: advice to switch to IDE mode: %r %r" % (name(k), scanning, screen))
            stopped[k] = int(m.group(1)) if m else None
            vm.keys("Space")
            vm.after("按 ESC 键退出", "Escape")
            vm.wait_for("EXIT-CODE=0")
            vm.keys("Enter")
        vm.wait_read(HEADLESS, SLOW_FROM)
        vm.drop(HEADLESS)
        vm.wait_for("SCAN-ENDED", 120)
        out = vm.wait_end()
    problems += headless_problems(out)
    for k in range(len(RUNS)):
        if stopped[k] is not None and not SLOW_FROM <= stopped[k] < SECTORS - 1:
            problems.append("%s: the scan stopped at %d" % (name(k), stopped[k]))
        data = out.get("%d/HDDSTAT/HDD1.log" % k)
        body = scans.log_body(data) if data else None
        # The break sector is the one bad record, and the end of the statistics.
        if not body or not scans.ends_at_break(body, stopped[k]):
            problems.append("%s: records %s, stopped at %s" % (name(k), body, stopped[k]))
    if problems:
        raise vmrig.VmError("; ".join(problems))


def headless_problems(out):
    """What is wrong with the headless scan's end: the exit status must have
    bit 8, the summary must say at which sector it stopped, and the
    statistics must end there with the break sector."""
    rc = int(out.get("scan.rc", b"-1"))
    err = out.get("scan.err", b"").decode(errors="replace")
    summary = err.strip().split("\n")[-1] if err.strip() else ""
    print("kovrin scan after a drop-out: exit %d; %s" % (rc, summary))
    m = re.search(r"stopped at (?:break )?sector (\d+)", summary)
    problems = []
    if rc < 0 or not rc & 8 or rc >= 128:
        problems.append("kovrin scan: exit status %d, without bit 8: %s" % (rc, summary))
    if not m:
        return problems + ["kovrin scan: the summary does not say where it stopped: %s" % summary]
    at = int(m.group(1))
    if not SLOW_FROM <= at < SECTORS - 1:
        problems.append("kovrin scan: stopped at %d" % at)
    data = out.get("%d/HDDSTAT/HDD1.log" % HEADLESS)
    body = scans.log_body(data) if data else None
    if not body or body[-2:] != ["%d=Z1" % at, "%d=L1" % at]:
        problems.append("kovrin scan: records %s, stopped at %d" % (body, at))
    return problems


def name(k):
    bus, option = RUNS[k]
    return "%s %s" % (bus, option.strip() or "pass-through")


vmrig.main(test)
