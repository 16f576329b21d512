#!/usr/bin/env bash
# kovrin batch quit while a drive is still being opened (its open hangs in
# the FUSE test file system): the batch says which drive it waits for and
# why, ends that drive's process, which had scanned and written nothing, and
# the other drive stops at the end of a block and saves as always.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
source "$(dirname "$0")/faulty_loop.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-batch-setup-XXXXXX")
batch=
trap '[[ -n $batch ]] && kill $batch; faulty_loop_detach; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
wait_for() {  # PATTERN FILE
  for ((k = 0; k < 300; k++)); do
    grep -q -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "never saw \"$1\" in $2: $(cat "$2")"
}

truncate -s 64M "$dir/image"
fuse_mnt=$dir/fuse
mkdir -p "$fuse_mnt"
# The batch's own look at the drive opens it first; its scan's open hangs.
"$FUSE" "$dir/image" "$fuse_mnt" --slow-open 2:6000 2>"$fuse_mnt.err" &
fuse_pid=$!
for ((k = 0; k < 100; k++)); do [[ -e $fuse_mnt/disk ]] && break; sleep 0.05; done
echo '{"sectors": 4000000, "model": "KV SETUP BIG", "serial": "KVS-big", "mb_per_s": 50}' >"$dir/big.drive"

"$KOVRIN" batch "$fuse_mnt/disk" "$dir/big.drive" --boot "$dir/boot" --mode scan </dev/null 2>"$dir/err" &
batch=$!
wait_for "open 2 answers" "$fuse_mnt.err"
wait_for "HDD2 big.drive: [1-9][0-9.]*%" "$dir/err"
kill -INT $batch
wait $batch
code=$?
batch=
[[ $code == 130 ]] || fail "exit status $code, not 130: $(cat "$dir/err")"
grep -q "^kovrin batch: waiting for HDD1 disk (.*/disk) to end: it is still in its set-up" "$dir/err" ||
  fail "the batch did not say what it waited for: $(cat "$dir/err")"
record=$(sed -n 's/^kovrin batch: record in \(.*\); kovrin report.*/\1/p' "$dir/err")
/usr/bin/python3 "$SOURCE_DIR/tests/e2e/validate_report.py" "$SOURCE_DIR/doc/batch.schema.json" "$record" ||
  fail "the record does not match doc/batch.schema.json"
rows=$(python3 -c '
import json, sys
for d in json.load(open(sys.argv[1]))["drives"]:
    print(d["slot"], d["bits"], d["verdict"], sep="|")' "$record")
[[ $(echo $rows) == "1|0|ended in set-up 2|0|stopped" ]] || fail "the record's rows: $rows"
[[ -e $dir/boot/HDDSTAT/HDD1.log ]] && fail "the drive ended in its set-up has statistics: $(cat "$dir/boot/HDDSTAT/HDD1.log")"
records=$(tr -d '\r' <"$dir/boot/HDDSTAT/HDD2.log" | grep -E '^[0-9]+=[A-Z][0-9]+$' | tr '\n' ' ')
[[ $records =~ ^0=S1\ [0-9]+=L1\ $ ]] || fail "the stopped drive holds \"$records\""
echo PASS
