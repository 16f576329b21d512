#!/usr/bin/env bash
# Two real instances: one instance at a time on a statistics slot and on a
# drive (an image file, a block device); a second one is told which process
# holds it and ends with exit status 2 before it touches anything. The
# private work folders of killed runs are cleared at the next start, never a
# running one's.
KOVRIN=${1:?kovrin binary}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-instances-e2e-XXXXXX")
first=
loop=
cleanup() {
  [[ -n $first ]] && kill -KILL "$first" 2>/dev/null && wait "$first" 2>/dev/null
  [[ -n $loop ]] && losetup -d "$loop"
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
export TMPDIR=$dir/tmp
mkdir -p "$TMPDIR"

# A scan that takes minutes, in the background; returns once it holds its locks.
start_first() {
  local drive=$1 boot=$2 mode=${3:-scan}
  "$KOVRIN" scan --drive "$drive" --boot "$boot" --mode "$mode" --yes </dev/null >/dev/null 2>"$dir/first.err" &
  first=$!
  for ((k = 0; k < 100; k++)); do
    grep -q "FLOCK.* $first " /proc/locks && [[ -e $boot/~HDD1.LCK ]] && return
    sleep 0.1
  done
  fail "the first instance never took its locks: $(cat "$dir/first.err")"
}
stop_first() {
  kill -KILL "$first"
  wait "$first" 2>/dev/null
  first=
}
# The second instance on `drive` with `boot`: exit status 2, the holder
# named, and the work folder and boot folder as they were.
expect_refused() {
  local name=$1 drive=$2 boot=$3 what=$4 shared=${5:-}
  mkdir -p "$boot"
  local before
  before=$(cd "$boot" && find . -printf '%p %s %T@\n' | sort)
  "$KOVRIN" scan --drive "$drive" --boot "$boot" --work "$dir/work-second" --mode scan --lang en </dev/null \
    2>"$dir/second.err"
  local code=$?
  [[ $code == 2 ]] || fail "$name: exit status $code, not 2: $(cat "$dir/second.err")"
  grep -F "$what" "$dir/second.err" | grep -qF "in use by process $first (kovrin)" ||
    fail "$name: the holder is not named: $(cat "$dir/second.err")"
  [[ -z $(ls -A "$dir/work-second" 2>/dev/null) ]] || fail "$name: the second instance wrote work files: $(ls -A "$dir/work-second")"
  # (A boot folder shared with the first instance changes under it.)
  [[ -n $shared || $(cd "$boot" && find . -printf '%p %s %T@\n' | sort) == "$before" ]] ||
    fail "$name: the boot folder changed"
  rm -rf "$dir/work-second"
}

echo '{"sectors": 4000000, "interface": "ATA", "model": "KV SLOW", "mb_per_s": 20}' >"$dir/slow.drive"
truncate -s $((4000000 * 512)) "$dir/slow.img"
echo "{\"sectors\": 4000000, \"interface\": \"ATA\", \"model\": \"KV SLOW IMAGE\", \"mb_per_s\": 20, \"image\": \"$dir/slow.img\"}" >"$dir/image.drive"
echo '{"sectors": 20000, "interface": "ATA", "model": "KV QUICK"}' >"$dir/quick.drive"
truncate -s $((20000 * 512)) "$dir/slowest.img"
echo "{\"sectors\": 20000, \"interface\": \"ATA\", \"model\": \"KV SLOWEST\", \"mb_per_s\": 0.02, \"image\": \"$dir/slowest.img\"}" >"$dir/slowest.drive"

# The same statistics slot: same boot folder, drive 1.
start_first "$dir/slow.drive" "$dir/boot"
expect_refused "same slot" "$dir/quick.drive" "$dir/boot" "the statistics slot HDD1 of $dir/boot"
stop_first

# The same image from another boot folder.
start_first "$dir/image.drive" "$dir/boot"
expect_refused "same image" "$dir/image.drive" "$dir/boot-other" "$dir/image.drive: in use by"
stop_first

# A regeneration under way (one block takes seconds): its undo journal entry
# is the first instance's own, and a second instance on the drive leaves it,
# and the drive, alone.
start_first "$dir/slowest.drive" "$dir/boot-regenerating" rewrite
for ((k = 0; k < 200; k++)); do
  journal=$(find "$dir/boot-regenerating" -maxdepth 1 -name 'KV*.UND' -size +0)
  [[ -n $journal ]] && break
  sleep 0.1
done
[[ -n $journal ]] || fail "the regeneration never wrote its journal: $(cat "$dir/first.err")"
cp "$journal" "$dir/journal"
expect_refused "regeneration under way" "$dir/slowest.drive" "$dir/boot-regenerating" "$dir/slowest.drive: in use by" \
  shared
grep -q "Put back" "$dir/second.err" && fail "the second instance put back the running regeneration's sectors"
cmp -s "$journal" "$dir/journal" || fail "the running regeneration's journal changed"
stop_first

# The same block device from another boot folder (a loop device: root).
if [[ $EUID == 0 ]]; then
  loop=$(losetup --find --show "$dir/slow.img") || fail "no loop device"
  start_first "$loop" "$dir/boot"
  expect_refused "same block device" "$loop" "$dir/boot-other" "$loop: in use by"
  stop_first
else
  echo "note: not root, so no loop device; the lock of a block device is not tried"
fi

# Private work folders: a killed run leaves its own, the next start clears
# it away; a running instance's stays.
killed=$(find "$TMPDIR" -maxdepth 1 -name 'kovrin-work-*')
[[ -d $killed ]] || fail "the folders left by the killed runs, not one: $killed"
# A killed run's lock file stays, its lock gone with the process: the next start takes it.
[[ -e $dir/boot/~HDD1.LCK ]] || fail "the killed run's lock file is gone"
start_first "$dir/slow.drive" "$dir/boot"
[[ -e $killed ]] && fail "the killed run's private work folder is still there"
running=$(grep -lx "$first" "$TMPDIR"/kovrin-work-*/.kovrin-owner | xargs -r dirname)
[[ -d $running ]] || fail "the running instance's private work folder is not found"
"$KOVRIN" scan --drive "$dir/quick.drive" --boot "$dir/boot-quick" --mode scan </dev/null 2>"$dir/quick.err" ||
  fail "a scan beside a running instance: $(cat "$dir/quick.err")"
[[ $(find "$TMPDIR" -maxdepth 1 -name 'kovrin-work-*') == "$running" ]] ||
  fail "private work folders after a start: $(find "$TMPDIR" -maxdepth 1 -name 'kovrin-work-*'), not only $running"
stop_first

# An instance that ends removes its lock files, the slot's and the undo journal's.
for mode in scan rewrite; do
  "$KOVRIN" scan --drive "$dir/quick.drive" --boot "$dir/boot-ended" --mode $mode --yes </dev/null 2>"$dir/ended.err" ||
    fail "a whole $mode: $(cat "$dir/ended.err")"
  left=$(find "$dir/boot-ended" -name '*.LCK')
  [[ -z $left ]] || fail "lock files left after a whole $mode: $left"
done
echo PASS
