"""A Debian kernel in QEMU (TCG) with real AHCI, NVMe and USB disks whose
faults come from QEMU's blkdebug or the faulty nbdkit plugin, and kovrin on the
guest's serial console in a tmux pane.

    rig = Rig.from_argv()                  # BUILD_DIR KOVRIN PLUGIN from the command line
    disk = Disk("ahci", sectors=65536, model="KV AHCI 32M", port=2, blkdebug=[(1000, 1002)])
    with rig.start("name", [disk], "kovrin --drive $(vmdisk ahci) --boot /out/boot") as vm:
        vm.wait_for("请选择")                # the screen (80x25, UTF-8)
        vm.keys("Enter")                    # tmux send-keys
        out = vm.wait_end()                 # {path: bytes} of the guest's /out, and "dmesg"

The guest script runs under /bin/sh on ttyS0 with /vm/lib.sh sourced
(`vmdisk ahci|nvme|usb [N]` prints the N-th such disk's /dev path); whatever it
leaves in /out comes back when it ends. Each guest has its own folder (sockets,
images, QEMU's and nbdkit's messages) that is removed unless the test fails.
"""

import base64
import dataclasses
import fcntl
import hashlib
import io
import lzma
import os
import random
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QBOOT = "/usr/share/qemu/qboot.rom"
# Loaded in this order; modprobe brings their dependencies.
MODULES = ["ahci", "sd_mod", "sg", "nvme", "xhci-pci", "usb-storage", "crc32c_generic", "ext4"]


UTF8_ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


