"""Mode 2 (scan and repair) on disks served by the faulty nbdkit plugin:
sectors that fail until they are written are regenerated and logged as
recovered, a sector that needs more writes than one regeneration gives and a
sector that never reads stay bad, and no other sector of the disk changes.
The content of an unreadable sector is lost: it is given back as zeros. Run
through the block layer on AHCI and through pass-through on NVMe."""
import scans
import vmrig

SECTORS = 65536
# Heal after one write: two neighbours (the second's neighbour is the first,
# healed by then) in block 2921-3047, and one alone in the next block.
HEALING = [(3000, 3001, 1), (3100, 3100, 1)]
STUBBORN = (3200, 3200, 9)   # a regeneration writes a sector 8 times
BAD = (3300, 3300)
RUNS = [("ahci", "--block-layer "), ("nvme", "")]


def test(rig):
    before = {}
    disks = []
    for k, (bus, _) in enumerate(RUNS):
        faults = vmrig.Faults(weak=HEALING + [STUBBORN], bad=[BAD])
        disks.append(vmrig.Disk(bus, SECTORS, model="KV REPAIR" if bus == "ahci" else "", fill=True, seed=k + 7,
                                nbd=faults, setup=lambda path, k=k: before.__setitem__(k, vmrig.sector_digests(path))))
    script = "".join('kovrin %s--drive "$(vmdisk %s)" --boot /out/%s; echo EXIT-CODE=$?; read next\n'
                     % (option, bus, bus) for bus, option in RUNS)
    screens = {}
    with rig.start("repair", disks, script) as vm:
        for bus, _ in RUNS:
            scans.scan_whole_drive(vm, 2, sata=bus == "ahci")
            vm.wait_for("修复模式")
            screens[bus] = vm.wait_for("扫描过程已完成", 180)
            vm.keys("Escape")
            vm.wait_for("EXIT-CODE=0")
            vm.keys("Enter")
        out = vm.wait_end()
        problems = []
        unreadable = [3000, 3001, 3100, STUBBORN[0], BAD[0]]
        for k, (bus, _) in enumerate(RUNS):
            log = out.get("%s/HDDSTAT/HDD1.log" % bus)
            body = scans.log_body(log) if log else None
            if body != ["0=S1", "3000=R2", "3100=R1", "3200=B1", "3300=B1", "65535=L1"]:
                problems.append("%s: records %s" % (bus, body))
            if "R - 3 已经修复的坏扇区" not in screens[bus]:
                problems.append("%s: the counters %r" % (bus, screens[bus].split("\n")[22:24]))
            changed = vmrig.changed_sectors(before[k], disks[k].image)
            if changed != unreadable:
                problems.append("%s: changed sectors %s, expected %s" % (bus, changed[:20], unreadable))
            with open(disks[k].image, "rb") as f:
                for s in unreadable:
                    f.seek(s * 512)
                    if f.read(512) != bytes(512):
                        problems.append("%s: sector %d is not zeros" % (bus, s))
            # Only the treated sectors and their neighbours were written.
            written = {s for op, first, count, _, _ in vmrig.requests(disks[k].log) if op == "W"
                       for s in range(first, first + count)}
            if written != set(unreadable) | {s - 1 for s in unreadable}:
                problems.append("%s: writes to %s" % (bus, sorted(written)))
        if problems:
            raise vmrig.VmError("; ".join(problems))


vmrig.main(test)
