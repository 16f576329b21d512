"""kovrin batch on eight drives at once against eight `dd iflag=direct`
processes reading the same drives at once, in turn, ABAB: the ratio of the
total throughputs (the goal: 0.95 or more), and the CPU time a drive costs
in the batch (its scan, and its share of the supervisor) against one
`kovrin scan` of one drive alone.

    sudo python3 bench/batch_bench.py BUILD [ROUNDS] [MIB] [DRIVES]

The drives are loop devices with direct I/O over files of MIB MiB of random
bytes in $TMPDIR (a real disk's file system, not tmpfs): the figures are the
host's disk and kernel paths; what counts is the ratio. Needs root for the
loop devices."""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BLOCK = 65024  # the scan's block: 127 sectors of 512 bytes


def run(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(start):
    """Wall and CPU seconds of the processes `start` begins, waited for."""
    cpu, t0 = children_cpu(), time.monotonic()
    for proc in start():
        if proc.wait() not in (0, 1):
            sys.exit("%s ended with %d" % (proc.args, proc.returncode))
    return time.monotonic() - t0, children_cpu() - cpu


def quiet(argv):
    return subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    mib = int(sys.argv[3]) if len(sys.argv) > 3 else 256
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    kovrin = os.path.abspath(os.path.join(build, "kovrin"))
    if os.geteuid() != 0 or not shutil.which("losetup"):
        sys.exit("batch_bench: needs root and losetup for its loop devices")
    work = tempfile.mkdtemp(prefix="kovrin-batch-bench-")
    devices = []
    try:
        for k in range(count):
            image = os.path.join(work, "disk%d.img" % k)
            run(["dd", "if=/dev/urandom", "of=" + image, "bs=1M", "count=%d" % mib])
            devices.append(subprocess.run(["losetup", "--direct-io=on", "--find", "--show", image], check=True,
                                          stdout=subprocess.PIPE, text=True).stdout.strip())
        boot = os.path.join(work, "boot")

        def batch():
            shutil.rmtree(boot, ignore_errors=True)
            return [quiet([kovrin, "batch", *devices, "--mode", "scan", "--boot", boot])]

        def dds():
            return [quiet(["dd", "if=" + d, "of=/dev/null", "bs=%d" % BLOCK, "iflag=direct"]) for d in devices]

        def alone():
            shutil.rmtree(boot, ignore_errors=True)
            return [quiet([kovrin, "scan", "--drive", devices[0], "--mode", "scan", "--boot", boot])]

        timed(dds)  # warm-up
        results = {"batch": [], "dd": [], "alone": []}
        for _ in range(rounds):
            for name, start in [("batch", batch), ("dd", dds), ("alone", alone)]:
                results[name].append(timed(start))
        total = count * mib / 1.0
        batch_mbs = [total / wall for wall, _ in results["batch"]]
        dd_mbs = [total / wall for wall, _ in results["dd"]]
        ratios = [b / d for b, d in zip(batch_mbs, dd_mbs)]
        cpu_batch = [cpu / count for _, cpu in results["batch"]]
        cpu_alone = [cpu for _, cpu in results["alone"]]
        print("%d drives of %d MiB (loop devices, direct I/O), %d rounds, medians (min-max):" % (count, mib, rounds))
        span = lambda v, f: (f % statistics.median(v)) + " (" + (f % min(v)) + "-" + (f % max(v)) + ")"
        print("  kovrin batch, total      %s MiB/s" % span(batch_mbs, "%.1f"))
        print("  %d dd at once, total      %s MiB/s" % (count, span(dd_mbs, "%.1f")))
        print("  throughput ratio batch/dd %s" % span(ratios, "%.3f"))
        print("  CPU per drive in the batch %s s" % span(cpu_batch, "%.3f"))
        print("  CPU of one drive alone     %s s" % span(cpu_alone, "%.3f"))
        print("  CPU ratio batch/alone      %.3f" % (statistics.median(cpu_batch) / statistics.median(cpu_alone)))
    finally:
        for device in devices:
            subprocess.run(["losetup", "-d", device])
        shutil.rmtree(work, ignore_errors=True)


main()
