// The texts of the title and waiting screens, the menus' prompt and input, the pause
// notice and the way out, by name.
#pragma once

enum class CommonText {
  TitleLine1,  // three lines of what the program does
  TitleLine2,
  TitleLine3,
  PleaseWait,
  WrongInput,  // followed by the range of digits
  MenuPrompt,  // the menus' prompt line, its brackets at 19, 21
  ScanPaused,
  Scanned,  // how much is scanned: the megabytes follow
  SectorsClose,  // after the count of sectors scanned
  AnyKeyReturns,
  RerunBefore,  // the exit hint, around the command
  RerunAfter,
  Count,
};

// The text of `name` in the screens' language (GBK bytes).
const char* TextFor(CommonText name);
