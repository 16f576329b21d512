"""ESC while a pass-through read hangs: the scan screen takes it as soon as
the command ends (kovrin's limit and the kernel's reset: 2 x 3 s on NVMe),
not minutes later. A scan without repair (mode 3) counts the sector that
never answers as bad and would go on; the pause menu comes first and the
operator leaves."""
import time

import scans
import stalls
import vmrig

LIMIT = 3
HELD = 3000


def test(rig):
    disk = vmrig.Disk("nvme", 8192, nbd=vmrig.Faults(hold=[(HELD, HELD)]))
    script = 'kovrin --io-timeout %d --drive "$(vmdisk nvme)" --boot /out; echo EXIT-CODE=$?' % LIMIT
    with rig.start("hang-pause", [disk], script) as vm:
        with stalls.DriveDropsHeldReads(vm, 0, HELD, LIMIT) as w:
            scans.scan_whole_drive(vm, 3)
            vm.poll(lambda: w.counts()[0] > 0, 120, "the held sector was never read")
            vm.keys("Escape")
            pressed = time.monotonic()
            vm.wait_for("扫描过程暂停中", 30)
            paused_after = time.monotonic() - pressed
            ended = w.counts()[1]
            vm.keys("5", "Enter")
            vm.after("按 ESC 键退出", "Escape")
            vm.wait_for("EXIT-CODE=0")
            out = vm.wait_end()
    print("ESC during the hang: the pause menu %.1f s later; the held read ended at %s" % (paused_after, w.drops))
    # It waited for the command, which the reset at the second limit ended, and no longer.
    if ended != 1 or not LIMIT <= paused_after <= 2 * LIMIT + 3:
        raise vmrig.VmError("the pause menu came %.1f s after ESC; held reads ended before it: %d"
                            % (paused_after, ended))
    if "HDDSTAT/HDD1.log" not in out:
        raise vmrig.VmError("no statistics after leaving from the pause menu")


vmrig.main(test)
