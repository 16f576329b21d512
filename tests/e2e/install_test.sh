#!/usr/bin/env bash
# cmake --install puts the program, its manual page and the example drives
# in place; the installed program, started by its name from PATH, names
# itself so in the exit hint, and the built one, started by a relative
# path, by its absolute path.
source "$(dirname "$0")/lib.sh"
build=$(dirname "$KOVRIN")
prefix=$E2E_DIR/usr
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
for file in bin/kovrin share/man/man1/kovrin.1.gz share/doc/kovrin/copyright share/doc/kovrin/changelog.gz share/kovrin/report.schema.json share/kovrin/drives/demo.drive share/kovrin/drives/failing.drive; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done
[[ -x $prefix/bin/kovrin ]] || fail "bin/kovrin is not executable"
listed=$(cd / && PATH=$prefix/bin:$PATH kovrin --list --drive "$prefix/share/kovrin/drives/failing.drive")
[[ $listed == "80h  HDD 1  $prefix/share/kovrin/drives/failing.drive  model \"KV FAILING DISK\""* ]] ||
  fail "the installed program lists: $listed"

# The rows joined: the command wraps between its words, the text after it anywhere.
hint() { e2e_screen | tr '\n' ' ' | grep -o '请输入以下命令 .* 进行'; }
export PATH=$prefix/bin:$PATH
KOVRIN=kovrin
e2e_start --demo
e2e_after "仅仅发现一个磁盘" Escape
e2e_wait_for "EXIT-CODE=0"
[[ $(hint) == "请输入以下命令 kovrin --boot $E2E_DIR/boot --work $E2E_DIR/work --demo 进行" ]] ||
  fail "hint of the program found on PATH: $(hint)"

cd "$build" || exit 1
KOVRIN=./kovrin
e2e_start --demo
e2e_after "仅仅发现一个磁盘" Escape
e2e_wait_for "EXIT-CODE=0"
[[ $(hint) == "请输入以下命令 $(pwd -P)/kovrin --boot $E2E_DIR/boot --work $E2E_DIR/work --demo 进行" ]] ||
  fail "hint of the program started by a relative path: $(hint)"
echo PASS
