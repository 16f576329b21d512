// The texts of the title and waiting screens, the menus' prompt and input, the pause
// notice and the way out, in Chinese and in English.
#include "screens/CommonTexts.h"

#include "screens/Texts.h"

namespace {

// Rows must follow the enum's order, because a text is found by using its name as an index and not
// by a search.
constexpr NamedText<CommonText> Chinese[] = {
    {CommonText::TitleLine1, "         KOVRIN可以对存在物理坏扇区的硬盘进行修复，而且对硬盘各分区     \n"},
    {CommonText::TitleLine2, "     中现存数据没有任何影响，它支持多种接口类型的硬盘，不受任何文件系统     \n"},
    {CommonText::TitleLine3, "     格式限制，支持未分区的硬盘和 FAT、NTFS、EXT3、HFS+等等多种格式。       \n"},
    {CommonText::PleaseWait, "  请稍候！  "},
    {CommonText::WrongInput, "   输入错误,请重新输入 "},
    {CommonText::MenuPrompt, "  输入选择项 [ ]"},
    {CommonText::ScanPaused, "扫描过程暂停中"},
    {CommonText::Scanned, "已扫描  "},
    {CommonText::SectorsClose, "   扇区）"},
    {CommonText::AnyKeyReturns, "按任意键返回 "},
    {CommonText::RerunBefore, "如果你要重新运行KOVRIN，请输入以下命令 "},
    {CommonText::RerunAfter, " 进行再一次运行该程序!\r\n"},
};

// Trailing blanks count as part of the width: "Scan paused" is 11 letters plus 3 blanks, matching
// seven Chinese characters of two cells each.
constexpr NamedText<CommonText> English[] = {
    {CommonText::TitleLine1, "         KOVRIN repairs hard disks that have physical bad sectors,      \n"},
    {CommonText::TitleLine2, "     without touching the data in their partitions. Any interface, any      \n"},
    {CommonText::TitleLine3, "     file system (FAT, NTFS, EXT3, HFS+ and more), partitioned or not.      \n"},
    {CommonText::PleaseWait, "Please wait!"},
    {CommonText::WrongInput, "   Wrong key; use only "},
    {CommonText::MenuPrompt, "  Choose one [ ]"},
    {CommonText::ScanPaused, "Scan paused   "},
    {CommonText::Scanned, "Scanned "},
    {CommonText::SectorsClose, " sectors)"},
    {CommonText::AnyKeyReturns, "Press any key"},
    {CommonText::RerunBefore, "To run KOVRIN again, enter the command "},
    {CommonText::RerunAfter, "                      \r\n"},
};

// The order check also compares each table's length with Count, so a name added to the enum
// without a row in both tables stops the build.
static_assert(InNameOrder(Chinese) && InNameOrder(English));
static_assert(TakesTheSameCells(Chinese, English));

}  // namespace

// The language is read on every call, so a change shows at the next draw. Count must never be
// passed: it would index one past the last row.
const char* TextFor(CommonText name) { return PickText(ScreenLanguage, Chinese, English, name); }
