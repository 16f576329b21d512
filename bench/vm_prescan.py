"""A full prescan in the test guest (tests/vm: QEMU's AHCI, NVMe and USB
disks over a Debian kernel) through pass-through, through the block layer
(--block-layer) and `dd iflag=direct` of the same block size, in turn on the
same disk, ABC ABC ...; prints the medians and, pair by pair, each path's
speed as a ratio of dd's (the goal for pass-through: 0.95 or more). Beside
them, kovrin's fixed cost: a prescan of one sector (start-up, statistics,
and on USB disks the scan screen's advice panel that slides in and out,
drawn even when no one sees it: 28 steps of 15 ms).

    python3 bench/vm_prescan.py BUILD [ROUNDS] [MIB]

BUILD holds kovrin and the vm tests' nbdkit plugin; the kernel is cached there
by the vm tests' fixture (vm.kernel) or fetched. The guest runs under TCG, so
the figures are the emulated controllers' and the guest kernel's paths, not a
disk's; what counts is the ratio."""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "vm"))
import vmrig  # noqa: E402

BLOCK = 65024  # the prescan's block: 127 sectors of 512 bytes
WAYS = ["pass-through", "block layer", "dd", "one sector"]


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    mib = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    rig = vmrig.Rig(build, os.path.join(build, "kovrin"), os.path.join(build, "tests", "vm", "nbdkit-faulty-plugin.so"))
    sectors = mib * 2048
    buses = ["ahci", "nvme", "usb"]
    disks = [vmrig.Disk(bus, sectors, fill=True, seed=k) for k, bus in enumerate(buses)]
    script = """
run() {  # BUS WAY COMMAND...
  bus=$1 way=$2; shift 2
  read t0 _ </proc/uptime; "$@" >/dev/null 2>&1; rc=$?; read t1 _ </proc/uptime
  echo "$bus|$way|$t0|$t1|$rc" >>/out/times
}
"""
    for bus in buses:
        script += "d=$(vmdisk %s)\n" % bus
        script += "dd if=$d of=/dev/null bs=%d iflag=direct 2>/dev/null\n" % BLOCK  # warm-up
        script += "for r in %s; do\n" % " ".join(str(r) for r in range(rounds))
        script += ('  rm -rf /tmp/b; run %s "pass-through" kovrin scan --drive $d --mode prescan --boot /tmp/b\n'
                   '  rm -rf /tmp/b; run %s "block layer" kovrin scan --drive $d --mode prescan --block-layer --boot /tmp/b\n'
                   '  run %s dd dd if=$d of=/dev/null bs=%d iflag=direct\n'
                   '  rm -rf /tmp/b; run %s "one sector" kovrin scan --drive $d --mode prescan --to 0 --boot /tmp/b\n'
                   'done\n') % (bus, bus, bus, BLOCK, bus)
    with rig.start("bench-prescan", disks, script, memory=512) as vm:
        out = vm.wait_end(3600)
    times = {}
    for line in out["times"].decode().splitlines():
        bus, way, t0, t1, rc = line.split("|")
        if rc != "0":
            sys.exit("%s %s ended with %s" % (bus, way, rc))
        times.setdefault((bus, way), []).append(float(t1) - float(t0))
    print("full prescan of %d MiB (%d sectors), %d rounds, medians (min-max):" % (mib, sectors, rounds))
    row = "%-5s %-20s %-20s %-20s %-20s %-20s %-20s"
    print(row % ("bus", *["%s s" % w for w in WAYS], "pass-through/dd", "block layer/dd"))
    for bus in buses:
        cells = []
        for way in WAYS:
            t = times[(bus, way)]
            cells.append("%.2f (%.2f-%.2f)" % (statistics.median(t), min(t), max(t)))
        ratios = []
        for way in WAYS[:2]:
            pairs = [d / x for x, d in zip(times[(bus, way)], times[(bus, "dd")])]  # speed: dd's time over its
            ratios.append("%.3f (%.3f-%.3f)" % (statistics.median(pairs), min(pairs), max(pairs)))
        print(row % (bus, *cells, *ratios))


if __name__ == "__main__":
    main()
