// The program's way out, and the block buffers it gives back.
#include <new>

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
  // A path still empty names no work file and is skipped, so the exit also works before the paths
  // are set.
  for (const char* path : {PathSession, PathKovrin, PathResult, PathTempResult})
    if (path[0] != 0) DosRemove(path);
  textattr(0x07);
  // The callers' pointers dangle from here on, which is harmless only because this function never
  // returns.
  FreeLargeBuffers(LargeBuffer, LargeBuffer3, LargeBuffer4, LargeBuffer5);
  DosSetDrive(BootDriveLetter);
  _setcursortype(_NORMALCURSOR);
  gotoxy(1, 1);
  clrscr();
  // Printed after the screen is cleared, or the hint would be erased with everything else.
  StdoutWrite(TextFor(CommonText::RerunBefore));
  StdoutWrite(RerunCommand);
  StdoutWrite(TextFor(CommonText::RerunAfter));
  DosExit(0);
}

// Returns only when no signal is pending.
void EndIfSignalPending() {
  if (PendingSignal()) CloseMapping(0);
}
