"""An NVMe controller the kernel gives up on after a read that never
answers: with a 3-second I/O limit, its driver aborts the read, resets the
controller, and when the read hangs again disables it. Through the block
layer (kovrin's own read hangs, as the kernel retries it) and through
pass-through (a dd of another sector hangs while kovrin scans), the prescan
stops with the restart screen at the sector where the controller went away,
and the statistics end there with that break sector: no bad sector or bad
zone after it, though every later read fails."""
import re

import scans
import stalls
import vmrig

LIMIT = 3
A_SECTORS, A_HELD = 8192, 3000                 # kovrin's prescan reads the held sector itself
B_SECTORS, B_HELD, B_SLOW = 131072, 131000, 1000  # dd reads the held one while kovrin scans slowly
DD_AFTER = 12  # seconds from kovrin's start to dd's read, time to reach the slow part


def test(rig):
    disks = [vmrig.Disk("nvme", A_SECTORS, nbd=vmrig.Faults(hold=[(A_HELD, A_HELD)])),
             vmrig.Disk("nvme", B_SECTORS, nbd=vmrig.Faults(hold=[(B_HELD, B_HELD)],
                                                             slow=[(B_SLOW, B_HELD - 1, 50)]))]
    # The driver takes its I/O limit when it binds a controller: bind them again.
    script = """
echo %d >/sys/module/nvme_core/parameters/io_timeout
for c in /sys/class/nvme/nvme*; do basename $(readlink -f $c/device); done >/tmp/pci
for p in $(cat /tmp/pci); do echo $p >/sys/bus/pci/drivers/nvme/unbind; echo $p >/sys/bus/pci/drivers/nvme/bind; done
while [ ! -e /sys/block/nvme0n1/size ] || [ ! -e /sys/block/nvme1n1/size ]; do sleep 0.1; done
A=/dev/nvme0n1 B=/dev/nvme1n1
[ "$(cat /sys/block/nvme0n1/size)" = %d ] || A=/dev/nvme1n1 B=/dev/nvme0n1
kovrin --block-layer --drive $A --boot /out/a; echo EXIT-CODE=$?; read next
(sleep %d; dd if=$B of=/dev/null bs=512 skip=%d count=1 iflag=direct) >/out/dd.err 2>&1 &
kovrin --drive $B --boot /out/b; echo EXIT-CODE=$?; read next
for c in /sys/class/nvme/nvme*; do echo "$c $(cat $c/state)"; done >/out/states
""" % (LIMIT, A_SECTORS, DD_AFTER, B_HELD)
    problems, stopped = [], {}
    with rig.start("nvme-gone", disks, script) as vm:
        with stalls.DriveDropsHeldReads(vm, 0, A_HELD, LIMIT) as a, stalls.DriveDropsHeldReads(vm, 1, B_HELD, LIMIT) as b:
            for run, watcher in (("a", a), ("b", b)):
                scans.scan_whole_drive(vm, 1)
                screen = vm.wait_for("Break Sector", 90)
                m = re.search(r"Break Sector (\d+) ", screen)
                if "磁盘驱动器还没准备好" not in screen or not m:
                    problems.append("%s: the restart screen %r" % (run, screen))
                stopped[run] = int(m.group(1)) if m else None
                print("%s: stopped at %s; the held reads ended at %s" % (run, stopped[run], watcher.drops))
                if not any("disable controller" in d for d in watcher.drops):
                    problems.append("%s: the kernel never disabled the controller: %s" % (run, watcher.drops))
                vm.keys("Space")
                vm.after("按 ESC 键退出", "Escape")
                vm.wait_for("EXIT-CODE=0")
                vm.keys("Enter")
            out = vm.wait_end()
            b_reads = [r for r in vmrig.requests(disks[1].log) if r[0] == "R" and r[1] < B_HELD]
    print(out["states"].decode(), out["dd.err"].decode(errors="replace"))
    if stopped["a"] != A_HELD // 127 * 127:
        problems.append("a: stopped at %s, not at the held block" % stopped["a"])
    # kovrin's reads went on up to where the controller went away, and stopped there.
    last = max(r[1] + r[2] for r in b_reads)
    if stopped["b"] is None or not B_SLOW < stopped["b"] <= last:
        problems.append("b: stopped at %s, its last read answered ended at %d" % (stopped["b"], last))
    for run in "ab":
        data = out.get("%s/HDDSTAT/HDD1.log" % run)
        body = scans.log_body(data) if data else []
        if not scans.ends_at_break(body, stopped[run]):
            problems.append("%s: records %s, stopped at %s" % (run, body, stopped[run]))
    if problems:
        raise vmrig.VmError("; ".join(problems))


vmrig.main(test)
