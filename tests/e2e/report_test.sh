#!/usr/bin/env bash
# `kovrin report` as a user runs it: a slot's statistics found on the boot
# medium and left as they were, the badblocks list taken by mke2fs, and the
# HTML page's drive map seen in a picture taken by headless Chromium.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-report-e2e-XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
kinds=$SOURCE_DIR/tests/golden/report/kinds.log

# The slot's file is found by its name in any case, and nothing on the boot medium changes.
mkdir -p "$dir/boot/HDDSTAT"
cp "$kinds" "$dir/boot/HDDSTAT/hdd2.LOG"
chmod a-w "$dir/boot/HDDSTAT/hdd2.LOG" "$dir/boot/HDDSTAT"
before=$(cd "$dir/boot" && find . -printf '%p %s %T@\n' | sort)
"$KOVRIN" report --boot "$dir/boot" --slot 2 --format json >"$dir/slot.json" || fail "report of slot 2 failed"
after=$(cd "$dir/boot" && find . -printf '%p %s %T@\n' | sort)
chmod u+w "$dir/boot/HDDSTAT"
[[ $before == "$after" ]] || fail "the boot medium changed: $before / $after"
python3 - "$dir/slot.json" "$("$KOVRIN" --version | head -1)" <<'PY' || fail "slot 2 report"
import json, sys
r = json.load(open(sys.argv[1]))
assert "kovrin " + r["tool"]["version"] == sys.argv[2], (r["tool"], sys.argv[2])
assert r["drive"]["slot"] == 2 and r["drive"]["sectors"] == 132080, r["drive"]
assert r["counts"]["bad"] == 8 and r["counts"]["bad_zones"], r["counts"]
PY

# The file is read where it stands: no copy of it anywhere, no temporary folder needed.
TMPDIR=$dir/no-such-folder "$KOVRIN" report "$kinds" --format json >"$dir/no-temp.json" ||
  fail "a report needs a temporary folder"
"$KOVRIN" report "$kinds" --format json | cmp -s - "$dir/no-temp.json" || fail "another report without a temporary folder"

# Refusals: exit code 2 and a message naming the trouble.
expect_refused() {
  local what=$1 mention=$2; shift 2
  local out code
  out=$("$KOVRIN" report "$@" 2>&1 </dev/null); code=$?
  [[ $code == 2 ]] || fail "$what: exit code $code, not 2: $out"
  [[ $out == *"$mention"* ]] || fail "$what: message does not mention $mention: $out"
}
expect_refused "missing slot" "drive 3" --boot "$dir/boot" --slot 3
expect_refused "not a statistics file" "not a statistics file" "$SOURCE_DIR/README.md"
expect_refused "badblocks without block size" "--block-size" "$kinds" --format badblocks
expect_refused "unknown format" "--format" "$kinds" --format pdf
help=$("$KOVRIN" report --help)
for option in --slot --boot --format --block-size --output; do
  [[ $help == *"$option"* ]] || fail "report --help does not list $option"
done

# Files that are no statistics file are refused at once: a FIFO is never waited on.
mkfifo "$dir/fifo"
expect_refused "a FIFO" "is a FIFO" "$dir/fifo"
ln -s /dev/zero "$dir/zero.log"
expect_refused "a device" "is a device" "$dir/zero.log"
mkdir -p "$dir/fifo-boot/HDDSTAT"
mkfifo "$dir/fifo-boot/HDDSTAT/HDD1.log"
expect_refused "a slot's FIFO" "is a FIFO" --boot "$dir/fifo-boot" --slot 1
ln -s "$kinds" "$dir/fifo-boot/HDDSTAT/HDD2.log"
expect_refused "a slot's link" "is a symbolic link" --boot "$dir/fifo-boot" --slot 2

