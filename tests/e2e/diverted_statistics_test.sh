#!/usr/bin/env bash
# A boot medium that refuses the statistics: they are saved in the private
# work folder instead, which then outlives the run (and the next start), and
# the closing notes say where they are and why. A symbolic link is never
# followed out of the boot folder.
KOVRIN=${1:?kovrin binary}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-diverted-e2e-XXXXXX")
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
echo '{"sectors": 20000, "interface": "ATA", "model": "KV DIVERTED", "defects": [{"first": 700, "kind": "bad"}]}' \
  >"$dir/drive.drive"

# name, set-up of the boot folder $boot (outside it: $away), why the note gives
cases=(
  "folder-link|mkdir \$away; ln -s \$away \$boot/HDDSTAT|\$boot/HDDSTAT is a symbolic link, which is not followed"
  "file-link|mkdir \$away \$boot/HDDSTAT; echo elsewhere >\$away/HDD1.log; ln -s \$away/HDD1.log \$boot/HDDSTAT/HDD1.log|\$boot/HDDSTAT/HDD1.log is a symbolic link, which is not followed"
  "folder-a-file|echo a file >\$boot/HDDSTAT|\$boot/HDDSTAT is not a folder"
  "read-only|chmod a-w \$boot|the folder of \$boot/HDDSTAT is read-only"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name setup why <<<"$row"
  boot=$dir/$name/boot away=$dir/$name/away
  export TMPDIR=$dir/$name/tmp
  mkdir -p "$boot" "$TMPDIR"
  eval "$setup"
  why=$(eval echo "\"$why\"")
  "$KOVRIN" scan --drive "$dir/drive.drive" --boot "$boot" --mode scan --lang en </dev/null 2>"$dir/$name.err"
  code=$?
  [[ $code == 17 ]] || fail "$name: exit status $code, not 17 (bad sectors, statistics not on the boot medium): $(cat "$dir/$name.err")"
  kept=$(find "$TMPDIR" -maxdepth 1 -name 'kovrin-work-*')
  [[ -d $kept ]] || fail "$name: the private work folder holding the statistics is gone"
  grep -q "^700=B1" "$kept/HDDSTAT/HDD1.log" || fail "$name: the statistics are not in $kept/HDDSTAT/HDD1.log"
  grep -qF "kovrin: the statistics of drive 1 are in $kept/HDDSTAT/HDD1.log (the boot medium refused them: $why)" \
    "$dir/$name.err" || fail "$name: the note does not say where and why: $(cat "$dir/$name.err")"
  if [[ -d $away ]]; then
    [[ $(ls -A "$away") == "$( [[ $name == file-link ]] && echo HDD1.log)" ]] || fail "$name: written through the link"
    [[ $name != file-link || $(cat "$away/HDD1.log") == elsewhere ]] || fail "$name: the link's target changed"
  fi
  # The next start leaves the folder with statistics where it is.
  "$KOVRIN" scan --drive "$dir/drive.drive" --boot "$dir/$name/boot-good" --mode scan </dev/null 2>/dev/null
  [[ -f $kept/HDDSTAT/HDD1.log ]] || fail "$name: the next start removed the diverted statistics"
done
echo PASS
