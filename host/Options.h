// The host's command line: it sets up the PC (drives, boot medium, current
// drive); the program itself takes no options.
#pragma once

#include <string>
#include <vector>

struct HostOptions {
  bool demo = false;
  std::vector<std::string> drives;  // --drive PATH, in order
  std::string bootFolder;           // empty: the default
  std::string workFolder;           // empty: a fresh private folder
  bool bootFloppy = false;
  bool list = false;                // --list: print the drives, take no screen
  bool help = false;
  bool version = false;
};

// Parses argv; false with a message in `error` for a bad command line.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);
std::string HostUsage(const std::string& program);
