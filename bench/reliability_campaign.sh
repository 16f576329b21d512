#!/usr/bin/env bash
# The reliability campaign, run by hand (as root: FUSE, loop devices, tmux).
# kovrin repairs a drive that is a loop device over the FUSE test file system
# (tests/fuse), with sectors that fail until written (or, for half the kills
# in mode 4, none). Each trial is one of:
#
#   regeneration  killed with SIGKILL at a random moment of a mode 4 or mode 2
#                 run, started again on the same drive, the cut-off
#                 regeneration put back (P at the offer), left at the drive
#                 choice;
#   save          killed just after a pause has started the merge and save;
#   foreign       killed as in regeneration, then started on another drive of
#                 the same size (a loop device over a zeroed image, which reads
#                 as patterns everywhere): it must be offered nothing and
#                 written nothing; then started on its own drive and put back;
#   refused       a repair whose undo journal cannot be had (a boot folder of
#                 mode 555, a read-only bind mount, a full medium, a read-only
#                 journal left behind): it must stop with status 2 and write
#                 nothing;
#   second        stopped (SIGSTOP) in a regeneration while a second instance
#                 starts on the same drive and ends: the second must write
#                 nothing; then the first is killed, and put back as above;
#   outage        a headless repair (mode 2 or 4) of the drive without failing
#                 sectors whose link fails for 0.2 to 1 s, from the first read
#                 of a random sector or (mode 4) a random write: it must
#                 change no sector and log nothing (each sector logged as a
#                 finding counts as a wrong write, into the statistics).
#
# After each trial every sector of the drive is compared with its bytes
# before it (a sector that failed to read may hold zeros: what its
# regeneration gives it), and the statistics file with its state before the
# kill (a complete file must stay complete).
#
#   bench/reliability_campaign.sh BUILD_DIR [TRIALS [SEED]]    (200 trials)
#   CAMPAIGN_KIND=outage bench/reliability_campaign.sh ...     (trials of one kind)
#
# Prints a line per trial, then trials / sectors lost / wrong writes /
# statistics files lost. Sectors lost: sectors of the scanned drive that do
# not hold their content at the end. Wrong writes: sectors changed where
# nothing may be written (the foreign drive, a refused repair, a second
# instance).
set -u
BUILD=$(realpath "${1:?build folder}")
TRIALS=${2:-200}
RANDOM=${3:-$$}
KOVRIN=$BUILD/kovrin
FUSE=$BUILD/tests/fuse/fuse_faulty
for need in "$KOVRIN" "$FUSE"; do [[ -x $need ]] || { echo "missing $need (build first)"; exit 1; }; done
[[ $(id -u) == 0 ]] || { echo "loop devices need root"; exit 1; }

