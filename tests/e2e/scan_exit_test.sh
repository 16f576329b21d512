#!/usr/bin/env bash
# `kovrin scan` on a table of drives: the exit status tells what the scan
# found, and what it found is in the statistics either way.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-scan-e2e-XXXXXX")
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

drive() { echo "{\"sectors\": 200000, \"interface\": \"ATA\", \"model\": \"KV EXIT $1\"$2}" >"$dir/$1.drive"; }
drive clean ''
drive bad ', "defects": [{"first": 1000, "count": 3, "kind": "bad"}]'
drive weak ', "defects": [{"first": 1000, "count": 2, "kind": "weak"}]'
drive timeout ', "defects": [{"first": 50000, "kind": "timeout", "ms": 10}]'
drive zone ', "defects": [{"first": 1000, "count": 250, "kind": "bad"}]'
drive mixed ', "defects": [{"first": 1000, "count": 3, "kind": "bad"}, {"first": 5000, "count": 2, "kind": "weak"}]'
# The drive stops answering at the 200th bad sector of its zone.
drive gone ', "defects": [{"first": 1000, "count": 199, "kind": "bad"}, {"first": 1199, "kind": "outage", "ms": 60000}]'
cp "${2:?source folder}/drives/failing.drive" "$dir/shipped.drive"

# name, drive, expected status, options
cases=(
  "clean        clean    0  --mode scan"
  "bad          bad      1  --mode scan"
  "repaired     weak     4  --mode repair --yes"
  "mixed        mixed    5  --mode repair --yes"
  "not-ready    timeout  9  --mode prescan"
  "zone         zone     1  --mode scan"
  "break        gone     9  --mode scan"
  "shipped      shipped  1  --mode scan"
  "read-only    clean   16  --mode scan"
)
for row in "${cases[@]}"; do
  read -r name file expected options <<<"$row"
  boot=$dir/boot-$name
  mkdir -p "$boot"
  [[ $name == read-only ]] && chmod a-w "$boot"
  # shellcheck disable=SC2086
  "$KOVRIN" scan --drive "$dir/$file.drive" --boot "$boot" --work "$dir/work-$name" $options \
    </dev/null >"$dir/$name.out" 2>"$dir/$name.err"
  code=$?
  [[ $code == "$expected" ]] || fail "$name: exit status $code, not $expected: $(cat "$dir/$name.err")"
  grep -q "exit status $expected" "$dir/$name.err" || fail "$name: no summary line: $(cat "$dir/$name.err")"
  if [[ $name != read-only ]]; then
    [[ -f $boot/HDDSTAT/HDD1.log ]] || fail "$name: no statistics saved"
  fi
done
grep -q "900=" "$dir/boot-bad/HDDSTAT/HDD1.log" && fail "bad: a record where the drive has no defect"
grep -q "1000=B3" "$dir/boot-bad/HDDSTAT/HDD1.log" || fail "bad: the bad sectors are not in the statistics"
grep -q "1000=R2" "$dir/boot-repaired/HDDSTAT/HDD1.log" || fail "repaired: the repaired sectors are not in the statistics"
grep -q "=Z1" "$dir/boot-not-ready/HDDSTAT/HDD1.log" || fail "not-ready: no break sector in the statistics"
grep -q "stopped at sector [0-9]*: the drive did not answer" "$dir/not-ready.err" || fail "not-ready: the summary does not say why it stopped: $(cat "$dir/not-ready.err")"
grep -q "1000=Z1" "$dir/boot-break/HDDSTAT/HDD1.log" || fail "break: no break sector in the statistics"
grep -q "stopped at break sector 1000, 0.50 % of the drive: the drive stopped answering" "$dir/break.err" ||
  fail "break: the summary does not say where it stopped: $(cat "$dir/break.err")"
