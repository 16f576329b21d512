"""A medium error is a bad sector on every controller: the prescan logs the
bad zone and never shows the drive as not ready. QEMU answers a failed read
with an aborted command on AHCI and USB (EIO in the block layer) and with an
unrecovered read error on NVMe (ENODATA in the block layer, the status itself
when passed through)."""
import time

import scans
import vmrig

BAD = 2000        # in block 1905-2031 (127 sectors, one map cell)
HOLD_UP = 2032    # the next cell: answers slowly, so the screen after the bad block stays up
NOT_READY = "驱动器还没有准备好"
# (controller, way of reading): "block" is the block layer (--block-layer),
# "pass" the default pass-through of commands to the drive.
RUNS = [("ahci", "block"), ("nvme", "block"), ("usb", "block"), ("nvme", "pass")]


def watch_scan(vm):
    """Row 20 (the drive messages) as it changes until the scan ends."""
    seen = set()
    deadline = time.monotonic() + 180
    while time.monotonic() < deadline:
        screen = vm.screen()
        if "扫描过程已完成" in screen or "磁盘驱动器还没准备好" in screen:
            return seen, screen
        rows = screen.split("\n")
        if len(rows) > 19 and rows[19].strip():
            seen.add(rows[19].strip())
        time.sleep(0.05)
    raise vmrig.VmError("the scan never ended")


def test(rig):
    faults = vmrig.Faults(bad=[(BAD, BAD)], slow=[(HOLD_UP, HOLD_UP, 1500)])
    disks = [vmrig.Disk(bus, 65536, model="KV CLASSIFY" if bus == "ahci" else "", nbd=faults)
             for bus in ["ahci", "nvme", "usb"]]
    script = ""
    for bus, path in RUNS:
        option = "--block-layer " if path == "block" else ""
        script += 'kovrin %s--drive "$(vmdisk %s)" --boot /out/%s-%s; echo EXIT-CODE=$?; read next\n' % (
            option, bus, bus, path)
    problems = []
    with rig.start("classify", disks, script) as vm:
        for bus, path in RUNS:
            scans.scan_whole_drive(vm, 1, sata=bus == "ahci")
            vm.wait_for("预扫描模式")
            notes, screen = watch_scan(vm)
            vm.keys("Escape")
            vm.wait_for("EXIT-CODE=0")
            vm.keys("Enter")
            if "磁盘驱动器还没准备好" in screen:
                problems.append("%s %s: the restart screen" % (bus, path))
            shown = [n for n in notes if NOT_READY in n or "DISK PROBLEM" in n]
            if shown:
                problems.append("%s %s: %s" % (bus, path, shown))
        out = vm.wait_end()
    dmesg = out["dmesg"].decode(errors="replace")
    for bus, path in RUNS:
        log = out.get("%s-%s/HDDSTAT/HDD1.log" % (bus, path))
        body = scans.log_body(log) if log else None
        if body != ["0=S1", "1905=F1", "2032=Y1", "65535=L1"]:
            problems.append("%s %s: records %s" % (bus, path, body))
    # The block layer's words for the two errnos.
    if "critical medium error, dev nvme0n1" not in dmesg:
        problems.append("no medium error (ENODATA) of the NVMe disk in dmesg")
    if problems:
        raise vmrig.VmError("; ".join(problems))


vmrig.main(test)
