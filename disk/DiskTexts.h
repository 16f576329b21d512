// The texts of the drive line, the drive choice and the SATA warning, by name.
#pragma once

#include "state/AppGlobals.h"

enum class DiskText {
  MbIn,  // the drive line: size, sectors, model or port
  GbIn,
  Sectors,
  Port,
  SataWarning,  // the SATA warning
  SataAhci1,
  SataAhci2,
  SataAhci3,
  SataEsc,
  SataGoOn,
  ChooseDrive,
  OneDrive,
  OneDriveKeys,
  Count,
};

// The text of `name` in the screens' language (GBK bytes).
const char* TextFor(DiskText name);
// The text of `name` in `language`.
const char* TextIn(Language language, DiskText name);
