# Helpers for tests of the real binary in tmux. Source it; then:
#   e2e_start ARGS...           starts kovrin ARGS in an 80x25 tmux session, with
#                               the boot folder $E2E_DIR/boot and work folder $E2E_DIR/work
#   e2e_run COMMAND             runs a shell command line there instead
#   e2e_wait_for TEXT [SECONDS] waits until the screen shows TEXT
#   e2e_wait_until COMMAND [SECONDS]  waits until the shell COMMAND succeeds;
#                               false if it never did
#   e2e_screen                  prints the screen (UTF-8)
#   e2e_keys KEYS...            tmux send-keys
#   e2e_after TEXT KEYS...      waits for TEXT, then sends KEYS
#   e2e_row ROW                 one row of the screen
#   e2e_column ROW TEXT         display column (from 1) where TEXT starts on ROW
set -u
KOVRIN=${1:?kovrin binary}
SOURCE_DIR=${2:?source dir}
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kovrin-e2e-XXXXXX")
E2E_SESSION="kovrin-e2e-$$"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
tmux_() { tmux -L "$E2E_SESSION" "$@"; }
e2e_cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  e2e_screen
  exit 1
}
e2e_starts=0
e2e_run() {
  # A server that is still going away may take the new session with it: each
  # start gets a server of its own.
  tmux_ kill-server 2>/dev/null || true
  E2E_SESSION="kovrin-e2e-$$-$((++e2e_starts))"
  tmux_ -f /dev/null new-session -d -s main -x 80 -y 25 "TERM=xterm-256color $1; echo EXIT-CODE=\$?; sleep 600"
}
e2e_start() {
  mkdir -p "$E2E_DIR/boot" "$E2E_DIR/work"
  e2e_run "$KOVRIN --boot $E2E_DIR/boot --work $E2E_DIR/work $*"
}
e2e_screen() { tmux_ capture-pane -p -t main 2>/dev/null; }
e2e_keys() { tmux_ send-keys -t main "$@"; }
e2e_wait_for() {
  local text=$1 seconds=${2:-20} k
  for ((k = 0; k < seconds * 10; k++)); do
    e2e_screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "screen never showed: $text"
}
e2e_wait_until() {
  local command=$1 seconds=${2:-20} k
  for ((k = 0; k < seconds * 10; k++)); do
    eval "$command" && return 0
    sleep 0.1
  done
  return 1
}
# Waits for TEXT, then sends the keys.
e2e_after() {
  local text=$1; shift
  e2e_wait_for "$text"
  e2e_keys "$@"
}
e2e_row() { e2e_screen | sed -n "${1}p"; }
e2e_column() {
  python3 - "$(e2e_row "$1")" "$2" <<'PY'
import sys, unicodedata
row, text = sys.argv[1], sys.argv[2]
i = row.find(text)
if i < 0:
    print(0); sys.exit()
def width(s):
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in s)
print(width(row[:i]) + 1)
PY
}
