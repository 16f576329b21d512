#!/bin/sh
# /init of the rescue stick. Loads the drivers, waits until the disks have
# settled, mounts the stick's own partition (found by its label, nothing else
# is mounted and no swap is turned on), then runs kovrin-session on the
# screen the boot menu chose and powers off or reboots as the operator says.
export PATH=/bin:/sbin HOME=/root LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
dmesg -n 1
echo /sbin/modprobe >/proc/sys/kernel/modprobe
for m in $(cat /lib/modules/load); do modprobe -q "$m"; done
loaded=$(cut -d' ' -f1 /proc/uptime)

screen=fb lang=zh settle=1
for word in $(cat /proc/cmdline); do
  case "$word" in
    kovrin.screen=*) screen=${word#*=} ;;
    kovrin.lang=*) lang=${word#*=} ;;
    kovrin.settle=*) settle=${word#*=} ;;
  esac
done

# usb_coming: a USB storage device has been found whose disk is not there
# yet (the kernel scans it a moment after it enumerates).
usb_coming() {
  for host in /sys/bus/usb/drivers/usb-storage/*/host* /sys/bus/usb/drivers/uas/*/host*; do
    [ -e "$host" ] || continue
    ls -d "$host"/target*/*/block >/dev/null 2>&1 || return 0
  done
  return 1
}

# USB disks come up one after another: wait until no USB disk is still
# coming and the set of disks has been the same for $settle seconds, 30 s at
# most.
last="" same=0 ticks=0
while [ $same -lt $((settle * 4)) ] && [ $ticks -lt 120 ]; do
  now=$(ls /sys/block)
  if [ "$now" = "$last" ] && ! usb_coming; then same=$((same + 1)); else same=0; fi
  last=$now
  sleep 0.25
  ticks=$((ticks + 1))
done

work=/run/work boot=/run/boot stick=""
mkdir -p "$work" "$boot" /run/pending
device=$(findfs LABEL=KOVRIN 2>/dev/null)
if [ -n "$device" ] && mount -t vfat -o rw,noatime,utf8,shortname=mixed "$device" /stick; then
  stick=/stick boot=/stick
else
  # A CD, or a stick whose partition is gone or write-protected: the
  # statistics stay in the work folder, in memory, as on a start from a CD.
  : >"$work/cd"
fi
settled=$(cut -d' ' -f1 /proc/uptime)
cat >/run/kovrin.env <<EOF
KOVRIN_TIMES="drivers loaded at $loaded s, disks settled at $settled s"
KOVRIN_LANG=$lang
KOVRIN_STICK=$stick
KOVRIN_DEVICE=$device
KOVRIN_BOOT=$boot
KOVRIN_WORK=$work
EOF

# session TTY TERM [COMMAND...]: kovrin-session (or COMMAND) with TTY as its
# controlling terminal, until it ends.
session() {
  tty=$1 term=$2
  shift 2
  TERM=$term setsid sh -c 'exec <>"$0" >&0 2>&1; exec "$@"' "$tty" "$@"
}

case "$screen" in
  ttyS*)
    stty -F "/dev/$screen" 115200 rows 25 cols 80 2>/dev/null
    session "/dev/$screen" xterm-256color sh -c 'stty rows 25 cols 80; exec kovrin-session' ;;
  fb)
    if [ "$lang" = zh ] && [ -e /dev/fb0 ]; then
      # The font as large as 80x25 cells allow on this screen: fbterm's
      # cells are about 0.68 by 1.36 times its font size.
      size=$(cat /sys/class/graphics/fb0/virtual_size)
      width=${size%,*} height=${size#*,}
      font=$((width / 55))
      [ $((height / 35)) -lt $font ] && font=$((height / 35))
      session /dev/tty1 linux fbterm -s "$font" -- kovrin-session
    fi
    if [ ! -e /run/kovrin-end ]; then
      echo "KOVRIN_NO_FRAMEBUFFER=1" >>/run/kovrin.env
      sed -i 's/^KOVRIN_LANG=.*/KOVRIN_LANG=en/' /run/kovrin.env
      session /dev/tty1 linux kovrin-session
    fi ;;
  *)
    session /dev/tty1 linux kovrin-session ;;
esac

sync
if [ "$(cat /run/kovrin-end 2>/dev/null)" = reboot ]; then
  reboot -f
fi
poweroff -f