SECTORS=32768  # 16 MiB
dir=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-campaign-XXXXXX")
session="kovrin-campaign-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
tmux_() { tmux -L "$session" "$@"; }
fuse_pid=""
loop=""
other=""  # the foreign drive's loop device
detach() {
  [[ -n $loop ]] && losetup -d "$loop"
  loop=""
  if [[ -n $fuse_pid ]]; then
    fusermount3 -u "$dir/mnt" 2>/dev/null || fusermount3 -u -z "$dir/mnt"
    wait "$fuse_pid" 2>/dev/null
  fi
  fuse_pid=""
}
cleanup() {
  tmux_ kill-server 2>/dev/null
  [[ -n $other ]] && losetup -d "$other"
  detach
  umount "$dir/small" "$dir/readonly" 2>/dev/null
  chmod -R u+w "$dir" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
# A session of its own keeps the tmux server up between kovrin's sessions: a
# server left without sessions exits, and a new session started in that
# moment fails.
tmux_ -f /dev/null new-session -d -s keep "sleep 1000000" || { echo "tmux failed"; exit 1; }
mkdir -p "$dir/mnt" "$dir/boot" "$dir/work" "$dir/small" "$dir/readonly"
head -c $((SECTORS * 512)) /dev/urandom >"$dir/original.img"
all_failing=()
for ((k = 0; k < 24; k++)); do all_failing+=($((1 + (RANDOM * 32768 + RANDOM) % (SECTORS - 1)))); done
failing=()  # this trial's

attach() {
  cp "$dir/original.img" "$dir/disk.img"
  local args=()
  for s in "${failing[@]}"; do args+=(--fail "$s:1"); done
  "$FUSE" "$dir/disk.img" "$dir/mnt" "${args[@]}" "$@" 2>"$dir/fuse.err" &
  fuse_pid=$!
  for ((k = 0; k < 100; k++)); do [[ -e $dir/mnt/disk ]] && break; sleep 0.05; done
  loop=$(losetup --find --show --direct-io=on "$dir/mnt/disk") || { echo "losetup failed"; exit 1; }
}

screen() { tmux_ capture-pane -p -t "${1:-main}" 2>/dev/null; }
# Waits up to $2 seconds for text $1 in pane $3 (main); false when it never shows.
wait_for() {
  local k
  for ((k = 0; k < ${2:-20} * 20; k++)); do
    screen "${3:-main}" | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
# kovrin on the screens in pane $1 with the drive $2 and boot folder $3.
start_in() {
  tmux_ kill-session -t "$1" 2>/dev/null
  tmux_ new-session -d -s "$1" -x 80 -y 25 \
    "TERM=xterm-256color $KOVRIN --boot $3 --work $dir/work --drive $2; echo EXIT-CODE=\$?; sleep 600"
}
start_kovrin() {
  start_in main "${1:-$loop}" "$dir/boot"
  wait_for "请选择要检测的磁盘驱动器" 10 || wait_for "再生被中断" 1
}
kovrin_pid() { pgrep -P "$(tmux_ display -p -t "${1:-main}" '#{pane_pid}')" -x kovrin; }
exit_code() { screen "${1:-main}" | grep -oE "EXIT-CODE=[0-9]+" | head -1 | cut -d= -f2; }

# A statistics file is complete when its end block is there.
stats_state() {
  local file=$dir/boot/HDDSTAT/HDD1.log
  [[ -f $file ]] || { echo missing; return; }
  if grep -qa "Termination:" "$file" && grep -qa "Log Created=" "$file"; then echo complete; else echo damaged; fi
}

# Sectors of image $2 that hold neither the bytes of image $1 nor, for a
# failing one of those listed after, zeros.
changed_sectors() {
  python3 - "$@" <<'PY'
import sys
a = open(sys.argv[1], "rb").read(); b = open(sys.argv[2], "rb").read()
failing = set(int(x) for x in sys.argv[3:])
lost = [s for s in range(len(a) // 512)
        if a[s*512:(s+1)*512] != b[s*512:(s+1)*512]
        and not (s in failing and b[s*512:(s+1)*512] == bytes(512))]
print(" ".join(map(str, lost)))
PY
}
lost_sectors() { changed_sectors "$dir/original.img" "$dir/disk.img" "${failing[@]}"; }

# The scan of the trial's mode from sector 0, from the drive choice.
start_scan() {
  if [[ $mode == 4 ]]; then tmux_ send-keys -t main Enter 2 Enter 3 Enter; wait_for "按‘  C ’ 键继续" 5; tmux_ send-keys -t main C
  else tmux_ send-keys -t main Enter 2 Enter 1 Enter; fi
  wait_for "选择开始检测的扇区" 5 && tmux_ send-keys -t main 1 Enter
}

# A restart on the trial's drive: what a kill cut off is put back at the
# operator's P, then the drive choice is left.
restart_and_put_back() {
  start_kovrin || { echo "trial $trial: no restart"; screen; exit 1; }
  if screen | grep -q "再生被中断"; then
    tmux_ send-keys -t main P
    wait_for "已恢复并校验" 10 || wait_for "无法恢复" 1
    told=$(screen | grep -oE "已恢复并校验：[0-9]+" | head -1 | grep -oE "[0-9]+$")
    told=${told:+put back and checked: $told sectors}
    put_back=$((put_back + 1))
    tmux_ send-keys -t main Enter
    wait_for "请选择要检测的磁盘驱动器" 10
  fi
  tmux_ send-keys -t main Escape
  wait_for "EXIT-CODE=" 10
}

# A scan of the trial's mode killed at a random moment; `scanning` says where.
kill_in_scan() {
  start_kovrin || { echo "trial $trial: no drive choice"; screen; exit 1; }
  start_scan
  wait_for "按 ESC 键暂停或者中止" 10 || { echo "trial $trial: no scan"; screen; exit 1; }
  local pid ms
  pid=$(kovrin_pid)
  # A sound drive's mode 4 scan ends in about a second.
  if [[ $drive == failing ]]; then ms=$((RANDOM % 3000)); else ms=$((RANDOM % 1000)); fi
  delay=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
  sleep "$delay"
  if [[ $kind == save ]]; then
    tmux_ send-keys -t main Escape
    sleep "$(printf '0.%03d' $((RANDOM % 150)))"
  fi
  if screen | grep -qF "按 ESC 键暂停或者中止"; then scanning="in the scan"; else scanning="after the scan"; fi
  [[ $kind == save ]] && scanning="in the pause"
  [[ ${1:-} == stop ]] && { kill -STOP "$pid"; return; }
  kill -9 "$pid" 2>/dev/null
  while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
}

trial_regeneration() {
  kill_in_scan
  after=$(stats_state)
  restart_and_put_back
}
trial_save() { trial_regeneration; }

trial_foreign() {
  kill_in_scan
  after=$(stats_state)
  head -c $((SECTORS * 512)) /dev/zero >"$dir/foreign.img"
  cp "$dir/foreign.img" "$dir/zeros.img"
  other=$(losetup --find --show "$dir/foreign.img") || { echo "losetup failed"; exit 1; }
  start_kovrin "$other" || { echo "trial $trial: no start on the foreign drive"; screen; exit 1; }
  local offered=no
  screen | grep -q "的记录；以下扇区保有图案" && offered=yes
  if screen | grep -q "再生被中断"; then
    tmux_ send-keys -t main Escape
    wait_for "请选择要检测的磁盘驱动器" 10
  fi
  tmux_ send-keys -t main Escape
  wait_for "EXIT-CODE=" 10
  losetup -d "$other"
  other=""
  local changed
  changed=$(changed_sectors "$dir/zeros.img" "$dir/foreign.img")
  wrong=$(wc -w <<<"$changed")
  [[ $offered == yes ]] && wrong=$((wrong + 1)) && note="offered on the foreign drive; "
  restart_and_put_back
}

# A repair (mode 2) whose journal cannot be had: status 2, no sector written.
trial_refused() {
  local boot=$dir/boot how=$((RANDOM % 4)) journal
  case $how in
    0) way="boot folder of mode 555"; chmod 555 "$boot" ;;
    1) way="read-only bind mount"; mount --bind "$dir/boot" "$dir/readonly" && mount -o remount,bind,ro "$dir/readonly"
       boot=$dir/readonly ;;
    2) way="full medium"; mount -t tmpfs -o size=64k tmpfs "$dir/small"; boot=$dir/small
       head -c 60000 /dev/zero >"$boot/filler" 2>/dev/null ;;
    3) way="read-only journal left behind"
       # The drive's journal file, as a cut-off run leaves it once its entry is put back.
       start_kovrin; tmux_ send-keys -t main Enter 2 Enter 1 Enter; wait_for "选择开始检测的扇区" 5
       tmux_ send-keys -t main 1 Enter; wait_for "按 ESC 键暂停或者中止" 10; kill -9 "$(kovrin_pid)"
       sleep 0.2
       cp "$dir/original.img" "$dir/disk.img"  # the trial starts from the original bytes
       journal=$(find "$dir/boot" -maxdepth 1 -name 'KV*.UND' | head -1)
       [[ -n $journal ]] && : >"$journal" && chmod 444 "$journal" ;;
  esac
  start_in main "$loop" "$boot"
  # A leftover journal that cannot be removed is told first.
  wait_for "请选择要检测的磁盘驱动器" 10 || { wait_for "撤销日志" 1 && tmux_ send-keys -t main Enter; }
  wait_for "请选择要检测的磁盘驱动器" 10 || { echo "trial $trial: no drive choice"; screen; exit 1; }
  tmux_ send-keys -t main Enter 2 Enter 1 Enter
  wait_for "选择开始检测的扇区" 5 && tmux_ send-keys -t main 1 Enter
  wait_for "没有撤销日志" 10 && tmux_ send-keys -t main Enter
  wait_for "EXIT-CODE=" 10
  local code
  code=$(exit_code)
  [[ $code == 2 ]] || note="exit status $code; "
  case $how in
    0) chmod 755 "$boot" ;;
    1) umount "$dir/readonly" ;;
    2) umount "$dir/small" ;;
    3) [[ -n $journal ]] && chmod 644 "$journal" && rm -f "$journal" ;;
  esac
  scanning="refused: $way"
  local changed
  changed=$(changed_sectors "$dir/original.img" "$dir/disk.img")
  wrong=$(wc -w <<<"$changed")
  after=$(stats_state)
  told="nothing put back"
}

