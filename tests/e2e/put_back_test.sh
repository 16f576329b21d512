#!/usr/bin/env bash
# `kovrin scan` after a rewrite killed with patterns on the drive: without
# --put-back it shows the pending entry, writes nothing and ends with status
# 2; with it every sector gets its content back and the journal goes.
KOVRIN=${1:?kovrin binary}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-put-back-e2e-XXXXXX")
pid=""
trap '[[ -n $pid ]] && kill -9 "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A slow drive: each block transfer of a regeneration takes more than a second.
head -c $((4000 * 512)) /dev/urandom >"$dir/original.img"
cp "$dir/original.img" "$dir/disk.img"
echo '{"sectors": 4000, "model": "KV PUT BACK", "image": "disk.img", "mb_per_s": 0.05}' >"$dir/slow.drive"
scan() { "$KOVRIN" scan --drive "$dir/slow.drive" --boot "$dir/boot" --work "$dir/work" "$@" </dev/null; }

"$KOVRIN" scan --drive "$dir/slow.drive" --boot "$dir/boot" --work "$dir/work" --mode rewrite --yes </dev/null \
  >/dev/null 2>&1 &
pid=$!
# The first pattern on the drive means its entry is durable: the kill then
# cuts a regeneration off.
for ((k = 0; k < 3000; k++)); do
  cmp -s "$dir/original.img" "$dir/disk.img" || break
  kill -0 "$pid" 2>/dev/null || fail "the rewrite ended before a pattern was seen"
  sleep 0.01
done
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=""
cmp -s "$dir/original.img" "$dir/disk.img" && fail "no pattern on the drive to put back"
cp "$dir/disk.img" "$dir/cut.img"

scan --mode scan --from 0 --to 0 2>"$dir/refused.err"
code=$?
[[ $code == 2 ]] || fail "without --put-back: exit status $code, not 2: $(cat "$dir/refused.err")"
# In the screens' language, Chinese unless told: its UTF-8 on the terminal.
grep -q "kovrin scan:   .* 的记录；以下扇区保有图案或无法读取：" "$dir/refused.err" ||
  fail "the entry is not shown: $(cat "$dir/refused.err")"
grep -q -- "give --put-back" "$dir/refused.err" || fail "the refusal does not name --put-back: $(cat "$dir/refused.err")"
cmp -s "$dir/cut.img" "$dir/disk.img" || fail "without --put-back the drive was written"

scan --mode scan --from 0 --to 0 --put-back --lang en 2>"$dir/put.err"
code=$?
[[ $code == 0 ]] || fail "with --put-back: exit status $code, not 0: $(cat "$dir/put.err")"
grep -q "Put back and checked" "$dir/put.err" || fail "nothing said to be put back: $(cat "$dir/put.err")"
cmp -s "$dir/original.img" "$dir/disk.img" || fail "with --put-back the drive does not hold its content"
compgen -G "$dir/boot/KV*.UND" >/dev/null && fail "the journal is left after the put-back"

# A rewrite that runs to its end leaves no journal and nothing to tell of it.
echo '{"sectors": 4000, "model": "KV PUT BACK", "image": "disk.img"}' >"$dir/fast.drive"
"$KOVRIN" scan --drive "$dir/fast.drive" --boot "$dir/boot" --work "$dir/work" --mode rewrite --yes </dev/null \
  >/dev/null 2>"$dir/whole.err" || fail "the whole rewrite failed: $(cat "$dir/whole.err")"
grep -q "undo journal" "$dir/whole.err" && fail "a whole rewrite tells of its journal: $(cat "$dir/whole.err")"
compgen -G "$dir/boot/KV*.UND" >/dev/null && fail "the journal is left after a whole rewrite"
cmp -s "$dir/original.img" "$dir/disk.img" || fail "the whole rewrite changed the drive"
echo "ok"
