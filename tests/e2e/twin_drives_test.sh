#!/usr/bin/env bash
# Two drives of one model and size with their own serials, scanned in turn
# from one boot folder (one customer's drive after another's): each keeps its
# own history, and each finds it again when it comes back, with its own read
# times and SMART snapshots.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-twins-e2e-XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
twin() {  # name, serial, defects after the bad sector
  echo "{\"sectors\": 20000, \"interface\": \"ATA\", \"model\": \"KV TWIN\", \"serial\": \"$2\",
         \"wwn\": \"5000C500A1B2C3D4\", \"defects\": [{\"first\": $3, \"kind\": \"bad\"}$4]}" >"$dir/$1.drive"
}
# Drive b has a slow sector: the twins' read times differ.
twin a TWIN-A 700 ""
twin b TWIN-B 900 ', {"first": 5000, "kind": "slow", "ms": 200}'
side="$dir/boot/HDDSTAT/side"
bads() { grep -o '^[0-9]*=B[0-9]*' "$dir/boot/HDDSTAT/HDD1.log" | tr '\n' ' '; }
# What the report of slot 1 says of the drive, its read times and its SMART.
seen() {
  "$KOVRIN" report --boot "$dir/boot" --slot 1 --format json >"$dir/report.json" || fail "no report of slot 1"
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1]))
print(json.dumps([d["drive"]["serial"], d["latency"], d["smart"]], sort_keys=True))' "$dir/report.json"
}
# SMART snapshots of the drive in slot 1 as smartctl would give them (a
# simulated drive has none): its serial and a count of its own.
plant_smart() {  # serial, reallocated sectors
  python3 - "$side" "$1" "$2" <<'PY'
import json, sys
side, serial, reallocated = sys.argv[1], sys.argv[2], int(sys.argv[3])
drive = json.load(open(side + "/HDD1.log.latency.json"))["drive"]
for when in ("before", "after"):
    smartctl = {"device": {"name": "/dev/sdz", "type": "sat"}, "model_name": "KV TWIN", "serial_number": serial,
                "smart_status": {"passed": True},
                "ata_smart_attributes": {"table": [{"id": 5, "name": "Reallocated_Sector_Ct", "value": 100, "worst": 100,
                                                     "thresh": 10, "raw": {"value": reallocated}}]}}
    json.dump({"drive": drive, "device": None, "smartctl": smartctl}, open(f"{side}/HDD1.log.smart-{when}.json", "w"))
PY
}

# drive, where its scan begins ("back": a repair refused for want of --yes,
# which brings the drive's history back and reads nothing), the bad records
# its slot holds after it. The second scans of each begin past the bad
# sectors: what the slot then holds of them is the drive's earlier history.
runs=("a|0|700=B1 " "b|0|900=B1 " "a|back|700=B1 " "a|10000|700=B1 " "b|back|900=B1 " "b|10000|900=B1 ")
declare -A own
for row in "${runs[@]}"; do
  IFS='|' read -r drive from want <<<"$row"
  if [[ $from == back ]]; then
    "$KOVRIN" scan --drive "$dir/$drive.drive" --boot "$dir/boot" --mode repair </dev/null 2>"$dir/err"
    code=$?
    [[ $code == 2 ]] || fail "$drive: a repair without --yes gave exit status $code: $(cat "$dir/err")"
    cp "$dir/err" "$dir/back-$drive.err"
    # Back with its history: the drive's own read times and SMART, as they were.
    [[ $(seen) == "${own[$drive]}" ]] || fail "$drive came back with another drive's side data:
$(seen)
not
${own[$drive]}"
  else
    "$KOVRIN" scan --drive "$dir/$drive.drive" --boot "$dir/boot" --mode scan --from "$from" </dev/null 2>"$dir/err"
    code=$?
    [[ $code == 1 || ( $from != 0 && $code == 0 ) ]] || fail "$drive: exit status $code: $(cat "$dir/err")"
  fi
  got=$(bads)
  [[ $got == "$want" ]] || fail "$drive from $from: the slot holds \"$got\", not \"$want\": $(cat "$dir/err")"
  if [[ $from == 0 ]]; then
    # A drive whose history is new has no SMART of the drive before it.
    smart=$(seen | python3 -c 'import json, sys; print(json.dumps(json.load(sys.stdin)[2]))')
    [[ $smart == '{"after": null, "before": null}' ]] || fail "$drive, new in the slot, shows another drive's SMART: $smart"
    plant_smart "TWIN-${drive^^}" "$([[ $drive == a ]] && echo 3 || echo 7)"
    own[$drive]=$(seen)
  fi
done
# kovrin scan speaks the screens' default language.
grep -qF "kovrin: 硬盘 1（serial TWIN-B, WWN 5000C500A1B2C3D4）以前的统计记录已恢复到 $dir/boot/HDDSTAT/HDD1.log" \
  "$dir/back-b.err" || fail "drive b is not told its history is back: $(cat "$dir/back-b.err")"
# Neither history went where the statistics' search (HDD*.*) would take it.
[[ $(cd "$dir/boot/HDDSTAT" && ls HDD*.* | tr '\n' ' ') == "HDD1.log " ]] || fail "more files match HDD*.*: $(ls "$dir/boot/HDDSTAT")"
kept=$(cd "$dir/boot/HDDSTAT" && ls -d '~KEPT'*)
[[ $(wc -l <<<"$kept") == 1 ]] && grep -q '^700=B1' "$dir/boot/HDDSTAT/$kept" || fail "drive a's history is not kept apart: $kept"
for suffix in latency smart-before smart-after; do
  [[ -f $side/$kept.$suffix.json ]] || fail "drive a's side file $suffix is not kept beside its history: $(ls "$side")"
done
# The report names the drive by what it said it is, in the schema's form.
"$KOVRIN" report "$dir/boot/HDDSTAT/HDD1.log" --format json >"$dir/report.json" || fail "no JSON report"
/usr/bin/python3 "$SOURCE_DIR/tests/e2e/validate_report.py" "$SOURCE_DIR/doc/report.schema.json" "$dir/report.json" ||
  fail "the JSON report does not match doc/report.schema.json"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1]))["drive"]
assert (d["serial"], d["wwn"]) == ("TWIN-B", "0x5000c500a1b2c3d4"), d' "$dir/report.json" ||
  fail "the report does not name drive b by its serial and WWN"
echo PASS