# A second instance while the first is stopped in a regeneration.
trial_second() {
  kill_in_scan stop
  local pid snapshot=$dir/in-flight.img
  pid=$(kovrin_pid)
  cp "$dir/disk.img" "$snapshot"
  start_in second "$loop" "$dir/boot"
  local k
  for ((k = 0; k < 20; k++)); do
    screen second | grep -q "EXIT-CODE=" && break
    tmux_ send-keys -t second Escape
    sleep 0.25
  done
  screen second | grep -q "EXIT-CODE=" || note="second instance did not end; "
  tmux_ kill-session -t second 2>/dev/null
  local changed
  changed=$(changed_sectors "$snapshot" "$dir/disk.img")
  wrong=$(wc -w <<<"$changed")
  kill -9 "$pid"
  kill -CONT "$pid" 2>/dev/null
  while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
  after=$(stats_state)
  restart_and_put_back
}

trial_outage() {
  detach
  failing=() drive="sound" mode=$((RANDOM % 2 ? 2 : 4))
  local ms=$((200 + RANDOM % 801)) trigger=--outage at=$(((RANDOM * 32768 + RANDOM) % SECTORS))
  # Mode 2 writes nothing to a sound drive; mode 4 writes about 3000 times.
  if [[ $mode == 4 ]] && ((RANDOM % 2)); then trigger=--outage-at-write at=$((1 + RANDOM % 3000)); fi
  attach "$trigger" "$at:$ms"
  local boot=$dir/boot-outage work_mode code findings stats
  rm -rf "$boot" && mkdir -p "$boot"
  work_mode=$([[ $mode == 2 ]] && echo repair || echo rewrite)
  "$KOVRIN" scan --drive "$loop" --boot "$boot" --work "$dir/work" --mode "$work_mode" --yes \
    </dev/null >/dev/null 2>"$dir/outage.err"
  code=$?
  stats=$boot/HDDSTAT/HDD1.log
  [[ -f $stats ]] || note+="no statistics: $(tail -1 "$dir/outage.err"); "
  # Record lines SECTOR=LETTER COUNT, up to the first empty line; S and L are the run's ends.
  findings=$(tr -d '\r' <"$stats" 2>/dev/null | sed -n '/^$/q;p' | grep -v '=[SL]1$' |
    awk -F= '{ sub(/^[A-Z]+/, "", $2); n += $2 } END { print n + 0 }')
  wrong=$findings
  grep -q "outage of $ms ms begins" "$dir/fuse.err" || note+="the outage never began; "
  # 8: the drive did not answer for a while; 1 or 4: bad or repaired sectors.
  [[ $code == 0 || $code == 8 ]] || note+="exit status $code; "
  ((findings)) && note+="$findings sectors logged as found; "
  scanning="outage of $ms ms at $trigger $at"
  told="nothing put back"
}

