#!/usr/bin/env bash
# kovrin batch on a terminal: one table redrawn in place, its rows where
# they started while drives end, a row's key stops that drive alone, q stops
# the rest, each saves, and the terminal is given back as it was.
source "$(dirname "$0")/lib.sh"
d=$E2E_DIR
drive() { echo "{\"sectors\": $2, \"interface\": \"SATA\", \"model\": \"KV TABLE $1\", \"serial\": \"KVT-$1\", \"mb_per_s\": $3}" >"$d/$1.drive"; }
drive quick 100000 200
drive long1 4000000 40
drive long2 4000000 40
mkdir -p "$d/boot"
e2e_run "$KOVRIN batch $d/quick.drive $d/long1.drive $d/long2.drive --boot $d/boot --mode scan; echo STATUS=\$?; stty -a | tr ' ;' '\n\n' | grep -x -- '-\?icanon'"

# The screen row (from 1) that shows TEXT.
row_of() { e2e_screen | grep -n -F -- "$1" | cut -d: -f1 | tr '\n' ' '; }
e2e_wait_for "HDD3"
header=$(row_of "SLOT")
rows="$(row_of HDD1)$(row_of HDD2)$(row_of HDD3)"
[[ $rows =~ ^[0-9]+\ [0-9]+\ [0-9]+\ $ ]] || fail "not one row per drive: $rows"
e2e_wait_for "clean"
[[ $(row_of quick.drive) == "$(row_of HDD1)" && $(row_of clean) == "$(row_of HDD1)" ]] ||
  fail "the ended drive's verdict is not on its own row"
e2e_wait_until '[[ $(e2e_row "$(row_of HDD2)") =~ \ [1-9][0-9]*\.[0-9]%\  ]]' || fail "the second drive shows no progress"
e2e_keys 2
e2e_wait_until '[[ $(e2e_row "$(row_of HDD2)") == *stopped* ]]' || fail "key 2 did not stop the second drive"
[[ $(e2e_row "$(row_of HDD3)") == *running* ]] || fail "key 2 stopped the third drive too"
[[ $(row_of "SLOT") == "$header" && "$(row_of HDD1)$(row_of HDD2)$(row_of HDD3)" == "$rows" ]] ||
  fail "the rows moved: header $(row_of SLOT), rows $(row_of HDD1)$(row_of HDD2)$(row_of HDD3), were $header, $rows"
e2e_keys q
e2e_wait_for "STATUS=0" 60
# Each stopped drive saved the part it scanned.
for slot in 2 3; do
  records=$(tr -d '\r' <"$d/boot/HDDSTAT/HDD$slot.log" | grep -E '^[0-9]+=[A-Z][0-9]+$' | tr '\n' ' ')
  [[ $records =~ ^0=S1\ [0-9]+=L1\ $ && $records != "0=S1 3999999=L1 " ]] || fail "slot $slot holds \"$records\""
done
e2e_wait_for "EXIT-CODE"
[[ $(e2e_screen | grep -x -- '-\?icanon') == icanon ]] || fail "the terminal was left without line editing"

# A batch that dies of a signal gives the terminal back all the same.
for signal in QUIT SEGV; do
  rm -f "$d/pid"
  e2e_run "sh -c 'echo \$\$ >$d/pid; exec $KOVRIN batch $d/long1.drive --boot $d/boot-$signal --mode scan'; stty -a | tr ' ;' '\n\n' | grep -x -- '-\?icanon'"
  e2e_wait_for "HDD1"
  kill -s "$signal" "$(cat "$d/pid")"
  e2e_wait_for "EXIT-CODE"
  [[ $(e2e_screen | grep -x -- '-\?icanon') == icanon ]] || fail "SIG$signal left the terminal without line editing"
done
echo PASS
