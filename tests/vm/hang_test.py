"""A sector that never answers: the faulty plugin holds every read of it,
and only a reset of the controller (or the abort of the command, on USB)
ends a held read, as it would a real drive's. On each controller (AHCI, NVMe,
USB) and both ways of reading, a prescan runs into it; the test watches the
screen while the kernel (the block layer) or kovrin's own time limit
(pass-through) deals with the read, and prints how long that took, what the
screen showed and how often the read went to the disk. The program must end
cleanly every time, with the outcome OUTCOME gives: a bad zone after which the
scan goes on, with the hang-up line on screen (the read took more than 45 s),
or the restart screen at the held block. The guests run side by side: the
waits are the kernel's."""
import re
import threading
import time

import scans
import stalls
import vmrig

SECTORS = 65536
HELD = 20000
BLOCK = HELD // 127 * 127   # the block that holds it
GIVE_UP = 400  # seconds
# The time limit of a command, the kernel's (SCSI disks and NVMe) and
# kovrin's default for pass-through alike.
LIMIT = 30
RUNS = [(bus, path) for path in ["block", "pass"] for bus in ["ahci", "nvme", "usb"]]
# Through the block layer the kernel gives up on AHCI and USB after six tries
# and the read fails as a bad spot; on NVMe it disables the controller after
# its second reset, and the drive is gone. Pass-through's time limit makes the
# read a drive that is not ready.
OUTCOME = {("ahci", "block"): "bad zone", ("usb", "block"): "bad zone", ("nvme", "block"): "gone",
           ("ahci", "pass"): "not ready", ("nvme", "pass"): "not ready", ("usb", "pass"): "not ready"}
HANG_UP = "interface HANG-UP!"
# After the held block the reads answer a little late, well under a slow
# read, so that the hang-up line stays on the screen for seconds before the
# scan's end screen, not for less than the watcher's look at it.
AFTER_HELD = (BLOCK + 127, BLOCK + 127 * 61, 50)
DONE, BREAK = "扫描过程已完成", "Break Sector"


def watch(rig, bus, path, result):
    disk = vmrig.Disk(bus, SECTORS, model="KV HANG" if bus == "ahci" else "", nbd=vmrig.Faults(hold=[(HELD, HELD)], slow=[AFTER_HELD]))
    option = "--block-layer " if path == "block" else ""
    script = 'kovrin %s--drive "$(vmdisk %s)" --boot /out; echo EXIT-CODE=$?' % (option, bus)
    with rig.start("hang-%s-%s" % (bus, path), [disk], script) as vm:
        with stalls.DriveDropsHeldReads(vm, 0, HELD, LIMIT) as drops:
            scans.scan_whole_drive(vm, 1, sata=bus == "ahci")
            vm.poll(lambda: drops.counts()[0] > 0, 120, "the held sector was never read")
            result.update(watch_screen(vm, "%s %s" % (bus, path)))
            result.update(sends=drops.counts()[0])
            if result["ended"] == BREAK:
                vm.keys("Space")
                vm.after("按 ESC 键退出", "Escape")
            else:
                vm.keys("Escape")
            vm.wait_for("EXIT-CODE=0", 120)
            out = vm.wait_end(180)
    body = scans.log_body(out["HDDSTAT/HDD1.log"]) if "HDDSTAT/HDD1.log" in out else None
    dmesg = out["dmesg"].decode(errors="replace")
    kernel = [line for line in dmesg.split("\n") if re.search(r"timeout|timed out|reset|abort|I/O error", line, re.I)]
    result.update(body=body, kernel=kernel, drops=drops.drops)


def watch_screen(vm, what):
    """From the held read's arrival to the end of the scan: the texts rows 1
    and 20 showed and when (seconds), when the hang-up line came, the end."""
    held_at = time.monotonic()
    events, shown, position = {}, [], None
    while True:
        screen = vm.screen()
        now = time.monotonic() - held_at
        rows = screen.split("\n")
        if position is None and now > 5 and len(rows) > 21:
            position = rows[21].strip()  # what the operator sees while the read hangs
        for text in [rows[0].strip() if rows else "", rows[19].strip() if len(rows) > 19 else ""]:
            if text and text not in shown:
                shown.append(text)
                events.setdefault(text, now)
        if HANG_UP in screen:
            events.setdefault("hang-up", now)
        for end in [DONE, BREAK]:
            if end in screen:
                events["end"] = now
                return {"events": events, "shown": shown, "ended": end, "position": position}
        if now > GIVE_UP:
            raise vmrig.VmError("%s: no end after %d s; the screen showed %s" % (what, GIVE_UP, shown))
        time.sleep(0.2)


def test(rig):
    results = {run: {} for run in RUNS}
    errors = {}

    def one(run):
        try:
            watch(rig, run[0], run[1], results[run])
        except Exception as e:  # reported with the others below
            errors[run] = e

    threads = [threading.Thread(target=one, args=(run,)) for run in RUNS]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    problems = ["%s %s: %s" % (run[0], run[1], e) for run, e in errors.items()]
    print("%-5s %-5s %8s %8s %6s  %s" % ("bus", "path", "hang-up", "end", "sends", "records"))
    for run in RUNS:
        r = results[run]
        if run in errors:
            continue
        hang = r["events"].get("hang-up")
        print("%-5s %-5s %8s %8.1f %6d  %s" % (run[0], run[1], "%.1f" % hang if hang is not None else "-",
                                                r["events"]["end"], r["sends"], r["body"]))
        print("      position shown 5 s into the hang (the held block is %d): %s" % (BLOCK, r["position"]))
        print("      shown: %s" % ["%s (%.1f s)" % (text, r["events"][text]) for text in r["shown"]])
        print("      the held reads ended at: %s" % r["drops"])
        for line in r["kernel"]:
            print("      " + line)
        if OUTCOME[run] == "bad zone":
            # The read failed after more than 45 s and the scan goes on: the
            # hang-up line stays on the screen.
            if hang is None:
                problems.append("%s %s: no hang-up line in %.0f s" % (run[0], run[1], r["events"]["end"]))
            expected = ["0=S1", "%d=F1" % BLOCK, "%d=L1" % (SECTORS - 1)]
        else:
            expected = ["0=S1", "%d=Z1" % BLOCK, "%d=L1" % BLOCK]
        if r["ended"] != (DONE if OUTCOME[run] == "bad zone" else BREAK):
            problems.append("%s %s: ended with %s" % (run[0], run[1], r["ended"]))
        if r["body"] != expected:
            problems.append("%s %s: records %s, expected %s" % (run[0], run[1], r["body"], expected))
    if problems:
        raise vmrig.VmError("; ".join(problems))


vmrig.main(test)
