// Helpers of the menu scenarios: which screen is up, and texts compared
// byte for byte with what the program wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/AppTexts.h"
#include "disk/DiskTexts.h"
#include "ranges/RangeTexts.h"
#include "screens/CommonTexts.h"
#include "state/AppGlobals.h"
#include "support/EnglishScreen.h"
#include "support/Scenario.h"
#include "support/TempFolder.h"
#include "views/ViewTexts.h"

namespace app_scenario {

// One drive, so the drive choice takes any key but ESC; no SATA warning.
inline const char* const TestDrive = R"({"sectors": 52000, "interface": "ATA", "model": "KV MENU TEST"})";

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Keys as DOS codes (extended keys as 0, scan code).
using KeyList = std::vector<int>;

constexpr int Enter = 13;
constexpr int Esc = 27;

// The bytes of `n` cells from x, y.
inline std::string CellBytes(const Scenario& s, int x, int y, int n) {
  std::string bytes;
  for (int k = 0; k < n && x + k <= 80; k++) bytes += static_cast<char>(s.Char(x + k, y));
  return bytes;
}

inline bool ShowsText(const Scenario& s, int x, int y, const std::string& text) {
  return CellBytes(s, x, y, static_cast<int>(text.size())) == text;
}

inline void ExpectText(const Scenario& s, int x, int y, const std::string& text) {
  EXPECT_TRUE(ShowsText(s, x, y, text)) << "at " << x << "," << y << ": \""
                                        << Utf8(CellBytes(s, x, y, static_cast<int>(text.size())))
                                        << "\", expected \"" << Utf8(text) << "\"\n"
                                        << s.Dump();
}

inline void ExpectBlank(const Scenario& s, int x, int y, int n) { ExpectText(s, x, y, std::string(n, ' ')); }

enum class Screen {
  Other,
  DriveChoice,
  MainMenu,
  ModeMenu,
  RegenerationConfirmation,
  PauseMenu,
  WhatToScan,
  StartEditor,
  EndEditor,
  Version,
  MenuStatistics,      // opened from the main menu
  PauseStatistics,     // opened from the pause menu
  ScanEndStatistics,   // a scan has finished: SPACE for the main menu
  ExitStatistics,      // shown before the program ends
};

inline const char* Name(Screen screen) {
  switch (screen) {
    case Screen::Other: return "Other";
    case Screen::DriveChoice: return "DriveChoice";
    case Screen::MainMenu: return "MainMenu";
    case Screen::ModeMenu: return "ModeMenu";
    case Screen::RegenerationConfirmation: return "RegenerationConfirmation";
    case Screen::PauseMenu: return "PauseMenu";
    case Screen::WhatToScan: return "WhatToScan";
    case Screen::StartEditor: return "StartEditor";
    case Screen::EndEditor: return "EndEditor";
    case Screen::Version: return "Version";
    case Screen::MenuStatistics: return "MenuStatistics";
    case Screen::PauseStatistics: return "PauseStatistics";
    case Screen::ScanEndStatistics: return "ScanEndStatistics";
    case Screen::ExitStatistics: return "ExitStatistics";
  }
  return "?";
}

inline std::ostream& operator<<(std::ostream& out, Screen screen) { return out << Name(screen); }

// Screens are told by a text at its place, in the screens' language.
inline Screen Current(const Scenario& s) {
  if (ShowsText(s, 10, 15, TextFor(AppText::MainPrescan))) return Screen::MainMenu;
  if (ShowsText(s, 10, 15, TextFor(AppText::ModeRepair))) return Screen::ModeMenu;
  if (ShowsText(s, 10, 15, TextFor(AppText::PauseContinue))) return Screen::PauseMenu;
  if (ShowsText(s, 24, 14, TextFor(AppText::RegenerationTakesLong))) return Screen::RegenerationConfirmation;
  if (ShowsText(s, 7, 13, TextFor(RangeText::ChooseStart))) return Screen::WhatToScan;
  if (ShowsText(s, 10, 14, TextFor(RangeText::StartSector))) return Screen::StartEditor;
  if (ShowsText(s, 10, 14, TextFor(RangeText::EndSector))) return Screen::EndEditor;
  if (ShowsText(s, 30, 17, TextFor(DiskText::OneDrive))) return Screen::DriveChoice;
  if (s.Char(22, 5) == 0xDA && s.Char(59, 5) == 0xBF && s.Char(22, 17) == 0xC0) return Screen::Version;
  if (ShowsText(s, 60, 23, TextFor(ViewText::ScanComplete))) {
    return ShowsText(s, 29, 25, TextFor(ViewText::SpaceForMainMenu)) ? Screen::ScanEndStatistics
                                                                     : Screen::ExitStatistics;
  }
  if (ShowsText(s, 34, 24, TextFor(ViewText::EscReturns))) {
    return ShowsText(s, 63, 23, TextFor(CommonText::ScanPaused)) ? Screen::PauseStatistics : Screen::MenuStatistics;
  }
  return Screen::Other;
}

// Runs `body` in Chinese, then in English. Where the body leaves the screen
// it must be plain English and coloured cell for cell as the Chinese one: an
// English text that stood elsewhere, or ran over a field or the next text,
// would colour other cells.
inline void RunInBothLanguages(const std::function<void(Scenario&)>& body) {
  TempFolder kept;
  const std::string chineseColours = kept.File("colours");
  for (Language language : {Language::Chinese, Language::English}) {
    SCOPED_TRACE(language == Language::English ? "in English" : "in Chinese");
    RunScenario([&](Scenario& s) {
      ScreenLanguage = language;
      body(s);
      if (language == Language::Chinese) {
        WriteWholeFile(chineseColours, ScreenColours());
        return;
      }
      EXPECT_TRUE(PlainEnglishScreen());
      EXPECT_EQ(FirstOtherColour(ScreenColours(), ReadWholeFile(chineseColours)), "") << s.Dump();
    });
  }
}

}  // namespace app_scenario
