#!/usr/bin/env bash
# Repairs of a drive without a bad sector whose link fails for a while: a
# loop device over the FUSE test file system, where the first read of a
# chosen sector, or a chosen write, begins an outage in which every read and
# write fails with EIO. A repair must find nothing and change no byte: no
# pattern on a sector that only the link failed, and every sector whose
# content was to go back in the outage gets it once the drive answers.
KOVRIN=${1:?kovrin binary}
set -u
FUSE=$(dirname "$KOVRIN")/tests/fuse/fuse_faulty
[[ $(id -u) == 0 ]] || { echo "SKIP: loop devices need root"; exit 77; }
[[ -e /dev/loop-control && -e /dev/fuse ]] || { echo "SKIP: this machine has no loop devices or no FUSE"; exit 77; }
[[ -x $FUSE ]] || { echo "SKIP: the FUSE test file system (tests/fuse) is not built"; exit 77; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-outage-e2e-XXXXXX")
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

SECTORS=16384  # 8 MiB
mkdir -p "$dir/mnt"
head -c $((SECTORS * 512)) /dev/urandom >"$dir/original.img"

# mode, what begins the outage, its length in ms
cases=(
  "repair  --outage 3000           200"
  "repair  --outage 9001           600"
  "repair  --outage 12345          1000"
  "rewrite --outage-at-write 40    300"
  "rewrite --outage-at-write 151   800"
)
for row in "${cases[@]}"; do
  read -r mode trigger at ms <<<"$row"
  name="$mode $trigger $at:$ms"
  cp "$dir/original.img" "$dir/disk.img"
  "$FUSE" "$dir/disk.img" "$dir/mnt" "$trigger" "$at:$ms" 2>"$dir/fuse.err" &
  fuse_pid=$!
  for ((k = 0; k < 100; k++)); do [[ -e $dir/mnt/disk ]] && break; sleep 0.05; done
  loop=$(losetup --find --show --direct-io=on "$dir/mnt/disk") || fail "losetup failed"
  boot=$dir/boot-$mode-$at
  "$KOVRIN" scan --drive "$loop" --boot "$boot" --work "$dir/work-$mode-$at" --mode "$mode" --yes \
    </dev/null >"$dir/out" 2>"$dir/err"
  code=$?
  detach
  grep -q "outage of $ms ms begins" "$dir/fuse.err" || fail "$name: the outage never began"
  # At most 8, the drive did not answer for a while: no bad sector is left
  # (1) and none was repaired (4).
  [[ $code == 0 || $code == 8 ]] || fail "$name: exit status $code: $(cat "$dir/err")"
  records=$(tr -d '\r' <"$boot/HDDSTAT/HDD1.log" | sed -n '/^$/q;p' | grep -v '=[SL]1$')
  [[ -z $records ]] || fail "$name: findings on a healthy drive: $records"
  cmp "$dir/original.img" "$dir/disk.img" >"$dir/cmp" || fail "$name: the drive changed: $(head -3 "$dir/cmp")"
done
echo "PASS"
