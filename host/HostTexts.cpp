/*
 * Turns the host's message names and small result records into sentences in Chinese or English.
 * Two parallel tables hold the texts with numbered places such as %1, and HostNote picks a row,
 * converts it to UTF-8 and fills in the values. The other functions choose a row from a record's
 * kind and call HostNote, often filling one text first and handing the result to a wider one as a
 * value. Nothing here prints or keeps state: each function returns a string, and an empty one
 * means there is nothing to say.
 */
#include "host/HostTexts.h"

#include <cstdio>

#include "platform/charset/Charset.h"
#include "screens/Texts.h"

namespace {

// Rows stand in the same order as in the English table, one for each name, so a new name needs a
// row at the same place in both. A place number belongs to a value and not to a position in the
// sentence: SmartctlNoAnswer has %2 before %1 here and %1 before %2 in English, while callers pass
// one list for both. Texts that begin with "kovrin: " are whole lines; short ones such as InUseBy
// are phrases that go into another text, so they carry no full stop.
constexpr NamedText<HostText> Chinese[] = {
    {HostText::NoDisks, "kovrin: 本机没有任何磁盘；请用 --drive PATH 或 --demo。"},
    {HostText::NoDiskOffered, "kovrin: 没有可以提供的磁盘；请用 --drive PATH 或 --demo："},
    {HostText::PassedOver, "kovrin: 跳过 %1：%2"},
    {HostText::DriveRefused, "%1：%2"},
    {HostText::NamedTwice, "硬盘 %1 被指定了两次（同一个文件或设备）"},
    {HostText::InUseBy, "正被 %1 使用"},
    {HostText::InUseByAnother, "正被另一个程序使用"},
    {HostText::StartedFrom, "这是启动 kovrin 的磁盘：它含有启动文件夹 %1，统计记录保存在那里"},
    {HostText::AlsoStartedFrom, "%1（这是启动 kovrin 的磁盘：它含有启动文件夹 %2，统计记录保存在那里）"},
    {HostText::NoPermissionAsRoot, "没有权限，root 也不行（系统的设备规则禁止）"},
    {HostText::NoPermission, "没有权限（只有 root 能打开整个磁盘）"},
    {HostText::FileOfBootFolder, "启动文件夹 %1 中的文件，统计记录保存在那里；本程序自己的文件决不作为硬盘"},
    {HostText::FileOfWorkFolder, "工作文件夹 %1 中的文件；本程序自己的文件决不作为硬盘"},
    {HostText::CannotBeUsed, "无法使用"},
    {HostText::WorkIsBoot,
     "kovrin: 工作文件夹 %1 就是启动文件夹 %2，统计记录保存在那里；工作文件不能放在它们旁边："
     "请用 --work 指定另一个文件夹，或不用该选项"},
    {HostText::RefusedCommands, "kovrin: %1 条不在其用途列表中的直通命令被拒绝，从未发送（这是 kovrin 的错误：请报告）"},
    {HostText::BlockLayerAsked, "%1：读写经由内核的块设备层，受它的时限和重试约束（--block-layer）"},
    {HostText::NoPassThrough, "%1：读写经由内核的块设备层，受它的时限和重试约束：无法直通（%2）"},
    {HostText::PassThrough, "%1：读写直通到硬盘（%2），每条命令 %3 秒，内核不重试"},
    {HostText::PassThroughRaised, "%1：读写直通到硬盘（%2），每条命令 %3 秒（SG_IO 允许的最小值），内核不重试"},
    {HostText::NvmeCommands, "NVMe I/O 命令"},
    {HostText::ScsiCommands, "SG_IO，READ(16) 和 WRITE(16)"},
    {HostText::ThroughFileSystem, "%1：经由文件系统读写（文件不能直通）"},
    {HostText::ErcNotOffered, "%1：错误恢复控制保持原样：该硬盘不支持 SCT 错误恢复控制"},
    {HostText::ErcNotRead, "%1：错误恢复控制保持原样：%2"},
    {HostText::ErcRefused, "%1：错误恢复控制保持原样：硬盘拒绝了新值"},
    {HostText::ErcRefusedNotPutBack, "%1：错误恢复控制保持原样：硬盘拒绝了新值，而且它的原值无法恢复"},
    {HostText::ErcSet, "%1：错误恢复控制已设为%2（原为%3）；kovrin 结束时恢复"},
    {HostText::ErcPutBack, "%1：错误恢复控制已恢复为%2"},
    {HostText::ErcNotPutBack, "%1：错误恢复控制无法恢复为%2；硬盘保持新值，直到断电"},
    {HostText::NoLimit, "不限时"},
    {HostText::Seconds, "%1 秒"},
    {HostText::ForReadsAndWrites, "读写均%1"},
    {HostText::ForReadsForWrites, "读%1，写%2"},
    {HostText::UseMounted, "挂载于 %1"},
    {HostText::PartitionMounted, "分区 %1 挂载于 %2"},
    {HostText::PartitionIs, "分区 %1：%2"},
    {HostText::UseSwap, "交换区"},
    {HostText::UseRaid, "软件 RAID %1 的成员"},
    {HostText::UseLvm, "LVM 物理卷（%1）"},
    {HostText::UseCrypt, "已加密，已作为 dm-crypt 设备打开（%1）"},
    {HostText::UseMultipath, "多路径设备的一条路径（%1）"},
    {HostText::UseHeld, "被 %1 占用"},
    {HostText::UseHeldNamed, "被 %1（%2）占用"},
    {HostText::HolderNamed, "%1，%2"},
    {HostText::SmartctlNotRun, "kovrin: 无法运行 smartctl（smartmontools）：%1；不记录 SMART 快照"},
    {HostText::SmartctlNoAnswer, "kovrin: smartctl 在 %2 秒内没有回答 %1；没有 SMART 快照"},
    {HostText::SideNotWritten, "kovrin: 无法写入 %1：%2；未写入任何内容"},
    {HostText::SideFolderIsLink, "它的文件夹 %1 是符号链接"},
    {HostText::SideInTheWay, "%1 挡住了去路，它不是本程序的文件"},
    {HostText::LoopDevice, "回环设备"},
    {HostText::RamDisk, "内存盘"},
    {HostText::Zram, "压缩内存盘（zram）"},
    {HostText::DeviceMapper, "device-mapper 设备（LVM，dm-crypt）"},
    {HostText::SoftwareRaid, "软件 RAID（md）设备"},
    {HostText::OpticalDrive, "光驱"},
    {HostText::FloppyDrive, "软驱"},
    {HostText::NoMedium, "没有介质"},
    {HostText::NotATerminal, "标准输入和输出必须是终端"},
    {HostText::NoUtf8Locale, "没有可用的 UTF-8 区域设置（试过环境中的和 C.UTF-8）"},
    {HostText::UnknownTerminal, "未知的终端类型 \"%1\""},
    {HostText::NoPipe, "pipe：%1"},
    {HostText::FolderNotUsable, "无法使用文件夹 %1"},
    {HostText::FolderNotUsableWhy, "无法使用文件夹 %1：%2"},
    {HostText::WorkFolderNotMade, "无法在 %1 下建立工作文件夹：%2"},
    {HostText::WorkFolderNotLocked, "无法锁定工作文件夹 %1：%2"},
    {HostText::WorkLockNotWritten, "无法在 %1 中写入工作文件夹的锁：%2"},
};

// The wording must still read well once nested. UseSwap, "a swap area", stands alone for a whole
// disk and also follows "partition %1 is", which is why it has its article and no verb. Changing
// what a place number means here requires the same change in the Chinese row and in the call that
// fills it.
constexpr NamedText<HostText> English[] = {
    {HostText::NoDisks, "kovrin: this machine shows no disks; use --drive PATH or --demo."},
    {HostText::NoDiskOffered, "kovrin: no disk could be offered; use --drive PATH or --demo:"},
    {HostText::PassedOver, "kovrin: passed over %1: %2"},
    {HostText::DriveRefused, "%1: %2"},
    {HostText::NamedTwice, "drive %1 is named twice (the same file or device)"},
    {HostText::InUseBy, "in use by %1"},
    {HostText::InUseByAnother, "in use by another program"},
    {HostText::StartedFrom, "the disk kovrin was started from: it holds the boot folder %1, where the statistics live"},
    {HostText::AlsoStartedFrom,
     "%1 (the disk kovrin was started from: it holds the boot folder %2, where the statistics live)"},
    {HostText::NoPermissionAsRoot, "no permission, even as root (the system's device rules forbid it)"},
    {HostText::NoPermission, "no permission (whole disks can be opened only by root)"},
    {HostText::FileOfBootFolder,
     "a file of the boot folder %1, where the statistics live; the program's own files are never a drive"},
    {HostText::FileOfWorkFolder, "a file of the work folder %1; the program's own files are never a drive"},
    {HostText::CannotBeUsed, "cannot be used"},
    {HostText::WorkIsBoot,
     "kovrin: the work folder %1 is the boot folder %2, where the statistics live; the work files must not stand "
     "beside them: give --work another folder, or leave it out"},
    {HostText::RefusedCommands,
     "kovrin: %1 pass-through commands off their purpose's list were refused, never sent (a fault of kovrin: please "
     "report it)"},
    {HostText::BlockLayerAsked,
     "%1: reads and writes go through the kernel's block layer, with its time limits and retries (--block-layer)"},
    {HostText::NoPassThrough,
     "%1: reads and writes go through the kernel's block layer, with its time limits and retries: pass-through is "
     "not available (%2)"},
    {HostText::PassThrough, "%1: reads and writes pass through to the drive (%2), %3 s per command, no retries by the kernel"},
    {HostText::PassThroughRaised,
     "%1: reads and writes pass through to the drive (%2), %3 s per command (the least SG_IO gives), no retries by "
     "the kernel"},
    {HostText::NvmeCommands, "NVMe I/O commands"},
    {HostText::ScsiCommands, "SG_IO, READ(16) and WRITE(16)"},
    {HostText::ThroughFileSystem, "%1: read and written through the file system (no pass-through for a file)"},
    {HostText::ErcNotOffered,
     "%1: error recovery control left as it is: the drive does not offer SCT error recovery control"},
    {HostText::ErcNotRead, "%1: error recovery control left as it is: %2"},
    {HostText::ErcRefused, "%1: error recovery control left as it is: the drive refused the new value"},
    {HostText::ErcRefusedNotPutBack,
     "%1: error recovery control left as it is: the drive refused the new value, and its old one could not be put "
     "back"},
    {HostText::ErcSet, "%1: error recovery control set to %2 (it was %3); put back when kovrin ends"},
    {HostText::ErcPutBack, "%1: error recovery control put back to %2"},
    {HostText::ErcNotPutBack,
     "%1: error recovery control could not be put back to %2; the drive keeps the new value until it is powered off"},
    {HostText::NoLimit, "no limit"},
    {HostText::Seconds, "%1 s"},
    {HostText::ForReadsAndWrites, "%1 for reads and writes"},
    {HostText::ForReadsForWrites, "%1 for reads, %2 for writes"},
    {HostText::UseMounted, "mounted on %1"},
    {HostText::PartitionMounted, "partition %1 mounted on %2"},
    {HostText::PartitionIs, "partition %1 is %2"},
    {HostText::UseSwap, "a swap area"},
    {HostText::UseRaid, "a member of software RAID %1"},
    {HostText::UseLvm, "an LVM physical volume (%1)"},
    {HostText::UseCrypt, "encrypted, opened as dm-crypt device (%1)"},
    {HostText::UseMultipath, "a path of multipath device (%1)"},
    {HostText::UseHeld, "held by %1"},
    {HostText::UseHeldNamed, "held by %1 (%2)"},
    {HostText::HolderNamed, "%1, %2"},
    {HostText::SmartctlNotRun, "kovrin: smartctl (smartmontools) cannot be run: %1; no SMART snapshots are taken"},
    {HostText::SmartctlNoAnswer, "kovrin: smartctl gave no answer for %1 within %2 s; no SMART snapshot"},
    {HostText::SideNotWritten, "kovrin: cannot write %1: %2; nothing was written"},
    {HostText::SideFolderIsLink, "its folder %1 is a symbolic link"},
    {HostText::SideInTheWay, "%1 is in the way and is not a file of ours"},
    {HostText::LoopDevice, "a loop device"},
    {HostText::RamDisk, "a RAM disk"},
    {HostText::Zram, "a compressed RAM disk (zram)"},
    {HostText::DeviceMapper, "a device-mapper device (LVM, dm-crypt)"},
    {HostText::SoftwareRaid, "a software RAID (md) device"},
    {HostText::OpticalDrive, "an optical drive"},
    {HostText::FloppyDrive, "a floppy drive"},
    {HostText::NoMedium, "no medium"},
    {HostText::NotATerminal, "the standard input and output must be a terminal"},
    {HostText::NoUtf8Locale, "no UTF-8 locale is available (tried the environment's and C.UTF-8)"},
    {HostText::UnknownTerminal, "the terminal type \"%1\" is unknown"},
    {HostText::NoPipe, "pipe: %1"},
    {HostText::FolderNotUsable, "cannot use folder %1"},
    {HostText::FolderNotUsableWhy, "cannot use folder %1: %2"},
    {HostText::WorkFolderNotMade, "cannot make a work folder under %1: %2"},
    {HostText::WorkFolderNotLocked, "cannot lock the work folder %1: %2"},
    {HostText::WorkLockNotWritten, "cannot write the work folder's lock in %1: %2"},
};

// Checked while compiling, so a row put in the wrong place stops the build instead of showing the
// wrong message at run time. The third check is for the English table alone.
static_assert(InNameOrder(Chinese) && InNameOrder(English) && PlainEnglish(English));

// Words a time limit given in tenths of a second. Zero is not a time of 0.0 s but the absence of a
// limit, so it gets its own text. 70 becomes "7.0 s" and 65 becomes "6.5 s".
std::string Time(Language language, uint16_t tenths) {
  if (tenths == 0) return HostNote(language, HostText::NoLimit);
  // The largest uint16_t, 65535, prints as "6553.5": six characters and the ending zero, well
  // within the buffer.
  char seconds[16];
  // Whole seconds and the remaining tenth are printed as two integers, so no rounding comes in and
  // the decimal sign is a point in every locale. The u suffixes make both values unsigned, as %u
  // expects.
  std::snprintf(seconds, sizeof seconds, "%u.%u", tenths / 10u, tenths % 10u);
  return HostNote(language, HostText::Seconds, {seconds});
}

std::string ReadsAndWrites(Language language, uint16_t read, uint16_t write) {
  if (read == write) return HostNote(language, HostText::ForReadsAndWrites, {Time(language, read)});
  return HostNote(language, HostText::ForReadsForWrites, {Time(language, read), Time(language, write)});
}

}  // namespace

