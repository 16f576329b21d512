// The texts of the what-to-scan menu and the start and end editors, in
// Chinese and in English.
#include "ranges/RangeTexts.h"

#include "screens/Texts.h"

namespace {

// The trailing spaces belong to the texts. Some texts are written over others at the same place
// without clearing the row: ContinueWithdrawn has to cover NotOnCd and NotStartedYet, and
// ZoneBAgain has to cover NoBadInRepaired. Shortening one would leave the end of the old text on
// the screen.
constexpr NamedText<RangeText> Chinese[] = {
    {RangeText::ChooseStart, "  选择开始检测的扇区于 "},
    {RangeText::FromZero, "1. 从 0 扇区开始 "},
    {RangeText::ContinueRepairZones, "2. 继续上一次修复过程 ( 检查坏道 / 仅仅修复 )   "},
    {RangeText::ContinueUnmarked, "2. 继续上一次修复过程(扫描未标记坏道的扇区) "},
    {RangeText::ContinueFrom, "2. 开始扇区     "},
    {RangeText::ContinueFromEnd, " (继续上一次修复过程 )"},
    {RangeText::ContinueWithdrawn, "2. 继续上一次修复过程                                         "},
    {RangeText::NotOnCd, "2. 不能使用于光盘，请使用于U盘                                "},
    {RangeText::NotStartedYet, "2. 还没有开始呢！                                "},
    {RangeText::ByHand, "3. 手动设置 开始 / 结束 扇区     "},
    {RangeText::ZoneB, "按 B 键重新扫描坏扇区 / 仅限已修复范围    "},
    {RangeText::ZoneE, "按 E 键扫描全部扇区，坏扇区除外     "},
    {RangeText::PressM, " (请按 M )"},
    {RangeText::NothingToScan, "所选区域里没有可扫描的扇区!               "},
    {RangeText::NoBadInRepaired, "在恢复区域里并没有检测到坏扇区!               "},
    {RangeText::ZoneBAgain, "输入 B 重新扫描坏扇区/仅仅已修复区域          "},
    {RangeText::StartSector, "开始扫描扇区: "},
    {RangeText::EndSector, "结束扇区:   "},
    {RangeText::EnterAccepts, "请按回车键 ENTER 确认"},
    {RangeText::RangeMap, " 过程图示  "},
    {RangeText::UseArrows, "使用方向键 "},
    {RangeText::Sector, " 扇区  "},
    {RangeText::Megabytes, " 兆字节   "},
};

// Each text is padded to the width of its Chinese counterpart, where a Chinese character takes two
// cells. StartSector takes 14 cells in both tables and EndSector 12, which lets the entry fields
// keep their fixed columns, 24 and 22, in either language.
constexpr NamedText<RangeText> English[] = {
    {RangeText::ChooseStart, "  Choose the start for "},
    {RangeText::FromZero, "1. From sector 0 "},
    {RangeText::ContinueRepairZones, "2. Continue the last run (bad / repaired only)  "},
    {RangeText::ContinueUnmarked, "2. Continue the last run (unmarked sectors) "},
    {RangeText::ContinueFrom, "2. From sector  "},
    {RangeText::ContinueFromEnd, " (last run continues) "},
    {RangeText::ContinueWithdrawn, "2. Continue the last run                                      "},
    {RangeText::NotOnCd, "2. Not from a CD: run it from a USB stick                     "},
    {RangeText::NotStartedYet, "2. Nothing to continue yet!                      "},
    {RangeText::ByHand, "3. Set start / end sector by hand"},
    {RangeText::ZoneB, "Press B to rescan bad / repaired zones    "},
    {RangeText::ZoneE, "Press E to scan all but bad sectors "},
    {RangeText::PressM, " (press M)"},
    {RangeText::NothingToScan, "No sectors to scan in the chosen zones!   "},
    {RangeText::NoBadInRepaired, "No bad sectors found in the repaired zones!   "},
    {RangeText::ZoneBAgain, "Press B to rescan bad / repaired zones        "},
    {RangeText::StartSector, "Start sector: "},
    {RangeText::EndSector, "End sector: "},
    {RangeText::EnterAccepts, "Press ENTER to accept"},
    {RangeText::RangeMap, " Range map "},
    {RangeText::UseArrows, "Use arrows "},
    {RangeText::Sector, " LBA   "},
    {RangeText::Megabytes, " megabytes"},
};

// Both tables list the names in the order RangeText declares them, without Count. A new name
// therefore needs a line at the same position in both, or the build stops here.
static_assert(InNameOrder(Chinese) && InNameOrder(English));
// A translation that changes the width of a text needs its spaces adjusted to match.
static_assert(TakesTheSameCells(Chinese, English));

}  // namespace

// The language is looked up at the call, so a text already on the screen keeps its language until
// it is drawn again.
const char* TextFor(RangeText name) { return PickText(ScreenLanguage, Chinese, English, name); }
