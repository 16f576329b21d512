// The texts of the scan screen and its alarms, in Chinese and in English.
#include "scan/ScanTexts.h"

#include "screens/Texts.h"

namespace {

// The blanks inside the quotes are part of the layout. A Chinese character takes two columns, so
// BadCount here is 1 + 12 + 5 = 18 columns, the same as " bad sectors found". Recount the blanks
// after changing a text, in both tables.
constexpr NamedText<ScanText> Chinese[] = {
    {ScanText::PrescanMode, " 预扫描模式 "},
    {ScanText::RepairMode, "  修复模式 "},
    {ScanText::ScanMode, "扫描模式 "},
    {ScanText::RegenerationMode, "    范围内再生模式   "},
    {ScanText::Working, "正在处理中 "},
    {ScanText::EscPauses, "按 ESC 键暂停或者中止    "},
    {ScanText::BadFound, " - 已发现坏扇区！   "},
    {ScanText::SlowFound, " - 检测超时扇区   "},
    {ScanText::BadCount, " 已发现坏扇区     "},
    {ScanText::SlowCount, " 检测超时扇区   "},
    {ScanText::RepairedCount, " 已修复坏扇区         "},
    {ScanText::ConnectUsb, " 连接USB设备 "},
    {ScanText::DriveNotReadyTitle, "磁盘驱动器还没准备好！  "},
    {ScanText::SpaceQuits, "按空格键(SPACE)退出"},
    {ScanText::Regenerating, "努力再生中....."},
    {ScanText::NoMemory, "内存不足，无法开始扫描！"},
    {ScanText::DriveNotReady, "驱动器还没有准备好!          "},
    {ScanText::CodeDriveNotReady, " - 驱动器还没有准备好!    "},
    {ScanText::TimeLeft, " 需时: "},
    {ScanText::PutBackAsk, "按 P 键恢复这些扇区   按 ESC 键留待以后              "},
    {ScanText::PutBackAnyKey, "按任意键继续             "},
    {ScanText::NoJournal, "没有撤销日志：未向驱动器写入任何数据！            "},
    {ScanText::NoJournalAnyKey, "按任意键退出         "},
    {ScanText::DriveHot, "硬盘过热，正在等待降温:"},
};

// Several texts are padded to cover what stood in their place before. DriveNotReady fills the 29
// columns that EraseDriveNote blanks; DriveHot has only 23, because ShowHeatNote adds six for the
// temperature.
constexpr NamedText<ScanText> English[] = {
    {ScanText::PrescanMode, "Prescan mode"},
    {ScanText::RepairMode, "Repair mode"},
    {ScanText::ScanMode, "Scan mode"},
    {ScanText::RegenerationMode, "  Range regeneration "},
    {ScanText::Working, "Working on "},
    {ScanText::EscPauses, "Press ESC to pause/stop  "},
    {ScanText::BadFound, " - Bad sectors found"},
    {ScanText::SlowFound, " - Slow sectors   "},
    {ScanText::BadCount, " bad sectors found"},
    {ScanText::SlowCount, " slow sectors   "},
    {ScanText::RepairedCount, " bad sectors repaired "},
    {ScanText::ConnectUsb, " Connect USB "},
    {ScanText::DriveNotReadyTitle, "The drive is not ready! "},
    {ScanText::SpaceQuits, "Press SPACE to quit"},
    {ScanText::Regenerating, "Regenerating..."},
    {ScanText::NoMemory, "Out of memory: no scan! "},
    {ScanText::DriveNotReady, "Drive not ready!             "},
    {ScanText::CodeDriveNotReady, " - drive not ready!       "},
    {ScanText::TimeLeft, " Left: "},
    {ScanText::PutBackAsk, "P: put these sectors back   ESC: leave them for later"},
    {ScanText::PutBackAnyKey, "Press any key to continue"},
    {ScanText::NoJournal, "No undo journal: nothing was written to the drive!"},
    {ScanText::NoJournalAnyKey, "Press any key to exit"},
    {ScanText::DriveHot, "Drive too hot, waiting:"},
};

// A new name needs a row in both tables, at its place in the enum. Count has no row, so it must
// not be passed to TextFor.
static_assert(InNameOrder(Chinese) && InNameOrder(English));
// The screen code uses fixed columns for both languages. TimeLeft, for example, starts at column
// 66 and takes 7, so the time after it is printed at 73; ConnectUsb must fill the 13 columns of
// the side panel.
static_assert(TakesTheSameCells(Chinese, English));

// Callers fill in the values without knowing the language, so %1 and %2 must stand for the same
// values here as in EnglishNotes. The lengths may differ: these tables are not compared for width.
constexpr NamedText<JournalNote> ChineseNotes[] = {
    {JournalNote::Refused, "kovrin: 撤销日志 %1%2。修复模式没有撤销日志就不写入：未向驱动器写入任何数据。"},
    {JournalNote::Stopped, "kovrin: 撤销日志 %1 %2。扫描在写入下一个图案之前已停止；没有扇区保有图案。"},
    {JournalNote::NotGivenBack,
     "kovrin: 一次再生未能恢复其扇区的内容（驱动器停止响应，或其缓存无法写入）：扫描已停止，撤销日志 %1 "
     "在下次启动时提供恢复。"},
    {JournalNote::KeptForNextStart, "kovrin: 撤销日志 %1 保存着一次再生，其扇区可能未全部保有原内容：下次启动时提供恢复。"},
    {JournalNote::NotRemovedAtEnd, "kovrin: 无法删除撤销日志 %1（%2）；其条目清除之后，下次启动时才会跳过它。"},
    {JournalNote::NoDriveToName, "没有可指明的驱动器"},
    {JournalNote::NotMade, "无法创建（%1）"},
    {JournalNote::InUse, "正被 %1 使用"},
    {JournalNote::NotOwn, "不是本程序自己的撤销日志（是链接、属于其他用户或过大）"},
    {JournalNote::HoldsCutOff, "保存着一次被中断且未恢复的再生：请再次启动 kovrin 来决定如何处理"},
    {JournalNote::NoTag, "没有标记：无法写入 %1（%2）"},
    {JournalNote::NotWritten, "无法写入（%1）"},
    {JournalNote::NoRoom, "没有空间容纳 %1 字节"},
    {JournalNote::NotFlushed, "保留着最后一条记录：驱动器的缓存无法写入"},
};

// The first five are whole sentences; from NoDriveToName on they are reasons that go into %2 of
// Refused or Stopped, so they start with a verb and have no full stop. Refused writes %1%2 without
// a blank because the path may be absent: an empty %1 gives "the undo journal has no drive to
// name." A path brings its own blank. Stopped always names a path and has the blank in the text.
constexpr NamedText<JournalNote> EnglishNotes[] = {
    {JournalNote::Refused,
     "kovrin: the undo journal %1%2. The repair modes write nothing without it: nothing was written to the drive."},
    {JournalNote::Stopped,
     "kovrin: the undo journal %1 %2. The scan stopped before the next pattern; no sector holds one."},
    {JournalNote::NotGivenBack,
     "kovrin: a regeneration could not give its sectors their content back (the drive stopped answering, or its "
     "cache could not be flushed): the scan stopped, and the undo journal %1 offers them at the next start."},
    {JournalNote::KeptForNextStart,
     "kovrin: the undo journal %1 keeps a regeneration whose sectors may not all hold their content: it is offered "
     "at the next start."},
    {JournalNote::NotRemovedAtEnd,
     "kovrin: the undo journal %1 could not be removed (%2); it is passed over at the next start only once its "
     "entries are cleared."},
    {JournalNote::NoDriveToName, "has no drive to name"},
    {JournalNote::NotMade, "could not be made (%1)"},
    {JournalNote::InUse, "is in use by %1"},
    {JournalNote::NotOwn, "is not a journal of this program's own (a link, another owner's or too large)"},
    {JournalNote::HoldsCutOff, "holds a cut-off regeneration that was not put back: start kovrin again to decide on it"},
    {JournalNote::NoTag, "has no tag: %1 could not be written (%2)"},
    {JournalNote::NotWritten, "could not be written (%1)"},
    {JournalNote::NoRoom, "has no room for %1 bytes"},
    {JournalNote::NotFlushed, "keeps its last entry: the drive's cache could not be flushed"},
};

static_assert(InNameOrder(ChineseNotes) && InNameOrder(EnglishNotes));
// Only the English notes have to pass this check as well; the screen texts and the journal lines
// are not put through it.
static_assert(PlainEnglish(EnglishNotes));

// Sectors and OneSector read the same here, since Chinese has no plural form, but both rows are
// needed because the English ones differ.
constexpr NamedText<JournalLine> ChineseLines[] = {
    {JournalLine::CutOff, "硬盘 %1 上的一次再生被中断（进程被终止或断电）。"},
    {JournalLine::DriveIs, "  硬盘 %1：%2。"},
    {JournalLine::OnTheHost, "  主机上：%1。"},
    {JournalLine::EntryOf, "  %1 的记录；以下扇区保有图案或无法读取："},
    {JournalLine::SectorsAre, "  %1。"},
    {JournalLine::PutBack, "  已恢复并校验：%1。"},
    {JournalLine::NotPutBack, "  无法恢复：%1；"},
    {JournalLine::NotWritable, "  %1；"},
    {JournalLine::OfferedAgain, "  下次启动时再次提供 %1。"},
    {JournalLine::LeftAsTheyAre, "硬盘 %1：%2 的扇区保持原样；"},
    {JournalLine::OfferedAgainLater, "  下次启动时再次提供恢复。"},
    {JournalLine::WrittenSince, "  之后已被写入，未作处理：%1。"},
    {JournalLine::OtherDrive, "一个现在未连接的硬盘上的再生被中断："},
    {JournalLine::OtherDriveIs, "  %1；连接该硬盘启动时提供 %2。"},
    {JournalLine::SlotInUse, "硬盘 %1 的统计记录正被 %2 使用；%3 未作处理。"},
    {JournalLine::NotProven, "撤销日志 %1 所指的硬盘不能证实是硬盘 %2：未作处理，未写入任何数据。"},
    {JournalLine::NotRemoved, "无法删除撤销日志 %1（%2）。"},
    {JournalLine::NotOpened, "无法打开撤销日志 %1（%2）：未作处理。"},
    {JournalLine::InUse, "撤销日志 %1 正被 %2 使用：未作处理。"},
    {JournalLine::NotOwn, "撤销日志 %1 不是本程序自己的（是链接、属于其他用户或过大）：未作处理，未读取。"},
    {JournalLine::Sectors, "%1 个扇区（%2）"},
    {JournalLine::OneSector, "%1 个扇区（%2）"},
    {JournalLine::DriveSectors, "%1 个扇区"},
    {JournalLine::UnknownTime, "未知时间"},
};

// Some lines are written to follow one another. NotPutBack and NotWritable end in a semicolon and
// lead to OfferedAgain; LeftAsTheyAre runs on into OfferedAgainLater, which starts in lower case;
// EntryOf ends in a colon before SectorsAre. The last four are fragments used as values:
// UnknownTime in EntryOf gives "Entry of an unknown time".
constexpr NamedText<JournalLine> EnglishLines[] = {
    {JournalLine::CutOff, "A regeneration on drive %1 was cut off (a kill or a power cut)."},
    {JournalLine::DriveIs, "  Drive %1: %2."},
    {JournalLine::OnTheHost, "  On the host: %1."},
    {JournalLine::EntryOf, "  Entry of %1; holding a pattern or unreadable:"},
    {JournalLine::SectorsAre, "  %1."},
    {JournalLine::PutBack, "  Put back and checked: %1."},
    {JournalLine::NotPutBack, "  Could not be put back: %1;"},
    {JournalLine::NotWritable, "  %1;"},
    {JournalLine::OfferedAgain, "  %1 is offered again at the next start."},
    {JournalLine::LeftAsTheyAre, "Drive %1: the sectors of %2 were left as they are;"},
    {JournalLine::OfferedAgainLater, "  it is offered again at the next start."},
    {JournalLine::WrittenSince, "  Left alone, written since: %1."},
    {JournalLine::OtherDrive, "A regeneration was cut off on a drive that is not attached now:"},
    {JournalLine::OtherDriveIs, "  %1; %2 is offered at a start with it."},
    {JournalLine::SlotInUse, "Drive %1's statistics slot is in use by %2; %3 is left alone."},
    {JournalLine::NotProven,
     "The undo journal %1 names a drive that drive %2 does not prove to be: left alone, nothing written."},
    {JournalLine::NotRemoved, "The undo journal %1 could not be removed (%2)."},
    {JournalLine::NotOpened, "The undo journal %1 could not be opened (%2): left alone."},
    {JournalLine::InUse, "The undo journal %1 is in use by %2: left alone."},
    {JournalLine::NotOwn,
     "The undo journal %1 is not this program's own (a link, another owner's or too large): left alone, unread."},
    {JournalLine::Sectors, "%1 sectors (%2)"},
    {JournalLine::OneSector, "%1 sector (%2)"},
    {JournalLine::DriveSectors, "%1 sectors"},
    {JournalLine::UnknownTime, "an unknown time"},
};

// The width limit below is 78 columns for the first row plus 78 - 4 = 74 for the indented second,
// 152 in all. Long values can still push a line onto a third row.
static_assert(InNameOrder(ChineseLines) && InNameOrder(EnglishLines));
// The put-back screen wraps a line at 78 columns, going on indented by 4:
// each line, its values apart, takes two rows at most.
static_assert(FitIn(78 + 74, ChineseLines, EnglishLines));

}  // namespace

// The enum type of the argument selects the tables. InUse and NotOwn exist in both journal enums:
// as a JournalNote they give a reason to insert, as a JournalLine a full sentence.
const char* TextFor(JournalNote name) { return PickText(ScreenLanguage, ChineseNotes, EnglishNotes, name); }
const char* TextFor(JournalLine name) { return PickText(ScreenLanguage, ChineseLines, EnglishLines, name); }
const char* TextFor(ScanText name) { return PickText(ScreenLanguage, Chinese, English, name); }
