#!/usr/bin/env bash
# Two drives of one model and size with their own serials, scanned in turn
# from one boot folder (one customer's drive after another's): each keeps its
# own history, and each finds it again when it comes back.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-twins-e2e-XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
twin() {  # name, serial, bad sector
  echo "{\"sectors\": 20000, \"interface\": \"ATA\", \"model\": \"KV TWIN\", \"serial\": \"$2\",
         \"wwn\": \"5000C500A1B2C3D4\", \"defects\": [{\"first\": $3, \"kind\": \"bad\"}]}" >"$dir/$1.drive"
}
twin a TWIN-A 700
twin b TWIN-B 900
bads() { grep -o '^[0-9]*=B[0-9]*' "$dir/boot/HDDSTAT/HDD1.log" | tr '\n' ' '; }

# drive, where its scan begins, the bad records its slot holds after it. The
# second scans of each begin past the bad sectors: what the slot then holds
# of them is the drive's earlier history.
runs=("a|0|700=B1 " "b|0|900=B1 " "a|10000|700=B1 " "b|10000|900=B1 ")
for row in "${runs[@]}"; do
  IFS='|' read -r drive from want <<<"$row"
  "$KOVRIN" scan --drive "$dir/$drive.drive" --boot "$dir/boot" --mode scan --from "$from" </dev/null \
    2>"$dir/err"
  code=$?
  [[ $code == 1 || ( $from != 0 && $code == 0 ) ]] || fail "$drive: exit status $code: $(cat "$dir/err")"
  got=$(bads)
  [[ $got == "$want" ]] || fail "$drive from $from: the slot holds \"$got\", not \"$want\": $(cat "$dir/err")"
done
# kovrin scan speaks the screens' default language.
grep -qF "kovrin: 硬盘 1（serial TWIN-B, WWN 5000C500A1B2C3D4）以前的统计记录已恢复到 $dir/boot/HDDSTAT/HDD1.log" \
  "$dir/err" || fail "drive b is not told its history is back: $(cat "$dir/err")"
# Neither history went where the statistics' search (HDD*.*) would take it.
[[ $(cd "$dir/boot/HDDSTAT" && ls HDD*.* | tr '\n' ' ') == "HDD1.log " ]] || fail "more files match HDD*.*: $(ls "$dir/boot/HDDSTAT")"
kept=$(cd "$dir/boot/HDDSTAT" && ls -d '~KEPT'*)
[[ $(wc -l <<<"$kept") == 1 ]] && grep -q '^700=B1' "$dir/boot/HDDSTAT/$kept" || fail "drive a's history is not kept apart: $kept"
# The report names the drive by what it said it is, in the schema's form.
"$KOVRIN" report "$dir/boot/HDDSTAT/HDD1.log" --format json >"$dir/report.json" || fail "no JSON report"
/usr/bin/python3 "$SOURCE_DIR/tests/e2e/validate_report.py" "$SOURCE_DIR/doc/report.schema.json" "$dir/report.json" ||
  fail "the JSON report does not match doc/report.schema.json"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1]))["drive"]
assert (d["serial"], d["wwn"]) == ("TWIN-B", "0x5000c500a1b2c3d4"), d' "$dir/report.json" ||
  fail "the report does not name drive b by its serial and WWN"
echo PASS
