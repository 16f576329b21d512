#!/usr/bin/env bash
# A zone of 300 sectors that fail with the kernel's EIO, on a loop device over
# the FUSE test file system: a scan goes through the zone to the drive's end
# with every sector of it bad. (A repair of such a zone is tried on simulated
# drives: it pauses half a second before each failed sector's second read.)
KOVRIN=${1:?kovrin binary}
set -u
source "$(dirname "$0")/faulty_loop.sh"

dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-zone-e2e-XXXXXX")
trap 'faulty_loop_detach; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

SECTORS=65536  # 32 MiB
head -c $((SECTORS * 512)) /dev/urandom >"$dir/original.img"

# mode, exit status, the records between the start and end lines
for row in "scan 1 20000=B300"; do
  read -r mode expected findings <<<"$row"
  cp "$dir/original.img" "$dir/disk.img"
  faulty_loop_attach --direct-io "$dir/disk.img" "$dir/mnt" --fail 20000:300
  boot=$dir/boot-$mode
  "$KOVRIN" scan --drive "$loop" --boot "$boot" --work "$dir/work-$mode" --mode "$mode" --yes \
    </dev/null >"$dir/out" 2>"$dir/$mode.err"
  code=$?
  faulty_loop_detach
  [[ $code == "$expected" ]] || fail "$mode: exit status $code, not $expected: $(tail -3 "$dir/$mode.err")"
  records=$(tr -d '\r' <"$boot/HDDSTAT/HDD1.log" | sed -n '/^$/q;p' | tr '\n' ' ')
  [[ $records == "0=S1 $findings $((SECTORS - 1))=L1 " ]] || fail "$mode: the records $records"
  said=$(grep -c "^kovrin scan: sector 20[0-2][0-9][0-9]: \(bad\|repaired\)$" "$dir/$mode.err")
  [[ $said == 300 ]] || fail "$mode: $said of the zone's 300 sectors said"
done
echo "PASS"
