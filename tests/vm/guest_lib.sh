# Sourced by the guest script (/vm/run.sh) before its own lines.

# vmdisk ahci|nvme|usb [N]: the /dev path of the N-th (default 1st) disk on
# that bus, in the order of its port or PCI slot. Not in name order: the
# kernel probes disks in parallel, so sda and sdb may come in either order.
vmdisk() {
  found=$(for b in /sys/block/sd* /sys/block/nvme*; do
    [ -e "$b" ] || continue
    path=$(readlink -f "$b/device")
    case "$1:$path" in
      ahci:*/ata[0-9]*) ;;
      usb:*/usb[0-9]*) ;;
      nvme:*/nvme*) ;;
      *) continue ;;
    esac
    echo "$path /dev/${b##*/}"
  done | sort | sed -n "${2:-1}p")
  [ -n "$found" ] && { echo "${found##* }"; return 0; }
  echo "vmdisk: no disk $1 ${2:-1}" >&2
  return 1
}

# vmdisk_model TEXT: the /dev path of the disk whose model (as sysfs shows it:
# the first 16 characters for an ATA or USB disk) is TEXT.
vmdisk_model() {
  for b in /sys/block/sd* /sys/block/nvme*; do
    [ -e "$b/device/model" ] || continue
    [ "$(sed 's/ *$//' "$b/device/model")" = "$1" ] && { echo "/dev/${b##*/}"; return 0; }
  done
  echo "vmdisk_model: no disk $1" >&2
  return 1
}
