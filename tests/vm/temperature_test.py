"""The drive's temperature during `kovrin scan` of QEMU's NVMe disk, which
tells one (its composite temperature and critical threshold): its least and
most and the limit, the drive's own, in the reports; with a limit below it
the scan waits from its first block, and a SIGTERM ends the wait."""
import json

import vmrig

SCRIPT = r"""
nvme=$(vmdisk nvme)
kovrin scan --drive "$nvme" --boot /out/nvme --mode scan </dev/null 2>/out/scan.err
echo "exit $?" >>/out/scan.err
kovrin report --boot /out/nvme --slot 1 --format json >/out/nvme.json
kovrin report --boot /out/nvme --slot 1 >/out/nvme.txt
timeout -s TERM 5 kovrin scan --drive "$nvme" --boot /out/hot --mode scan --max-temp 45 \
  </dev/null 2>/out/hot.err
echo "exit $?" >>/out/hot.err
"""


def check(condition, message):
    if not condition:
        raise vmrig.VmError(message)


def test(rig):
    with rig.start("temperature", [vmrig.Disk("nvme", 65536, serial="KVT-0001")], SCRIPT) as vm:
        out = vm.wait_end()
    err = out["scan.err"].decode()
    print(err)
    check(err.rstrip().endswith("exit 0"), "the scan did not end with 0:\n" + err)
    vmrig.check_report_schema("nvme.json", out["nvme.json"])
    heat = json.loads(out["nvme.json"])["temperature"]
    check(heat and heat["least_celsius"] == heat["most_celsius"] and 0 < heat["least_celsius"] < 100,
          "the report's temperature: %s" % heat)
    check(heat["limit_celsius"] is not None and heat["limit_celsius"] > heat["most_celsius"] and heat["waits"] == 0,
          "the report's limit: %s" % heat)
    line = "Drive temperature in the last scan: %d - %d C; limit %d C, waits to cool: 0\n" % (
        heat["least_celsius"], heat["most_celsius"], heat["limit_celsius"])
    check(line in out["nvme.txt"].decode(), "the text report lacks: " + line)

    hot = out["hot.err"].decode()
    print(hot)
    waits = "kovrin scan: the drive is at %d C, its limit 45 C: the scan waits until it is 43 C or cooler\n" % (
        heat["most_celsius"])
    check(waits in hot and "goes on" not in hot, "the scan over the limit did not wait:\n" + hot)
    check(hot.rstrip().endswith("exit 143") and "ended by signal 15" in hot, "SIGTERM did not end the wait:\n" + hot)


vmrig.main(test)
