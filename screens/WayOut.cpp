// The program's way out, and the block buffers it gives back.
#include <new>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "screens/CommonTexts.h"
#include "screens/Screens.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/ScanGlobals.h"

namespace {

// The aligned delete must be given the same alignment as the aligned new, hence one constant for
// both.
constexpr std::align_val_t LargeBufferAlignment{4096};

// The command word by word, a word that would not fit in the rest of the row
// starting the next one, so that it can be read and typed as it stands.
// A GBK character takes as many columns as bytes.
void WriteByWords(std::string_view command) {
  constexpr int Columns = 80;
  for (bool first = true; !command.empty(); first = false) {
    const size_t end = command.find(' ');
    const std::string word(command.substr(0, end));
    command = end == std::string_view::npos ? std::string_view() : command.substr(end + 1);
    const int separator = first || wherex() == 1 ? 0 : 1;
    if (wherex() > 1 && wherex() - 1 + separator + static_cast<int>(word.size()) > Columns)
      StdoutWrite("\r\n");
    else if (separator == 1)
      StdoutWrite(" ");
    StdoutWrite(word.c_str());
  }
}

}  // namespace

uint8_t* AllocateLargeBuffer() {
  return static_cast<uint8_t*>(::operator new[](LargeBufferSize, LargeBufferAlignment, std::nothrow));
}

void FreeLargeBuffers(uint8_t* LargeBuffer, uint8_t* LargeBuffer3, uint8_t* LargeBuffer4, uint8_t* LargeBuffer5) {
  for (uint8_t* buffer : {LargeBuffer, LargeBuffer3, LargeBuffer4, LargeBuffer5})
    if (buffer != nullptr) ::operator delete[](buffer, LargeBufferAlignment);
}

void CloseMapping(uint8_t /*NewStatus*/, uint8_t* LargeBuffer, uint8_t* LargeBuffer3, uint8_t* LargeBuffer4,
                  uint8_t* LargeBuffer5) {
  for (const char* path : {PathSession, PathKovrin, PathResult, PathTempResult})
    if (path[0] != 0) DosRemove(path);
  textattr(0x07);
  FreeLargeBuffers(LargeBuffer, LargeBuffer3, LargeBuffer4, LargeBuffer5);
  DosSetDrive(BootDriveLetter);
  _setcursortype(_NORMALCURSOR);
  gotoxy(1, 1);
  clrscr();
  StdoutWrite(TextFor(CommonText::RerunBefore));
  WriteByWords(RerunCommand);
  StdoutWrite(TextFor(CommonText::RerunAfter));
  DosExit(0);
}

// Returns only when no signal is pending.
void EndIfSignalPending() {
  if (PendingSignal()) CloseMapping(0);
}
