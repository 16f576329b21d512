// Helpers of the menu scenarios: which screen is up, and texts compared
// byte for byte with what the program wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Scenario.h"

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

inline Screen Current(const Scenario& s) {
  if (ShowsText(s, 10, 15, "1. 预扫描 （仅显示坏扇区） ")) return Screen::MainMenu;
  if (ShowsText(s, 10, 15, "1. 扫描并且修复   ")) return Screen::ModeMenu;
  if (ShowsText(s, 10, 15, "1. 继续处理        ")) return Screen::PauseMenu;
  if (ShowsText(s, 24, 14, "该模式需要长时间扫扫描！")) return Screen::RegenerationConfirmation;
  if (ShowsText(s, 7, 13, "  选择开始检测的扇区于 ")) return Screen::WhatToScan;
  if (ShowsText(s, 10, 14, "开始扫描扇区: ")) return Screen::StartEditor;
  if (ShowsText(s, 10, 14, "结束扇区:   ")) return Screen::EndEditor;
  if (ShowsText(s, 30, 17, "  仅仅发现一个磁盘  ")) return Screen::DriveChoice;
  if (s.Char(22, 5) == 0xDA && s.Char(59, 5) == 0xBF && s.Char(22, 17) == 0xC0) return Screen::Version;
  if (ShowsText(s, 60, 23, "   扫描过程已完成")) {
    return ShowsText(s, 29, 25, "返回主菜单请按'SPACE'空格键") ? Screen::ScanEndStatistics : Screen::ExitStatistics;
  }
  if (ShowsText(s, 34, 24, "按 ESC 键返回")) {
    return ShowsText(s, 63, 23, "扫描过程暂停中") ? Screen::PauseStatistics : Screen::MenuStatistics;
  }
  return Screen::Other;
}

}  // namespace app_scenario
