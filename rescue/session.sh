#!/bin/sh
# kovrin-session: kovrin on the operator's terminal, then what the stick does
# when it ends: the JSON and HTML report of every drive whose statistics this
# session changed, named by the drive's serial and the date, written to the
# stick's partition; what could not be written there (a CD start, a full or
# write-protected stick) kept in memory and offered to another FAT stick;
# then flush, unmount, and power-off or reboot as the operator says.
. /run/kovrin.env
lang=$KOVRIN_LANG stick=$KOVRIN_STICK boot=$KOVRIN_BOOT work=$KOVRIN_WORK
pending=/run/pending
# The session's log goes to the stick's rescue.log at the end, or stays in
# memory with the rest when the stick cannot take it.
log=$pending/rescue.log

# say KEY [ARG...]: one line of the closing screens, in the session's language.
say() {
  key=$1
  shift
  if [ "$lang" = zh ]; then
    case "$key" in
      no-framebuffer) text="没有帧缓冲，无法显示中文：以英文在文本控制台上运行。" ;;
      report) text="报告已写入 %s" ;;
      report-failed) text="报告无法写入U盘分区（已满或写保护），暂存在内存中：%s" ;;
      cd) text="从光盘启动：本次的统计数据和报告只在内存中，关机后将丢失。" ;;
      no-room) text="U盘分区无法保存统计数据（已满或写保护），它们只在内存中，关机后将丢失。" ;;
      offer) text="请插入一个FAT格式的U盘，等几秒钟后按 S 再按回车保存；只按回车则不保存。" ;;
      searching) text="正在寻找FAT格式的U盘……" ;;
      saved) text="已保存到 %s 的文件夹 %s。" ;;
      save-failed) text="无法保存到 %s。" ;;
      none-found) text="没有找到可写的FAT格式U盘。" ;;
      lost) text="统计数据未保存。" ;;
      unmounted) text="U盘分区已写完并卸载，可以安全拔出。" ;;
      end) text="按回车关机，按 R 再按回车重新启动。" ;;
    esac
  else
    case "$key" in
      no-framebuffer) text="No framebuffer, so no Chinese screens: English on the text console." ;;
      report) text="Report written: %s" ;;
      report-failed) text="The report could not be written to the stick (full or write-protected); kept in memory: %s" ;;
      cd) text="Started from a CD: this session's statistics and reports are in memory only and are lost at power-off." ;;
      no-room) text="The stick's partition could not take the statistics (full or write-protected): they are in memory only and are lost at power-off." ;;
      offer) text="Plug in a FAT USB stick, wait a few seconds, then type S and Enter to save them on it; Enter alone does not save them." ;;
      searching) text="Looking for a FAT USB stick..." ;;
      saved) text="Saved on %s in the folder %s." ;;
      save-failed) text="Could not save on %s." ;;
      none-found) text="No writable FAT USB stick found." ;;
      lost) text="The statistics were not saved." ;;
      unmounted) text="The stick's partition is written and unmounted: it may be pulled out." ;;
      end) text="Enter powers the PC off; R and Enter reboot it." ;;
    esac
  fi
  # shellcheck disable=SC2059
  printf "$text\n" "$@"
}

statistics_digests() {
  for folder in "$boot/HDDSTAT" "$work/HDDSTAT"; do
    [ -d "$folder" ] && md5sum "$folder"/* 2>/dev/null | cut -d' ' -f1
  done
}

# The serial of the drive in slot N as `kovrin --list` tells it, made fit for
# a file name; HDDn where the drive has none.
serial_of() {
  line=$(kovrin --list 2>/dev/null | grep "^[0-9A-F]*h  HDD $1  ")
  serial=$(echo "$line" | sed -n 's/.*  serial "\([^"]*\)".*/\1/p' | sed 's/[^A-Za-z0-9._-]/_/g')
  echo "${serial:-HDD$1}"
}

