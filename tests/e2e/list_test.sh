#!/usr/bin/env bash
# kovrin --list prints the drives as the drive choice screen numbers them,
# one line each, and every drive it passes over with the reason; it takes no
# screen and ends with 0. Loop devices (needs root) show a free, a mounted
# and a held block device.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-list-XXXXXX")
loops=() holder=""
cleanup() {
  [[ -n $holder ]] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  mountpoint -q "$dir/mnt" 2>/dev/null && umount "$dir/mnt"
  for l in "${loops[@]}"; do losetup -d "$l"; done
  rm -rf "$dir"
}
trap cleanup EXIT
fails=0
expect_list() {
  local what=$1 expected=$2; shift 2
  local out code
  out=$("$KOVRIN" --list "$@" </dev/null 2>&1); code=$?
  if [[ $code != 0 || $out != "$expected" ]]; then
    echo "FAIL: $what (exit code $code)"; diff <(echo "$expected") <(echo "$out"); fails=1
  fi
}

cp "$SOURCE_DIR/drives/failing.drive" "$SOURCE_DIR/drives/usb-4k.drive" "$dir/"
for n in 4294967296 8589934592 4294967297; do echo "{\"sectors\": $n, \"interface\": \"SCSI\", \"port\": 7}" >"$dir/$n.drive"; done
cd "$dir" || exit 1
expect_list "drive files, relative paths as given" \
"80h  HDD 1  failing.drive  model \"KV FAILING DISK\"  serial \"KV-SIM\"  4000000 sectors  2048000000 bytes  512-byte sectors  SATA port 3
81h  HDD 2  usb-4k.drive  no model  no serial  30000000 sectors  122880000000 bytes  4096-byte sectors  USB
passed over  gone.drive: No such file or directory" \
  --drive failing.drive --drive usb-4k.drive --drive gone.drive
expect_list "sizes that are multiples of 2^32 sectors" \
"80h  HDD 1  4294967296.drive  no model  no serial  4294967296 sectors  2199023255552 bytes  512-byte sectors  SCSI port 7
81h  HDD 2  8589934592.drive  no model  no serial  8589934592 sectors  4398046511104 bytes  512-byte sectors  SCSI port 7
82h  HDD 3  4294967297.drive  no model  no serial  4294967297 sectors  2199023256064 bytes  512-byte sectors  SCSI port 7" \
  --drive 4294967296.drive --drive 8589934592.drive --drive 4294967297.drive
expect_list "the demo drive" \
"80h  HDD 1  (the built-in demo drive)  model \"KOVRIN DEMO DRIVE 4G\"  serial \"KV-SIM\"  8388608 sectors  4294967296 bytes  512-byte sectors  SATA port 1" \
  --demo
# A file name with escape sequences and newlines reaches the terminal escaped:
# in the list, in a passed-over line, in a set-up refusal.
evil=$'ev\e[2Jil\n.drive'
cp failing.drive "$evil"
out=$("$KOVRIN" --list --drive "$evil" --drive $'gone\e]0;x\a.drive' 2>&1); code=$?
[[ $code == 0 && $out != *[$'\e\a']* && $(wc -l <<<"$out") == 2 && $out == *'HDD 1  ev\e[2Jil\n.drive  model "KV'* &&
   $out == *'passed over  gone\e]0;x\x07.drive: No such file or directory'* ]] ||
  { echo "FAIL: control characters in paths: $code"; printf '%q\n' "$out"; fails=1; }
out=$("$KOVRIN" scan --drive $'gone\e[31m\n.drive' --mode scan </dev/null 2>&1); code=$?
[[ $code == 2 && $out == 'kovrin scan: gone\e[31m\n.drive: No such file or directory' ]] ||
  { echo "FAIL: control characters in a refusal: $code"; printf '%q\n' "$out"; fails=1; }
echo '{"sectors": 1000}' >tiny.drive
out=$("$KOVRIN" scan --drive tiny.drive --boot $'boot\e[2J' --mode scan </dev/null 2>&1); code=$?
[[ $code == 0 && $out != *$'\e[2J'* && $out == *'statistics saved in '*'/boot\e[2J/HDDSTAT/HDD1.log'* ]] ||
  { echo "FAIL: control characters in the scan's summary: $code"; printf '%q\n' "$out"; fails=1; }
out=$("$KOVRIN" report $'gone\e[2J.log' 2>&1); code=$?
[[ $code == 2 && $out == 'kovrin report: gone\e[2J.log: No such file or directory' ]] ||
  { echo "FAIL: control characters in a report's refusal: $code"; printf '%q\n' "$out"; fails=1; }
out=$("$KOVRIN" --list --drive failing.drive --drive ./failing.drive 2>&1); code=$?
[[ $code == 2 && $out == *"./failing.drive is named twice"* ]] || { echo "FAIL: a drive named twice: $code $out"; fails=1; }

if [[ $(id -u) != 0 ]] || ! losetup --version >/dev/null 2>&1 || [[ ! -e /dev/loop-control ]]; then
  echo "SKIP (loop devices): they need root, losetup and /dev/loop-control"
else
  for name in free mounted held; do
    truncate -s 8M "$name.img"
    loops+=("$(losetup --find --show "$name.img")") || { echo "FAIL: losetup"; exit 1; }
  done
  free=${loops[0]} mounted=${loops[1]} held=${loops[2]}
  mkdir mnt
  mkfs.ext4 -q "$mounted" && mount "$mounted" mnt || { echo "FAIL: cannot mount $mounted"; exit 1; }
  python3 -c 'import os, sys, time; os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL); print(flush=True); time.sleep(600)' \
    "$held" >held.ready &
  holder=$!
  for ((k = 0; k < 50; k++)); do [[ -s held.ready ]] && break; sleep 0.1; done
  expect_list "loop devices: free, mounted, held" \
"80h  HDD 1  $free  no model  no serial  16384 sectors  8388608 bytes  512-byte sectors  no interface
passed over  $mounted: mounted on $dir/mnt
passed over  $held: in use by another program" \
    --drive "$free" --drive "$mounted" --drive "$held"
  # The screens refuse them before they start, in the session's language
  # (Chinese unless told).
  while IFS='|' read -r lang drive why; do
    out=$("$KOVRIN" ${lang:+--lang "$lang"} --drive "$drive" --boot "$dir/boot" </dev/null 2>&1); code=$?
    [[ $code == 2 && $out == "kovrin: $drive$why" ]] ||
      { echo "FAIL: the screens' refusal of $drive (${lang:-zh}): $code"; printf '%s\n' "$out"; fails=1; }
  done <<END
en|$mounted|: mounted on $dir/mnt
|$mounted|：挂载于 $dir/mnt
en|$held|: in use by another program
|$held|：正被另一个程序使用
END
  mkdir -p mnt/boot
  expect_list "the disk that holds the boot folder" \
"no drives
passed over  $mounted: mounted on $dir/mnt (the disk kovrin was started from: it holds the boot folder $dir/mnt/boot, where the statistics live)" \
    --drive "$mounted" --boot "$dir/mnt/boot"
  ln -s "$free" free-link
  out=$("$KOVRIN" --list --drive "$free" --drive free-link 2>&1); code=$?
  [[ $code == 2 && $out == *"free-link is named twice"* ]] || { echo "FAIL: a device named twice: $code $out"; fails=1; }
fi
((fails == 0)) && echo PASS
exit $fails
