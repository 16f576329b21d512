"""A prescan and a scan without repair write nothing, on every bus: over whole
headless scans of an AHCI, an NVMe and a USB disk, each served by the faulty
nbdkit plugin (which logs every request), no write and no flush arrives, and
every open file kovrin holds on the disk, sampled in /proc through the scan,
is open for reading only. `kovrin --list` before them writes nothing either.
QEMU's trace of the commands the controllers got while kovrin ran holds only
reading commands, as the kernel's drivers turn reads and the pass-through
layer's identify, capacity, SMART and log commands into hardware commands.
The request and command counts are printed for the record."""
import collections
import re
import vmrig

SECTORS = 8192
SLOW = (5000, 5000, 1500)  # keeps each scan running while /proc is sampled
BUSES = ["ahci", "nvme", "usb"]
MODES = ["prescan", "scan"]

# Trace event: the bus whose disk got it, and the command it carries.
TRACE = {
    "ide_exec_cmd": ("ahci", re.compile(r"cmd 0x([0-9a-f]+)")),
    "process_ncq_command": ("ahci", re.compile(r"NCQ op 0x([0-9a-f]+)")),
    "pci_nvme_io_cmd": ("nvme", re.compile(r"opc 0x([0-9a-f]+)")),
    "pci_nvme_admin_cmd": ("nvme", re.compile(r"opc 0x([0-9a-f]+)")),
    "scsi_req_parsed": ("usb", re.compile(r"command (\d+)")),
}
# What each controller may get; ATA's SMART subcommands and the commands
# inside an ATA PASS-THROUGH CDB are not in the trace (the layer's own tests
# check those).
READING = {
    "ide_exec_cmd": {0x25: "READ DMA EXT", 0xC8: "READ DMA", 0x20: "READ SECTORS", 0x24: "READ SECTORS EXT",
                     0x40: "READ VERIFY", 0x42: "READ VERIFY EXT", 0xEC: "IDENTIFY", 0xB0: "SMART",
                     0x2F: "READ LOG EXT", 0x47: "READ LOG DMA EXT"},
    "process_ncq_command": {0x60: "READ FPDMA QUEUED"},
    "pci_nvme_io_cmd": {0x02: "read"},
    "pci_nvme_admin_cmd": {0x06: "identify", 0x02: "get log page"},
    "scsi_req_parsed": {0x28: "READ(10)", 0x88: "READ(16)", 0x25: "READ CAPACITY(10)", 0x9E: "READ CAPACITY(16)",
                        0x12: "INQUIRY", 0x00: "TEST UNIT READY", 0x03: "REQUEST SENSE", 0x4D: "LOG SENSE",
                        0x85: "ATA PASS-THROUGH(16)", 0xA1: "ATA PASS-THROUGH(12)"},
}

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
echo TRACE-BEGIN; read next
kovrin --list > /out/list.txt 2>&1
"""


def access_mode(flags_line):
    return int(flags_line.split()[1], 8) & 3


def commands(trace):
    """(bus, event, command) of each traced command; the command is None
    where the line cannot be read: a command that cannot be vouched for."""
    for line in trace:
        event, _, text = re.sub(r"^\d+@[\d.]+:", "", line).partition(" ")
        if event not in TRACE:
            continue
        bus, pattern = TRACE[event]
        match = pattern.search(text)
        yield bus, event, match and int(match.group(1), 10 if event == "scsi_req_parsed" else 16)


def check_trace(trace):
    problems, counts = [], collections.Counter()
    for bus, event, command in commands(trace):
        what = "%s 0x%02X" % (event, command) if command is not None else event + " (unreadable)"
        name = READING[event].get(command)
        counts[bus, name or what] += 1
        if name is None:
            problems.append("%s got %s, not a reading command" % (bus, what))
    for bus in BUSES:
        seen = sorted((name, n) for (b, name), n in counts.items() if b == bus)
        print("%s: commands in QEMU's trace while kovrin ran: %s" % (bus, ", ".join("%s %d" % c for c in seen)))
        if not seen:
            problems.append("%s: QEMU's trace shows no command at all" % bus)
    return sorted(set(problems))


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
    with rig.start("readonly", disks, script, trace=TRACE) as vm:
        vm.wait_for("TRACE-BEGIN", 120)
        begin = vm.trace_length()
        vm.keys("Enter")
        # The logs as they stand when the last scan has ended: QEMU flushes
        # its disks when the guest goes down.
        vm.wait_for("SCANS-DONE", 600)
        logs = [vmrig.requests(disk.log) for disk in disks]
        trace = vm.trace_lines(begin, vm.trace_length())
        vm.keys("Enter")
        out = vm.wait_end()

    problems = check_trace(trace)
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
