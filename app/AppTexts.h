// The texts of the menus and of the start, by name.
#pragma once

enum class AppText {
  MenuHeader,  // followed by the drive line
  StatisticsNotCollected,
  StatisticsItemGreyed,
  RegenerationTakesLong,
  RegenerationNotForData,
  RegenerationKeys,
  MainPrescan,
  MainNormalScan,
  MainVersion,
  MainStatistics,
  ModeRepair,
  ModeNoRepair,
  ModeRegenerate,
  PauseContinue,
  PauseStatistics,
  PauseChangeRange,
  PauseChangeMode,
  PauseQuit,
  WrongPath,
  Count,
};

// The text of `name` in the screens' language (GBK bytes).
const char* TextFor(AppText name);
