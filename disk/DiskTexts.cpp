// The texts of the drive line, the drive choice and the SATA warning, in
// Chinese and in English.
#include "disk/DiskTexts.h"

#include "screens/Texts.h"

namespace {

// Rows stand in the order of DiskText. A text fills as many screen cells as its English partner, a
// Chinese character counting for two: "端口" and "port" both take 4, so whatever is printed next
// starts in the same column. The blanks at the ends belong to that width.
constexpr NamedText<DiskText> Chinese[] = {
    {DiskText::MbIn, " Mb 在 "},
    {DiskText::GbIn, " Gb 共 "},
    {DiskText::Sectors, " 扇区   "},
    {DiskText::Port, "端口"},
    {DiskText::SataWarning, "  警告! "},
    {DiskText::SataAhci1, "这个SATA控制器上的硬盘现在正工作于 AHCI 模式,为"},
    {DiskText::SataAhci2, "了获得更好扫描效果，建议你重新启动电脑进入 BIOS"},
    {DiskText::SataAhci3, "更改为 IDE 兼容模式！~                         ."},
    {DiskText::SataEsc, "按 ESC 键退出     the program and manually change"},
    {DiskText::SataGoOn, "请按任意键继续在AHCH模式下工作                "},
    {DiskText::ChooseDrive, "请选择要检测的磁盘驱动器: "},
    {DiskText::OneDrive, "  仅仅发现一个磁盘  "},
    {DiskText::OneDriveKeys, "  按任意键继续或者按 ESC 键退出本程序!  "},
};

constexpr NamedText<DiskText> English[] = {
    {DiskText::MbIn, " Mb in "},
    {DiskText::GbIn, " Gb in "},
    {DiskText::Sectors, " sectors"},
    {DiskText::Port, "port"},
    {DiskText::SataWarning, "WARNING!"},
    {DiskText::SataAhci1, "This SATA controller is in AHCI mode. For a    "},
    {DiskText::SataAhci2, "better scan, restart the computer, go into the "},
    {DiskText::SataAhci3, "BIOS and set the compatible IDE mode.           "},
    {DiskText::SataEsc, "Press ESC to quit the program and manually change"},
    {DiskText::SataGoOn, "Press any key to go on in AHCI mode           "},
    {DiskText::ChooseDrive, "Choose the drive to test: "},
    {DiskText::OneDrive, "Only one drive found"},
    {DiskText::OneDriveKeys, "  Press any key to go on, ESC to quit   "},
};

// Checked while compiling: a new DiskText name needs its row at the same place in both tables, or
// the build stops here.
static_assert(InNameOrder(Chinese) && InNameOrder(English));
static_assert(TakesTheSameCells(Chinese, English));

}  // namespace

const char* TextIn(Language language, DiskText name) { return PickText(language, Chinese, English, name); }

// Reads ScreenLanguage at each call, so the text follows the language set at that moment.
const char* TextFor(DiskText name) { return TextIn(ScreenLanguage, name); }
