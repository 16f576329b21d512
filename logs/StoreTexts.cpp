// The notes on statistics slots owned by identity, in Chinese and in English.
#include "logs/StoreTexts.h"

#include "platform/charset/Charset.h"
#include "platform/dos/Dos.h"
#include "screens/Texts.h"
#include "state/AppGlobals.h"

namespace {

// Turns a StoreText name and its values into a finished note. The wording sits in two parallel
// tables, Chinese and English. TextFor picks one by ScreenLanguage, NoteText converts that
// template to UTF-8 and puts the values in, and NoteAtTheEnd hands the result to AddClosingNote.
// Some entries are whole notes beginning "kovrin:", others are short pieces such as NothingSaved
// or FileLeft, which serve as a value inside a whole note.
constexpr NamedText<StoreText> Chinese[] = {
    {StoreText::KeptApart, "kovrin: %1 属于另一个硬盘（%2），已另存为 %3；硬盘 %4 使用它自己的统计记录"},
    {StoreText::BroughtBack, "kovrin: 硬盘 %1（%2）以前的统计记录已恢复到 %3（原保存为 %4）"},
    {StoreText::SerialPlaceholder,
     "kovrin: 硬盘 %1 的序列号 \"%2\" 是占位值，不可信；按扇区数查找它的统计记录"},
    {StoreText::SerialShared,
     "kovrin: 硬盘 %1 的序列号 \"%2\" 与硬盘 %3 相同，不可信；按扇区数查找它的统计记录"},
    {StoreText::SerialOnHost,
     "kovrin: 硬盘 %1 的序列号 \"%2\" 与本机连接的 %3 相同，不可信；按扇区数查找它的统计记录"},
    {StoreText::SerialOfEnclosure,
     "kovrin: 硬盘 %1 的序列号 \"%2\" 是它所在 USB 硬盘盒的序列号，每个盘位都相同，不可信；按扇区数查找它的统计记录"},
    {StoreText::SlotInUse, "kovrin: %2 的统计记录 HDD%1 正被 %3 使用；同一时间只能有一个实例处理它。未作任何改动。"},
    {StoreText::ForeignKept, "kovrin: %1 含有本程序不读取的行；它的原样副本保存为 %2"},
    {StoreText::NotWrittenInWork, "kovrin: 硬盘 %1 的统计记录无法写入工作文件夹（%2）；%3"},
    {StoreText::NothingSaved, "未保存任何内容"},
    {StoreText::LeftAsItWas, "%1 保持原样"},
    {StoreText::InWorkFolder, "kovrin: 硬盘 %1 的统计记录保存在 %2（%3）"},
    {StoreText::FromCd, "从光盘启动"},
    {StoreText::BootRefused, "启动介质拒绝保存：%1"},
    {StoreText::NotRead, "kovrin: 无法读取硬盘 %1 的统计记录（%2）；%3，该硬盘的统计记录重新开始"},
    {StoreText::FileLeft, "该文件保持原样"},
    {StoreText::FileKeptAs, "该文件另存为 %1"},
    {StoreText::NotSaved, "kovrin: 硬盘 %1 的统计记录未能保存：%2"},
};

// A caller passes one list of values whatever the language, so %1, %2 ... must mean the same here
// as in the Chinese table, though their order in the sentence may differ: SlotInUse names HDD%1
// first here, while the Chinese text begins with %2. The short pieces carry no prefix and no full
// stop because they land mid-sentence: FileKeptAs fills %3 of NotRead, giving "...; the file was
// kept as X and the drive's statistics begin again".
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
    {StoreText::SerialOnHost,
     "kovrin: drive %1 gives the serial \"%2\", as %3 attached to this computer does, which is not trusted; its "
     "statistics are found by its sector count"},
    {StoreText::SerialOfEnclosure,
     "kovrin: drive %1 gives the serial \"%2\" of its USB enclosure, which every bay of it gives; it is not "
     "trusted, and its statistics are found by its sector count"},
    {StoreText::SlotInUse,
     "kovrin: the statistics slot HDD%1 of %2 is in use by %3; only one instance at a time may work on it. Nothing "
     "was changed."},
    {StoreText::ForeignKept, "kovrin: %1 held lines this program does not read; a copy of it as it was is kept as %2"},
    {StoreText::NotWrittenInWork, "kovrin: the statistics of drive %1 could not be written in the work folder (%2); %3"},
    {StoreText::NothingSaved, "nothing was saved"},
    {StoreText::LeftAsItWas, "%1 was left as it was"},
    {StoreText::InWorkFolder, "kovrin: the statistics of drive %1 are in %2 (%3)"},
    {StoreText::FromCd, "started from a CD"},
    {StoreText::BootRefused, "the boot medium refused them: %1"},
    {StoreText::NotRead,
     "kovrin: the statistics of drive %1 could not be read (%2); %3 and the drive's statistics begin again"},
    {StoreText::FileLeft, "the file was left as it was"},
    {StoreText::FileKeptAs, "the file was kept as %1"},
    {StoreText::NotSaved, "kovrin: the statistics of drive %1 were not saved: %2"},
};

// Checked while compiling, so a table that fails stops the build. A new StoreText needs its row in
// both tables, at the place it has in the enum.
static_assert(InNameOrder(Chinese) && InNameOrder(English) && PlainEnglish(English));

}  // namespace

// The language is looked up on each call, so a note keeps the language that was set when it was
// made.
const char* TextFor(StoreText name) { return PickText(ScreenLanguage, Chinese, English, name); }

// The text in UTF-8 before the values go in: they are the host's already.
std::string NoteText(StoreText name, std::initializer_list<std::string> values) {
  // Converting after filling would take the UTF-8 bytes of a path for GBK and garble them. The
  // converted template is a temporary that lives until Filled returns.
  return Filled(GbkTextToUtf8(TextFor(name)).c_str(), values);
}

// Values must be UTF-8 already. A short piece used as a value therefore has to come from NoteText,
// not from TextFor, whose bytes are GBK.
void NoteAtTheEnd(StoreText name, std::initializer_list<std::string> values) {
  AddClosingNote(NoteText(name, values));
}
