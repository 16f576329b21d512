# A loop device over the FUSE test file system (tests/fuse), for the tests
# that need the kernel's own I/O errors. Sourced once KOVRIN is set; the test
# is skipped where the machine has no loop devices or FUSE, or is not root.
FUSE=$(dirname "$KOVRIN")/tests/fuse/fuse_faulty
[[ $(id -u) == 0 ]] || { echo "SKIP: loop devices need root"; exit 77; }
[[ -e /dev/loop-control && -e /dev/fuse ]] || { echo "SKIP: this machine has no loop devices or no FUSE"; exit 77; }
[[ -x $FUSE ]] || { echo "SKIP: the FUSE test file system (tests/fuse) is not built"; exit 77; }
fuse_pid="" fuse_mnt="" loop=""

# faulty_loop_attach [--direct-io] IMAGE MOUNTPOINT [FUSE OPTIONS ...]: serves
# IMAGE through FUSE at MOUNTPOINT (what it says goes to MOUNTPOINT.err) and
# sets $loop to a loop device over it.
faulty_loop_attach() {
  local losetup_options=()
  if [[ $1 == --direct-io ]]; then
    losetup_options=(--direct-io=on)
    shift
  fi
  local image=$1 k
  fuse_mnt=$2
  shift 2
  mkdir -p "$fuse_mnt"
  "$FUSE" "$image" "$fuse_mnt" "$@" 2>"$fuse_mnt.err" &
  fuse_pid=$!
  for ((k = 0; k < 100; k++)); do [[ -e $fuse_mnt/disk ]] && break; sleep 0.05; done
  loop=$(losetup --find --show "${losetup_options[@]}" "$fuse_mnt/disk") || { echo "FAIL: losetup failed"; exit 1; }
}

faulty_loop_detach() {
  [[ -n $loop ]] && losetup -d "$loop"
  if [[ -n $fuse_pid ]]; then
    fusermount3 -u "$fuse_mnt" 2>/dev/null || fusermount3 -u -z "$fuse_mnt"
    wait "$fuse_pid" 2>/dev/null
  fi
  loop="" fuse_pid=""
}
