// The texts of the statistics screens, the listings and the count lines, in
// Chinese and in English.
#include "views/ViewTexts.h"

#include "screens/Texts.h"

namespace {

// Holds the wording of the statistics screens twice, as one Chinese and one English table keyed by
// ViewText, and hands out single entries by name. A caller passes a name to TextFor, which gives
// both tables and the current screen language to PickText. The tables are constants, so the
// assertions below them are checked while compiling, and a table that breaks them stops the build.
// A new text needs a ViewText name before Count and an entry at the same place in both tables.
constexpr NamedText<ViewText> Chinese[] = {
    {ViewText::WholeDrive, "整个磁盘的全面数据统计     "},
    {ViewText::ScannedTimes, "已扫描 "},
    {ViewText::Totals, "总数统计：       "},
    {ViewText::RangesTitle, "    扇区扫描   "},
    {ViewText::SectorsTitle, "  扇区列表  "},
    {ViewText::AnyKeyReturns, "请按任意键返回         "},
    {ViewText::RangeSectors, "扇 区   "},
    {ViewText::ThisSession, "本次会话...... "},
    {ViewText::RangeStatistics, "在一定范围的的统计数据："},
    {ViewText::FullPasses, " 完整扫描已经完成  : "},
    {ViewText::EscReturns, "按 ESC 键返回      "},
    {ViewText::ScanComplete, "   扫描过程已完成"},
    {ViewText::EscQuits, "按 ESC 键退出    "},
    {ViewText::SpaceForMainMenu, "返回主菜单请按'SPACE'空格键"},
    {ViewText::DriveMap, "磁盘图示 "},
    {ViewText::LastSession, " 上次会话：   "},
    {ViewText::MbChecked, " Mb  已检测于  "},
    {ViewText::MbPerSecond, " Mb/秒 "},
    {ViewText::Slowest, "最慢速度 "},
    {ViewText::In, " 在 "},
    {ViewText::Hours, " 时"},
    {ViewText::Minutes, " 分  "},
    {ViewText::TotalsFor, "           总统计于 "},
    {ViewText::ListScanned, "1. 列表已扫描的扇区    "},
    {ViewText::ListSession, "2. 列表本次会话扇区         "},
    {ViewText::ListAll, "3. 列表所有扇区    "},
    {ViewText::ClearMap, "4. 清除磁盘图示所有统计结果  "},
    {ViewText::AreYouSure, "你确定？[y/n]      "},
    {ViewText::EraseWhat, "将清除以下硬盘的统计记录：磁盘图示、发现的扇区和续扫点  "},
    {ViewText::EraseFile, "统计文件："},
    {ViewText::MapCleared, "磁盘图示数据已经清除              "},
    {ViewText::PressAKey, " 请按任意键  "},
    {ViewText::SlowSectors, " 检测超时扇区   "},
    {ViewText::BadNotRepaired, " 无法修复的坏扇区  "},
    {ViewText::Repaired, " 已经修复的坏扇区 "},
    {ViewText::NewBad, " 新的坏扇区出现了      "},
    {ViewText::BadAgain, " 坏扇区再现          "},
    {ViewText::NothingListed, "没有任何可以列出的记录！"},
};

// The padding is part of each text: a Chinese character takes two cells in GBK and a Latin one
// takes one. Totals, for example, has five wide characters and seven spaces in Chinese, 17 cells,
// so "Totals:" with its 7 letters carries ten spaces here. Trimming or rewording an entry means
// counting its cells again.
constexpr NamedText<ViewText> English[] = {
    {ViewText::WholeDrive, "Whole-drive statistics     "},
    {ViewText::ScannedTimes, "Scanned"},
    {ViewText::Totals, "Totals:          "},
    {ViewText::RangesTitle, " Scanned ranges"},
    {ViewText::SectorsTitle, " Sector list"},
    {ViewText::AnyKeyReturns, "Press any key to return"},
    {ViewText::RangeSectors, "Sectors "},
    {ViewText::ThisSession, "This session..."},
    {ViewText::RangeStatistics, "Statistics of the range:"},
    {ViewText::FullPasses, " Full scans done   : "},
    {ViewText::EscReturns, "Press ESC to return"},
    {ViewText::ScanComplete, "    Scan complete"},
    {ViewText::EscQuits, "Press ESC to quit"},
    {ViewText::SpaceForMainMenu, "Press SPACE for main menu  "},
    {ViewText::DriveMap, "Drive map"},
    {ViewText::LastSession, " Last session "},
    {ViewText::MbChecked, " Mb checked at "},
    {ViewText::MbPerSecond, " Mb/s  "},
    {ViewText::Slowest, "low speed"},
    {ViewText::In, " in "},
    {ViewText::Hours, " h "},
    {ViewText::Minutes, " min "},
    {ViewText::TotalsFor, "         Totals for "},
    {ViewText::ListScanned, "1. List scanned ranges "},
    {ViewText::ListSession, "2. Sectors of this session  "},
    {ViewText::ListAll, "3. List all sectors"},
    {ViewText::ClearMap, "4. Clear all map statistics  "},
    {ViewText::AreYouSure, "Are you sure? [y/n]"},
    {ViewText::EraseWhat, "Erases this drive's map, sectors found and resume points"},
    {ViewText::EraseFile, "File:     "},
    {ViewText::MapCleared, "Map statistics cleared            "},
    {ViewText::PressAKey, " Press a key "},
    {ViewText::SlowSectors, " slow sectors   "},
    {ViewText::BadNotRepaired, " bad, not repaired "},
    {ViewText::Repaired, " repaired sectors "},
    {ViewText::NewBad, " new bad sectors       "},
    {ViewText::BadAgain, " bad sectors again   "},
    {ViewText::NothingListed, "There is nothing to list"},
};

// The entries must stand in the order of the enumerators, so moving a name in ViewText means
// moving its line in both tables.
static_assert(InNameOrder(Chinese) && InNameOrder(English));
// Equal widths let either language fill the same place on a screen, so code that prints a number
// after a text needs no column per language.
static_assert(TakesTheSameCells(Chinese, English));

}  // namespace

// ScreenLanguage is read at each call, so a pointer kept from an earlier call does not follow a
// later change of language.
const char* TextFor(ViewText name) { return PickText(ScreenLanguage, Chinese, English, name); }
