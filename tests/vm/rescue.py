"""A PC started from the rescue image: the firmware (SeaBIOS or OVMF) boots a
copy of build/kovrin-rescue.img attached as a SATA disk, a USB stick or a CD,
beside the rig's disks, with the first serial port in a tmux pane.

    rig = vmrig.Rig.from_argv()
    with rescue.Pc(rig, "name", "ovmf", "usb", [vmrig.Disk("ahci", 65536)]) as pc:
        pc.choose(rescue.SERIAL)            # the boot menu's entry, on the serial port
        pc.wait_for(rescue.TITLE)
        pc.keys("Escape")
        pc.wait_off()                       # the operator's Enter powers it off
    pc.stick_file("rescue.log")             # off the image's own partition, by mtools

Pc(..., keep=True) keeps the guest's folder, and its copy of the image in
pc.stick, after the guest ends, for a second Pc to boot the same stick
(pc.remove() then removes it)."""
import json
import os
import re
import shutil
import subprocess
import tempfile

import scans
import vmrig

TITLE = "KOVRIN V2013 05 08"
CHINESE, ENGLISH, SERIAL, SAFE = range(4)  # the boot menu, in its order
OVMF_CODE, OVMF_VARS = "/usr/share/OVMF/OVMF_CODE_4M.fd", "/usr/share/OVMF/OVMF_VARS_4M.fd"
LABEL = "KOVRIN"


def check_host():
    """What these tests run besides the rig's own; a missing part fails them."""
    missing = [c for c in ["mdir", "mtype", "mlabel", "sfdisk", "tesseract"] if not shutil.which(c)]
    files = [OVMF_CODE, OVMF_VARS] + ["/usr/share/tesseract-ocr/5/tessdata/%s.traineddata" % language
                                      for language in ["chi_sim", "eng"]]
    missing += [f for f in files if not os.path.exists(f)]
    if missing:
        raise vmrig.VmError("missing: %s; run scripts/install-deps" % ", ".join(missing))


def image_path(build_dir):
    check_host()
    path = os.path.join(build_dir, "kovrin-rescue.img")
    if not os.path.exists(path):
        raise vmrig.VmError("no %s: the vm.rescue_image test builds it (cmake --build BUILD --target rescue)" % path)
    return path


