"""The rescue image: its size, the time from QEMU's start to kovrin's title
screen on the serial console under SeaBIOS and under OVMF (TCG, no KVM; the
boot menu's entry is taken as soon as the menu shows, so its timeout does not
count), and the least memory in which each firmware reaches the title
(in steps of 16 MB). Goals: under 48 MB, under 10 s, 256 MB. Asserts nothing.

    python3 bench/rescue_boot.py BUILD [ROUNDS]

BUILD holds kovrin, the vm tests' nbdkit plugin and kovrin-rescue.img
(cmake --build BUILD --target rescue)."""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "vm"))
import rescue  # noqa: E402
import vmrig  # noqa: E402


def boot(rig, firmware, memory, seconds=90):
    """Seconds from QEMU's start to the title, or None when it never comes."""
    with rescue.Pc(rig, "bench-%s-%d" % (firmware, memory), firmware, "usb", [vmrig.Disk("ahci", 8192, port=1)],
                   memory=memory) as pc:
        try:
            pc.choose(rescue.SERIAL)
            pc.wait_for(rescue.TITLE, seconds)
        except vmrig.VmError:
            return None
        return pc.elapsed()


def least_memory(rig, firmware, low=64, high=1024):
    """The least memory (MB, a multiple of 16) that reaches the title, by bisection."""
    while high - low > 16:
        middle = (low + high) // 32 * 16
        if boot(rig, firmware, middle) is None:
            low = middle
        else:
            high = middle
    return high


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    rig = vmrig.Rig(build, os.path.join(build, "kovrin"), os.path.join(build, "tests", "vm", "nbdkit-faulty-plugin.so"))
    image = rescue.image_path(build)
    print("image: %.1f MB (%d bytes)" % (os.path.getsize(image) / 1e6, os.path.getsize(image)))
    for firmware in ["bios", "ovmf"]:
        times = [boot(rig, firmware, 512) for _ in range(rounds)]
        shown = " ".join("%.1f" % t if t is not None else "-" for t in times)
        done = [t for t in times if t is not None]
        print("%s: title after %s s (median %s)" % (firmware, shown, "%.1f" % statistics.median(done) if done else "-"))
    for firmware in ["bios", "ovmf"]:
        print("%s: least memory %d MB" % (firmware, least_memory(rig, firmware)))


main()
