#!/usr/bin/env bash
# A boot medium whose statistics folder or file cannot be read (its block
# fails with EIO: an ext4 file system on a loop device over the FUSE test
# file system): the I/O error is told, never as a missing file or as no
# statistics, and the statistics on the medium are kept as they were.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
source "$(dirname "$0")/faulty_loop.sh"
command -v mkfs.ext4 >/dev/null && command -v debugfs >/dev/null || { echo "SKIP: e2fsprogs is not installed"; exit 77; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-unreadable-XXXXXX")
detach() {
  mountpoint -q "$dir/medium" && umount "$dir/medium"
  faulty_loop_detach
}
trap 'detach; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cp "$SOURCE_DIR/drives/small-bad.drive" "$dir/"
"$KOVRIN" scan --drive "$dir/small-bad.drive" --boot "$dir/boot" --mode scan </dev/null 2>/dev/null
[[ -s $dir/boot/HDDSTAT/HDD1.log ]] || fail "no statistics to put on the medium"

# Puts the statistics on a fresh medium whose block of PATH (its first) fails
# to read, and mounts it on $dir/medium.
medium() {
  rm -f "$dir/medium.img"
  truncate -s 16M "$dir/medium.img"
  mkfs.ext4 -q -b 4096 "$dir/medium.img" || fail "mkfs.ext4"
  debugfs -w -R "mkdir HDDSTAT" "$dir/medium.img" >/dev/null 2>&1
  debugfs -w -R "write $dir/boot/HDDSTAT/HDD1.log HDDSTAT/HDD1.log" "$dir/medium.img" >/dev/null 2>&1
  local block; block=$(debugfs -R "bmap $1 0" "$dir/medium.img" 2>/dev/null)
  [[ $block =~ ^[0-9]+$ ]] || fail "no block of $1: $block"
  mkdir -p "$dir/medium"
  faulty_loop_attach "$dir/medium.img" "$dir/fuse" --fail "$((block * 8)):8"
  mount "$loop" "$dir/medium" || fail "cannot mount the medium"
}

# The scan on the medium, its exit status in $code and what it said in $dir/scan.err.
scan() {
  rm -rf "$dir/work"
  "$KOVRIN" scan --drive "$dir/small-bad.drive" --boot "$dir/medium" --work "$dir/work" --mode scan --lang en \
    </dev/null >/dev/null 2>"$dir/scan.err"
  code=$?
  ! grep -q "does not exist" "$dir/scan.err" || fail "scan: an I/O error told as a missing file: $(cat "$dir/scan.err")"
}

# The folder cannot be read: the report says so, the scan keeps the
# statistics in the work folder.
medium /HDDSTAT
out=$("$KOVRIN" report --slot 1 --boot "$dir/medium" 2>&1); code=$?
[[ $code == 2 && $out == "kovrin report: $dir/medium/HDDSTAT/HDD1.log: Input/output error" ]] ||
  fail "report: exit status $code: $out"
scan
(( (code & 16) != 0 )) || fail "scan: exit status $code, not with 16 (statistics not saved on the boot medium)"
grep -q "statistics of drive 1 are in $dir/work/HDDSTAT/HDD1.log (the boot medium refused them: .*Input/output error)" \
  "$dir/scan.err" || fail "scan: no word of where the statistics went and why: $(cat "$dir/scan.err")"
detach
debugfs -R "cat HDDSTAT/HDD1.log" "$dir/medium.img" 2>/dev/null | cmp -s - "$dir/boot/HDDSTAT/HDD1.log" ||
  fail "the statistics file on the medium changed"

# The file cannot be read: it goes to the generations as the original does
# with another drive's file, and the scan says why.
medium /HDDSTAT/HDD1.log
scan
grep -q "statistics of drive 1 could not be read ($dir/medium/HDDSTAT/HDD1.log: Input/output error); the file was kept as $dir/medium/HDDSTAT/HDD1.001 and" \
  "$dir/scan.err" || fail "scan: an unreadable statistics file set aside untold: $(cat "$dir/scan.err")"
detach
debugfs -R "cat HDDSTAT/HDD1.001" "$dir/medium.img" 2>/dev/null | cmp -s - "$dir/boot/HDDSTAT/HDD1.log" ||
  fail "the unreadable statistics file was not kept as it was"
echo "PASS"
