#!/usr/bin/env bash
# The fleet's systemd units as systemd reads them, and their commands run as
# the units run them on a simulated drive: nights of budgeted scans, each
# going on from the last, and the metrics file each night leaves, which a
# reader polling it never finds half written.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-fleet-e2e-XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
service=$SOURCE_DIR/systemd/kovrin-scan@.service
timer=$SOURCE_DIR/systemd/kovrin-scan@.timer
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (scripts/install-deps installs systemd)"
command -v promtool >/dev/null || fail "promtool is missing (scripts/install-deps installs prometheus)"

# The golden metrics file, as the textfile collector's Prometheus reads it.
promtool check metrics <"$SOURCE_DIR/tests/golden/formats/HDD2.prom" || fail "promtool check metrics on the golden metrics"

# systemd's own check of the units as packaged, with the program built here
# in place of /usr/bin/kovrin and the manual page of the source tree; any
# complaint fails, also those systemd only warns of and ignores.
mkdir -p "$dir/units" "$dir/man/man1"
cp "$SOURCE_DIR/doc/kovrin.1" "$dir/man/man1/"
for unit in "$service" "$timer"; do sed "s|/usr/bin/kovrin|$KOVRIN|g" "$unit" >"$dir/units/${unit##*/}"; done
said=$(cd "$dir/units" && MANPATH=$dir/man systemd-analyze verify kovrin-scan@.service kovrin-scan@.timer 2>&1) ||
  fail "systemd-analyze verify: $said"
[[ -z $said ]] || fail "systemd-analyze verify complained: $said"
# A command of a unit goes to the program as it stands: no shell, no pipe.
grep -E '^Exec' "$service" | grep -qE '[|;&<>`]' && fail "a shell character in: $(grep -E '^Exec' "$service")"

# The unit's commands, as systemd would run them for instance $instance: the
# by-id folder, the state and textfile folders and the program moved here,
# KOVRIN_BUDGET set to 1s as /etc/default/kovrin would set it.
instance=ata-KV_FLEET_TEST.drive
mkdir -p "$dir/by-id" "$dir/state/$instance" "$dir/textfile"
# 8 Mb at 4 Mb/s: 2 s of scan, a bad sector in the first second.
echo '{"sectors": 16384, "interface": "SATA", "model": "KV FLEET", "mb_per_s": 4,
       "defects": [{"first": 100, "kind": "bad"}]}' >"$dir/by-id/$instance"
eval "$(grep '^Environment=' "$service" | sed 's/^Environment=/export /')"
export KOVRIN_BUDGET=1s
command_of() {
  grep "^$1=" "$service" | sed -e "s/^$1=//" -e "s|/usr/bin/kovrin|$KOVRIN|" -e "s|/dev/disk/by-id/|$dir/by-id/|" \
    -e "s|/var/lib/kovrin/|$dir/state/|" -e "s|/var/lib/prometheus/node-exporter/|$dir/textfile/|" \
    -e "s|%I|$instance|g" -e "s|\${KOVRIN_MODE}|$KOVRIN_MODE|" -e "s|\${KOVRIN_BUDGET}|$KOVRIN_BUDGET|"
}
read -ra scan <<<"$(command_of ExecStart)"
read -ra metrics <<<"$(command_of ExecStopPost)"
read -ra success <<<"$(grep '^SuccessExitStatus=' "$service" | sed 's/^SuccessExitStatus=//')"
prom=$dir/textfile/kovrin-$instance.prom
value() { grep "^$1{" "$prom" | sed 's/.* //'; }

# Nights until the scan reaches the drive's end: each begins at the sector
# after the last one's stop, each leaves metrics of itself.
from=0 nights=0 ratio=0
while :; do
  ((++nights <= 10)) || fail "no end after 10 nights"
  "${scan[@]}" 2>"$dir/night.err"
  status=$?
  [[ $status == 0 || " ${success[*]} " == *" $status "* ]] || fail "night $nights: status $status fails the unit: $(cat "$dir/night.err")"
  grep -q "scan of sectors $from - 16383 " "$dir/night.err" || fail "night $nights did not start at $from: $(cat "$dir/night.err")"
  "${metrics[@]}" || fail "night $nights: the metrics were not written"
  promtool check metrics <"$prom" || fail "promtool check metrics on night $nights's file"
  [[ $(value kovrin_last_scan_exit_status) == "$status" ]] || fail "night $nights: exit status $status, metrics $(value kovrin_last_scan_exit_status)"
  awk -v a="$(value kovrin_scanned_ratio)" -v b="$ratio" 'BEGIN { exit !(a > b) }' || fail "night $nights scanned nothing more"
  ratio=$(value kovrin_scanned_ratio)
  ((status & 32)) || break
  stop=$(sed -n 's/.*was spent after sector \([0-9]*\).*/\1/p' "$dir/night.err")
  [[ -n $stop ]] || fail "night $nights: the budget was spent, the summary says not where: $(cat "$dir/night.err")"
  from=$((stop + 1))
  [[ $nights == 1 ]] && cp -a "$dir/state/$instance" "$dir/after-one-night"
