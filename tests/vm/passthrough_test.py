"""Pass-through on a sector the drive never answers and on a medium error,
through the real kernels' AHCI (libata), NVMe and USB (usb-storage) drivers,
on a disk of 4096-byte sectors and on one past 2^32 sectors (the upper half
of the 16-byte commands' LBA): prescans with a 3-second limit per command.
Each failed read of kovrin is one command at the drive, no retries. The
sector that never answers costs the limit (7 s at least on SG_IO) and the
kernel's reset, and stops the prescan with status 80h: exit status 8, a
connection-loss record naming the sector, nothing recorded or read after
it. SIGINT during the hang ends the scan as soon as that command ends.
--erc on QEMU's disks, which offer no SCT, is said and the scan goes on."""
import json
import re
import time

import stalls
import vmrig

LIMIT = 3
BIG = 1 << 32  # the last disk's sectors start here, past 32-bit LBAs


class Scan:
    """A prescan of disk k from `first` to `last` (None: to the end) that
    meets the medium error at `bad` (or none) and stops at `held`."""

    def __init__(self, name, k, disk, bad, held, first=0, last=None):
        self.name, self.k, self.disk, self.bad, self.held, self.first, self.last = name, k, disk, bad, held, first, last
        # Past the limit (7 s at least on SG_IO): libata resets the link;
        # usb-storage aborts the transfer (and then resets the device); the
        # NVMe driver first aborts (QEMU does not honour it) and resets the
        # controller at the second limit. Then the reset itself, and the
        # scan ends: two seconds more, three for the NVMe's two timers.
        scsi = max(LIMIT, stalls.LEAST_SG_IO_LIMIT)
        self.least, self.cost = {"ahci": (scsi, scsi + 2), "usb": (scsi, scsi + stalls.USB_ABORT_DELAY + 2),
                                 "nvme": (2 * LIMIT, 2 * LIMIT + 3)}[disk.bus]


def disks_and_scans():
    ahci = vmrig.Disk("ahci", 8192, port=0, nbd=vmrig.Faults(bad=[(1000, 1000)], hold=[(3000, 3000)]))
    nvme = vmrig.Disk("nvme", 8320, nbd=vmrig.Faults(bad=[(1000, 1000)], hold=[(3000, 3000)]))
    usb = vmrig.Disk("usb", 8448, nbd=vmrig.Faults(bad=[(1000, 1000)], hold=[(3000, 3000)]))
    nvme4k = vmrig.Disk("nvme", 2112, sector_size=4096, nbd=vmrig.Faults(bad=[(100, 100)], hold=[(300, 300)]))
    # A prescan's bad zone runs to the end of its map cell, here past the
    # disk's last sector: the bad sector and the held one get a scan each.
    big = vmrig.Disk("ahci", BIG + 8192, port=1, nbd=vmrig.Faults(bad=[(BIG + 1000, BIG + 1000)],
                                                                   hold=[(BIG + 3000, BIG + 3000)]))
    disks = [ahci, nvme, usb, nvme4k, big]
    scans = [Scan("AHCI", 0, ahci, 1000, 3000), Scan("NVMe", 1, nvme, 1000, 3000), Scan("USB", 2, usb, 1000, 3000),
             Scan("NVMe 4096", 3, nvme4k, 100, 300),
             Scan("AHCI > 2^32, bad", 4, big, BIG + 1000, None, BIG, BIG + 2000),
             Scan("AHCI > 2^32, held", 4, big, None, BIG + 3000, BIG + 2500)]
    return disks, scans


GUEST = """
disk_of_size() {
  for b in /sys/block/sd* /sys/block/nvme*; do
    [ "$(cat $b/size)" = "$1" ] && { echo /dev/${b##*/}; return; }
  done
}
scan() {  # NAME SIZE KOVRIN-SCAN-OPTIONS...
  name=$1 size=$2; shift 2
  kovrin scan --drive $(disk_of_size $size) --mode prescan --io-timeout %d --boot /out/$name "$@" 2>/out/$name.err
  echo "$?" >/out/$name.rc
  kovrin report --boot /out/$name --slot 1 --format json >/out/$name.json
  echo "DONE $name"
}
""" % LIMIT


def sectors_512(disk):
    return disk.sectors * disk.sector_size // 512  # the size /sys/block gives


def block_of(sector, disk):
    """The first sector of the prescan's block (65024 bytes) that holds `sector`."""
    m = 65024 // disk.sector_size
    return sector // m * m