# reports FOLDER: the reports of the slots of FOLDER/HDDSTAT that this session
# changed, to the stick's REPORTS, or to memory where they cannot go there.
reports() {
  for file in "$1"/HDDSTAT/HDD*.log; do
    [ -f "$file" ] || continue
    grep -qx "$(md5sum "$file" | cut -d' ' -f1)" /run/digests.before && continue
    slot=${file##*/HDD}
    slot=${slot%.log}
    name="$(serial_of "$slot")-$(date +%Y%m%d-%H%M%S)"
    for format in json html; do
      written=""
      if [ -n "$stick" ]; then
        mkdir -p "$stick/REPORTS"
        kovrin report --boot "$1" --slot "$slot" --lang "$lang" --format "$format" \
          --output "$stick/REPORTS/$name.$format" 2>>/run/report.err && written="$stick/REPORTS/$name.$format"
        [ -z "$written" ] && rm -f "$stick/REPORTS/$name.$format"
      fi
      if [ -n "$written" ]; then
        say report "REPORTS/$name.$format"
      else
        mkdir -p "$pending/REPORTS"
        kovrin report --boot "$1" --slot "$slot" --lang "$lang" --format "$format" \
          --output "$pending/REPORTS/$name.$format"
        [ -n "$stick" ] && say report-failed "REPORTS/$name.$format"
      fi
    done
  done
}

# The FAT file systems of the USB disks attached since the session began:
# the operator's stick, never one of the PC's own disks.
new_usb_fat() {
  for block in /sys/block/*; do
    disk=${block##*/}
    grep -qx "$disk" /run/disks.before && continue
    case "$(readlink -f "$block/device")" in */usb[0-9]*) ;; *) continue ;; esac
    for part in "$block" "$block/$disk"*; do
      [ -e "$part/dev" ] && echo "/dev/${part##*/}"
    done
  done
}

# Offers the statistics and reports kept in memory to a FAT stick the
# operator plugs in; they go to a new dated folder there, nothing is replaced.
offer_other_stick() {
  while [ -n "$(ls -A "$pending")" ]; do
    say offer
    read -r answer || answer=""
    case "$answer" in
      s | S) ;;
      *) say lost; return ;;
    esac
    say searching
    ticks=0
    while [ -z "$(new_usb_fat)" ] && [ $ticks -lt 40 ]; do
      sleep 0.25
      ticks=$((ticks + 1))
    done
    sleep 1
    for device in $(new_usb_fat); do
      mkdir -p /run/other
      mount -t vfat -o rw,utf8,shortname=mixed "$device" /run/other 2>/dev/null || continue
      folder="kovrin-$(date +%Y%m%d-%H%M%S)"
      saved=""
      if mkdir "/run/other/$folder" && cp -r "$pending"/* "/run/other/$folder/" && sync; then
        saved=$folder
      fi
      umount /run/other
      if [ -n "$saved" ]; then
        say saved "$device" "$folder"
        rm -rf "${pending:?}"/*
        return
      fi
      say save-failed "$device"
    done
    say none-found
  done
}

[ -n "$KOVRIN_NO_FRAMEBUFFER" ] && { say no-framebuffer; sleep 5; }
# kovrin.shell on the kernel's command line: a shell first (exit goes on).
grep -qw kovrin.shell /proc/cmdline && sh
statistics_digests >/run/digests.before
ls /sys/block >/run/disks.before
{
  echo "== $(date '+%Y-%m-%d %H:%M:%S') kovrin rescue stick, $([ -d /sys/firmware/efi ] && echo UEFI || echo BIOS)"
  echo "partition: ${KOVRIN_DEVICE:-none}"
  echo "kernel's uptime: $KOVRIN_TIMES, kovrin starts at $(cut -d' ' -f1 /proc/uptime) s"
} >>"$log"
cd "$work" || exit 1
kovrin --boot "$boot" --work "$work" --lang "$lang" 2>/run/kovrin.notes
status=$?
cd /
# kovrin's closing notes stay on the screen; its hint of how to start it
# again is for a shell, which the stick does not offer.
clear
cat /run/kovrin.notes
{
  kovrin --list 2>&1
  echo "kovrin ended with status $status"
  cat /run/kovrin.notes
  echo "mounts:"
  cat /proc/mounts
  echo "swaps:"
  cat /proc/swaps
} >>"$log"

reports "$boot"
if [ -d "$work/HDDSTAT" ]; then
  reports "$work"
  cp -r "$work/HDDSTAT" "$pending/"
fi
[ -n "$stick" ] && cat "$log" >>"$stick/rescue.log" 2>/dev/null && sync && rm "$log"
if [ -n "$(ls -A "$pending" | grep -v '^rescue.log$')" ]; then
  if [ -n "$stick" ]; then say no-room; else say cd; fi
  offer_other_stick
fi
if [ -n "$stick" ]; then
  umount "$stick" && say unmounted
fi
say end
read -r answer || answer=""
case "$answer" in
  r | R) echo reboot >/run/kovrin-end ;;
  *) echo poweroff >/run/kovrin-end ;;
esac