done
((nights >= 2)) || fail "2 s of scan in budgets of 1 s took $nights night"
[[ $ratio == 1 ]] || fail "the nights scanned $ratio of the drive"
[[ $(value kovrin_bad_sectors) == 1 ]] || fail "bad sectors: $(value kovrin_bad_sectors)"

# A reader polling the metrics file while they are written again and again,
# from two states of the drive's statistics: each read is one whole file of
# the two (or the older one, before the first rename).
"$KOVRIN" report --boot "$dir/after-one-night" --format prometheus --output "$dir/one.prom" || fail "metrics of one night"
cp "$prom" "$dir/all.prom"
cmp -s "$dir/one.prom" "$dir/all.prom" && fail "the two states give the same metrics"
python3 - "$prom" "$dir/one.prom" "$dir/all.prom" "$dir/ready" "$dir/done" <<'EOF' &
import os, sys
path, one, every, ready, done = sys.argv[1:]
whole = {open(one, 'rb').read(), open(every, 'rb').read()}
reads = 0
open(ready, 'w').close()
while reads == 0 or not os.path.exists(done):
    with open(path, 'rb') as f:
        text = f.read()
    reads += 1
    if text not in whole:
        print(f'FAIL: read {reads} found {len(text)} bytes, not one whole metrics file:\n{text[-200:]}')
        sys.exit(1)
print(f'{reads} reads, each a whole file')
EOF
reader=$!
for ((k = 0; k < 500; k++)); do [[ -e $dir/ready ]] && break; sleep 0.01; done
[[ -e $dir/ready ]] || fail "the reader did not start"
for ((k = 0; k < 100; k++)); do
  boot=$dir/state/$instance
  ((k % 2)) && boot=$dir/after-one-night
  "$KOVRIN" report --boot "$boot" --format prometheus --output "$prom" || fail "metrics write $k"
done
touch "$dir/done"
wait "$reader" || fail "the reader found a metrics file half written"
leftovers=$(find "$dir/textfile" -type f ! -name "kovrin-$instance.prom")
[[ -z $leftovers ]] || fail "left beside the metrics: $leftovers"
# Every slot's metrics of one boot medium, a series per drive; no boot folder is refused.
mkdir -p "$dir/batch/HDDSTAT"
cp "$dir/state/$instance/HDDSTAT/HDD1.log" "$dir/batch/HDDSTAT/HDD1.log"
cp "$dir/after-one-night/HDDSTAT/HDD1.log" "$dir/batch/HDDSTAT/HDD3.log"
"$KOVRIN" report --boot "$dir/batch" --format prometheus >"$dir/batch.prom" || fail "metrics of every slot"
promtool check metrics <"$dir/batch.prom" || fail "promtool check metrics on every slot's metrics"
[[ $(grep -c '^kovrin_scanned_ratio{' "$dir/batch.prom") == 2 ]] || fail "not a series per drive: $(cat "$dir/batch.prom")"
said=$("$KOVRIN" report --boot "$dir/none" --format prometheus 2>&1) && fail "metrics of no boot folder: $said"
[[ $said == *"no boot folder"* ]] || fail "metrics of no boot folder: $said"

# The alert rules of doc/fleet.md, as Prometheus would load them.
sed -n '/^groups:/,/^```/p' "$SOURCE_DIR/doc/fleet.md" | sed '$d' >"$dir/rules.yml"
grep -q "alert:" "$dir/rules.yml" || fail "no alert rules found in doc/fleet.md"
promtool check rules "$dir/rules.yml" >/dev/null || fail "promtool check rules on doc/fleet.md's rules: $(promtool check rules "$dir/rules.yml" 2>&1)"

echo "PASS: the units verify, $nights nights of budgeted scans made one whole scan, metrics whole"
