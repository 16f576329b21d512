// The texts of the scan screen and its alarms, in Chinese and in English.
#include "scan/ScanTexts.h"

#include "screens/Texts.h"

namespace {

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

static_assert(InNameOrder(Chinese) && InNameOrder(English));
static_assert(TakesTheSameCells(Chinese, English));

}  // namespace

const char* TextFor(ScanText name) { return PickText(ScreenLanguage, Chinese, English, name); }