def check_scan(s, out, log, cost_seen):
    """What a prescan left; returns the failures."""
    rc = int(out[s.tag + ".rc"])
    err = out[s.tag + ".err"].decode(errors="replace")
    vmrig.check_report_schema(s.tag + ".json", out[s.tag + ".json"])
    report = json.loads(out[s.tag + ".json"])
    reads = [r for r in log if r[0] == "R" and r[1] >= s.first and (s.last is None or r[1] <= s.last)]
    failed = [r for r in reads if r[4] == "EIO"]
    m = re.search(r"failed blocks (\d+), not answered (\d+)", err)
    print("%-18s exit %d; %s; plugin: %d reads failed; findings %s; the hang cost %s" %
          (s.name, rc, m.group(0) if m else err, len(failed), [(f["letter"], f["first"]) for f in report["findings"]],
           "%.1f s" % cost_seen if cost_seen is not None else "-"))
    failures = []
    if not m:
        return ["no summary: " + err]
    # One command per failed read: what the drive was asked equals what kovrin counts.
    if int(m.group(1)) != len(failed):
        failures.append("kovrin counts %s failed reads, the drive was sent %d" % (m.group(1), len(failed)))
    letters = [(f["letter"], f["first"]) for f in report["findings"]]
    if s.bad is not None and not any(l != "Z" and first <= s.bad for l, first in letters):
        failures.append("no bad zone at or before %d" % s.bad)
    if s.held is None:
        if rc & 8 or m.group(2) != "0":
            failures.append("not answered without a held sector: exit %d" % rc)
        return failures
    blocked = block_of(s.held, s.disk)
    if not rc & 8 or m.group(2) != "1":
        failures.append("exit status %d, %s: not one read not answered" % (rc, m.group(0)))
    if ("Z", blocked) not in letters:
        failures.append("no connection-loss record at %d" % blocked)
    after = [(l, first) for l, first in letters if first >= blocked and (l, first) != ("Z", blocked)]
    if after:
        failures.append("records at or after the held block %d: %s" % (blocked, after))
    held = [r for r in reads if r[1] <= s.held < r[1] + r[2] and r[4] == "held"]
    if len(held) != 1:
        failures.append("the held sector got %d commands" % len(held))
    if max(r[1] for r in reads) > blocked:
        failures.append("reads after the held block: %s" % [r for r in reads if r[1] > blocked][:3])
    if cost_seen is None or not s.least <= cost_seen <= s.cost:
        failures.append("the hang cost %s s, not %g to %g" % (cost_seen, s.least, s.cost))
    return failures


def test(rig):
    disks, scans = disks_and_scans()
    script = GUEST
    for n, s in enumerate(scans):
        s.tag = "s%d" % n
        script += "scan %s %d --from %d%s\n" % (s.tag, sectors_512(s.disk), s.first,
                                              " --to %d" % s.last if s.last is not None else "")
    script += "kovrin scan --drive $(disk_of_size %d) --mode prescan --to 100 --erc 70 --boot /out/erc 2>/out/erc.err; " \
              "echo $? >/out/erc.rc\n" % sectors_512(disks[0])
    # Then SIGINT, sent while the AHCI disk's sector hangs. The host takes the
    # request logs first: that scan reads the AHCI disk's bad sector too.
    script += """
echo TAKE-LOGS; read taken
kovrin scan --drive $(disk_of_size %d) --mode prescan --io-timeout %d --boot /out/int 2>/out/int.err &
echo HOLD-SIGINT; read go; read t0 _ </proc/uptime; kill -INT $!; wait $!; rc=$?
read t1 _ </proc/uptime; echo "$rc $t0 $t1" >/out/int.rc
""" % (sectors_512(disks[0]), LIMIT)
    with rig.start("passthrough", disks, script) as vm:
        holds = {k: stalls.DriveDropsHeldReads(vm, k, s.held, LIMIT) for k, s in
                 ((s.k, s) for s in scans if s.held is not None)}
        for w in holds.values():
            w.__enter__()
        try:
            costs = {}
            for s in scans:  # from the held read's arrival to the scan's end
                if s.held is not None:
                    w = holds[s.k]
                    vm.poll(lambda: w.counts()[0] > 0 and w.counts()[0] > w.counts()[1], 120,
                            s.name + ": the held read never came")
                    arrived = time.monotonic()
                    vm.wait_for("DONE " + s.tag, 60)
                    costs[s.tag] = time.monotonic() - arrived
                else:
                    vm.wait_for("DONE " + s.tag, 120)
            vm.wait_for("TAKE-LOGS", 60)
            logs = {k: vmrig.requests(d.log) for k, d in enumerate(disks)}
            vm.keys("taken", "Enter")
            vm.wait_for("HOLD-SIGINT", 60)
            vm.poll(lambda: holds[0].counts()[0] == 2, 30, "the scan to interrupt never reached the held sector")
            vm.keys("go", "Enter")
            out = vm.wait_end()
        finally:
            for w in holds.values():
                w.__exit__(None, None, None)
        failures = []
        for s in scans:
            failures += ["%s: %s" % (s.name, f) for f in check_scan(s, out, logs[s.k], costs.get(s.tag))]
        erc = out["erc.err"].decode(errors="replace")
        print(erc)
        if out["erc.rc"].strip() != b"0" or "error recovery control left as it is: the drive does not offer" not in erc:
            failures.append("--erc on a disk without SCT: exit %s, %s" % (out["erc.rc"].strip(), erc))
        rc, t0, t1 = out["int.rc"].decode().split()
        answered = float(t1) - float(t0)
        print("SIGINT during the hang: the scan ended %.1f s after it, exit status %s" % (answered, rc))
        if rc != "130":
            failures.append("SIGINT: exit status %s, %s" % (rc, out["int.err"].decode(errors="replace")))
        if answered > stalls.LEAST_SG_IO_LIMIT + 1:
            failures.append("SIGINT answered after %.1f s" % answered)
        if failures:
            raise vmrig.VmError("\n".join(failures))


vmrig.main(test)
