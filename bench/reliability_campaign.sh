#!/usr/bin/env bash
# The reliability campaign, run by hand (as root: FUSE, loop devices, tmux).
# kovrin repairs a drive that is a loop device over the FUSE test file system
# (tests/fuse), with sectors that fail until written (or, for half the kills
# in mode 4, none), and is killed with SIGKILL at random moments: during the regenerations of modes 4 and 2, and
# just after a pause has started the merge and save of the statistics. After
# each kill kovrin is started again on the same drive, which puts back what
# the kill cut off, and left at the drive choice. Then every sector of the
# drive is compared with its bytes before the trial (a sector that failed to
# read may hold zeros: what its regeneration gives it), and the statistics
# file with its state before the kill (a complete file must stay complete).
#
#   bench/reliability_campaign.sh BUILD_DIR [KILLS [SEED]]    (200 kills)
#
# Prints a line per kill, then trials / sectors lost / statistics files lost.
set -u
BUILD=$(realpath "${1:?build folder}")
KILLS=${2:-200}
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
  detach
  rm -rf "$dir"
}
trap cleanup EXIT
# A session of its own keeps the tmux server up between kovrin's sessions: a
# server left without sessions exits, and a new session started in that
# moment fails.
tmux_ -f /dev/null new-session -d -s keep "sleep 1000000" || { echo "tmux failed"; exit 1; }
mkdir -p "$dir/mnt" "$dir/boot" "$dir/work"
head -c $((SECTORS * 512)) /dev/urandom >"$dir/original.img"
all_failing=()
for ((k = 0; k < 24; k++)); do all_failing+=($((1 + (RANDOM * 32768 + RANDOM) % (SECTORS - 1)))); done
failing=()  # this trial's

attach() {
  cp "$dir/original.img" "$dir/disk.img"
  local args=()
  for s in "${failing[@]}"; do args+=(--fail "$s:1"); done
  "$FUSE" "$dir/disk.img" "$dir/mnt" "${args[@]}" &
  fuse_pid=$!
  for ((k = 0; k < 100; k++)); do [[ -e $dir/mnt/disk ]] && break; sleep 0.05; done
  loop=$(losetup --find --show --direct-io=on "$dir/mnt/disk") || { echo "losetup failed"; exit 1; }
}