# A zone of bad sectors on a drive that answers is scanned through, every sector said.
records() { tr -d '\r' <"$dir/boot-$1/HDDSTAT/HDD1.log" | grep -E '^[0-9]+=[A-Z][0-9]+$' | tr '\n' ' '; }
[[ $(records zone) == "0=S1 1000=B250 199999=L1 " ]] || fail "zone: the records $(records zone)"
[[ $(grep -c "^kovrin scan: sector [0-9]*: bad$" "$dir/zone.err") == 250 ]] || fail "zone: not every bad sector said"
[[ $(records shipped) == "0=S1 100000=B250 2000000=B1 3999999=L1 " ]] || fail "shipped drive: the records $(records shipped)"
[[ $(grep -c "^kovrin scan: sector [0-9]*: bad$" "$dir/shipped.err") == 251 ]] || fail "shipped drive: not every bad sector said"
grep -qx "kovrin scan: sector 999: bad" "$dir/break.err" && fail "break: a finding where the drive has no defect"
grep -qx "kovrin scan: sector 1000: bad" "$dir/break.err" || fail "break: the findings are not said: $(head "$dir/break.err")"
[[ -e $dir/boot-read-only/HDDSTAT ]] && fail "read-only: something was written to the boot medium"

# One count for the summary and the report: bad is what is left bad, the repaired apart.
grep -q "^kovrin scan: bad 3, repaired 2, slow 0; " "$dir/mixed.err" || fail "mixed: the summary: $(tail -1 "$dir/mixed.err")"
"$KOVRIN" report --boot "$dir/boot-mixed" --slot 1 >"$dir/mixed.txt" || fail "report of the mixed drive"
grep -qx "B - 3 bad sectors, not repaired" "$dir/mixed.txt" && grep -qx "R - 2 bad sectors, repaired" "$dir/mixed.txt" ||
  fail "mixed: the report counts otherwise than the summary: $(grep -E '^[BR] - ' "$dir/mixed.txt")"

# A writing mode without --yes, with no terminal to ask on: refused before anything is scanned.
"$KOVRIN" scan --drive "$dir/weak.drive" --boot "$dir/boot-ask" --mode repair </dev/null 2>"$dir/ask.err"
code=$?
[[ $code == 2 ]] || fail "repair without --yes: exit status $code, not 2"
grep -q -- "--yes" "$dir/ask.err" || fail "repair without --yes: the message does not name --yes: $(cat "$dir/ask.err")"
[[ -e $dir/boot-ask/HDDSTAT ]] && fail "repair without --yes: statistics were written"

# Bad command lines: status 2, a message naming the trouble, nothing written.
refusals=(
  "is prescan, repair|--mode fast"
  "needs a value|--mode"
  "sector number|--mode scan --from 1e6"
  "without --from|--mode scan --continue --to 99"
  "unknown option|--mode scan --fast"
  "options of kovrin itself|--mode scan --list"
  "the one drive|--mode scan --drive $dir/bad.drive"
  "nothing to continue|--mode scan --continue"
)
for row in "${refusals[@]}"; do
  mention=${row%%|*}
  read -r -a options <<<"${row#*|}"
  out=$("$KOVRIN" scan --drive "$dir/clean.drive" --boot "$dir/boot-refused" "${options[@]}" </dev/null 2>&1)
  code=$?
  [[ $code == 2 && $out == *"$mention"* ]] || fail "scan ${options[*]}: status $code, not 2 naming '$mention': $out"
done
[[ -e $dir/boot-refused/HDDSTAT ]] && fail "a refused command line wrote statistics"

# Ctrl-C and SIGTERM: the session is merged and saved, then the status is 128 + n.
# The signal comes once the scan has said its finding at sector 1000.
echo '{"sectors": 4000000, "interface": "ATA", "model": "KV EXIT SLOW", "mb_per_s": 20,
       "defects": [{"first": 1000, "kind": "bad"}]}' >"$dir/slow.drive"
