#!/usr/bin/env bash
# Bad command lines and drive files end with a message and exit code 2
# before the screen is taken.
KOVRIN=${1:?kovrin binary}
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-opt-XXXXXX")
trap 'rm -rf "$dir"' EXIT
expect_refused() {
  local what=$1 mention=$2; shift 2
  local out code
  out=$("$KOVRIN" "$@" 2>&1 </dev/null); code=$?
  [[ $code == 2 ]] || { echo "FAIL: $what: exit code $code, not 2"; echo "$out"; exit 1; }
  [[ $out == *"$mention"* ]] || { echo "FAIL: $what: message does not mention $mention:"; echo "$out"; exit 1; }
  [[ $out != *$'\e['* ]] || { echo "FAIL: $what: the screen was taken"; exit 1; }
}
expect_refused "unknown option" "--bogus" --bogus
expect_refused "missing value" "--drive" --drive
echo '{"sectors": 1000, "defects": [{"first": 2000, "kind": "bad"}]}' > "$dir/beyond.drive"
expect_refused "defect beyond the end" "beyond.drive" --drive "$dir/beyond.drive" --boot "$dir/b" --work "$dir/w"
echo '{"sectors": 1000, "colour": "red"}' > "$dir/unknown.drive"
expect_refused "unknown field" "colour" --drive "$dir/unknown.drive" --boot "$dir/b" --work "$dir/w"
echo '{"sectors": 1e400}' > "$dir/huge.drive"
expect_refused "number beyond any type" 'field "sectors": number out of range' --drive "$dir/huge.drive" --boot "$dir/b" --work "$dir/w"
head -c 1000 /dev/zero > "$dir/short.img"
echo '{"sectors": 2, "image": "short.img"}' > "$dir/short.drive"
expect_refused "image smaller than the drive" "the drive needs 1024" --drive "$dir/short.drive" --boot "$dir/b" --work "$dir/w"
[[ $(stat -c %s "$dir/short.img") == 1000 ]] || { echo "FAIL: the short image changed size"; exit 1; }
expect_refused "missing drive file" "nothere.drive" --drive "$dir/nothere.drive" --boot "$dir/b" --work "$dir/w"
"$KOVRIN" --help | grep -q -- "--demo" || { echo "FAIL: --help does not list --demo"; exit 1; }
"$KOVRIN" --version | grep -q "V2013 05 08" || { echo "FAIL: --version"; exit 1; }
echo PASS
