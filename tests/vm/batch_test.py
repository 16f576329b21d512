"""kovrin batch --all --watch on a dock of eight disks (AHCI, NVMe and USB):
one throttled by QEMU to 256 KiB/s (a tenth of the others' speed or less
under TCG whatever the host's load: a quarter would lie too near the flag's
half of the median to be sure), one with a sector that never answers, one
with bad sectors. Mid-run one USB disk is pulled out (device_del), another
after its scan ended, and a third plugged in (device_add). Every other
drive ends with exactly its records, the one pulled mid-scan as gone with
its statistics saved up to where it stopped, the one pulled after its end
as it ended, the plugged-in one is scanned, the slow one is flagged as an
outlier by kovrin report --batch, the exit status is the OR of the drives'
bits, and the table's rows never moved (the screen looked at throughout)."""
import json
import re
import time

import scans
import stalls
import vmrig

SECTORS = 32768          # 16 MiB a disk
BAD = (3000, 3002)       # disk 2's bad sectors
HELD = 20000             # disk 4's sector that never answers
LIMIT = 8                # kovrin's time limit of a command, seconds
SLOW_FROM = 8000         # disk 5 answers late from here, so that it is pulled out mid-scan
PULLED, PLUGGED, THROTTLED, NEVER = 5, 8, 1, 4
FINISHED = 6             # a USB disk pulled out once its scan has ended
CLEAN = "0=S1 %d=L1" % (SECTORS - 1)
# The drives of the batch by disk: PLUGGED is plugged in mid-run, PULLED pulled out.


def disks():
    slow = 256 * 1024  # bytes per second; the others read 20 to 50 MB/s under TCG
    return [vmrig.Disk("ahci", SECTORS, port=0, fill=True, seed=0),
            vmrig.Disk("ahci", SECTORS, port=1, fill=True, seed=1, throttle=slow),
            vmrig.Disk("ahci", SECTORS, port=2, fill=True, seed=2, blkdebug=[BAD]),
            vmrig.Disk("nvme", SECTORS, fill=True, seed=3),
            vmrig.Disk("nvme", SECTORS, nbd=vmrig.Faults(hold=[(HELD, HELD)])),
            vmrig.Disk("usb", SECTORS, nbd=vmrig.Faults(slow=[(SLOW_FROM, SECTORS - 1, 30)])),
            vmrig.Disk("usb", SECTORS, fill=True, seed=6),
            vmrig.Disk("usb", SECTORS, fill=True, seed=7),
            vmrig.Disk("usb", SECTORS, fill=True, seed=8, attached=False)]


SCRIPT = """
for b in "ahci 1" "ahci 2" "ahci 3" "nvme 1" "nvme 2" "usb 1" "usb 2" "usb 3"; do vmdisk $b; done >/out/paths
cat /out/paths
kovrin batch --all --watch --mode scan --boot /out/boot --io-timeout %d
echo $? >/out/batch.rc
kovrin report --batch --boot /out/boot --format json >/out/report.json 2>/out/report.err
cp /out/boot/HDDSTAT/side/batch-*.json /out/record.json
echo BATCH-DONE
""" % LIMIT


class RowWatch(vmrig.Watcher):
    """Looks at the screen every half second while the batch runs: the
    screen row of each drive's line, by its slot, must never change."""

    def __init__(self, vm):
        super().__init__()
        self.vm, self.rows, self.moved = vm, {}, []

    def run(self):
        while not self.stopping:
            for n, line in enumerate(self.vm.screen().split("\n")):
                m = re.match(r"\S  (HDD\d+) ", line)
                if m and self.rows.setdefault(m.group(1), n) != n:
                    self.moved.append("%s from row %d to %d" % (m.group(1), self.rows[m.group(1)], n))
            time.sleep(0.5)


