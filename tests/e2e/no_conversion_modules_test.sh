#!/usr/bin/env bash
# A system without the C library's conversion modules (a minimal rescue
# system): the Chinese screens still show their characters. The modules'
# folder is hidden under an empty one in a mount namespace of this test's own.
if [[ -z ${KOVRIN_GCONV_HIDDEN:-} ]]; then
  [[ $(id -u) == 0 ]] || { echo "SKIP: hiding the conversion modules needs root (a mount namespace)"; exit 77; }
  exec env KOVRIN_GCONV_HIDDEN=1 unshare --mount --propagation private bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
modules=$(find /usr/lib /usr/lib64 -maxdepth 3 -name gconv-modules -printf '%h\n' 2>/dev/null | head -1)
[[ -n $modules ]] || fail "no conversion modules found to hide"
mkdir -p "$E2E_DIR/empty"
mount --bind "$E2E_DIR/empty" "$modules" || fail "cannot hide $modules"
printf '\xb8\xf1' | iconv -f GBK -t UTF-8 >/dev/null 2>&1 && fail "iconv still converts GBK: the modules are not hidden"
e2e_start --demo
e2e_wait_for "KOVRIN V2013 05 08"
e2e_wait_for "格式限制"
e2e_screen | grep -q $'\xef\xbf\xbd' && fail "a character shows as U+FFFD"
e2e_wait_for "仅仅发现一个磁盘"
e2e_keys Escape
e2e_wait_for "EXIT-CODE=0"
echo PASS
