"""SMART before and after on QEMU's AHCI and NVMe disks, which answer
smartctl: `kovrin scan` and the screens take a snapshot before the scan and
one after it, never during it, beside the statistics where no HDD*.* search
sees them, and the report compares them; without smartctl that is said once."""
import json
import os
import shutil

import vmrig

# smartctl in the guest, behind a wrapper that notes each call in the order
# file that kovrin's standard error goes to as well, and on the kernel's
# console, which the host reads while the screens run.
SCRIPT = r"""
mv /bin/smartctl /bin/smartctl.real
cat >/bin/smartctl <<'EOF'
#!/bin/sh
echo "smartctl $*" >>/out/order
echo "smartctl-call $*" >/dev/console
exec /bin/smartctl.real "$@"
EOF
chmod +x /bin/smartctl
ahci=$(vmdisk ahci) nvme=$(vmdisk nvme)
echo "disks $ahci $nvme" >>/out/order

kovrin scan --drive "$ahci" --boot /out/ahci --mode scan </dev/null 2>>/out/order
echo "exit $?" >>/out/order
kovrin report --boot /out/ahci --slot 1 --format json >/out/ahci.json
kovrin report --boot /out/ahci --slot 1 >/out/ahci.txt
(cd /out/ahci/HDDSTAT && find . | sort) >/out/ahci.ls

echo "screens" >>/out/order
kovrin --drive "$nvme" --boot /out/nvme 2>/out/screens.err
echo "screens ended $?" >>/out/order
kovrin report --boot /out/nvme --slot 1 --format json >/out/nvme.json

PATH=/nowhere /bin/kovrin --drive "$ahci" --drive "$nvme" --boot /out/missing 2>/out/missing.err
echo MISSING-DONE
"""


def check(condition, message):
    if not condition:
        raise vmrig.VmError(message)


def test(rig):
    smartctl = shutil.which("smartctl")
    check(smartctl, "smartctl is not installed (scripts/install-deps)")
    rig = vmrig.Rig(rig.build_dir, rig.kovrin, rig.plugin, rig.tools + [smartctl])
    disks = [
        vmrig.Disk("ahci", 65536, model="KV SMART AHCI", serial="KVS-0001", blkdebug=[(1000, 1002)]),
        vmrig.Disk("nvme", 65536, serial="KVS-0002"),
    ]
    with rig.start("smart", disks, SCRIPT) as vm:
        def screen_calls():
            return open(os.path.join(vm.dir, "console.log"), errors="replace").read().count("smartctl-call")

        # The screens on the NVMe disk: mode 3 over the whole disk, then out;
        # smartctl is not asked while they show (the headless scan asked twice).
        vm.after("仅仅发现一个磁盘", "Enter", seconds=300)
        vm.after("3. 版本信息", "2", "Enter")
        vm.after("2. 扫描但不修复", "2", "Enter")
        vm.after("1. 从 0 扇区开始", "1", "Enter")
        vm.wait_for("扫描过程已完成", 300)
        check(screen_calls() == 3, "smartctl asked %d times by the end of the screens' scan, not 3" % screen_calls())
        vm.after("返回主菜单请按'SPACE'空格键", "Escape")
        # Both disks offered without smartctl: the drive choice, left at once.
        vm.after("请选择要检测的磁盘驱动器", "Escape", seconds=120)
        vm.wait_for("MISSING-DONE")
        out = vm.wait_end()

    order = out["order"].decode().splitlines()
    print("\n".join(order))
    ahci_path, nvme_path = order[0].split()[1:]
    # Headless: one snapshot before the scan says what it scans, one after its last line.
    calls = [k for k, line in enumerate(order) if line.startswith("smartctl ")]
    start = next(k for k, line in enumerate(order) if line.startswith("kovrin scan: scan of sectors 0 - 65535"))
    summary = next(k for k, line in enumerate(order) if "(exit status" in line)
    screens = order.index("screens")
    headless_calls = [k for k in calls if k < screens]
    check(len(headless_calls) == 2 and headless_calls[0] < start and headless_calls[1] > summary,
          "the headless scan's smartctl calls are not one before and one after the scan")
    check(all(order[k] == "smartctl --json -a " + ahci_path for k in headless_calls),
          "smartctl asked about another device")
    check(order[screens - 1] == "exit 1", "the headless scan did not end with 1 (bad sectors left)")
    # The screens: one snapshot before them and one after them, of the chosen disk.
    screen_calls = [order[k] for k in calls if k > screens]
    check(screen_calls == ["smartctl --json -a " + nvme_path] * 2, "the screens' smartctl calls: %s" % screen_calls)
    check(order[-1] == "screens ended 0", "the screens did not end with 0")

    # Beside the statistics, in a folder that no HDD*.* search sees.
    check(out["ahci.ls"].decode().split() == [".", "./HDD1.log", "./side", "./side/HDD1.log.latency.json",
                                               "./side/HDD1.log.smart-after.json", "./side/HDD1.log.smart-before.json",
                                               "./~HDD1.own"],
          "the files of the statistics folder: %s" % out["ahci.ls"].decode())

    for name in ("ahci.json", "nvme.json"):
        vmrig.check_report_schema(name, out[name])
    # The drive named by what the scan saw of it: its device, and smartctl's serial.
    for name, path, serial in (("ahci.json", ahci_path, "KVS-0001"), ("nvme.json", nvme_path, "KVS-0002")):
        drive = json.loads(out[name])["drive"]
        check(drive["path"] == path and drive["serial"] == serial, "%s names the drive as %s" % (name, drive))
    ahci = json.loads(out["ahci.json"])["smart"]
    for when in ("before", "after"):
        s = ahci[when]
        check(s and s["kind"] == "ata" and s["model"] == "KV SMART AHCI" and s["serial"] == "KVS-0001",
              "AHCI %s: %s" % (when, s))
        check(s.get("reallocated") == 0 and "pending" not in s, "AHCI %s counts: %s" % (when, s))
    text = out["ahci.txt"].decode()
    check("  reallocated sectors (5): 0 -> 0\n" in text, "the text report lacks the reallocated row:\n" + text)

    nvme = json.loads(out["nvme.json"])["smart"]
    for when in ("before", "after"):
        s = nvme[when]
        check(s and s["kind"] == "nvme" and s["serial"] == "KVS-0002" and s.get("media_errors") == 0,
              "NVMe %s: %s" % (when, s))

    missing = out["missing.err"].decode()
    check(missing.count("kovrin: 无法运行 smartctl（smartmontools）") == 1,
          "the missing smartctl is not said once, in the screens' Chinese:\n" + missing)


vmrig.main(test)
