// The notes on the statistics slots that drives own by their identity, by
// name. %1, %2... stand for the values each note names.
#pragma once

enum class StoreText {
  KeptApart,          // slot file, its owner, where it is kept, drive number
  BroughtBack,        // drive number, identity, slot file, where it was kept
  SerialPlaceholder,  // drive number, serial
  SerialShared,       // drive number, serial, the other drive's number
  Count,
};

// The text of `name` in the screens' language (GBK bytes).
const char* TextFor(StoreText name);
