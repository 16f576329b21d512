#!/bin/sh
# /init of the test guest: loads the disk drivers, waits for the disks the host
# attached, runs /vm/run.sh on the first serial port (the tmux pane) and sends
# /out and dmesg back through the second; then resets the machine, which ends
# QEMU. The kernel's own console is the third serial port.
export PATH=/bin:/sbin:/usr/bin HOME=/root LANG=C.UTF-8 TERM=xterm-256color
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mkdir -p /out /root
. /vm/env
echo /sbin/modprobe >/proc/sys/kernel/modprobe
for m in $(cat /lib/modules/load); do modprobe "$m" || echo "vm: modprobe $m failed"; done

disks() {
  for b in /sys/block/sd* /sys/block/nvme*; do
    [ -e "$b" ] && [ "$(cat "$b/size")" != 0 ] && echo "${b##*/}"
  done
}
k=0
while [ "$(disks | wc -l)" -lt "$VM_DISKS" ] && [ $k -lt 300 ]; do
  sleep 0.1
  k=$((k + 1))
done
echo "vm: disks $(disks | tr '\n' ' ')"

# The size is set once the port is open: a tty forgets it at its last close.
setsid sh -c 'exec <>/dev/ttyS0 >&0 2>&1; stty rows 25 cols 80; exec sh /vm/run.sh'
echo "vm: run.sh ended with $?"

dmesg >/out/dmesg
stty -F /dev/ttyS1 raw -echo
{
  echo "@@results-begin"
  tar -C /out -cf - . | base64
  echo "@@results-end"
} >/dev/ttyS1
sync
reboot -f
