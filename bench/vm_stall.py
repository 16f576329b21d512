"""What a sector that never answers costs, per controller, before and after
pass-through: in the test guest (tests/vm) a prescan of the one block that
holds such a sector, with the kernel's default time limits, through the
block layer (--block-layer: the kernel's time-outs, error handling and
retries) and through pass-through (kovrin's limit, default 30 s). The held
read ends at the kernel's abort or reset, as a real drive's command does
(tests/vm/stalls.py). Prints each scan's time, what kovrin made of the read
and how often the drive was asked; the guests run side by side.

    python3 bench/vm_stall.py BUILD [BUS ...]"""
import os
import re
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "vm"))
import stalls  # noqa: E402
import vmrig  # noqa: E402

HELD = 2921  # the first sector of a prescan block (23 x 127)
WAYS = {"block layer": "--block-layer", "pass-through": ""}
DEFAULT_LIMIT = 30  # kovrin's --io-timeout by default


def measure(rig, bus, way, results):
    disk = vmrig.Disk(bus, 8192, nbd=vmrig.Faults(hold=[(HELD, HELD)]))
    script = """
read t0 _ </proc/uptime
kovrin scan --drive $(vmdisk %s) --mode prescan --from %d --to %d --boot /out/b %s 2>/out/err
echo $? >/out/rc
read t1 _ </proc/uptime; echo "$t0 $t1" >/out/t
""" % (bus, HELD, HELD + 126, WAYS[way])
    with rig.start("stall-%s-%s" % (bus, way.replace(" ", "-")), [disk], script) as vm:
        with stalls.DriveDropsHeldReads(vm, 0, HELD, DEFAULT_LIMIT) as w:
            out = vm.wait_end(900)
        sent = sum(1 for r in vmrig.requests(disk.log) if r[4] == "held")
    t0, t1 = out["t"].decode().split()
    m = re.search(r"failed blocks \d+, not answered (\d+)", out["err"].decode(errors="replace"))
    results[(bus, way)] = (float(t1) - float(t0), "80h (not answered)" if m and m.group(1) != "0" else "bad (10h)",
                           sent, len(w.drops))


def main():
    build = sys.argv[1]
    buses = sys.argv[2:] or ["ahci", "nvme", "usb"]
    rig = vmrig.Rig(build, os.path.join(build, "kovrin"), os.path.join(build, "tests", "vm", "nbdkit-faulty-plugin.so"))
    results, threads = {}, []
    for bus in buses:
        for way in WAYS:
            t = threading.Thread(target=measure, args=(rig, bus, way, results))
            t.start()
            threads.append(t)
    for t in threads:
        t.join()
    print("a prescan of one block that holds a sector the drive never answers (kernel defaults, --io-timeout %d):"
          % DEFAULT_LIMIT)
    print("%-5s %-13s %9s  %-20s %s" % ("bus", "path", "seconds", "kovrin saw", "commands sent (ended by an abort or reset)"))
    for bus in buses:
        for way in WAYS:
            if (bus, way) in results:
                seconds, saw, sent, drops = results[(bus, way)]
                print("%-5s %-13s %9.1f  %-20s %d (%d)" % (bus, way, seconds, saw, sent, drops))
            else:
                print("%-5s %-13s   failed" % (bus, way))


if __name__ == "__main__":
    main()