screen() { tmux_ capture-pane -p -t main 2>/dev/null; }
# Waits up to $2 seconds for text $1; false when it never shows.
wait_for() {
  local k
  for ((k = 0; k < ${2:-20} * 20; k++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
start_kovrin() {
  tmux_ kill-session -t main 2>/dev/null
  tmux_ new-session -d -s main -x 80 -y 25 \
    "TERM=xterm-256color $KOVRIN --boot $dir/boot --work $dir/work --drive $loop; echo EXIT-CODE=\$?; sleep 600"
  wait_for "请选择要检测的磁盘驱动器" 10 || wait_for "was cut off" 1
}
kovrin_pid() { pgrep -P "$(tmux_ display -p -t main '#{pane_pid}')" -x kovrin; }

# A statistics file is complete when its end block is there.
stats_state() {
  local file=$dir/boot/HDDSTAT/HDD1.log
  [[ -f $file ]] || { echo missing; return; }
  if grep -qa "Termination:" "$file" && grep -qa "Log Created=" "$file"; then echo complete; else echo damaged; fi
}

# Sectors that hold neither their bytes nor, for a failing one, zeros.
lost_sectors() {
  python3 - "$dir/original.img" "$dir/disk.img" "${failing[@]}" <<'PY'
import sys
a = open(sys.argv[1], "rb").read(); b = open(sys.argv[2], "rb").read()
failing = set(int(x) for x in sys.argv[3:])
lost = [s for s in range(len(a) // 512)
        if a[s*512:(s+1)*512] != b[s*512:(s+1)*512]
        and not (s in failing and b[s*512:(s+1)*512] == bytes(512))]
print(" ".join(map(str, lost)))
PY
}

trials=0 sectors_lost=0 stats_lost=0 put_back=0 in_scan=0 stats_kept=0
for ((trial = 1; trial <= KILLS; trial++)); do
  case $((RANDOM % 10)) in
    0|1|2|3|4) kind=regeneration mode=4 ;;
    5|6) kind=regeneration mode=2 ;;
    *) kind=save mode=$((RANDOM % 2 ? 2 : 4)) ;;
  esac
  # Every failing block is read again sector by sector for megabytes, whose
  # regenerations are of one sector each; without failing sectors, mode 4
  # regenerates whole blocks from the first one.
  failing=("${all_failing[@]}")
  drive="failing"
  if [[ $kind == regeneration && $mode == 4 && $((RANDOM % 2)) == 0 ]]; then failing=() drive="sound"; fi
  attach
  before=$(stats_state)
  start_kovrin || { echo "trial $trial: no drive choice"; screen; exit 1; }
  if [[ $mode == 4 ]]; then tmux_ send-keys -t main Enter 2 Enter 3 Enter; wait_for "按‘  C ’ 键继续" 5; tmux_ send-keys -t main C
  else tmux_ send-keys -t main Enter 2 Enter 1 Enter; fi
  wait_for "选择开始检测的扇区" 5 && tmux_ send-keys -t main 1 Enter
  wait_for "按 ESC 键暂停或者中止" 10 || { echo "trial $trial: no scan"; screen; exit 1; }
  pid=$(kovrin_pid)
  # A sound drive's mode 4 scan ends in about a second.
  if [[ $kind == regeneration && $drive == failing ]]; then ms=$((RANDOM % 3000)); else ms=$((RANDOM % 1000)); fi
  delay=$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))
  sleep "$delay"
  if [[ $kind == save ]]; then
    tmux_ send-keys -t main Escape
    sleep "$(printf '0.%03d' $((RANDOM % 150)))"
  fi
  if screen | grep -qF "按 ESC 键暂停或者中止"; then scanning="in the scan"; else scanning="after the scan"; fi
  [[ $kind == save ]] && scanning="in the pause"
  kill -9 "$pid" 2>/dev/null
  while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
  after=$(stats_state)

  start_kovrin || { echo "trial $trial: no restart"; screen; exit 1; }
  told=""
  if screen | grep -q "was cut off"; then
    told=$(screen | grep -oE "Put back and checked: [0-9]+ sectors?" | head -1)
    put_back=$((put_back + 1))
    tmux_ send-keys -t main Enter
    wait_for "请选择要检测的磁盘驱动器" 10
  fi
  tmux_ send-keys -t main Escape
  wait_for "EXIT-CODE=" 10
  restarted=$(stats_state)
  journals=$(find "$dir/boot" -maxdepth 1 -name 'KV*.UND' | wc -l)
  tmux_ kill-session -t main 2>/dev/null
  detach
  lost=$(lost_sectors)
  n=$(wc -w <<<"$lost")
  trials=$((trials + 1))
  [[ $scanning == "in the scan" ]] && in_scan=$((in_scan + 1))
  sectors_lost=$((sectors_lost + n))
  verdict=ok
  [[ $before == complete ]] && stats_kept=$((stats_kept + 1))
  if [[ $before == complete && ($after != complete || $restarted != complete) ]]; then
    stats_lost=$((stats_lost + 1))
    verdict="statistics $after, after the restart $restarted"
  fi
  printf 'trial %3d: mode %d, %-12s %-7s kill after %ss %s: %s; lost %d sectors%s; journals left %d; statistics %s\n' \
    "$trial" "$mode" "$kind" "$drive" "$delay" "$scanning" "${told:-nothing put back}" "$n" "${lost:+ ($lost)}" \
    "$journals" "$verdict"
done
echo "trials $trials / sectors lost $sectors_lost / statistics files lost $stats_lost  ($in_scan kills in a running scan, $stats_kept with a complete statistics file to keep, $put_back restarts put sectors back)"