# Side files that are a FIFO or a link to /dev/zero are passed over and said so; the report is written.
mkdir -p "$dir/side-test/side"
cp "$kinds" "$dir/side-test/HDD2.log"
mkfifo "$dir/side-test/side/HDD2.log.latency.json"
ln -s /dev/zero "$dir/side-test/side/HDD2.log.smart-before.json"
out=$(timeout 60 "$KOVRIN" report "$dir/side-test/HDD2.log" --format json 2>"$dir/side.err" </dev/null); code=$?
[[ $code == 0 ]] || fail "side files of the wrong kind: exit code $code: $(cat "$dir/side.err")"
grep -q "latency.json is a FIFO" "$dir/side.err" || fail "the FIFO side file is not told: $(cat "$dir/side.err")"
grep -q "smart-before.json is a symbolic link" "$dir/side.err" || fail "the linked side file is not told: $(cat "$dir/side.err")"
python3 -c 'import json, sys; r = json.loads(sys.argv[1]); assert r["latency"] is None' "$out" || fail "latency from a FIFO"
printf '%s\n' "$out" >"$dir/side.json"

# Every JSON report written here, and one of each statistics file of the
# tests, in both languages, matches the schema; one that it must refuse
# (the time as the statistics file writes it) does not.
validate() { /usr/bin/python3 "$SOURCE_DIR/tests/e2e/validate_report.py" "$SOURCE_DIR/doc/report.schema.json" "$@"; }
reports=("$dir/slot.json" "$dir/no-temp.json" "$dir/side.json")
while IFS= read -r -d '' log; do
  grep -q "Termination:" "$log" || continue
  for lang in en zh; do
    name=$dir/golden-$lang-$(basename "$(dirname "$log")")-$(basename "$log").json
    "$KOVRIN" report "$log" --format json --lang $lang >"$name" || fail "report of $log"
    reports+=("$name")
  done
