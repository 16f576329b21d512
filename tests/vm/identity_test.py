"""Drive identity on every bus of a real kernel. Two NVMe disks of one model
and size with their own serials and EUI-64s, scanned in turn from one boot
folder, keep a history each and find it again; two AHCI disks that give one
serial are told as untrusted and left to the sector count; the USB disk,
whose bridge answers no ATA command, is known by its SCSI unit serial and
NAA designator; the disks of a two-bay USB enclosure, which both give its
serial, are told as untrusted. The second scans of the NVMe disks begin past their bad
sectors: what the slot then holds of them is the disk's earlier history."""
import json

import vmrig

NVME = [("KVN-TWIN-A", 0x0011223344556677, 1000), ("KVN-TWIN-B", 0x0011223344556688, 3000)]
RUNS = [(1, 0, "1000=B1"), (2, 0, "3000=B1"), (1, 10000, "1000=B1"), (2, 10000, "3000=B1")]
USB_WWN = 0x5000C500A1B2C3D4


def scan_line(bus, disk, boot, first):
    return ('kovrin scan --drive "$(vmdisk %s %d)" --boot %s --mode scan --from %d </dev/null 2>>%s.err\n'
            'echo "exit $? $(grep -o "^[0-9]*=B[0-9]*" %s/HDDSTAT/HDD1.log | tr "\\n" " ")" >>%s.runs\n'
            % (bus, disk, boot, first, boot, boot, boot))


def test(rig):
    disks = [vmrig.Disk("nvme", 20480, serial=serial, eui64=eui, blkdebug=[(bad, bad)]) for serial, eui, bad in NVME]
    disks += [vmrig.Disk("ahci", 20480, model="KV SAME SERIAL", serial="KVA-SAME", port=p, blkdebug=[(2000, 2000)])
              for p in (0, 1)]
    disks.append(vmrig.Disk("usb", 20480, serial="KVU-OWN-1", wwn=USB_WWN))
    disks += [vmrig.Disk("usb", 20480, serial="KVU-ENCL", lun=lun) for lun in (0, 1)]
    script = "kovrin --list >/out/list 2>&1\n"
    script += "".join(scan_line("nvme", disk, "/out/nvme", first) for disk, first, _ in RUNS)
    script += "kovrin report /out/nvme/HDDSTAT/HDD1.log --format json >/out/nvme.json\n"
    script += scan_line("ahci", 1, "/out/ahci", 0)
    # The enclosure's second bay: the only disk of LUN 1.
    script += ('bay=$(for d in /sys/block/sd*; do case $(readlink -f $d/device) in *:0:0:1) echo /dev/${d##*/};; '
               'esac; done)\n'
               'kovrin scan --drive "$bay" --boot /out/usb --mode scan </dev/null 2>/out/usb.err\n')
    script += ("(cd /out/nvme/HDDSTAT && ls -A | LC_ALL=C sort) >/out/nvme.ls\n"
               "(cd /out/ahci/HDDSTAT && ls -A | LC_ALL=C sort) >/out/ahci.ls\n"
               "echo IDENTITY-DONE\n")
    with rig.start("identity", disks, script) as vm:
        vm.wait_for("IDENTITY-DONE", 600)
        out = vm.wait_end()
    listing = out["list"].decode()
    nvme_err = out["nvme.err"].decode()
    ahci_err = out["ahci.err"].decode()
    print(listing, nvme_err, ahci_err, sep="\n")
    problems = []

    runs = out["nvme.runs"].decode().splitlines()
    for (disk, first, bad), line in zip(RUNS, runs + [""] * len(RUNS)):
        if line.split()[2:] != [bad]:
            problems.append("NVMe disk %d from %d: the slot holds %s, not %s" % (disk, first, line.split()[2:], bad))
    names = out["nvme.ls"].decode().split()
    if [n for n in names if n.startswith("HDD")] != ["HDD1.log"] or len([n for n in names if n.startswith("~KEPT")]) != 1:
        problems.append("the NVMe statistics folder holds %s" % names)
    for serial, eui, _ in NVME:
        identity = "serial %s, WWN eui.%016X" % (serial, eui)
        if identity not in nvme_err:
            problems.append("the NVMe disk is not told as " + identity)
        if 'serial "%s"  WWN eui.%016X' % (serial, eui) not in listing:
            problems.append("--list does not show " + identity)

    vmrig.check_report_schema("nvme.json", out["nvme.json"])
    drive = json.loads(out["nvme.json"])["drive"]
    told = (drive["path"], drive["serial"], drive["wwn"])
    if not (told[0] or "").startswith("/dev/nvme") or told[1:] != ("KVN-TWIN-B", "eui.0011223344556688"):
        problems.append("the report names the last NVMe disk %s" % (told,))
    if ahci_err.count('硬盘 1 的序列号 "KVA-SAME" 与本机连接的 /dev/sd') != 1 or "不可信" not in ahci_err:
        problems.append("the shared AHCI serial is not told as untrusted")
    owned = [n for n in out["ahci.ls"].decode().split() if n.startswith("~")]
    if owned:
        problems.append("the AHCI disk with a shared serial owns its slot: %s" % owned)

    if listing.count('serial "KVU-ENCL"') != 2:
        problems.append("--list does not show both bays of the enclosure with its serial")
    if '硬盘 1 的序列号 "KVU-ENCL" 是它所在 USB 硬盘盒的序列号' not in out["usb.err"].decode():
        problems.append("the enclosure's serial is not told as untrusted: " + out["usb.err"].decode())
    if 'serial "KVU-OWN-1"  WWN %016X' % USB_WWN not in listing:
        problems.append("--list does not show the USB disk's unit serial and NAA designator")
    if problems:
        raise vmrig.VmError("; ".join(problems))


vmrig.main(test)
