// The host's command line: it sets up the PC (drives, boot medium, current
// drive); the program itself takes no options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bios/PassThrough.h"
#include "scan/Temperature.h"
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
  TemperatureLimitChoice maxTemp;  // --max-temp C|off: the scan waits at this temperature
  Language language = Language::Chinese;  // --lang zh|en: the screens' language
  bool help = false;
  bool version = false;
};

// A subcommand's own options, asked about each argument before the host's:
// true when it took args[k] (and its value, moving k on), with a message in
// `error` when that option is wrong.
using OwnOptions = std::function<bool(const std::vector<std::string>& args, size_t& k, std::string& error)>;

// Parses argv; false with a message in `error` for a bad command line.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error,
                      const OwnOptions& own = nullptr);

// For the options that take a value: the value of args[k], moving k on;
// false with a message when it is missing.
bool TakeValue(const std::vector<std::string>& args, size_t& k, std::string& value, std::string& error);
// Decimal digits only, within 64 bits.
bool WholeNumberText(const std::string& text, uint64_t& number);
std::string HostUsage(const std::string& program);
// The block device and screen options that mean the same for the screens and
// for kovrin scan, as usage lines.
std::string DriveSettingsUsage();
// The one line for a bad command line of `command`: what was wrong, and
// where the usage is.
std::string BadCommandLine(const std::string& command, const std::string& error);
