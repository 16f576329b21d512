#!/usr/bin/env bash
# The badblocks list of a partition, as a technician uses it: a drive's
# statistics with bad sectors inside and outside the partition, the list of
# the partition's blocks given to mke2fs on a loop device with a partition
# table, and dumpe2fs shows exactly the blocks over the bad sectors.
KOVRIN=${1:?kovrin binary}
set -u
fail() { echo "FAIL: $*"; exit 1; }
if [[ $EUID != 0 ]] || ! command -v sfdisk >/dev/null || ! command -v mke2fs >/dev/null; then
  echo "needs root, sfdisk and mke2fs for a partitioned loop device"
  exit 77
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-partition-e2e-XXXXXX")
loop=""
trap '[[ -n $loop ]] && losetup -d "$loop"; rm -rf "$dir"' EXIT

# 64 MiB, one partition from sector 2048 of 100000 sectors (not a whole number of 4096-byte blocks).
sectors=131072 start=2048 size=100001
truncate -s $((sectors * 512)) "$dir/disk.img"
echo "start=$start, size=$size, type=83" | sfdisk -q "$dir/disk.img" >/dev/null || fail "sfdisk"
loop=$(losetup --find --show --partscan "$dir/disk.img") || fail "losetup -P"
# Some kernels leave the scan to user space: partx adds the partition then.
[[ -b ${loop}p1 ]] || partx -a "$loop" || fail "partx -a $loop"
[[ -b ${loop}p1 ]] || fail "no partition device ${loop}p1"

# The drive of the statistics: the same size, bad sectors before the
# partition, in it (a block's first sector and another's last, a run over a
# block border, one in the cut-off block past its last whole block; none in
# blocks 0 - 2, which mke2fs needs good) and after it.
bad=(100 2047 2072 2087 10000 10001 10002 10003 10004 10005 10006 10007 10008 50003 102040 102048 102049 130000)
defects=""
for s in "${bad[@]}"; do defects+="${defects:+, }{\"first\": $s, \"kind\": \"bad\"}"; done
echo "{\"sectors\": $sectors, \"model\": \"KV PARTITIONED\", \"defects\": [$defects]}" >"$dir/disk.drive"
"$KOVRIN" scan --drive "$dir/disk.drive" --boot "$dir/boot" --work "$dir/work" --mode scan </dev/null 2>"$dir/scan.err"
code=$?
[[ $code == 1 ]] || fail "scan: exit status $code: $(cat "$dir/scan.err")"
grep -q "bad ${#bad[@]}, repaired 0" "$dir/scan.err" || fail "scan: the summary does not count the bad sectors: $(tail -1 "$dir/scan.err")"

# What the list must hold: the 4096-byte blocks, from the partition's start, over its bad sectors.
whole=$((size * 512 / 4096))
expected=$(for s in "${bad[@]}"; do
  ((s >= start && s < start + size)) || continue
  b=$(((s - start) * 512 / 4096))
  ((b < whole)) && echo $b
done | sort -nu)
[[ $(wc -l <<<"$expected") -ge 4 ]] || fail "the fixture has too few bad blocks: $expected"

"$KOVRIN" report --boot "$dir/boot" --slot 1 --format badblocks --block-size 4096 --partition "${loop}p1" \
  >"$dir/bad.list" 2>"$dir/report.err" || fail "report --partition: $(cat "$dir/report.err")"
[[ $(cat "$dir/bad.list") == "$expected" ]] || fail "the list is not the partition's blocks: $(tr '\n' ' ' <"$dir/bad.list"), not $(echo $expected)"
"$KOVRIN" report --boot "$dir/boot" --slot 1 --format badblocks --block-size 4096 --first-sector $start \
  --sectors $size | cmp -s - "$dir/bad.list" || fail "--first-sector and --sectors give another list than --partition"

mke2fs -q -F -b 4096 -l "$dir/bad.list" "${loop}p1" || fail "mke2fs refused the list"
[[ $(dumpe2fs -b "${loop}p1" 2>/dev/null) == "$expected" ]] ||
  fail "the file system holds other bad blocks: $(dumpe2fs -b "${loop}p1" 2>/dev/null | tr '\n' ' ')"

# Refused: a partition of another drive than the statistics', a span off the drive, a whole disk.
expect_refused() {
  local what=$1 mention=$2; shift 2
  local out code
  out=$("$KOVRIN" report "$@" --format badblocks --block-size 4096 2>&1 >/dev/null); code=$?
  [[ $code == 2 ]] || fail "$what: exit code $code, not 2: $out"
  [[ $out == *"$mention"* ]] || fail "$what: the message does not say $mention: $out"
}
kinds=$(dirname "$0")/../golden/report/kinds.log
expect_refused "another drive's partition" "the statistics are of a drive of 132080 sectors" "$kinds" --partition "${loop}p1"
expect_refused "a whole disk" "is a whole disk, not a partition" --boot "$dir/boot" --slot 1 --partition "$loop"
expect_refused "sectors off the drive" "not within the drive's sectors 0 - 131071" --boot "$dir/boot" --slot 1 \
  --first-sector 131000 --sectors 100
expect_refused "half a span" "go together" --boot "$dir/boot" --slot 1 --first-sector 2048
echo PASS
