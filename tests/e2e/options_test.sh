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
# A scan's budget: whole numbers with units in the order d h m s (or seconds
# alone), from 1 s to 7 days; one it takes leaves the missing drive to refuse.
for budget in 0 0s 8d 604801 1h30 30m1h 1m2m h 1.5h -1h; do
  expect_refused "--budget $budget" "--budget takes a time" scan --mode scan --budget "$budget"
done
for budget in 45 45s 90m 1h30m 2d 1d23h59m59s 7d 604800; do
  expect_refused "--budget $budget" "name the one drive" scan --mode scan --budget "$budget"
done

# Each command's --help (and -h) lists every option it takes, on standard
# output; a bad option is one line naming it and the help, with status 2.
host_options="--demo --drive --boot --work --boot-floppy --list --io-timeout --erc --block-layer --max-temp --lang --help --version"
helps=(
  "|$host_options scan report"
  "scan|--drive --demo --mode --from --to --continue --continue-or-start --budget --yes --put-back --boot --work --boot-floppy --io-timeout --erc --block-layer --max-temp --lang --help"
  "report|--slot --boot --format --block-size --partition --first-sector --sectors --lang --output --help"
)
for row in "${helps[@]}"; do
  command=${row%%|*}
  name="kovrin${command:+ $command}"
  for flag in --help -h; do
    out=$("$KOVRIN" $command $flag 2>"$dir/err"); code=$?
    [[ $code == 0 && ! -s $dir/err ]] || { echo "FAIL: $name $flag: status $code, stderr: $(cat "$dir/err")"; exit 1; }
    for option in ${row#*|}; do
      grep -qE -- "(^|[ [])$option( |,|\]|$)" <<<"$out" || { echo "FAIL: $name $flag does not list $option"; exit 1; }
    done
  done
  for bad in "--foo|unknown option --foo" "--lang|option --lang needs a value"; do
    out=$("$KOVRIN" $command ${bad%%|*} 2>"$dir/err" </dev/null); code=$?
    want="$name: ${bad#*|}; $name --help lists the options"
    [[ $code == 2 && -z $out && $(cat "$dir/err") == "$want" ]] ||
      { echo "FAIL: $name ${bad%%|*}: status $code, stdout '$out', stderr not the one line '$want':"; cat "$dir/err"; exit 1; }
  done
done
# This build's semantic version (with the commits since the release and the commit between releases),
# then the original's whose screens and files it keeps.
version=$("$KOVRIN" --version)
[[ $version =~ ^kovrin\ [0-9]+\.[0-9]+\.[0-9]+(\+[0-9]+\.g[0-9a-f]{10})?$'\n'.*"KOVRIN V2013 05 08"$ ]] ||
  { echo "FAIL: --version: $version"; exit 1; }
echo PASS
