#!/usr/bin/env bash
# A zone of 300 sectors that fail with the kernel's EIO, on a loop device over
# the FUSE test file system: a scan goes through the zone to the drive's end
# with every sector of it bad. (A repair of such a zone is tried on simulated
# drives: it pauses half a second before each failed sector's second read.)
KOVRIN=${1:?kovrin binary}
set -u
FUSE=$(dirname "$KOVRIN")/tests/fuse/fuse_faulty
[[ $(id -u) == 0 ]] || { echo "SKIP: loop devices need root"; exit 77; }
[[ -e /dev/loop-control && -e /dev/fuse ]] || { echo "SKIP: this machine has no loop devices or no FUSE"; exit 77; }
[[ -x $FUSE ]] || { echo "SKIP: the FUSE test file system (tests/fuse) is not built"; exit 77; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-zone-e2e-XXXXXX")
fuse_pid="" loop=""
detach() {
  [[ -n $loop ]] && losetup -d "$loop"
  if [[ -n $fuse_pid ]]; then
    fusermount3 -u "$dir/mnt" 2>/dev/null || fusermount3 -u -z "$dir/mnt"
    wait "$fuse_pid" 2>/dev/null
  fi
  loop="" fuse_pid=""
}
trap 'detach; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

SECTORS=65536  # 32 MiB
mkdir -p "$dir/mnt"
head -c $((SECTORS * 512)) /dev/urandom >"$dir/original.img"

# mode, exit status, the records between the start and end lines
for row in "scan 1 20000=B300"; do
  read -r mode expected findings <<<"$row"
  cp "$dir/original.img" "$dir/disk.img"
  "$FUSE" "$dir/disk.img" "$dir/mnt" --fail 20000:300 &
  fuse_pid=$!
  for ((k = 0; k < 100; k++)); do [[ -e $dir/mnt/disk ]] && break; sleep 0.05; done
  loop=$(losetup --find --show --direct-io=on "$dir/mnt/disk") || fail "losetup failed"
  boot=$dir/boot-$mode
  "$KOVRIN" scan --drive "$loop" --boot "$boot" --work "$dir/work-$mode" --mode "$mode" --yes \
    </dev/null >"$dir/out" 2>"$dir/$mode.err"
  code=$?
  detach
  [[ $code == "$expected" ]] || fail "$mode: exit status $code, not $expected: $(tail -3 "$dir/$mode.err")"
  records=$(tr -d '\r' <"$boot/HDDSTAT/HDD1.log" | sed -n '/^$/q;p' | tr '\n' ' ')
  [[ $records == "0=S1 $findings $((SECTORS - 1))=L1 " ]] || fail "$mode: the records $records"
  said=$(grep -c "^kovrin scan: sector 20[0-2][0-9][0-9]: \(bad\|repaired\)$" "$dir/$mode.err")
  [[ $said == 300 ]] || fail "$mode: $said of the zone's 300 sectors said"
done
echo "PASS"