for signal in INT TERM; do
  boot=$dir/boot-$signal
  "$KOVRIN" scan --drive "$dir/slow.drive" --boot "$boot" --work "$dir/work-$signal" --mode scan \
    </dev/null 2>"$dir/$signal.err" &
  pid=$!
  for ((tries = 0; tries < 600; tries++)); do
    grep -qx "kovrin scan: sector 1000: bad" "$dir/$signal.err" && break
    sleep 0.05
  done
  grep -qx "kovrin scan: sector 1000: bad" "$dir/$signal.err" || fail "SIG$signal: no finding at 1000: $(cat "$dir/$signal.err")"
  kill -"$signal" "$pid"
  wait "$pid"
  code=$?
  expected=$((128 + $(kill -l "$signal")))
  [[ $code == "$expected" ]] || fail "SIG$signal: exit status $code, not $expected: $(cat "$dir/$signal.err")"
  grep -q "; ended by signal $(kill -l "$signal") after sector [0-9]* (exit status $expected)" "$dir/$signal.err" ||
    fail "SIG$signal: the summary does not say so: $(cat "$dir/$signal.err")"
  stats=$boot/HDDSTAT/HDD1.log
  [[ -f $stats ]] || fail "SIG$signal: no statistics saved"
  last=$(tr -d '\r' <"$stats" | grep -oE '^[0-9]+=L1' | cut -d= -f1)
  [[ -n $last ]] && ((last > 0 && last < 3999999)) || fail "SIG$signal: the saved range does not end where it stopped: $last"
  # The resume point of mode 3 is where it stopped.
  resume=$(tr -d '\r' <"$stats" | sed -n '/^Termination:/{n;n;n;p}')
  [[ $resume == "$last" ]] || fail "SIG$signal: resume point $resume, not $last"
  said=$(grep -o "ended by signal [0-9]* after sector [0-9]*" "$dir/$signal.err" | grep -oE '[0-9]+$')
  [[ $said == "$last" ]] || fail "SIG$signal: the summary says it stopped after sector $said, the statistics $last"
done

# The read times of the scan stand beside its statistics, and the report shows them.
"$KOVRIN" report --boot "$dir/boot-bad" --slot 1 --format json >"$dir/bad.json" || fail "report of the bad drive"
python3 - "$dir/bad.json" <<'PY' || fail "read times of the bad drive's scan"
import json, sys
latency = json.load(open(sys.argv[1]))["latency"]
assert latency["errors"] >= 1 and latency["reads"] > 200000 // 127, latency
PY
reports=("$dir/bad.json")

# A block device: smartctl is asked before and after the scan, and a device
# without SMART is reported as such.
if [[ $EUID == 0 ]] && loop=$(losetup --find --show "$(truncate -s 8M "$dir/loop.img" && echo "$dir/loop.img")" 2>/dev/null); then
  "$KOVRIN" scan --drive "$loop" --boot "$dir/boot-loop" --work "$dir/work-loop" --mode scan </dev/null 2>"$dir/loop.err"
  code=$?
  losetup -d "$loop"
  [[ $code == 0 ]] || fail "loop device: exit status $code: $(cat "$dir/loop.err")"
  "$KOVRIN" report --boot "$dir/boot-loop" --slot 1 --format json >"$dir/loop.json" || fail "report of the loop device"
  reports+=("$dir/loop.json")
  python3 - "$dir/loop.json" "$loop" <<'PY' || fail "SMART of the loop device"
import json, sys
report = json.load(open(sys.argv[1]))
smart = report["smart"]
for when in ("before", "after"):
    assert smart[when]["kind"] == "none" and "Unable to detect device type" in smart[when]["note"], smart
# The device smartctl read names the drive; what nothing tells stays null.
drive = report["drive"]
assert drive["path"] == sys.argv[2] and drive["serial"] is None and drive["wwn"] is None, drive
PY
else
  echo "note: no loop device here (needs root and losetup); the SMART snapshot of a block device is not tried"
fi

/usr/bin/python3 "$SOURCE_DIR/tests/e2e/validate_report.py" "$SOURCE_DIR/doc/report.schema.json" "${reports[@]}" ||
  fail "a JSON report does not match doc/report.schema.json"

help=$("$KOVRIN" scan --help)
for text in --drive --mode --from --to --continue --yes "128 + n" "16  the statistics"; do
  [[ $help == *"$text"* ]] || fail "scan --help does not name $text"
done
echo PASS
