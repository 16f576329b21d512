#!/usr/bin/env bash
# The manual page renders without a warning and has an entry for every option that
# kovrin --help lists, and under COMMANDS for every option of kovrin scan --help,
# kovrin batch --help and kovrin report --help.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
page=$SOURCE_DIR/doc/kovrin.1
command -v groff >/dev/null || { echo "FAIL: groff is not installed (scripts/install-deps)"; exit 1; }
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || { echo "FAIL: groff warns:"; echo "$warnings"; exit 1; }
page_text=$(groff -man -Tutf8 -P -cbou "$page" 2>/dev/null)
# A section as text (a heading at the margin) or a subsection (a heading at 3).
section() { awk -v h="$1" '/^[A-Z]/ || /^   [^ ]/ {on = ($0 == h)} on' <<<"$page_text"; }
fails=0
# An entry starts with its option at the indent.
check() {
  local heading=$1 options
  shift
  options=$(section "$heading")
  [[ -n $options ]] || { echo "FAIL: the manual page has no section $heading"; fails=1; }
  for option in $("$KOVRIN" "$@" --help | grep -oE '^  -[-a-z]+|, --[a-z-]+' | grep -oE -- '--?[a-z][-a-z]*'); do
    grep -qE -- "^ {7}(-[-a-z]+, )*$option( |,|$)" <<<"$options" ||
      { echo "FAIL: the manual page does not document $* $option under $heading"; fails=1; }
  done
}
check OPTIONS
check "   kovrin scan" scan
check "   kovrin batch" batch
check "   kovrin report" report
((fails == 0)) && echo PASS
exit $fails
