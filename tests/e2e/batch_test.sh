#!/usr/bin/env bash
# `kovrin batch` on simulated drives without a terminal: every drive scanned
# by its own process into its own slot, a drive that stops answering ends
# alone, the exit status is the OR of the drives' bits, the record holds a
# row per drive, and a drive keeps its slot by its serial when the order changes.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-batch-e2e-XXXXXX")
trap 'kill $batch 2>/dev/null; rm -rf "$dir"' EXIT
batch=
fail() { echo "FAIL: $*"; exit 1; }

drive() {  # name sectors speed [defects]
  echo "{\"sectors\": $2, \"interface\": \"SATA\", \"model\": \"KV BATCH $1\", \"serial\": \"KVB-$1\", \"mb_per_s\": $3${4:+, \"defects\": $4}}" >"$dir/$1.drive"
}
drive clean 300000 400
drive bad 300000 400 '[{"first": 1000, "count": 3, "kind": "bad"}]'
# It stops answering at the 200th bad sector of its zone.
drive gone 200000 400 '[{"first": 1000, "count": 199, "kind": "bad"}, {"first": 1199, "kind": "outage", "ms": 60000}]'
drive slow 100000 40
records() { tr -d '\r' <"$dir/$1/HDDSTAT/HDD$2.log" | grep -E '^[0-9]+=[A-Z][0-9]+$' | tr '\n' ' '; }
# The record's rows as "path slot bits verdict" lines.
rows() {
  python3 -c '
import json, sys
for d in json.load(open(sys.argv[1]))["drives"]:
    print(d["path"].rsplit("/", 1)[-1], d["slot"], d["bits"], d["verdict"], sep="|")' "$1"
}
record_of() { sed -n 's/^kovrin batch: record in \(.*\); kovrin report.*/\1/p' "$1"; }

# --- four drives at once: each its slot, its records, its bits -----------------
"$KOVRIN" batch "$dir/clean.drive" "$dir/bad.drive" "$dir/gone.drive" "$dir/slow.drive" --boot "$dir/boot" \
  --mode scan </dev/null >"$dir/out" 2>"$dir/err"
code=$?
[[ $code == 9 ]] || fail "exit status $code, not 9 (bad 1 | stopped answering 8): $(cat "$dir/err")"
[[ -s $dir/out ]] && fail "the batch wrote on standard output: $(cat "$dir/out")"
expected=(
  "1|0=S1 299999=L1 "
  "2|0=S1 1000=B3 299999=L1 "
  "3|0=S1 1000=Z1 1000=L1 "
  "4|0=S1 99999=L1 "
)
for row in "${expected[@]}"; do
  slot=${row%%|*}
  [[ $(records boot "$slot") == "${row#*|}" ]] || fail "slot $slot: the records $(records boot "$slot"), not ${row#*|}"
done
record=$(record_of "$dir/err")
[[ -f $record ]] || fail "no record named: $(tail -3 "$dir/err")"
[[ $(rows "$record" | tr '\n' ' ') == "clean.drive|1|0|clean bad.drive|2|1|bad sectors gone.drive|3|8|stopped answering slow.drive|4|0|clean " ]] ||
  fail "the record's rows: $(rows "$record")"
grep -q "^kovrin batch: HDD3 gone.drive: .*; stopped answering$" "$dir/err" ||
  fail "no line for the drive that stopped answering: $(grep HDD3 "$dir/err")"
# The slow drive was still running when the others had ended: its lines go on after theirs.
[[ $(grep -n "HDD4 slow.drive: .*; clean$" "$dir/err" | cut -d: -f1) -gt $(grep -n "HDD1 clean.drive: .*; clean$" "$dir/err" | cut -d: -f1) ]] ||
  fail "the slow drive did not end last: $(grep -E 'clean$' "$dir/err")"
grep -qx "kovrin batch: 4 drives (exit status 9)" "$dir/err" || fail "no closing line: $(tail -1 "$dir/err")"

# --- the same drives in another order keep their slots by their serials --------
"$KOVRIN" batch "$dir/slow.drive" "$dir/gone.drive" "$dir/bad.drive" "$dir/clean.drive" --boot "$dir/boot" \
  --mode scan </dev/null >/dev/null 2>"$dir/err2"
code=$?
[[ $code == 9 ]] || fail "second batch: exit status $code, not 9: $(cat "$dir/err2")"
[[ $(rows "$(record_of "$dir/err2")" | cut -d'|' -f1,2 | tr '\n' ' ') == "slow.drive|4 gone.drive|3 bad.drive|2 clean.drive|1 " ]] ||
  fail "second batch: the drives changed slots: $(rows "$(record_of "$dir/err2")")"
