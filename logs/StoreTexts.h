// The notes at the end on the statistics slots: their owners by identity,
// their locks, saves that went elsewhere or failed; by name. %1, %2... stand
// for the values each note names.
#pragma once

#include <initializer_list>
#include <string>

enum class StoreText {
  KeptApart,          // slot file, its owner, where it is kept, drive number
  BroughtBack,        // drive number, identity, slot file, where it was kept
  SerialPlaceholder,  // drive number, serial
  SerialShared,       // drive number, serial, the other drive's number
  SerialOnHost,       // drive number, serial, the other disk's device
  SerialOfEnclosure,  // drive number, serial
  SlotInUse,          // slot number, boot folder, process
  ForeignKept,        // slot file, its copy
  NotWrittenInWork,   // drive number, error, what became of the slot file:
  NothingSaved,
  LeftAsItWas,        // slot file
  InWorkFolder,       // drive number, where, why:
  FromCd,
  BootRefused,        // error
  NotRead,            // drive number, error, what became of the file:
  FileLeft,
  FileKeptAs,         // the first generation
  NotSaved,           // drive number, error
  Count,
};

// The text of `name` in the screens' language (GBK bytes).
const char* TextFor(StoreText name);

// The text of `name` with its values (host paths, error texts), in UTF-8.
std::string NoteText(StoreText name, std::initializer_list<std::string> values = {});
// The same among the closing notes.
void NoteAtTheEnd(StoreText name, std::initializer_list<std::string> values);
