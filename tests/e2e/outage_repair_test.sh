#!/usr/bin/env bash
# Repairs of a drive without a bad sector whose link fails for a while: a
# loop device over the FUSE test file system, where the first read of a
# chosen sector, or a chosen write, begins an outage in which every read and
# write fails with EIO. A repair must find nothing and change no byte: no
# pattern on a sector that only the link failed, and every sector whose
# content was to go back in the outage gets it once the drive answers.
KOVRIN=${1:?kovrin binary}
set -u
source "$(dirname "$0")/faulty_loop.sh"

dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-outage-e2e-XXXXXX")
trap 'faulty_loop_detach; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

SECTORS=16384  # 8 MiB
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
  faulty_loop_attach --direct-io "$dir/disk.img" "$dir/mnt" "$trigger" "$at:$ms"
  boot=$dir/boot-$mode-$at
  "$KOVRIN" scan --drive "$loop" --boot "$boot" --work "$dir/work-$mode-$at" --mode "$mode" --yes \
    </dev/null >"$dir/out" 2>"$dir/err"
  code=$?
  faulty_loop_detach
  grep -q "outage of $ms ms begins" "$dir/mnt.err" || fail "$name: the outage never began"
  # At most 8, the drive did not answer for a while: no bad sector is left
  # (1) and none was repaired (4).
  [[ $code == 0 || $code == 8 ]] || fail "$name: exit status $code: $(cat "$dir/err")"
  records=$(tr -d '\r' <"$boot/HDDSTAT/HDD1.log" | sed -n '/^$/q;p' | grep -v '=[SL]1$')
  [[ -z $records ]] || fail "$name: findings on a healthy drive: $records"
  cmp "$dir/original.img" "$dir/disk.img" >"$dir/cmp" || fail "$name: the drive changed: $(head -3 "$dir/cmp")"
done
echo "PASS"
