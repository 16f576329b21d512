// The notes on statistics slots owned by identity, in Chinese and in English.
#include "logs/StoreTexts.h"

#include "screens/Texts.h"
#include "state/AppGlobals.h"

namespace {

constexpr NamedText<StoreText> Chinese[] = {
    {StoreText::KeptApart, "kovrin: %1 属于另一个硬盘（%2），已另存为 %3；硬盘 %4 使用它自己的统计记录"},
    {StoreText::BroughtBack, "kovrin: 硬盘 %1（%2）以前的统计记录已恢复到 %3（原保存为 %4）"},
    {StoreText::SerialPlaceholder,
     "kovrin: 硬盘 %1 的序列号 \"%2\" 是占位值，不可信；按扇区数查找它的统计记录"},
    {StoreText::SerialShared,
     "kovrin: 硬盘 %1 的序列号 \"%2\" 与硬盘 %3 相同，不可信；按扇区数查找它的统计记录"},
};

constexpr NamedText<StoreText> English[] = {
    {StoreText::KeptApart,
     "kovrin: %1 belongs to another drive (%2); it is kept as %3, and drive %4 has a history of its own"},
    {StoreText::BroughtBack, "kovrin: the earlier statistics of drive %1 (%2) are back in %3 (kept as %4)"},
    {StoreText::SerialPlaceholder,
     "kovrin: drive %1 gives the placeholder serial \"%2\", which is not trusted; its statistics are found by "
     "its sector count"},
    {StoreText::SerialShared,
     "kovrin: drive %1 gives the serial \"%2\", as drive %3 does, which is not trusted; its statistics are found "
     "by its sector count"},
};

static_assert(InNameOrder(Chinese) && InNameOrder(English));

}  // namespace

const char* TextFor(StoreText name) { return PickText(ScreenLanguage, Chinese, English, name); }