def test(rig):
    rig_disks = disks()
    with rig.start("batch", rig_disks, SCRIPT, memory=512) as vm:
        with stalls.DriveDropsHeldReads(vm, NEVER, HELD, LIMIT), RowWatch(vm) as rows:
            screen = vm.wait_for("HDD8", 180)
            # A drive whose scan has ended is pulled out: nothing changes for it or the others.
            done = screen.split("\n")[FINISHED].strip().rsplit("/", 1)[-1]
            vm.poll(lambda: re.search(r"^\S  HDD\d+ %s .* clean" % done, vm.screen(), re.M), 120,
                    "disk %d never ended" % FINISHED)
            vm.drop(FINISHED)
            vm.wait_read(PULLED, SLOW_FROM, 300)
            vm.drop(PULLED)
            vm.attach(PLUGGED)
            vm.wait_for("HDD9", 60)
            # Every drive has ended: then q ends the watch.
            vm.poll(lambda: "running" not in vm.screen() and "HDD9" in vm.screen(), 900, "the drives never all ended")
            screen = vm.screen()
            vm.keys("q")
            vm.wait_for("BATCH-DONE", 60)
            out = vm.wait_end()
    print(screen)
    problems = ["the row of %s" % moved for moved in rows.moved[:3]]
    paths = out["paths"].decode().split()
    report = json.loads(out["report.json"]) if out.get("report.json") else {"drives": []}
    for name in ("record.json", "report.json"):
        if out.get(name):
            vmrig.check_report_schema(name, out[name], "doc/batch.schema.json")
    # The plugged-in disk may take the name of one pulled out: the drives by name, then the last to join.
    joined = sorted(report["drives"], key=lambda d: d["slot"])
    record = {d["path"]: d for d in joined[:-1]}
    rc = int(out.get("batch.rc", b"-1"))
    ored = 0
    for d in report["drives"]:
        ored |= d["bits"]
    if rc != ored or rc != report.get("status") or rc & 9 != 9:
        problems.append("exit status %d, the drives' bits OR to %d, the report says %s" % (rc, ored, report.get("status")))
    if len(paths) != 8 or len(joined) != 9 or sorted(record) != sorted(paths):
        problems.append("the drives %s, the disks %s" % ([d["path"] for d in joined], paths))
        raise vmrig.VmError("; ".join(problems))
    by_disk = {k: record.get(p) for k, p in enumerate(paths)}
    by_disk[PLUGGED] = joined[-1]

    def records(k):
        name = by_disk[k] and by_disk[k]["statistics"]
        text = out.get(name.split("/out/", 1)[1] if name else "")
        return " ".join(scans.log_body(text)) if text else None

    expected = {0: CLEAN, 2: "0=S1 %d=B3 %s" % (BAD[0], CLEAN.split(" ")[1]), 3: CLEAN, 6: CLEAN,
                7: CLEAN, PLUGGED: CLEAN}
    for k, body in expected.items():
        if records(k) != body:
            problems.append("disk %d: records %s, not %s (%s)" % (k, records(k), body, by_disk[k]))
    # The throttled disk's blocks are slow, nothing else.
    slow = (records(THROTTLED) or "").split()
    if slow[:1] != ["0=S1"] or slow[-1:] != [CLEAN.split(" ")[1]] or any(not r.endswith("=Y1") for r in slow[1:-1]):
        problems.append("the throttled disk: records %s" % " ".join(slow[:8]))
    verdicts = {k: by_disk[k]["verdict"] if by_disk[k] else None for k in by_disk}
    for k in [0, 1, 3, FINISHED, 7, PLUGGED]:
        if verdicts[k] != "clean" or by_disk[k]["gone"]:
            problems.append("disk %d: %s, not clean" % (k, verdicts[k]))
    if verdicts[2] != "bad sectors":
        problems.append("disk 2: %s, not bad sectors" % verdicts[2])
    pulled = by_disk[PULLED]
    body = records(PULLED)
    if not pulled or not pulled["gone"] or pulled["verdict"] != "gone" or pulled["bits"] != 8 or "=B" in (body or "=B"):
        problems.append("the pulled disk: %s, records %s" % (pulled, body))
    if not by_disk[NEVER] or not by_disk[NEVER]["bits"] & 9:
        problems.append("the disk that never answers: %s" % by_disk[NEVER])
    flagged = [k for k in by_disk if by_disk[k] and by_disk[k]["outlier"]]
    if THROTTLED not in flagged:
        problems.append("the throttled disk is not flagged: outliers %s, MB/s %s" %
                        (flagged, [round(by_disk[k]["mb_per_s"], 2) for k in by_disk if by_disk[k]]))
    # The drives slowed by their own failures may be flagged too; a clean one at full speed never.
    if [k for k in flagged if k in (0, 3, 6, 7, PLUGGED)]:
        problems.append("disks flagged as outliers: %s" % flagged)
    print("batch: exit %d; %s" % (rc, ", ".join("disk %d %s %.2f MB/s" % (k, verdicts[k], by_disk[k]["mb_per_s"])
                                                 for k in by_disk if by_disk[k])))
    if problems:
        raise vmrig.VmError("; ".join(problems) + "\n" + json.dumps(report, indent=1)[-3000:])


vmrig.main(test)
