#!/usr/bin/env bash
# A repair of a drive without a bad sector whose link fails for a while: a
# loop device over the FUSE test file system, where the first read of a
# chosen sector begins an outage in which every read and write fails with
# EIO. The repair must find nothing, write nothing and change no byte.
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

# outage length in ms, the sector whose first read begins it
for row in "200 3000" "600 9001" "1000 12345"; do
  read -r ms sector <<<"$row"
  cp "$dir/original.img" "$dir/disk.img"
  "$FUSE" "$dir/disk.img" "$dir/mnt" --outage "$sector:$ms" &
  fuse_pid=$!
  for ((k = 0; k < 100; k++)); do [[ -e $dir/mnt/disk ]] && break; sleep 0.05; done
  loop=$(losetup --find --show --direct-io=on "$dir/mnt/disk") || fail "losetup failed"
  boot=$dir/boot-$ms
  "$KOVRIN" scan --drive "$loop" --boot "$boot" --work "$dir/work-$ms" --mode repair --yes \
    </dev/null >"$dir/out" 2>"$dir/err"
  code=$?
  detach
  # 8 alone: the drive did not answer for a while (the outage happened), no
  # bad sector is left (1) and none was repaired (4).
  [[ $code == 8 ]] || fail "$ms ms at $sector: exit status $code, not 8: $(cat "$dir/err")"
  records=$(tr -d '\r' <"$boot/HDDSTAT/HDD1.log" | sed -n '/^$/q;p' | grep -v '=[SL]1$')
  [[ -z $records ]] || fail "$ms ms at $sector: findings on a healthy drive: $records"
  cmp "$dir/original.img" "$dir/disk.img" >"$dir/cmp" ||
    fail "$ms ms at $sector: the drive changed: $(head -3 "$dir/cmp")"
done
echo "PASS"
