// The texts of the menus and of the start, in Chinese and in English.
#include "app/AppTexts.h"

#include "screens/Texts.h"

namespace {

// Holds the menu and start-up wording twice, once per language, as constant tables keyed by
// AppText. A caller passes a name to TextFor, which hands both tables and the current language to
// PickText. The tables must stay parallel, and the assertions below them check this while
// compiling, so a new name needs an entry in both.
constexpr NamedText<AppText> Chinese[] = {
    {AppText::MenuHeader, "选择如何处理这个 "},
    {AppText::StatisticsNotCollected, "4. 统计数据尚未收集！              "},
    {AppText::StatisticsItemGreyed, "4. 显示统计                                               "},
    {AppText::RegenerationTakesLong, "该模式需要长时间扫扫描！         "},
    {AppText::RegenerationNotForData, "            不建议用于包含重要数据的硬盘驱动器            "},
    {AppText::RegenerationKeys, "按‘ C ’键继续或者按 ESC 键返回      "},
    {AppText::MainPrescan, "1. 预扫描 （仅显示坏扇区） "},
    {AppText::MainNormalScan, "2. 正常扫描（修复 / 不修复）          "},
    {AppText::MainVersion, "3. 版本信息    "},
    {AppText::MainStatistics, "4. 显示统计       "},
    {AppText::ModeRepair, "1. 扫描并且修复   "},
    {AppText::ModeNoRepair, "2. 扫描但不修复（仅仅显示坏扇区）            "},
    {AppText::ModeRegenerate, "3. 再生一个范围内所有扇区（即使该扇区是好的）         "},
    {AppText::PauseContinue, "1. 继续处理        "},
    {AppText::PauseStatistics, "2. 显示统计信息   "},
    {AppText::PauseChangeRange, "3. 改变 开始 / 结束 扇区   "},
    {AppText::PauseChangeMode, "4. 改变模式   "},
    {AppText::PauseQuit, "5. 退出程序    "},
    {AppText::WrongPath, "错误：不正确的路径！  "},
};

// Trailing blanks count as part of a text. StatisticsItemGreyed is drawn over
// StatisticsNotCollected at the same place, so it has to stay the longer of the two to wipe the
// notice out.
constexpr NamedText<AppText> English[] = {
    {AppText::MenuHeader, "Choose a job for "},
    {AppText::StatisticsNotCollected, "4. No statistics gathered yet!     "},
    {AppText::StatisticsItemGreyed, "4. Statistics                                             "},
    {AppText::RegenerationTakesLong, "This mode takes a long time!     "},
    {AppText::RegenerationNotForData, "     Not recommended for drives holding important data    "},
    {AppText::RegenerationKeys, "Press C to go on or ESC to go back    "},
    {AppText::MainPrescan, "1. Prescan (show bad only) "},
    {AppText::MainNormalScan, "2. Normal scan (repair / no repair)   "},
    {AppText::MainVersion, "3. Version     "},
    {AppText::MainStatistics, "4. Statistics     "},
    {AppText::ModeRepair, "1. Scan and repair"},
    {AppText::ModeNoRepair, "2. Scan, no repair (show bad sectors only)   "},
    {AppText::ModeRegenerate, "3. Regenerate every sector of a range (good ones too) "},
    {AppText::PauseContinue, "1. Continue        "},
    {AppText::PauseStatistics, "2. Statistics     "},
    {AppText::PauseChangeRange, "3. Change start/end sector "},
    {AppText::PauseChangeMode, "4. Change mode"},
    {AppText::PauseQuit, "5. Quit        "},
    {AppText::WrongPath, "Error: wrong path!    "},
};

// Entries follow the order of AppText, from MenuHeader to WrongPath; Count gets none.
static_assert(InNameOrder(Chinese) && InNameOrder(English));
// A Chinese character fills two cells: MenuHeader is 8 * 2 + 1 = 17 cells, as is its English form,
// so the drive line after it starts in the same column.
static_assert(TakesTheSameCells(Chinese, English));

}  // namespace

// Nothing is cached here: the language is looked at on each call, and the menus ask again on every
// redraw.
const char* TextFor(AppText name) { return PickText(ScreenLanguage, Chinese, English, name); }