// The text in UTF-8 before the values go in: they are the host's already.
std::string HostNote(Language language, HostText name, std::initializer_list<std::string> values) {
  // Only the table's text is converted. Converting after the filling would run paths and system
  // messages through the GBK decoder too and garble any that are not ASCII. The converted string
  // is a temporary that lives until the whole call has returned, so the pointer from c_str() stays
  // valid while Filled reads it.
  return Filled(GbkTextToUtf8(PickText(language, Chinese, English, name)).c_str(), values);
}

// Words what was found or done about a drive's input path and its error recovery control. The path
// is the first value in each text; `why` is used just for the two kinds that report a reason.
std::string DriveNoteText(const DriveNote& note, Language language) {
  const auto text = [&](HostText name, std::initializer_list<std::string> values) {
    return HostNote(language, name, values);
  };
  // The drive's read and write limits as the note carries them, worded ahead of the switch because
  // three kinds need them: the value before a change, the value put back, and the value that could
  // not be put back. The other kinds ignore it.
  const std::string old = ReadsAndWrites(language, note.readTenths, note.writeTenths);
  switch (note.kind) {
    case DriveNote::Kind::BlockLayerAsked: return text(HostText::BlockLayerAsked, {note.path});
    case DriveNote::Kind::NoPassThrough: return text(HostText::NoPassThrough, {note.path, note.why});
    case DriveNote::Kind::PassThrough:
      // Two independent choices: `raised` selects the sentence that explains the time as the least
      // SG_IO gives, and `io` selects the command set named inside it. An `io` other than Nvme is
      // worded as SCSI. The seconds are a whole number here, unlike the tenths used for error
      // recovery control.
      return text(note.raised ? HostText::PassThroughRaised : HostText::PassThrough,
                  {note.path, text(note.io == IoPath::Nvme ? HostText::NvmeCommands : HostText::ScsiCommands, {}),
                   std::to_string(note.seconds)});
    case DriveNote::Kind::ThroughFileSystem: return text(HostText::ThroughFileSystem, {note.path});
    case DriveNote::Kind::ErcNotOffered: return text(HostText::ErcNotOffered, {note.path});
    case DriveNote::Kind::ErcNotRead: return text(HostText::ErcNotRead, {note.path, note.why});
    case DriveNote::Kind::ErcRefused: return text(HostText::ErcRefused, {note.path});
    case DriveNote::Kind::ErcRefusedNotPutBack: return text(HostText::ErcRefusedNotPutBack, {note.path});
    case DriveNote::Kind::ErcSet:
      // One new value serves both reads and writes, while the old ones may differ. With setTenths
      // 70 and old limits 0 and 100 the line reads "set to 7.0 s for reads and writes (it was no
      // limit for reads, 10.0 s for writes)".
      return text(HostText::ErcSet, {note.path, ReadsAndWrites(language, note.setTenths, note.setTenths), old});
    case DriveNote::Kind::ErcPutBack: return text(HostText::ErcPutBack, {note.path, old});
    case DriveNote::Kind::ErcNotPutBack: return text(HostText::ErcNotPutBack, {note.path, old});
  }
  // Reached only by a value outside the listed kinds. With no default in the switch, a compiler
  // that warns about unhandled enumerators can point out a newly added kind.
  return "";
}

