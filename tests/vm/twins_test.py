"""Twin disks on a real controller: two AHCI disks of one model and size with
their own serials, scanned in turn from one boot folder, each keep their own
statistics and each finds its own again when it comes back. The second scans
begin past the bad sectors: what the slot then holds of them is the disk's
earlier history."""
import vmrig

MODEL = "KV TWIN DISK"
# (disk, where its scan begins, the bad records of the slot after it)
RUNS = [(1, 0, "1000=B1"), (2, 0, "3000=B1"), (1, 10000, "1000=B1"), (2, 10000, "3000=B1")]


def test(rig):
    disks = [vmrig.Disk("ahci", 20480, model=MODEL, serial="KVT-A", port=0, blkdebug=[(1000, 1000)]),
             vmrig.Disk("ahci", 20480, model=MODEL, serial="KVT-B", port=1, blkdebug=[(3000, 3000)])]
    script = ""
    for disk, first, _ in RUNS:
        script += ('kovrin scan --drive "$(vmdisk ahci %d)" --boot /out/boot --mode scan --from %d '
                   '</dev/null 2>>/out/stderr\n'
                   'echo "exit $? $(grep -o "^[0-9]*=B[0-9]*" /out/boot/HDDSTAT/HDD1.log | tr "\\n" " ")" '
                   '>>/out/runs\n') % (disk, first)
    script += ("(cd /out/boot/HDDSTAT && ls -A | LC_ALL=C sort) >/out/ls\n"
               "cat /out/boot/HDDSTAT/~KEPT* >/out/kept\necho TWINS-DONE\n")
    with rig.start("twins", disks, script) as vm:
        vm.wait_for("TWINS-DONE", 600)
        out = vm.wait_end()
    runs = out["runs"].decode().splitlines()
    stderr = out["stderr"].decode()
    print("\n".join(runs))
    print(stderr)
    problems = []
    for (disk, first, bad), line in zip(RUNS, runs + [""] * len(RUNS)):
        words = line.split()
        if words[2:] != [bad]:
            problems.append("disk %d from %d: the slot holds %s, not %s" % (disk, first, words[2:], bad))
    if len(runs) != len(RUNS):
        problems.append("%d scans ended, not %d" % (len(runs), len(RUNS)))
    names = out["ls"].decode().split()
    kept = [n for n in names if n.startswith("~KEPT")]
    if [n for n in names if n.startswith("HDD")] != ["HDD1.log"] or len(kept) != 1:
        problems.append("the statistics folder holds %s" % names)
    elif b"\r\n1000=B1\r\n" not in out["kept"] or b"3000=" in out["kept"]:
        problems.append("disk 1's history is not kept apart: %r" % out["kept"][:40])
    if "serial KVT-B" not in stderr or "serial KVT-A" not in stderr:
        problems.append("the disks are not told by their serials: " + stderr)
    if problems:
        raise vmrig.VmError("; ".join(problems))


vmrig.main(test)
