"""A sector the drive never answers, as the vm tests need it. The plugin
holds every read of it (Faults(hold=...)); a real drive drops such a command
when the host aborts it or resets the link or the controller, but QEMU
cannot finish an abort or a reset while the read is out (it waits for it).
So the held read is let fail (EIO) when the guest's kernel says it resets,
or, on USB, where it aborts the transfer and says nothing, USB_ABORT_DELAY
seconds after the kernel's time limit of the command; the next read there is
held again."""
import os
import re
import time

import vmrig

# The kernel's lines as it resets: libata (AHCI), the NVMe driver, usb-storage.
RESET = re.compile(r"hard resetting link|reset controller|disable controller|reset \S+ USB device")
# Past the time limit of a held USB read: its abort has been sent by then.
USB_ABORT_DELAY = 1.5
# The kernel's least time limit of an SG_IO command (BLK_MIN_SG_TIMEOUT).
LEAST_SG_IO_LIMIT = 7


class DriveDropsHeldReads(vmrig.Watcher):
    """While it runs, the held reads of disk k (at `sector`) of vm end as a
    drive's outstanding command ends at an abort or a reset; `limit` is the
    kernel's time limit of the command in seconds. `drops` are the reasons,
    in order: the kernel's reset line, or "abort". (`limit` is a pass-through
    limit given to kovrin: on USB it counts as LEAST_SG_IO_LIMIT at least.)"""

    def __init__(self, vm, k, sector, limit):
        super().__init__()
        self.vm, self.k, self.sector = vm, k, sector
        usb = vm.disks[k].bus == "usb"
        self.abort_after = max(limit, LEAST_SG_IO_LIMIT) + USB_ABORT_DELAY if usb else None
        self.drops = []

    def counts(self):
        reads = vmrig.reads_of(self.vm.disks[self.k].log, self.sector)
        held = sum(1 for r in reads if r[4] == "held")
        return held, len(reads) - held

    def drop(self, why):
        self.drops.append(why)
        _, answered = self.counts()
        self.vm.release(self.k)
        deadline = time.monotonic() + 30
        while self.counts()[1] == answered and time.monotonic() < deadline and not self.stopping:
            time.sleep(0.05)
        os.remove(os.path.join(self.vm.dir, "release%d" % self.k))

    def run(self):
        console = os.path.join(self.vm.dir, "console.log")
        lines_seen, held_seen, held_since = 0, 0, None
        while not self.stopping:
            time.sleep(0.1)
            held, answered = self.counts()
            if held > held_seen:
                held_seen, held_since = held, time.monotonic()
            waiting = held > answered
            lines = open(console, errors="replace").read().split("\n")[:-1] if os.path.exists(console) else []
            resets = [line for line in lines[lines_seen:] if RESET.search(line)]
            lines_seen = len(lines)
            if resets and waiting and self.abort_after is None:
                self.drop(resets[-1].strip())
            elif waiting and self.abort_after is not None and time.monotonic() - held_since > self.abort_after:
                self.drop("abort")