ls "$dir/boot/HDDSTAT" | grep -q KEPT && fail "second batch: a history was set aside: $(ls "$dir/boot/HDDSTAT")"
tr -d '\r' <"$dir/boot/HDDSTAT/HDD2.log" | grep -q "^1000=B3$" || fail "second batch: the bad drive's history is gone"

# --- Ctrl-C stops every drive at a block's end; each saves --------------------
drive big1 4000000 50
drive big2 4000000 50
"$KOVRIN" batch "$dir/big1.drive" "$dir/big2.drive" --boot "$dir/boot-int" --mode scan </dev/null 2>"$dir/err3" &
batch=$!
# Both drives scanning, past their first tenth.
for ((k = 0; k < 300; k++)); do
  grep -q "HDD1 big1.drive: [1-9][0-9.]*%" "$dir/err3" && grep -q "HDD2 big2.drive: [1-9][0-9.]*%" "$dir/err3" && break
  sleep 0.1
done
kill -INT $batch
wait $batch
code=$?
batch=
[[ $code == 130 ]] || fail "Ctrl-C: exit status $code, not 130: $(cat "$dir/err3")"
for slot in 1 2; do
  r=$(records boot-int "$slot" 2>/dev/null)
  [[ $r =~ ^0=S1\ [0-9]+=L1\ $ && $r != "0=S1 3999999=L1 " ]] || fail "Ctrl-C: slot $slot holds \"$r\", not a part of the drive"
done
[[ $(rows "$(record_of "$dir/err3")" | cut -d'|' -f4 | tr '\n' ' ') == "stopped stopped " ]] ||
  fail "Ctrl-C: the verdicts $(rows "$(record_of "$dir/err3")")"

# As soon as the scans are started, while they may still set up: none is killed before it can save.
"$KOVRIN" batch "$dir/big1.drive" "$dir/big2.drive" --boot "$dir/boot-int0" --mode scan </dev/null 2>"$dir/err4" &
batch=$!
for ((k = 0; k < 300; k++)); do
  grep -q "HDD2 big2.drive: 0.0%" "$dir/err4" 2>/dev/null && break
  sleep 0.01
done
kill -INT $batch
wait $batch
code=$?
batch=
[[ $code == 130 ]] || fail "Ctrl-C at once: exit status $code, not 130: $(cat "$dir/err4")"
grep -q "killed by signal" "$dir/err4" && fail "Ctrl-C at once: a scan was killed: $(cat "$dir/err4")"

# --- a scan in slot 2 takes a file of its size in slot 1 for its own (a moved drive), unless a
# drive of that size stands beside it, as a batch tells it ------------------------------------
echo '{"sectors": 50000, "model": "KV TWIN"}' >"$dir/twin.drive"  # no serial of its own
"$KOVRIN" scan --drive "$dir/twin.drive" --boot "$dir/boot-twin" --mode scan </dev/null 2>/dev/null
twins=(
  "moved||HDD2.log"
  "beside|--same-size-beside|HDD1.log HDD2.log"
)
for row in "${twins[@]}"; do
  IFS='|' read -r name option files <<<"$row"
  cp -a "$dir/boot-twin" "$dir/boot-twin-$name"
  # shellcheck disable=SC2086
  "$KOVRIN" scan --drive "$dir/twin.drive" --boot "$dir/boot-twin-$name" --mode scan --slot 2 $option </dev/null 2>/dev/null
  [[ $(cd "$dir/boot-twin-$name/HDDSTAT" && ls HDD* | tr '\n' ' ') == "$files " ]] ||
    fail "twin $name: the statistics folder holds $(ls "$dir/boot-twin-$name/HDDSTAT")"
done

# --- a writing mode on two drives at once: each repairs its own, with its own undo journal ----
drive weak1 100000 400 '[{"first": 500, "count": 2, "kind": "weak"}]'
drive weak2 100000 400 '[{"first": 900, "count": 2, "kind": "weak"}]'
"$KOVRIN" batch "$dir/weak1.drive" "$dir/weak2.drive" --boot "$dir/boot-repair" --mode repair --yes </dev/null 2>"$dir/repair.err"
code=$?
[[ $code == 4 ]] || fail "repair: exit status $code, not 4: $(cat "$dir/repair.err")"
[[ $(records boot-repair 1) == "0=S1 500=R2 99999=L1 " && $(records boot-repair 2) == "0=S1 900=R2 99999=L1 " ]] ||
  fail "repair: the records $(records boot-repair 1), $(records boot-repair 2)"

