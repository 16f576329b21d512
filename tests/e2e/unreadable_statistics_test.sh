#!/usr/bin/env bash
# A boot medium whose statistics folder cannot be read (its folder block
# fails with EIO: an ext4 file system on a loop device over the FUSE test
# file system): the report tells the I/O error, not "no statistics", and the
# scan keeps its statistics in the work folder and says why; the statistics
# file on the medium is left as it was.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
FUSE=$(dirname "$KOVRIN")/tests/fuse/fuse_faulty
[[ $(id -u) == 0 ]] || { echo "SKIP: loop devices and mounts need root"; exit 77; }
[[ -e /dev/loop-control && -e /dev/fuse ]] || { echo "SKIP: this machine has no loop devices or no FUSE"; exit 77; }
[[ -x $FUSE ]] || { echo "SKIP: the FUSE test file system (tests/fuse) is not built"; exit 77; }
command -v mkfs.ext4 >/dev/null && command -v debugfs >/dev/null || { echo "SKIP: e2fsprogs is not installed"; exit 77; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-unreadable-XXXXXX")
fuse_pid="" loop=""
detach() {
  mountpoint -q "$dir/medium" && umount "$dir/medium"
  [[ -n $loop ]] && losetup -d "$loop"
  if [[ -n $fuse_pid ]]; then
    fusermount3 -u "$dir/fuse" 2>/dev/null || fusermount3 -u -z "$dir/fuse"
    wait "$fuse_pid" 2>/dev/null
  fi
  loop="" fuse_pid=""
}
trap 'detach; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp "$SOURCE_DIR/drives/small-bad.drive" "$dir/"
"$KOVRIN" scan --drive "$dir/small-bad.drive" --boot "$dir/boot" --mode scan </dev/null 2>/dev/null
[[ -s $dir/boot/HDDSTAT/HDD1.log ]] || fail "no statistics to put on the medium"

truncate -s 16M "$dir/medium.img"
mkfs.ext4 -q -b 4096 "$dir/medium.img" || fail "mkfs.ext4"
debugfs -w -R "mkdir HDDSTAT" "$dir/medium.img" >/dev/null 2>&1
debugfs -w -R "write $dir/boot/HDDSTAT/HDD1.log HDDSTAT/HDD1.log" "$dir/medium.img" >/dev/null 2>&1
block=$(debugfs -R "bmap /HDDSTAT 0" "$dir/medium.img" 2>/dev/null)
[[ $block =~ ^[0-9]+$ ]] || fail "no block of the folder: $block"

mkdir -p "$dir/fuse" "$dir/medium"
"$FUSE" "$dir/medium.img" "$dir/fuse" --fail "$((block * 8)):8" &
fuse_pid=$!
for ((k = 0; k < 100; k++)); do [[ -e $dir/fuse/disk ]] && break; sleep 0.05; done
loop=$(losetup --find --show "$dir/fuse/disk") || fail "losetup failed"
mount "$loop" "$dir/medium" || fail "cannot mount the medium"

out=$("$KOVRIN" report --slot 1 --boot "$dir/medium" 2>&1); code=$?
[[ $code == 2 && $out == "kovrin report: $dir/medium/HDDSTAT/HDD1.log: Input/output error" ]] ||
  fail "report: exit status $code: $out"

"$KOVRIN" scan --drive "$dir/small-bad.drive" --boot "$dir/medium" --work "$dir/work" --mode scan \
  </dev/null >/dev/null 2>"$dir/scan.err"
code=$?
(( (code & 16) != 0 )) || fail "scan: exit status $code, not with 16 (statistics not saved on the boot medium)"
grep -q "statistics of drive 1 are in $dir/work/HDDSTAT/HDD1.log (the boot medium refused them: .*Input/output error)" \
  "$dir/scan.err" || fail "scan: no word of where the statistics went and why: $(cat "$dir/scan.err")"
! grep -q "does not exist" "$dir/scan.err" || fail "scan: an I/O error told as a missing file: $(cat "$dir/scan.err")"

detach
debugfs -R "cat HDDSTAT/HDD1.log" "$dir/medium.img" 2>/dev/null | cmp -s - "$dir/boot/HDDSTAT/HDD1.log" ||
  fail "the statistics file on the medium changed"
echo "PASS"
