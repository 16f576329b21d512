"""The drive list on real controllers: the AHCI disk with its IDENTIFY model
and SATA port, the NVMe disk (4096-byte sectors) with its model, the USB disk,
and a disk mounted in the guest refused."""
import re
import subprocess

import vmrig

MOUNTED = "KV MOUNTED DISK"


def make_ext2(path):
    subprocess.run(["mke2fs", "-q", "-F", "-t", "ext2", path], check=True)


def test(rig):
    disks = [
        vmrig.Disk("ahci", 65536, model="KV AHCI DISK 32M", serial="KVA-0001", port=2),
        vmrig.Disk("ahci", 20480, model=MOUNTED, port=0, setup=make_ext2),
        vmrig.Disk("nvme", 8192, sector_size=4096, serial="KVN-0001"),
        vmrig.Disk("usb", 40960, serial="KVU-0001"),
    ]
    script = """
mkdir /mnt && mount -t ext2 "$(vmdisk_model '%s')" /mnt || echo MOUNT-FAILED
drive_probe /dev/sd? /dev/nvme0n1 >/out/probe
kovrin --boot /out/boot 2>/out/stderr
echo EXIT-CODE=$?
""" % MOUNTED
    with rig.start("drivelist", disks, script) as vm:
        screen = vm.wait_for("请选择要检测的磁盘驱动器", 120)
        # The lines go in the order of the disks' names, which the kernel
        # gives as the controllers come up: compare them without the labels.
        lines = [vm.row(r) for r in range(15, 18)]
        labels = {line[12:]: line[9] for line in lines}
        expected = {
            "32 Mb 在 65536 扇区     KV AHCI DISK 32M",
            "32 Mb 在 8192 扇区     QEMU NVMe Ctrl",
            "20 Mb 在 40960 扇区     QEMU HARDDISK",
        }
        if set(labels) != expected:
            raise vmrig.VmError("drive lines %s, expected %s" % (lines, sorted(expected)))
        if vm.row(18).strip() or MOUNTED in screen:
            raise vmrig.VmError("the mounted disk is listed")
        # The AHCI disk, reached through the kernel's driver, leads straight
        # to its menu: no advice to switch the controller to IDE mode.
        vm.keys(labels["32 Mb 在 65536 扇区     KV AHCI DISK 32M"], "Enter")
        screen = vm.wait_for("选择如何处理这个 HDD")
        if "AHCI 模式" in screen or "IDE" in screen:
            raise vmrig.VmError("the SATA disk got the AHCI advice:\n" + screen)
        vm.keys("Escape")
        vm.wait_for("EXIT-CODE=0")
        out = vm.wait_end()

    probe = out["probe"].decode()
    print(probe)
    checks = [
        "sectors=65536 bytes=512 interface=SATA port=2 model=KV AHCI DISK 32M",
        "/dev/nvme0n1 sectors=8192 bytes=4096 interface=NVME port=0 model=QEMU NVMe Ctrl",
        "sectors=40960 bytes=512 interface=USB port=0 model=QEMU HARDDISK",
    ]
    for check in checks:
        if check not in probe:
            raise vmrig.VmError("the probe lacks '%s'" % check)
    mounted = re.search(r"^(/dev/sd.) refused: \1: the disk is mounted or in use", probe, re.M)
    if not mounted:
        raise vmrig.VmError("the mounted disk was not refused")
    stderr = out["stderr"].decode()
    if "kovrin: 跳过 %s：挂载于 /mnt" % mounted.group(1) not in stderr:
        raise vmrig.VmError("no note on the mounted disk passed over: " + stderr)


vmrig.main(test)
