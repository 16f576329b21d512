#!/usr/bin/env bash
# Every set-up refusal ends with exit code 2 and its cause on the normal
# terminal, and leaves no private work folder behind; refusals that the
# screens tell first (the work folder on the boot folder, no drive at all)
# keep their screen text.
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
set -u
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-refusal-XXXXXX")
runs=0
tmux_() { tmux -L "kovrin-refusal-$$-$runs" "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$dir"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$dir/tmp" "$dir/same" "$dir/drives"
cp "$SOURCE_DIR/drives/small-bad.drive" "$dir/drives/a.drive"
ln -s a.drive "$dir/drives/link.drive"

# Runs kovrin ARGS with a private TMPDIR, in a tmux terminal unless told
# "no-terminal"; sends KEYS once the screen shows WAIT. Leaves the exit
# code in $code and what the terminal shows afterwards in $out.
run() {
  local terminal=$1 wait=$2 keys=$3; shift 3
  rm -f "$dir/rc" "$dir/out"
  local quoted; quoted=$(printf '%q ' "$@")
  if [[ $terminal == no-terminal ]]; then
    TMPDIR=$dir/tmp "$KOVRIN" "$@" >"$dir/out" 2>&1 </dev/null
    echo $? >"$dir/rc"
  else
    tmux_ kill-server 2>/dev/null
    ((runs++))
    tmux_ -f /dev/null new-session -d -s main -x 80 -y 25 \
      "TERM=xterm-256color TMPDIR=$dir/tmp $KOVRIN $quoted 2>$dir/out; echo \$? >$dir/rc; sleep 600"
    local k
    if [[ -n $wait ]]; then
      for ((k = 0; k < 200; k++)); do
        tmux_ capture-pane -p -t main | grep -qF -- "$wait" && break
        sleep 0.1
      done
      tmux_ send-keys -t main "$keys"
    fi
    for ((k = 0; k < 200; k++)); do
      [[ -s $dir/rc ]] && break
      sleep 0.1
    done
  fi
  code=$(cat "$dir/rc" 2>/dev/null || echo none)
  out=$(cat "$dir/out" 2>/dev/null)
  [[ $terminal == no-terminal ]] || out+=$'\n'$(tmux_ capture-pane -p -J -t main)
}

fails=0
check() {
  local what=$1 want_code=$2; shift 2
  if [[ $code != "$want_code" ]]; then
    echo "FAIL: $what: exit code $code, not $want_code"; echo "$out"; fails=1
  fi
  local text
  for text in "$@"; do
    [[ $out == *"$text"* ]] || { echo "FAIL: $what: the terminal does not show: $text"; echo "$out"; fails=1; }
  done
  if [[ -n $(ls -A "$dir/tmp") ]]; then
    echo "FAIL: $what: left behind in TMPDIR: $(ls -A "$dir/tmp")"; fails=1
    rm -rf "${dir:?}/tmp/"*
  fi
}

a=$dir/drives/a.drive
boot=(--boot "$dir/boot")
run no-terminal "" "" --bogus
check "unknown option" 2 "unknown option --bogus"
run terminal "" "" --lang en --drive "$a" --drive "$dir/drives/link.drive" "${boot[@]}"
check "the same drive file twice, once through a link" 2 "is named twice" "link.drive"
run terminal "" "" --drive "$a" --drive "$dir/nothere.drive" "${boot[@]}"
check "a drive file that is not there" 2 "nothere.drive"
run no-terminal "" "" --lang en --demo "${boot[@]}"
check "no terminal" 2 "kovrin: the standard input and output must be a terminal"
run no-terminal "" "" --demo "${boot[@]}"
check "no terminal, in Chinese" 2 "kovrin: 标准输入和输出必须是终端"
run terminal "" "" --drive "$a" --boot "$dir/same" --work "$dir/same"
check "--work equal to --boot" 2 "错误：不正确的路径！" "kovrin: 工作文件夹 $dir/same 就是启动文件夹 $dir/same，"
run terminal "" "" --drive "$a" --boot "$dir/same" --work "$dir/same/."
check "--work naming the boot folder another way" 2 "错误：不正确的路径！" "就是启动文件夹"
run terminal "" "" --lang en --drive "$a" --boot "$dir/same" --work "$dir/same"
check "--work equal to --boot, in English" 2 "Error: wrong path!" "work folder $dir/same is the boot folder $dir/same"
# The program's own files are no drive, however they are named: a statistics
# file of the boot folder (by its path, through a link to it, by a relative
# path through a linked boot folder) and a file of the work folder.
mkdir -p "$dir/stats/HDDSTAT" "$dir/work"
head -c 1048576 /dev/urandom >"$dir/stats/HDDSTAT/HDD1.log"
cp "$dir/stats/HDDSTAT/HDD1.log" "$dir/HDD1.log.before"
cp "$dir/HDD1.log.before" "$dir/work/session.log"
ln -s stats/HDDSTAT/HDD1.log "$dir/disk.img"
ln -s stats "$dir/stats-link"
in_boot="a file of the boot folder $dir/stats, where the statistics live"
run no-terminal "" "" --lang en --drive "$dir/stats/HDDSTAT/HDD1.log" --boot "$dir/stats"
check "a statistics file as a drive" 2 "kovrin: $dir/stats/HDDSTAT/HDD1.log: $in_boot"
run no-terminal "" "" --lang en --drive "$dir/disk.img" --boot "$dir/stats"
check "a statistics file through a link" 2 "kovrin: $dir/disk.img: $in_boot"
(cd "$dir" && run no-terminal "" "" scan --drive stats/HDDSTAT/HDD1.log --boot stats-link --mode scan
 check "a relative path, a linked boot folder, kovrin scan" 2 "kovrin scan: stats/HDDSTAT/HDD1.log: $in_boot"
 exit $fails) || fails=1
run no-terminal "" "" --lang en --drive "$dir/work/session.log" --work "$dir/work" "${boot[@]}"
check "a file of the work folder" 2 "kovrin: $dir/work/session.log: a file of the work folder $dir/work;"
cmp -s "$dir/HDD1.log.before" "$dir/stats/HDDSTAT/HDD1.log" || { echo "FAIL: the statistics file changed"; fails=1; }
# In a Chinese session (the default) the same notes are Chinese.
run terminal "" "" --drive "$a" --drive "$dir/drives/link.drive" "${boot[@]}"
check "the same drive file twice, in Chinese" 2 "kovrin: 硬盘 $dir/drives/link.drive 被指定了两次"
run no-terminal "" "" --drive "$dir/stats/HDDSTAT/HDD1.log" --boot "$dir/stats"
check "a statistics file as a drive, in Chinese" 2 \
  "kovrin: $dir/stats/HDDSTAT/HDD1.log：启动文件夹 $dir/stats 中的文件，统计记录保存在那里；"
run no-terminal "" "" --drive "$dir/work/session.log" --work "$dir/work" "${boot[@]}"
check "a file of the work folder, in Chinese" 2 "kovrin: $dir/work/session.log：工作文件夹 $dir/work 中的文件；"
run terminal "仅仅发现一个磁盘" Escape --drive "$a" "${boot[@]}"
check "a normal run, for contrast" 0 "如果你要重新运行KOVRIN"
# The notes after the screens follow their language too.
truncate -s 1M "$dir/disk.raw"
run terminal "仅仅发现一个磁盘" Escape --drive "$dir/disk.raw" "${boot[@]}"
check "an image file's note, in Chinese" 0 "：经由文件系统读写（文件不能直通）"
run terminal "Only one drive found" Escape --lang en --drive "$dir/disk.raw" "${boot[@]}"
check "an image file's note, in English" 0 ": read and written through the file system (no pass-through for a file)"

# No disk of this machine can be offered (its disks are mounted, held or
# closed to us): the screen says so, the note gives each disk's reason.
if "$KOVRIN" --list | grep -qx "no drives"; then
  # Loop devices come and go with the tests that run beside this one (they
  # are never offered either way): only the other disks' reasons must stand.
  reasons=$("$KOVRIN" --list | grep "^passed over" | grep -v "^passed over  /dev/loop" |
    sed 's/^passed over  /passed over /')
  run terminal "No drives found" x --lang en "${boot[@]}"
  mapfile -t lines <<<"$reasons"
  check "no disk that can be opened" 2 "no disk could be offered" "${lines[@]/#/kovrin: }"
  # In Chinese: the same disks, each with its reason in Chinese.
  paths=$(sed 's/^passed over \([^:]*\): .*/\1/' <<<"$reasons")
  mapfile -t lines <<<"$paths"
  lines=("${lines[@]/#/kovrin: 跳过 }")
  run terminal "No drives found" x "${boot[@]}"
  check "no disk that can be opened, in Chinese" 2 "kovrin: 没有可以提供的磁盘" "${lines[@]/%/：}"
  [[ $out != *"passed over"* && $out != *": mounted on"* && $out != *"a loop device"* ]] ||
    { echo "FAIL: English among the Chinese notes"; echo "$out"; fails=1; }
else
  echo "note: this machine has a disk that can be opened; the no-disk case is not run"
fi
((fails == 0)) && echo PASS
exit $fails