// Builds the phrase from the inside out: first the holder's name, then what kind of use it is,
// then the partition it concerns, if one is given. ReasonText may put the result into a longer
// sentence about the boot folder.
std::string DiskUseText(const DiskUse& use, Language language) {
  const auto text = [&](HostText name, std::initializer_list<std::string> values) {
    return HostNote(language, name, values);
  };
  // The holder with its label, when it has one: `where` "dm-0" and label "root" give "dm-0, root".
  // It suits the texts that set the holder in brackets; Raid leaves the label out, and Held has a
  // separate text for it.
  const std::string named = use.label.empty() ? use.where : text(HostText::HolderNamed, {use.where, use.label});
  std::string what;
  switch (use.kind) {
    case DiskUse::Kind::None: return "";
    case DiskUse::Kind::Mounted:
      // A mount returns at once because it has its own sentence for a partition, "partition sda1
      // mounted on /home"; going on to the last line would put the partition in a second time.
      if (!use.partition.empty()) return text(HostText::PartitionMounted, {use.partition, use.where});
      return text(HostText::UseMounted, {use.where});
    case DiskUse::Kind::Swap: what = text(HostText::UseSwap, {}); break;
    case DiskUse::Kind::Raid: what = text(HostText::UseRaid, {use.where}); break;
    case DiskUse::Kind::Lvm: what = text(HostText::UseLvm, {named}); break;
    case DiskUse::Kind::Crypt: what = text(HostText::UseCrypt, {named}); break;
    case DiskUse::Kind::Multipath: what = text(HostText::UseMultipath, {named}); break;
    case DiskUse::Kind::Held:
      what = use.label.empty() ? text(HostText::UseHeld, {use.where}) : text(HostText::UseHeldNamed, {use.where, use.label});
      break;
  }
  // An empty `partition` means the phrase is given as it is. Otherwise it is wrapped: Swap with
  // partition "sda2" becomes "partition sda2 is a swap area".
  return use.partition.empty() ? what : text(HostText::PartitionIs, {use.partition, what});
}