# --- two drives that give one serial: neither takes the slot that serial owns, neither is
# trusted by it, and the drive with the history keeps it by its size -------------------------
echo '{"sectors": 100000, "model": "KV TWINSERIAL A", "serial": "KVB-same", "defects": [{"first": 100, "count": 2, "kind": "bad"}]}' >"$dir/same-a.drive"
echo '{"sectors": 120000, "model": "KV TWINSERIAL B", "serial": "KVB-same"}' >"$dir/same-b.drive"
"$KOVRIN" scan --drive "$dir/same-a.drive" --boot "$dir/boot-same" --mode scan </dev/null 2>/dev/null
"$KOVRIN" batch "$dir/same-b.drive" "$dir/same-a.drive" --boot "$dir/boot-same" --mode scan </dev/null 2>"$dir/same.err"
code=$?
[[ $code == 1 ]] || fail "one serial: exit status $code, not 1: $(cat "$dir/same.err")"
grep -q "^kovrin batch: .*same-a.drive gives the serial \"KVB-same\", as .*same-b.drive does, which is not trusted" "$dir/same.err" ||
  fail "one serial: the operator was not told: $(cat "$dir/same.err")"
same_rows=$(rows "$(record_of "$dir/same.err")" | cut -d'|' -f1,2 | tr '\n' ' ')
[[ $same_rows =~ ^same-b.drive\|([2-9])\ same-a.drive\|([2-9])\ $ && ${BASH_REMATCH[1]} != "${BASH_REMATCH[2]}" ]] ||
  fail "one serial: a drive took the slot of the serial, or both one slot: $same_rows"
a_slot=${BASH_REMATCH[2]} b_slot=${BASH_REMATCH[1]}
# The drive scanned before goes on with its history (its second run); the other starts its own.
[[ $(records boot-same "$a_slot") == "0=X1 0=S1 100=B2 99999=L1 " && $(records boot-same "$b_slot") == "0=S1 119999=L1 " ]] ||
  fail "one serial: the records $(records boot-same "$a_slot"), $(records boot-same "$b_slot")"
[[ $(grep -lx "serial KVB-same" "$dir/boot-same/HDDSTAT/"~HDD*.own | wc -l) -le 1 ]] ||
  fail "one serial: several slots are owned by it: $(grep -l KVB-same "$dir/boot-same/HDDSTAT/"~HDD*.own)"

# --- refusals: nothing scanned, status 2 ---------------------------------------
refusals=(
  "no-mode|$dir/clean.drive|choose the work with --mode"
  "all-and-named|--all $dir/clean.drive --mode scan|not both"
  "twice|$dir/clean.drive $dir/clean.drive --mode scan|named twice"
  "work|$dir/clean.drive --mode scan --work $dir/w|--work goes with kovrin scan"
  "repair-unasked|$dir/clean.drive --mode repair|give --yes"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name args message <<<"$row"
  # shellcheck disable=SC2086
  "$KOVRIN" batch $args --boot "$dir/boot-$name" </dev/null >/dev/null 2>"$dir/$name.err"
  code=$?
  [[ $code == 2 ]] || fail "$name: exit status $code, not 2"
  grep -qF -- "$message" "$dir/$name.err" || fail "$name: the message: $(cat "$dir/$name.err")"
  [[ -e $dir/boot-$name/HDDSTAT ]] && fail "$name: statistics were written"
done
# A named drive that cannot be had is passed over; the others are scanned.
"$KOVRIN" batch "$dir/missing.drive" "$dir/bad.drive" --boot "$dir/boot-missing" --mode scan </dev/null 2>"$dir/missing.err"
code=$?
[[ $code == 3 ]] || fail "a missing drive among others: exit status $code, not 3 (refused 2 | bad 1)"
grep -q "passed over .*missing.drive" "$dir/missing.err" || fail "the missing drive is not named: $(cat "$dir/missing.err")"

# --- every record written here, and the reports of two, match their schema ------
records_written=()
for err in err err2 err3 err4 repair.err missing.err same.err; do
  r=$(record_of "$dir/$err")
  [[ -f $r ]] || fail "the batch of $err named no record: $(tail -2 "$dir/$err")"
  records_written+=("$r")
done
for r in "$record" "$(record_of "$dir/same.err")"; do
  "$KOVRIN" report --batch "$r" --format json >"$r.report.json" || fail "kovrin report --batch $r"
  records_written+=("$r.report.json")
done
/usr/bin/python3 "$SOURCE_DIR/tests/e2e/validate_report.py" "$SOURCE_DIR/doc/batch.schema.json" "${records_written[@]}" \
  "$SOURCE_DIR/tests/golden/formats/batch-record.json" || fail "a batch's record or report does not match doc/batch.schema.json"
echo "PASS"