done < <(find "$SOURCE_DIR/tests/golden" -name '*.log' -print0)
((${#reports[@]} >= 9)) || fail "too few statistics files among the golden files: ${reports[*]}"
validate "${reports[@]}" || fail "a JSON report does not match doc/report.schema.json"
python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); r["created"] = "Tue Dec 22 08:00:00 2026"; print(json.dumps(r))' \
  "$dir/slot.json" >"$dir/wrong.json"
validate "$dir/wrong.json" >/dev/null && fail "the schema takes a time without its offset"

# A report that cannot be written whole fails: exit 2 and a message, never a short report that passes.
for format in html text json; do
  out=$("$KOVRIN" report "$kinds" --format "$format" 2>&1 >/dev/full); code=$?
  [[ $code == 2 && $out == *"No space left on device"* ]] || fail "$format to /dev/full: exit code $code: $out"
done
out=$("$KOVRIN" report --help 2>&1 >/dev/full); code=$?
[[ $code == 2 ]] || fail "help to /dev/full: exit code $code: $out"
# --output to a full file system leaves no file at all, and what stood there as it was.
if [[ $EUID == 0 ]] && mkdir -p "$dir/full" && mount -t tmpfs -o size=8k tmpfs "$dir/full" 2>/dev/null; then
  trap 'umount "$dir/full"; rm -rf "$dir"' EXIT
  echo "old list" >"$dir/full/bad.list"
  head -c 4096 /dev/zero >"$dir/full/filler" 2>/dev/null
  out=$("$KOVRIN" report "$kinds" --format html --output "$dir/full/bad.list" 2>&1); code=$?
  [[ $code == 2 && $out == *"No space left on device"* ]] || fail "--output to a full medium: exit code $code: $out"
  [[ $(ls "$dir/full") == $'bad.list\nfiller' ]] || fail "a half-written report is left: $(ls "$dir/full")"
  [[ $(cat "$dir/full/bad.list") == "old list" ]] || fail "the file in its place was changed"
  umount "$dir/full"
  trap 'rm -rf "$dir"' EXIT
else
  echo "not root or no tmpfs: the full file system case is left out"
fi
"$KOVRIN" report "$kinds" --format badblocks --block-size 4096 --output "$dir/bad-output.list" || fail "--output"

# The badblocks list is what mke2fs takes: the new file system holds exactly these bad blocks.
"$KOVRIN" report "$kinds" --format badblocks --block-size 4096 >"$dir/bad.list" || fail "badblocks list"
truncate -s $((132080 * 512)) "$dir/fs.img"
mke2fs -q -F -b 4096 -l "$dir/bad.list" "$dir/fs.img" || fail "mke2fs refused the list"
diff <(dumpe2fs -b "$dir/fs.img" 2>/dev/null) "$dir/bad.list" || fail "mke2fs recorded other bad blocks"
cmp "$dir/bad.list" "$dir/bad-output.list" || fail "--output wrote another list than standard output"

# The HTML page in Chromium: each map cell of the fixture in the screen's colour.
command -v chromium >/dev/null || fail "chromium is not installed (scripts/install-deps)"
"$KOVRIN" report "$kinds" --format html >"$dir/page.html" || fail "html report"
sandbox=()
[[ $EUID == 0 ]] && sandbox=(--no-sandbox)
timeout 120 chromium --headless "${sandbox[@]}" --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$dir/profile" \
  --force-device-scale-factor=1 --hide-scrollbars --window-size=900,400 --screenshot="$dir/shot.png" \
  "file://$dir/page.html" >"$dir/chromium.log" 2>&1
[[ -s $dir/shot.png ]] || { cat "$dir/chromium.log"; fail "chromium took no picture"; }
python3 - "$dir/shot.png" <<'PY' || fail "map colours in the picture"
import collections, struct, sys, zlib

def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    raw, bpp = zlib.decompress(idat), 4 if colour == 6 else 3
    stride, rows, prev = width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return lambda x, y: "#%02x%02x%02x" % tuple(rows[y][x * bpp:x * bpp + 3])

pixel = read_png(sys.argv[1])
# Cell (c, r) of the map is 12 x 18 pixels from (16 + 12c, 56 + 18r): its fill,
# and for a letter the letter's colour somewhere in it.
def cell(c, r):
    return collections.Counter(pixel(16 + 12 * c + dx, 56 + 18 * r + dy) for dx in range(12) for dy in range(18))

# Letters in black or white, whichever stands out from the cell.
expected = {0: ("#aaaaaa", None), 1: ("#ff5555", "#000000"), 2: ("#00aaaa", "#000000"),
            3: ("#aa00aa", "#ffffff"), 4: ("#aa0000", "#ffffff"), 5: ("#ffffff", "#000000"),
            6: ("#aa0000", "#ffffff"), 7: ("#ff5555", "#000000"), 8: ("#aa00aa", "#ffffff"),
            9: ("#aa0000", "#ffffff"), 10: ("#aa00aa", "#ffffff"), 11: ("#ff5555", "#000000"),
            64: ("#aaaaaa", None), 65: ("#aaaaaa", None), 259: ("#aaaaaa", None),
            260: ("#2b2b2b", None), 519: ("#2b2b2b", None)}
bad = []
for index, (fill, letter) in expected.items():
    colours = cell(index % 65, index // 65)
    top = colours.most_common(1)[0][0]
    if top != fill or (letter and colours[letter] < 3) or (not letter and colours[fill] != 12 * 18):
        bad.append("cell %d: %s" % (index, colours.most_common(4)))
# A bad-again cell's "R" is the repaired one's: a frame in its letter's colour
# tells it apart without colours; a repaired cell has none.
for index, framed in ((4, True), (9, True), (2, False), (6, False)):
    corner = pixel(16 + 12 * (index % 65), 56 + 18 * (index // 65))
    if (corner == expected[index][1]) != framed:
        bad.append("cell %d: corner %s" % (index, corner))
assert not bad, "\n".join(bad)
PY
echo PASS