// Names the kind of device as a phrase that fits after the path in a passed-over note, as in
// "kovrin: passed over /dev/loop0: a loop device". No gives an empty string, so callers test for
// it first, as ReasonText does.
std::string NeverOfferedText(NeverOffered why, Language language) {
  switch (why) {
    case NeverOffered::No: return "";
    case NeverOffered::LoopDevice: return HostNote(language, HostText::LoopDevice);
    case NeverOffered::RamDisk: return HostNote(language, HostText::RamDisk);
    case NeverOffered::Zram: return HostNote(language, HostText::Zram);
    case NeverOffered::DeviceMapper: return HostNote(language, HostText::DeviceMapper);
    case NeverOffered::SoftwareRaid: return HostNote(language, HostText::SoftwareRaid);
    case NeverOffered::OpticalDrive: return HostNote(language, HostText::OpticalDrive);
    case NeverOffered::FloppyDrive: return HostNote(language, HostText::FloppyDrive);
    case NeverOffered::NoMedium: return HostNote(language, HostText::NoMedium);
  }
  return "";
}

// Words why the terminal could not be taken. `detail` goes into two of the texts: the terminal
// type's name for UnknownTerminal and the reason for NoPipe. The texts have no "kovrin: " in
// front, so a caller that wants it must add it.
std::string TerminalRefusalText(const TerminalRefusal& refusal, Language language) {
  switch (refusal.kind) {
    case TerminalRefusal::Kind::NotATerminal: return HostNote(language, HostText::NotATerminal);
    case TerminalRefusal::Kind::NoUtf8Locale: return HostNote(language, HostText::NoUtf8Locale);
    case TerminalRefusal::Kind::UnknownTerminal: return HostNote(language, HostText::UnknownTerminal, {refusal.detail});
    case TerminalRefusal::Kind::NoPipe: return HostNote(language, HostText::NoPipe, {refusal.detail});
  }
  return "";
}
