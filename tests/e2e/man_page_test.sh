#!/usr/bin/env bash
# The manual page renders without a warning and has an entry for every option that
# kovrin --help lists.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
page=$SOURCE_DIR/doc/kovrin.1
command -v groff >/dev/null || { echo "FAIL: groff is not installed (scripts/install-deps)"; exit 1; }
warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || { echo "FAIL: groff warns:"; echo "$warnings"; exit 1; }
# The OPTIONS section as text: an entry starts with its option at the indent.
options=$(groff -man -Tutf8 -P -cbou "$page" 2>/dev/null | awk '/^[A-Z]/ {on = ($0 == "OPTIONS")} on')
fails=0
for option in $("$KOVRIN" --help | grep -oE '^  -[-a-z]+|, --[a-z-]+' | grep -oE -- '--?[a-z][-a-z]*'); do
  grep -qE -- "^ {7}(-[-a-z]+, )*$option( |,|$)" <<<"$options" || { echo "FAIL: the manual page does not document $option"; fails=1; }
done
((fails == 0)) && echo PASS
exit $fails
