// The whole program in-process for tests: headless console, fake clock,
// simulated drives, temporary boot and work folders, scripted keys.
//
//   RunScenario([](Scenario& s) {
//     s.AddDrive(R"({"sectors": 100000, "interface": "SATA"})");
//     s.Keys({13});                       // keys the program reads first
//     s.Then([&] {                        // runs when the program waits for a key
//       EXPECT_EQ(s.Text(3, 28, 21), "   KOVRIN V2013 05 08");
//       s.Keys({27});
//     });
//     EXPECT_EQ(s.Run(), 0);              // exit code, or Scenario::Waiting
//   });
//
// Each scenario runs in a forked child, so every one starts from the
// program's pristine globals; failures in the child fail the test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/Text.h"

class BiosDrive;

class Scenario {
 public:
  static constexpr int Waiting = -1;  // Run() stopped at a key read with nothing left to do

  Scenario();
  ~Scenario();

  // A simulated drive from its JSON description (BIOS drives 80h, 81h ... in
  // the order added). `baseFolder` resolves a relative "image".
  BiosDrive& AddDrive(const std::string& json, const std::string& baseFolder = "");
  // The boot medium counts as a floppy (A:); must be called before Run().
  void BootFromFloppyDisk();
  // Marks a start from a CD (the file "cd" in the work folder).
  void StartFromCd();
  // The current drive is the boot drive (start-up refuses to run).
  void WorkOnBootDrive();

  // Keys for the program: DOS codes (extended keys as 0, scan code), or plain
  // characters.
  void Keys(const std::vector<int>& keys);
  void Keys(const std::string& chars);
  // A step runs, in order, each time the program waits for a key and the
  // script is empty; it may look at the screen and push more keys. With no
  // step left the run stops there (Run() returns Waiting).
  void Then(std::function<void()> step);

  // Runs `entry` (the program's main by default) until the program exits
  // (returns the exit code) or waits for a key with nothing left (Waiting).
  // Each run starts with the work drive current; every step must have run.
  int Run();
  int Run(const std::function<void()>& entry);

  // Screen text in UTF-8: row y, from column x, `width` columns.
  std::string Text(int y, int x = 1, int width = 80) const;
  // The screen, one line per row, for failure messages.
  std::string Dump() const;
  unsigned char Attr(int x, int y) const;
  unsigned char Char(int x, int y) const;

  const std::string& BootFolder() const { return boot_.Path(); }
  const std::string& WorkFolder() const { return work_.Path(); }
  std::string BootFile(const std::string& relative) const { return boot_.File(relative); }
  std::string WorkFile(const std::string& relative) const { return work_.File(relative); }

 private:
  TempFolder boot_;
  TempFolder work_;
  bool bootFloppy_ = false;
  bool workOnBoot_ = false;
  std::vector<std::function<void()>> steps_;
  size_t nextStep_ = 0;

  void MapFolders();
  char BootLetter() const;
  void MakeWorkDriveCurrent();
  static void OnScriptExhausted();
  static void OnExit(int code);
};

// Runs `body` with a fresh Scenario in a forked child process.
void RunScenario(const std::function<void(Scenario&)>& body);
