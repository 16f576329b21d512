// The host's command line: it sets up the PC (drives, boot medium, current
// drive); the program itself takes no options.
#pragma once

#include <string>
#include <vector>

#include "platform/bios/PassThrough.h"
#include "state/AppGlobals.h"

struct HostOptions {
  bool demo = false;
  std::vector<std::string> drives;  // --drive PATH, in order
  std::string bootFolder;           // empty: the default
  std::string workFolder;           // empty: a fresh private folder
  bool bootFloppy = false;
  bool list = false;                // --list: print the drives, take no screen
  unsigned ioTimeoutSeconds = kDefaultIoTimeoutSeconds;  // --io-timeout: per pass-through command
  int ercTenths = -1;           // --erc: 0 for off; -1 leaves the drives' setting alone
  bool blockLayerOnly = false;  // --block-layer: no pass-through
  Language language = Language::Chinese;  // --lang zh|en: the screens' language
  bool help = false;
  bool version = false;
};

// Parses argv; false with a message in `error` for a bad command line.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);
std::string HostUsage(const std::string& program);