class Watcher:
    """A look at the machine beside the test for the length of a with
    block: run() goes on until `stopping` is set."""

    def __init__(self):
        self.stopping = False
        self.thread = threading.Thread(target=self.run, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping = True
        self.thread.join()
        return False


class VmError(AssertionError):
    pass


def run(*argv, cwd=None):
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise VmError("%s failed (%d):\n%s" % (" ".join(argv), done.returncode, done.stderr))
    return done.stdout


def check_report_schema(name, text, schema="doc/report.schema.json"):
    """A JSON report of the guest against its schema (doc/report.schema.json,
    or doc/batch.schema.json for a batch's), by Debian's python3 with its
    jsonschema, as the e2e tests check theirs."""
    with tempfile.NamedTemporaryFile("wb", suffix=".json") as report:
        report.write(text)
        report.flush()
        source = os.path.dirname(os.path.dirname(HERE))
        done = subprocess.run(["/usr/bin/python3", os.path.join(source, "tests/e2e/validate_report.py"),
                               os.path.join(source, schema), report.name],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise VmError("the report %s does not match the schema:\n%s" % (name, done.stdout))


def check_host(plugin=None):
    """Everything the rig runs; a missing part is a failure, never a skip."""
    missing = [c for c in ["qemu-system-x86_64", "nbdkit", "busybox", "tmux", "apt-get", "dpkg-deb"]
               if not shutil.which(c)]
    if not os.path.exists(QBOOT):
        missing.append(QBOOT)
    if plugin is not None and not os.path.exists(plugin):
        missing.append("the nbdkit plugin (%s)" % plugin)
    if missing:
        raise VmError("missing: %s; run scripts/install-deps" % ", ".join(missing))


def kernel_package():
    """linux-image-VERSION that linux-image-amd64 depends on."""
    pattern = r"Depends: (linux-image-(\d\S*-amd64))"
    try:
        out = run("apt-cache", "depends", "linux-image-amd64")
    except VmError:
        out = ""
    if not re.search(pattern, out):  # no package lists yet
        run("apt-get", "update", "-qq")
        out = run("apt-cache", "depends", "linux-image-amd64")
    m = re.search(pattern, out)
    if not m:
        raise VmError("apt-cache names no kernel for linux-image-amd64:\n" + out)
    return m.group(1), m.group(2)


def debian_package(build_dir, name):
    """The .deb of the candidate version of package `name`, fetched once by
    `apt-get download` into BUILD/vm/debs and kept there by version."""
    m = re.search(r"^Version: (\S+)", run("apt-cache", "show", "--no-all-versions", name), re.M)
    if not m:
        raise VmError("apt-cache shows no version of " + name)
    debs = os.path.join(build_dir, "vm", "debs")
    os.makedirs(debs, exist_ok=True)

    def cached():
        return next((os.path.join(debs, f) for f in sorted(os.listdir(debs))
                     if f.startswith(name + "_") and f.endswith(".deb") and
                     run("dpkg-deb", "-f", os.path.join(debs, f), "Version").strip() == m.group(1)), None)

    if not cached():
        run("apt-get", "download", "-q", name, cwd=debs)
    if not cached():
        raise VmError("apt-get download %s left no package of version %s" % (name, m.group(1)))
    return cached()


def extract_vmlinux(vmlinuz, vmlinux):
    """The bzImage's xz payload: booting the ELF directly (PVH) skips the
    decompression that takes seconds under TCG."""
    data = open(vmlinuz, "rb").read()
    at = data.find(b"\xfd7zXZ\x00")
    if at < 0:
        raise VmError(vmlinuz + ": no xz payload")
    elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[at:])
    if elf[:4] != b"\x7fELF":
        raise VmError(vmlinuz + ": payload is not ELF")
    with open(vmlinux, "wb") as f:
        f.write(elf)


def make_cpio(staging, out):
    names = subprocess.run(["find", ".", "-mindepth", "1"], cwd=staging, check=True, stdout=subprocess.PIPE).stdout
    with open(out, "wb") as f:
        subprocess.run(["busybox", "cpio", "-o", "-H", "newc"], cwd=staging, input=names, stdout=f,
                       stderr=subprocess.DEVNULL, check=True)


def module_closure(modules_root, names):
    """Paths (relative to modules_root) of the modules and their dependencies."""
    index = {}
    for folder, _, files in os.walk(modules_root):
        for f in files:
            if f.endswith(".ko"):
                index[f[:-3].replace("-", "_")] = os.path.relpath(os.path.join(folder, f), modules_root)
    wanted, todo = set(), list(names)
    while todo:
        name = todo.pop().replace("-", "_")
        if name in wanted:
            continue
        wanted.add(name)
        data = open(os.path.join(modules_root, index[name]), "rb").read()
        m = re.search(rb"\0depends=([^\0]*)\0", data)
        todo += [d.decode() for d in m.group(1).split(b",") if d] if m else []
    return [index[n] for n in sorted(wanted)]


def prepare_kernel(build_dir):
    """The kernel and the base archive (busybox, modules, /init), cached in
    BUILD/vm/VERSION. Returns that folder."""
    top = os.path.join(build_dir, "vm")
    os.makedirs(top, exist_ok=True)
    with open(os.path.join(top, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        package, version = kernel_package()
        folder = os.path.join(top, version)
        init_digest = hashlib.sha256(open(os.path.join(HERE, "init.sh"), "rb").read() +
                                     " ".join(MODULES).encode()).hexdigest()
        stamp = os.path.join(folder, "base.stamp")
        if os.path.exists(stamp) and open(stamp).read() == init_digest:
            return folder
        shutil.rmtree(folder, ignore_errors=True)
        work = os.path.join(folder, "unpack")
        os.makedirs(work)
        run("dpkg-deb", "-x", debian_package(build_dir, package), "root", cwd=work)
        extract_vmlinux(os.path.join(work, "root", "boot", "vmlinuz-" + version), os.path.join(folder, "vmlinux"))

        base = os.path.join(work, "base")
        for d in ["bin", "sbin", "usr/bin", "proc", "sys", "dev", "tmp", "root", "out", "vm"]:
            os.makedirs(os.path.join(base, d))
        shutil.copy("/bin/busybox", os.path.join(base, "bin"))
        for applet in run("busybox", "--list").split():
            if applet != "busybox":
                os.symlink("busybox", os.path.join(base, "bin", applet))
        os.symlink("../bin/modprobe", os.path.join(base, "sbin", "modprobe"))
        os.mknod(os.path.join(base, "dev", "console"), 0o600 | 0o020000, os.makedev(5, 1))
        modules = os.path.join(work, "root", "lib", "modules", version)
        target = os.path.join(base, "lib", "modules", version)
        for rel in module_closure(modules, MODULES):
            os.makedirs(os.path.dirname(os.path.join(target, rel)), exist_ok=True)
            shutil.copy(os.path.join(modules, rel), os.path.join(target, rel))
        run("busybox", "depmod", "-b", base, version)
        with open(os.path.join(base, "lib", "modules", "load"), "w") as f:
            f.write("\n".join(MODULES) + "\n")
        shutil.copy(os.path.join(HERE, "init.sh"), os.path.join(base, "init"))
        os.chmod(os.path.join(base, "init"), 0o755)
        make_cpio(base, os.path.join(folder, "base.cpio"))
        shutil.rmtree(work)
        with open(stamp, "w") as f:
            f.write(init_digest)
        return folder


def shared_libraries(binary):
    paths = []
    for line in run("ldd", binary).splitlines():
        m = re.search(r"(/\S+) \(0x", line)
        if m:
            paths.append(m.group(1))
    return paths


def copy_into(staging, path, as_path=None):
    target = os.path.join(staging, (as_path or path).lstrip("/"))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.isdir(path):
        shutil.copytree(path, target, dirs_exist_ok=True)
    else:
        shutil.copy(path, target)


def terminfo(name):
    for root in ["/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"]:
        path = os.path.join(root, name[0], name)
        if os.path.exists(path):
            return path
    raise VmError("no terminfo entry " + name)


def make_kovrin_cpio(kovrin, tools, script, disk_count, out):
    """kovrin with what it needs at run time (shared libraries, the terminfo
    entry, the C.UTF-8 locale, the GBK converter) and the guest script."""
    staging = out + ".d"
    shutil.rmtree(staging, ignore_errors=True)
    for program in [kovrin] + tools:
        copy_into(staging, program, "/bin/" + os.path.basename(program))
        for lib in shared_libraries(program):
            copy_into(staging, lib)
    copy_into(staging, terminfo("xterm-256color"), "/usr/share/terminfo/x/xterm-256color")
    copy_into(staging, "/usr/lib/locale/C.utf8")
    gconv = "/usr/lib/x86_64-linux-gnu/gconv"
    for name in ["gconv-modules", "gconv-modules.d", "gconv-modules.cache", "GBK.so", "UTF-32.so"]:
        if os.path.exists(os.path.join(gconv, name)):
            copy_into(staging, os.path.join(gconv, name))
    copy_into(staging, os.path.join(HERE, "guest_lib.sh"), "/vm/lib.sh")
    with open(os.path.join(staging, "vm", "run.sh"), "w") as f:
        f.write(". /vm/lib.sh\n" + script + "\n")
    with open(os.path.join(staging, "vm", "env"), "w") as f:
        f.write("VM_DISKS=%d\n" % disk_count)
    make_cpio(staging, out)
    shutil.rmtree(staging)


@dataclasses.dataclass
class Faults:
    """Ranges (first, last) in the disk's sectors for the faulty nbdkit plugin."""
    bad: list = dataclasses.field(default_factory=list)
    weak: list = dataclasses.field(default_factory=list)   # (first, last, writes to heal)
    slow: list = dataclasses.field(default_factory=list)   # (first, last, milliseconds)
    hold: list = dataclasses.field(default_factory=list)   # until Vm.release(k), else never

    def arguments(self):
        args = ["bad=%d-%d" % r for r in self.bad]
        args += ["weak=%d-%d:%d" % r for r in self.weak]
        args += ["slow=%d-%d:%d" % r for r in self.slow]
        args += ["hold=%d-%d" % r for r in self.hold]
        return args


@dataclasses.dataclass
class Disk:
    """One guest disk. bus: "ahci" (ich9-ahci port `port`), "nvme" or "usb"
    (qemu-xhci + usb-storage). Backed by a fresh image (random content from
    `seed` when `fill`, else zeros), read through blkdebug with read errors at
    the `blkdebug` ranges, or served by nbdkit with `nbd` faults."""
    bus: str
    sectors: int
    sector_size: int = 512
    model: str = ""
    serial: str = ""
    wwn: int = 0     # ahci and usb: the disk's WWN (NAA), 0 for none
    eui64: int = 0   # nvme: the namespace's EUI-64, 0 for none
    lun: int = None  # usb: None, a USB device of its own; 0, the first bay of an
                     # enclosure whose USB serial is the disk's; more, the next bays
    port: int = 0
    fill: bool = False
    seed: int = 1
    blkdebug: list = dataclasses.field(default_factory=list)
    nbd: Faults = None
    throttle: int = 0     # bytes per second the disk reads and writes at most (QEMU's throttling), 0: no limit
    attached: bool = True  # usb: False leaves the disk out until Vm.attach(k) plugs it in
    setup: object = None  # called with the fresh image's path before QEMU starts
    image: str = None  # set by the rig: the image's path on the host
    log: str = None    # nbd: the plugin's request log on the host


def fill_image(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(rng.randbytes(n))
            left -= n


def sha256(path, first=0, length=None):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        f.seek(first)
        left = length if length is not None else os.path.getsize(path) - first
        while left > 0:
            chunk = f.read(min(left, 1 << 20))
            if not chunk:
                break
            h.update(chunk)
            left -= len(chunk)
    return h.hexdigest()


def sector_digests(path, sector_size=512):
    """The SHA-256 of every sector of an image, in order."""
    with open(path, "rb") as f:
        data = f.read()
    return [hashlib.sha256(data[at:at + sector_size]).digest() for at in range(0, len(data), sector_size)]


def changed_sectors(before, path, sector_size=512):
    """The sectors of the image whose digest is no longer the one in `before`."""
    after = sector_digests(path, sector_size)
    if len(after) != len(before):
        raise VmError("%s: %d sectors, were %d" % (path, len(after), len(before)))
    return [s for s, (a, b) in enumerate(zip(before, after)) if a != b]


def requests(log_path):
    """The plugin's request log as (op, first, count, microseconds, result)."""
    out = []
    if os.path.exists(log_path):
        for line in open(log_path):
            op, first, count, us, result = line.split()
            out.append((op, int(first), int(count), int(us), result))
    return out


def reads_of(log_path, sector):
    """The read requests that touched `sector`."""
    return [r for r in requests(log_path) if r[0] == "R" and r[1] <= sector < r[1] + r[2]]


class Rig:
    """build_dir holds the kernel cache; kovrin and the tools (further
    programs, as /bin/NAME in the guest) go into every guest; plugin is the
    faulty nbdkit plugin."""

    def __init__(self, build_dir, kovrin, plugin, tools=()):
        self.build_dir, self.kovrin, self.plugin, self.tools = build_dir, kovrin, plugin, list(tools)
        check_host(plugin)

    @classmethod
    def from_argv(cls):
        if len(sys.argv) < 4:
            sys.exit("usage: %s BUILD_DIR KOVRIN NBDKIT_PLUGIN [TOOL...]" % sys.argv[0])
        return cls(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:])

    def start(self, name, disks, script, memory=256, trace=()):
        """trace names QEMU trace events to log for this guest (see
        Vm.trace_length and Vm.trace_lines)."""
        return Vm(self, name, disks, script, memory, trace)


class Vm:
    def __init__(self, rig, name, disks, script, memory, trace=()):
        self.rig, self.name, self.disks, self.script, self.memory = rig, name, disks, script, memory
        self.trace = list(trace)
        self.dir = tempfile.mkdtemp(prefix="kovrin-vm-%s-" % name)
        self.trace_log = os.path.join(self.dir, "trace.log")
        self.tmux_socket = os.path.join(self.dir, "tmux.sock")
        self.monitor_socket = os.path.join(self.dir, "monitor.sock")
        self.nbdkits = {}  # disk index: nbdkit process
        self.qemu_pid = None
        self.started = None

    # -- life cycle

    def __enter__(self):
        try:
            self.boot()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.report()
        self.stop()
        if kind is None:
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            print("vm: kept " + self.dir)
        return False

    def boot(self):
        kernel = prepare_kernel(self.rig.build_dir)
        initrd = os.path.join(self.dir, "initrd.cpio")
        make_kovrin_cpio(self.rig.kovrin, self.rig.tools, self.script, sum(d.attached for d in self.disks),
                         initrd + ".kovrin")
        with open(initrd, "wb") as out:
            for part in [os.path.join(kernel, "base.cpio"), initrd + ".kovrin"]:
                with open(part, "rb") as f:
                    shutil.copyfileobj(f, out)
        os.remove(initrd + ".kovrin")
        argv = ["qemu-system-x86_64", "-machine", "pc", "-accel", "tcg", "-bios", QBOOT, "-m", str(self.memory),
                "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
                "-kernel", os.path.join(kernel, "vmlinux"), "-initrd", initrd,
                "-append", "console=ttyS2 panic=-1 usb-storage.delay_use=0",
                "-chardev", "stdio,id=screen,signal=off", "-serial", "chardev:screen",
                "-serial", "file:" + os.path.join(self.dir, "results"),
                "-serial", "file:" + os.path.join(self.dir, "console.log"),
                "-monitor", "unix:%s,server=on,wait=off" % self.monitor_socket,
                "-pidfile", os.path.join(self.dir, "qemu.pid")]
        argv += self.disk_arguments() + self.trace_arguments()
        self.launch(argv)

    def launch(self, argv):
        """QEMU in a tmux session of an 80x25 window; its exit status and
        standard error are kept beside the disks."""
        command = " ".join(shlex.quote(a) for a in argv)
        command += " 2>%s; echo $? >%s; exec sleep 3600" % (shlex.quote(os.path.join(self.dir, "qemu.err")),
                                                             shlex.quote(os.path.join(self.dir, "qemu.rc")))
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "main", "-x", "80", "-y", "25", command)
        self.started = time.monotonic()
        pidfile = os.path.join(self.dir, "qemu.pid")
        self.poll(lambda: os.path.exists(pidfile) and open(pidfile).read().strip(), 20, "QEMU never started")
        self.qemu_pid = int(open(pidfile).read())

    def disk_arguments(self):
        argv, buses = [], set()
        for k, disk in enumerate(self.disks):
            disk.image = os.path.join(self.dir, "disk%d.img" % k)
            size = disk.sectors * disk.sector_size
            if disk.fill:
                fill_image(disk.image, size, disk.seed)
            else:
                with open(disk.image, "wb") as f:
                    f.truncate(size)
            if disk.setup:
                disk.setup(disk.image)
            drive = "if=none,id=drive%d,format=raw,rerror=report,werror=report" % k
            if disk.nbd is not None:
                drive += ",file=nbd+unix:///?socket=" + self.start_nbdkit(k, disk)
            elif disk.blkdebug:
                config = os.path.join(self.dir, "blkdebug%d.conf" % k)
                with open(config, "w") as f:
                    for first, last in disk.blkdebug:
                        # blkdebug counts 512-byte sectors of the image
                        per = disk.sector_size // 512
                        for s in range(first * per, (last + 1) * per):
                            f.write('[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%d"\n'
                                    'once = "off"\nimmediately = "off"\n\n' % s)
                drive += ",file.driver=blkdebug,file.config=%s,file.image.filename=%s" % (config, disk.image)
            else:
                drive += ",file=" + disk.image
            if disk.throttle:
                drive += ",throttling.bps-total=%d" % disk.throttle
            argv += ["-drive", drive]
            sizes = ""
            if disk.sector_size != 512:
                sizes = ",logical_block_size=%d,physical_block_size=%d" % (disk.sector_size, disk.sector_size)
            if disk.bus == "ahci":
                if "ahci" not in buses:
                    argv += ["-device", "ich9-ahci,id=ahci"]
                model = ",model=" + disk.model if disk.model else ""
                wwn = ",wwn=0x%x" % disk.wwn if disk.wwn else ""
                argv += ["-device", "ide-hd,id=dev%d,bus=ahci.%d,drive=drive%d,serial=%s%s%s%s" %
                         (k, disk.port, k, disk.serial or "KVA%d" % k, model, wwn, sizes)]
            elif disk.bus == "nvme" and disk.eui64:  # the namespace as a device of its own
                argv += ["-device", "nvme,id=dev%d,serial=%s" % (k, disk.serial or "KVN%d" % k),
                         "-device", "nvme-ns,bus=dev%d,drive=drive%d,eui64=0x%x%s" % (k, k, disk.eui64, sizes)]
            elif disk.bus == "nvme":
                argv += ["-device", "nvme,id=dev%d,drive=drive%d,serial=%s%s" % (k, k, disk.serial or "KVN%d" % k, sizes)]
            elif disk.bus == "usb" and not disk.attached:  # its drive waits for Vm.attach
                if "usb" not in buses:
                    argv += ["-device", "qemu-xhci,id=xhci"]
            elif disk.bus == "usb":
                if "usb" not in buses:
                    argv += ["-device", "qemu-xhci,id=xhci"]
                serial = disk.serial or "KVU%d" % k
                wwn = ",wwn=0x%x" % disk.wwn if disk.wwn else ""
                if disk.lun == 0:
                    enclosure = k
                    argv += ["-device", "usb-bot,id=dev%d,bus=xhci.0,serial=%s" % (k, serial)]
                if disk.lun is not None:
                    argv += ["-device", "scsi-hd,bus=dev%d.0,lun=%d,drive=drive%d,serial=%s%s%s" %
                             (enclosure, disk.lun, k, serial, wwn, sizes)]
                elif sizes or wwn:  # usb-storage passes no sector size or WWN on to its disk
                    argv += ["-device", "usb-bot,id=dev%d,bus=xhci.0" % k,
                             "-device", "scsi-hd,bus=dev%d.0,drive=drive%d,serial=%s%s%s" % (k, k, serial, wwn, sizes)]
                else:
                    argv += ["-device", "usb-storage,id=dev%d,bus=xhci.0,drive=drive%d,serial=%s" % (k, k, serial)]
            else:
                raise VmError("unknown bus " + disk.bus)
            buses.add(disk.bus)
        return argv

    def trace_arguments(self):
        if not self.trace:
            return []
        events = os.path.join(self.dir, "trace.events")
        with open(events, "w") as f:
            f.write("".join(name + "\n" for name in self.trace))
        return ["-trace", "events=%s,file=%s" % (events, self.trace_log)]

    # -- the trace: QEMU writes it line by line, so its length taken while the
    # guest waits at a marker bounds what the devices got before that marker.

    def trace_length(self):
        return os.path.getsize(self.trace_log) if os.path.exists(self.trace_log) else 0

    def trace_lines(self, begin, end):
        with open(self.trace_log, "rb") as f:
            f.seek(begin)
            return f.read(end - begin).decode(errors="replace").splitlines()

    def start_nbdkit(self, k, disk):
        sock = os.path.join(self.dir, "nbd%d.sock" % k)
        disk.log = os.path.join(self.dir, "nbd%d.log" % k)
        argv = ["nbdkit", "-f", "-U", sock, "--exit-with-parent", self.rig.plugin, "file=" + disk.image,
                "sector-size=%d" % disk.sector_size, "log=" + disk.log,
                "release=" + os.path.join(self.dir, "release%d" % k)] + disk.nbd.arguments()
        err = open(os.path.join(self.dir, "nbdkit%d.err" % k), "w")
        proc = subprocess.Popen(argv, stdout=err, stderr=err)
        self.nbdkits[k] = proc
        self.poll(lambda: os.path.exists(sock) or proc.poll() is not None, 10, "nbdkit never listened")
        if proc.poll() is not None:
            raise VmError("nbdkit ended at once: " + open(err.name).read())
        return sock

    def drop(self, k):
        """Disk k drops off the bus: a USB disk is unplugged (device_del); an
        AHCI disk, which cannot be unplugged, loses its medium (drive_del)."""
        bus = self.disks[k].bus
        if bus == "usb":
            answer = self.monitor("device_del dev%d" % k)
        elif bus == "ahci":
            answer = self.monitor("drive_del drive%d" % k)
        else:
            raise VmError("no drop-out for a %s disk" % bus)
        if answer:
            raise VmError("the monitor refused the drop-out of disk %d: %s" % (k, answer))

    def attach(self, k):
        """USB disk k, left out at the start, is plugged in (device_add)."""
        disk = self.disks[k]
        answer = self.monitor("device_add usb-storage,id=dev%d,bus=xhci.0,drive=drive%d,serial=%s" %
                              (k, k, disk.serial or "KVU%d" % k))
        if answer:
            raise VmError("the monitor refused to plug in disk %d: %s" % (k, answer))

    def wait_read(self, k, sector, seconds=60):
        """Waits until nbd disk k has answered a read that touched sector."""
        self.poll(lambda: reads_of(self.disks[k].log, sector), seconds,
                  "disk %d never answered a read of sector %d" % (k, sector))

    def release(self, k):
        """The reads of disk k held now fail (EIO); later ones are held again."""
        path = os.path.join(self.dir, "release%d" % k)
        with open(path, "a"):
            os.utime(path)

    def stop_nbdkit(self, k):
        """Stops the nbdkit of disk k (SIGTERM): held reads fail, and every
        later request of the disk fails."""
        proc = self.nbdkits[k]
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def stop(self):
        if self.qemu_pid:
            try:
                os.kill(self.qemu_pid, 9)
            except ProcessLookupError:
                pass
            self.qemu_pid = None
        for proc in self.nbdkits.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        subprocess.run(["tmux", "-S", self.tmux_socket, "kill-server"], stderr=subprocess.DEVNULL)

    def report(self):
        print("--- screen ---")
        print(self.screen())
        for name in ["qemu.err", "console.log"] + ["nbdkit%d.err" % k for k in self.nbdkits]:
            path = os.path.join(self.dir, name)
            if os.path.exists(path):
                text = open(path, errors="replace").read()
                print("--- %s (end) ---\n%s" % (name, text[-3000:]))

    # -- the screen and the keys

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-S", self.tmux_socket] + list(args), check=True, env=UTF8_ENV,
                              stdout=subprocess.PIPE, text=True).stdout

    def screen(self):
        try:
            return subprocess.run(["tmux", "-u", "-S", self.tmux_socket, "capture-pane", "-p", "-t", "main"],
                                  check=True, env=UTF8_ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True).stdout
        except subprocess.CalledProcessError:
            return ""

    def row(self, n):
        """Row n (from 1) of the screen."""
        rows = self.screen().split("\n")
        return rows[n - 1] if n <= len(rows) else ""

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "main", *keys)

    def poll(self, test, seconds, message):
        deadline = time.monotonic() + seconds
        while True:
            value = test()
            if value:
                return value
            if time.monotonic() > deadline:
                raise VmError(message)
            time.sleep(0.1)

    def wait_for(self, text, seconds=60):
        """Waits until the screen shows text; returns the screen."""
        return self.poll(lambda: text in self.screen() and self.screen(), seconds,
                         "the screen never showed: " + text)

    def after(self, text, *keys, seconds=60):
        self.wait_for(text, seconds)
        self.keys(*keys)

    def monitor(self, command):
        """One QEMU monitor command; returns its answer."""
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.monitor_socket)
            s.settimeout(30)
            self._read_prompt(s)
            s.sendall(command.encode() + b"\n")
            answer = self._read_prompt(s)
        # The monitor echoes the command as it is typed, redrawing the line
        # at every character: the answer begins after that line.
        return answer.partition("\n")[2].strip()

    @staticmethod
    def _read_prompt(s):
        data = b""
        while not data.endswith(b"(qemu) "):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        text = re.sub(r"\x1b\[[0-9;]*[A-Za-z]|\r", "", data.decode(errors="replace"))
        return text[: -len("(qemu) ")] if text.endswith("(qemu) ") else text

    # -- the end

    def wait_end(self, seconds=120):
        """Waits for the guest script to end and the guest to go down; returns
        the files it left in /out (and "dmesg") by path."""
        rc = os.path.join(self.dir, "qemu.rc")
        self.poll(lambda: os.path.exists(rc) and open(rc).read().strip(), seconds, "the guest never ended")
        self.qemu_pid = None
        data = open(os.path.join(self.dir, "results"), "rb").read()
        begin, end = data.find(b"@@results-begin"), data.find(b"@@results-end")
        if begin < 0 or end < 0:
            raise VmError("the guest sent no results")
        archive = base64.b64decode(b"".join(data[begin + 15:end].split()))
        files = {}
        with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
            for member in tar.getmembers():
                if member.isfile():
                    files[os.path.normpath(member.name)] = tar.extractfile(member).read()
        return files

    def elapsed(self):
        return time.monotonic() - self.started


def main(test):
    """Runs test(rig) and exits 0, or prints the failure and exits 1."""
    try:
        test(Rig.from_argv())
    except AssertionError as e:
        print("FAIL: %s" % e)
        sys.exit(1)
    print("PASS")


if __name__ == "__main__":
    # vmrig.py prepare BUILD_DIR: fetch and cache the kernel (the ctest fixture).
    if len(sys.argv) != 3 or sys.argv[1] != "prepare":
        sys.exit("usage: vmrig.py prepare BUILD_DIR")
    try:
        check_host()
        print("kernel and base archive in " + prepare_kernel(sys.argv[2]))
    except AssertionError as e:
        sys.exit("FAIL: %s" % e)
