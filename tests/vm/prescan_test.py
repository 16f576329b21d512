"""Prescans on real controllers: bad sectors from blkdebug on an AHCI disk give
exactly the bad-zone records and map cells of the blocks that hold them; on
the nbdkit disk (NVMe, 4096-byte sectors) a slow sector gives its delay record,
and the reads go in blocks of 15 sectors aligned to 15."""
import scans
import vmrig

# 65536 sectors: a map cell and a block are both 127 sectors.
AHCI_BAD = [(1000, 1002), (40000, 40000)]
# 8192 sectors of 4096 bytes: blocks of 15, map cells of 16.
NVME_SLOW, NVME_BAD = 3007, 6000


def prescan(vm, sata):
    scans.scan_whole_drive(vm, 1, sata=sata)
    screen = vm.wait_for("扫描过程已完成", 180)
    vm.keys("Escape")
    vm.wait_for("EXIT-CODE=0")
    return screen


def test(rig):
    ahci = vmrig.Disk("ahci", 65536, model="KV AHCI PRESCAN", port=1, blkdebug=AHCI_BAD)
    nvme = vmrig.Disk("nvme", 8192, sector_size=4096,
                      nbd=vmrig.Faults(slow=[(NVME_SLOW, NVME_SLOW, 1500)], bad=[(NVME_BAD, NVME_BAD + 1)]))
    script = """
kovrin --drive "$(vmdisk ahci)" --boot /out/ahci; echo EXIT-CODE=$?; read next
kovrin --drive "$(vmdisk nvme)" --boot /out/nvme; echo EXIT-CODE=$?
"""
    with rig.start("prescan", [ahci, nvme], script) as vm:
        ahci_screen = prescan(vm, sata=True)
        vm.keys("Enter")
        vm.wait_for("8192 扇区")
        nvme_screen = prescan(vm, sata=False)
        out = vm.wait_end()
        nvme_requests = vmrig.requests(nvme.log)

    # A failing block is logged at its first sector; the scan goes on at the
    # next map cell.
    scans.expect_body(out["ahci/HDDSTAT/HDD1.log"], ["0=S1", "889=F1", "39878=F1", "65535=L1"], "AHCI")
    cells = scans.map_letters(ahci_screen)
    if cells != {7: "B", 314: "B"}:
        raise vmrig.VmError("AHCI map cells %s, expected B at 7 and 314" % cells)

    scans.expect_body(out["nvme/HDDSTAT/HDD1.log"], ["0=S1", "3000=Y1", "6000=F1", "8191=L1"], "NVMe")
    cells = scans.map_letters(nvme_screen)
    if cells != {3000 // 16: "D", 6000 // 16: "B"}:
        raise vmrig.VmError("NVMe map cells %s" % cells)
    # The scan's own reads in the middle of the disk: 15-sector blocks at
    # multiples of 15, then single sectors from the next map cell after the
    # bad zone up to the next multiple of 15.
    reads = [(first, count) for op, first, count, _, _ in nvme_requests
             if op == "R" and 2000 <= first < 7000]
    expected = [(s, 15) for s in range(1995 + 15, 6001, 15)]
    expected += [(s, 1) for s in range(6016, 6030)] + [(s, 15) for s in range(6030, 6991, 15)]
    if reads != expected:
        raise vmrig.VmError("NVMe reads %s..., expected %s..." % (reads[:40], expected[:40]))


vmrig.main(test)