trials=0 sectors_lost=0 wrong_writes=0 stats_lost=0 put_back=0 in_scan=0 stats_kept=0
declare -A by_kind
for ((trial = 1; trial <= TRIALS; trial++)); do
  case $((RANDOM % 22)) in
    0|1|2|3|4|5) kind=regeneration mode=4 ;;
    6|7|8) kind=regeneration mode=2 ;;
    9|10) kind=save mode=$((RANDOM % 2 ? 2 : 4)) ;;
    11|12|13) kind=foreign mode=4 ;;
    14|15|16) kind=refused mode=2 ;;
    17|18|19) kind=second mode=$((RANDOM % 2 ? 2 : 4)) ;;
    *) kind=outage mode=$((RANDOM % 2 ? 2 : 4)) ;;  # a kind forced by CAMPAIGN_KIND needs one
  esac
  kind=${CAMPAIGN_KIND:-$kind}
  # Every failing block is read again sector by sector for megabytes, whose
  # regenerations are of one sector each; without failing sectors, mode 4
  # regenerates whole blocks from the first one.
  failing=("${all_failing[@]}")
  drive="failing"
  if [[ $kind == regeneration && $mode == 4 && $((RANDOM % 2)) == 0 ]]; then failing=() drive="sound"; fi
  attach
  before=$(stats_state)
  told="" note="" wrong=0 after=$before scanning="" delay=0
  "trial_$kind"
  restarted=$(stats_state)
  journals=$(find "$dir/boot" -maxdepth 1 -name 'KV*.UND' | wc -l)
  tmux_ kill-session -t main 2>/dev/null
  detach
  lost=$(lost_sectors)
  n=$(wc -w <<<"$lost")
  trials=$((trials + 1))
  by_kind[$kind]=$((${by_kind[$kind]:-0} + 1))
  [[ $scanning == "in the scan" ]] && in_scan=$((in_scan + 1))
  sectors_lost=$((sectors_lost + n))
  wrong_writes=$((wrong_writes + wrong))
  verdict=ok
  [[ $before == complete ]] && stats_kept=$((stats_kept + 1))
  if [[ $before == complete && ($after != complete || $restarted != complete) ]]; then
    stats_lost=$((stats_lost + 1))
    verdict="statistics $after, after the restart $restarted"
  fi
  printf 'trial %3d: %-12s mode %d %-7s kill after %ss %s: %s; lost %d sectors%s; %swrong writes %d; journals left %d; statistics %s\n' \
    "$trial" "$kind" "$mode" "$drive" "$delay" "$scanning" "${told:-nothing put back}" "$n" "${lost:+ ($lost)}" \
    "$note" "$wrong" "$journals" "$verdict"
done
kinds=""
for k in "${!by_kind[@]}"; do kinds+="${kinds:+, }$k ${by_kind[$k]}"; done
echo "trials $trials / sectors lost $sectors_lost / wrong writes $wrong_writes / statistics files lost $stats_lost  ($kinds; $in_scan kills in a running scan, $stats_kept with a complete statistics file to keep, $put_back restarts put sectors back)"