def partition_offset(image):
    """The byte offset of the image's FAT partition labelled KOVRIN."""
    table = json.loads(vmrig.run("sfdisk", "--json", image))["partitiontable"]
    for p in table["partitions"]:
        offset = p["start"] * table.get("sectorsize", 512)
        label = subprocess.run(["mlabel", "-s", "-i", "%s@@%d" % (image, offset), "::"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        if label.split() and label.split()[-1] == LABEL:
            return offset
    raise vmrig.VmError("%s: no partition labelled %s" % (image, LABEL))


def fat_files(image, offset=None):
    """{path: bytes} of every file on the FAT file system of image (at offset)."""
    where = "%s@@%d" % (image, offset if offset is not None else 0)
    listing = vmrig.run("mdir", "-i", where, "-/", "-b", "::")
    files = {}
    for line in listing.split("\n"):
        name = line.strip()
        if name and not name.endswith("/"):
            files[name[len("::/"):]] = subprocess.run(["mtype", "-i", where, name], stdout=subprocess.PIPE,
                                                      check=True).stdout
    return files


class Pc(vmrig.Vm):
    """firmware "bios" (SeaBIOS, i440FX) or "ovmf" (q35); medium "ahci",
    "usb" or "cd"; stick: an image to boot instead of a fresh copy."""

    def __init__(self, rig, name, firmware, medium, disks, memory=None, stick=None, keep=False):
        # GRUB under OVMF cannot place the kernel in 256 MB ("out of memory").
        super().__init__(rig, name, disks, "", memory or (512 if firmware == "ovmf" else 256))
        self.firmware, self.medium, self.keep = firmware, medium, keep
        self.stick = os.path.join(self.dir, "stick.img")
        shutil.copy(stick or image_path(rig.build_dir), self.stick)

    def boot(self):
        argv = ["qemu-system-x86_64", "-accel", "tcg", "-m", str(self.memory), "-nodefaults", "-no-user-config",
                "-display", "none", "-vga", "std", "-no-reboot",
                "-chardev", "stdio,id=screen,signal=off", "-serial", "chardev:screen",
                "-monitor", "unix:%s,server=on,wait=off" % self.monitor_socket,
                "-pidfile", os.path.join(self.dir, "qemu.pid")]
        if self.firmware == "ovmf":
            variables = os.path.join(self.dir, "ovmf-vars.fd")
            shutil.copy(OVMF_VARS, variables)
            argv += ["-machine", "q35", "-drive", "if=pflash,format=raw,readonly=on,file=" + OVMF_CODE,
                     "-drive", "if=pflash,format=raw,file=" + variables]
        else:
            argv += ["-machine", "pc"]
        argv += self.medium_arguments() + self.disk_arguments()
        self.launch(argv)

    def medium_arguments(self):
        media = ",media=cdrom,readonly=on" if self.medium == "cd" else ""
        argv = ["-drive", "if=none,id=stick,format=raw,file=%s%s" % (self.stick, media),
                "-device", "qemu-xhci,id=plugxhci"]
        if self.medium == "usb":
            return argv + ["-device", "qemu-xhci,id=stickxhci",
                           "-device", "usb-storage,bus=stickxhci.0,drive=stick,serial=KVSTICK,bootindex=0"]
        device = "ide-cd" if self.medium == "cd" else "ide-hd,serial=KVSTICK"
        return argv + ["-device", "ich9-ahci,id=stickahci", "-device", device + ",bus=stickahci.0,drive=stick,bootindex=0"]

    def choose(self, entry):
        """Picks the boot menu's entry with the keyboard, once the menu shows
        on the serial port."""
        self.wait_for("safe graphics", 60)
        for key in ["down"] * entry + ["ret"]:
            self.monitor("sendkey " + key)

    def plug_usb(self, image):
        """A USB stick holding image is plugged in."""
        answer = self.monitor("drive_add 0 if=none,id=plugged,format=raw,file=" + image)
        if "OK" not in answer:
            raise vmrig.VmError("drive_add: " + answer)
        answer = self.monitor("device_add usb-storage,id=plugged,bus=plugxhci.0,drive=plugged,serial=KVPLUG")
        if answer:
            raise vmrig.VmError("device_add: " + answer)

    def wait_off(self, seconds=120):
        """Waits until the guest has powered off; returns QEMU's exit status."""
        rc = os.path.join(self.dir, "qemu.rc")
        self.poll(lambda: os.path.exists(rc) and open(rc).read().strip(), seconds, "the guest never powered off")
        self.qemu_pid = None
        return int(open(rc).read())

    def stick_files(self):
        """{path: bytes} of the stick's own partition."""
        return fat_files(self.stick, partition_offset(self.stick))

    def wait_screen(self, texts, language, seconds=120):
        """Waits until OCR reads every one of texts on the screen; returns what it read."""
        picture = os.path.join(self.dir, "screen.ppm")

        def seen():
            text = ocr(self.screendump(picture), language)
            return text if all(t in text for t in texts) else None
        return self.poll(seen, seconds, "the framebuffer never showed %s" % texts)

    def screendump(self, path):
        answer = self.monitor("screendump " + path)
        if answer or not os.path.exists(path):
            raise vmrig.VmError("screendump failed: %s" % answer)
        return path

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.report()
        self.stop()
        if kind is None and not self.keep:
            self.remove()
        elif kind is not None:
            print("vm: kept " + self.dir)
        return False

    def stop(self):
        # The pane's shell first: once QEMU is gone it would write qemu.rc
        # into a folder being removed.
        subprocess.run(["tmux", "-S", self.tmux_socket, "kill-server"], stderr=subprocess.DEVNULL)
        super().stop()

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def host_prescan(kovrin, sectors, bad):
    """The records and the JSON report of a prescan on the host of a simulated
    SATA drive with bad sectors at the ranges `bad`."""
    with tempfile.TemporaryDirectory() as folder:
        drive = os.path.join(folder, "disk.drive")
        with open(drive, "w") as f:
            json.dump({"sectors": sectors, "interface": "SATA", "model": "KV HOST",
                       "defects": [{"first": a, "count": b - a + 1, "kind": "bad"} for a, b in bad]}, f)
        boot = os.path.join(folder, "boot")
        done = subprocess.run([kovrin, "scan", "--drive", drive, "--mode", "prescan", "--boot", boot],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 1:
            raise vmrig.VmError("the host's prescan ended with %d:\n%s" % (done.returncode, done.stdout))
        log = open(os.path.join(boot, "HDDSTAT", "HDD1.log"), "rb").read()
        report = json.loads(vmrig.run(kovrin, "report", "--boot", boot, "--slot", "1", "--format", "json"))
    return scans.log_body(log), report


def fill_partition(image):
    """Fills the stick's partition with a file as large as its free space."""
    where = "%s@@%d" % (image, partition_offset(image))
    free = int(re.search(r"([\d ]+) bytes free", vmrig.run("mdir", "-i", where, "::")).group(1).replace(" ", ""))
    with tempfile.NamedTemporaryFile() as filler:
        filler.truncate(free)
        filler.flush()
        vmrig.run("mcopy", "-i", where, filler.name, "::FILLER.BIN")


def fat_stick(path, megabytes=8):
    """An empty FAT USB stick (a file system on the whole disk, no partition table)."""
    vmrig.run("mkfs.vfat", "-n", "OTHER", "-C", path, str(megabytes * 1024))
    return path


def ocr(picture, language):
    """The text tesseract reads in a screendump (language chi_sim or eng), blanks removed."""
    text = vmrig.run("tesseract", picture, "-", "-l", language)
    return "".join(text.split())


def run_all(cases):
    """Runs each case (a function of no arguments) in a thread of its own, the
    guests side by side; raises the first failure after all have ended."""
    import threading
    failures = []

    def one(case):
        try:
            case()
        except Exception as e:  # noqa: BLE001 - reported after all cases
            failures.append(e)

    threads = [threading.Thread(target=one, args=(case,)) for case in cases]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        raise vmrig.VmError("; ".join(str(f) for f in failures))
