"""A prescan and a scan without repair write nothing, on every bus: over whole
headless scans of an AHCI, an NVMe and a USB disk, each served by the faulty
nbdkit plugin (which logs every request), no write and no flush arrives, and
every open file kovrin holds on the disk, sampled in /proc through the scan,
is open for reading only. `kovrin --list` before them writes nothing either.
The request counts are printed for the record."""
import collections
import vmrig

SECTORS = 8192
SLOW = (5000, 5000, 1500)  # keeps each scan running while /proc is sampled
BUSES = ["ahci", "nvme", "usb"]
MODES = ["prescan", "scan"]

# Every open file of process $1 on device $2: its flags line from fdinfo,
# sampled until the process ends.
GUEST = r"""
sample() {
  while kill -0 "$1" 2>/dev/null; do
    for f in /proc/$1/fd/*; do
      [ "$(readlink "$f" 2>/dev/null)" = "$2" ] && grep '^flags:' "/proc/$1/fdinfo/${f##*/}" 2>/dev/null
    done
  done
}
kovrin --list > /out/list.txt 2>&1
"""


def access_mode(flags_line):
    return int(flags_line.split()[1], 8) & 3


def test(rig):
    disks = [vmrig.Disk(bus, SECTORS, model="KV RO %s" % bus.upper() if bus == "ahci" else "", fill=True, seed=k + 3,
                        nbd=vmrig.Faults(slow=[SLOW])) for k, bus in enumerate(BUSES)]
    script = GUEST
    for bus in BUSES:
        for mode in MODES:
            script += ('D=$(vmdisk %s); kovrin scan --drive "$D" --mode %s --boot /out/%s-%s </dev/null '
                       '2>/out/%s-%s.err & pid=$!; sample $pid "$D" > /out/%s-%s.flags; wait $pid; '
                       'echo $? > /out/%s-%s.rc\n' % ((bus, mode) + (bus, mode) * 4))
    script += "echo SCANS-DONE; read next\n"
    with rig.start("readonly", disks, script) as vm:
        # The logs as they stand when the last scan has ended: QEMU flushes
        # its disks when the guest goes down.
        vm.wait_for("SCANS-DONE", 600)
        logs = [vmrig.requests(disk.log) for disk in disks]
        vm.keys("Enter")
        out = vm.wait_end()

    problems = []
    for k, bus in enumerate(BUSES):
        counts = collections.Counter(op for op, _, _, _, _ in logs[k])
        print("%s: requests the plugin saw over --list, a prescan and a scan: %s"
              % (bus, ", ".join("%s %d" % item for item in sorted(counts.items()))))
        if counts["W"] or counts["F"]:
            problems.append("%s: %d writes and %d flushes arrived" % (bus, counts["W"], counts["F"]))
        if not counts["R"]:
            problems.append("%s: no read arrived" % bus)
        for mode in MODES:
            name = "%s-%s" % (bus, mode)
            rc = out.get(name + ".rc", b"?").decode().strip()
            if rc != "0":
                problems.append("%s: exit %s: %s" % (name, rc, out.get(name + ".err", b"").decode()[-400:]))
            samples = out.get(name + ".flags", b"").decode().split("\n")
            modes = {access_mode(line) for line in samples if line.startswith("flags:")}
            print("%s: %d samples of the open device, access modes %s" % (name, len(samples) - 1, sorted(modes)))
            if modes != {0}:
                problems.append("%s: the device was open with access modes %s (0 is O_RDONLY)" % (name, sorted(modes)))
            if b"refused, never sent" in out.get(name + ".err", b""):
                problems.append("%s: the pass-through layer refused commands" % name)
    if problems:
        raise vmrig.VmError("; ".join(problems))


vmrig.main(test)
