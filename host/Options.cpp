/*
 * Turns the host's command line into a HostOptions and builds the usage and error texts that go
 * with it. ParseHostOptions walks the arguments once with a single index. TakeValue moves that
 * index onto an option's value, so the loop's own step then passes over both words. Numbers go
 * through WholeNumberText and then a range check. The first bad argument ends the parse with a
 * message in error, and options keeps whatever was set before it.
 */
#include "host/Options.h"

#include <cerrno>
#include <cstdlib>

// An empty value counts as missing, but one that looks like an option is taken as it stands:
// "--drive --list" names a drive "--list". On failure k and value stay unchanged.
bool TakeValue(const std::vector<std::string>& args, size_t& k, std::string& value, std::string& error) {
  if (k + 1 >= args.size() || args[k + 1].empty()) {
    error = "option " + args[k] + " needs a value";
    return false;
  }
  value = args[++k];
  return true;
}

bool WholeNumberText(const std::string& text, uint64_t& number) {
  // strtoull would accept leading blanks and a sign, even turning "-1" into a huge number, so the
  // text must be digits only. 2^64 - 1 has 20 digits, which makes longer text refusable at once,
  // zero-padded text included.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure here. Of the 20-digit texts, 18446744073709551615 passes and
  // 18446744073709551616 gives ERANGE.
  errno = 0;
  number = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0;
}

namespace {

// A whole number from `low` to `high` as the value of option `name`.
bool TakeNumber(const std::string& name, const std::string& value, unsigned long low, unsigned long high,
                unsigned long& number, std::string& error) {
  uint64_t whole = 0;
  const bool digits = WholeNumberText(value, whole);
  number = static_cast<unsigned long>(whole);
  // The range is checked on the 64-bit value, not on number, which could have lost its high bits
  // where unsigned long has 32. number is already written when this fails, so callers must not use
  // it after false.
  if (!digits || whole < low || whole > high) {
    error = "option " + name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
            ", not " + value;
    return false;
  }
  return true;
}

}  // namespace

// error should be empty on entry when own is given, because any text in it after own took an
// argument is read as that option's failure.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error,
                      const OwnOptions& own) {
  for (size_t k = 0; k < args.size(); k++) {
    // The reference stays on the option's name while TakeValue moves k, so later messages can
    // still name the option through arg.
    const std::string& arg = args[k];
    std::string value;
    // own is asked first and can therefore override a host option of the same name. When it
    // returns false it must leave k alone, as the branches below look for their value at k + 1.
    if (own && own(args, k, error)) {
      if (!error.empty()) return false;
    } else if (arg == "--demo") {
      options.demo = true;
    } else if (arg == "--drive") {
      if (!TakeValue(args, k, value, error)) return false;
      // Repeated --drive options add up, while for the other options that take a value the last
      // one wins.
      options.drives.push_back(value);
    } else if (arg == "--boot") {
      if (!TakeValue(args, k, options.bootFolder, error)) return false;
    } else if (arg == "--work") {
      if (!TakeValue(args, k, options.workFolder, error)) return false;
    } else if (arg == "--boot-floppy") {
      options.bootFloppy = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--io-timeout") {
      unsigned long seconds = 0;
      if (!TakeValue(args, k, value, error) || !TakeNumber(arg, value, 1, 3600, seconds, error)) return false;
      options.ioTimeoutSeconds = static_cast<unsigned>(seconds);
    } else if (arg == "--erc") {
      unsigned long tenths = 0;
      if (!TakeValue(args, k, value, error)) return false;
      // "off" skips the number check and leaves tenths at 0. A typed 0 is refused, so 0 in
      // ercTenths can only mean off: "70" stores 70, "off" stores 0, and no option leaves -1.
      if (value != "off" && !TakeNumber(arg, value, 1, 65535, tenths, error)) return false;
      options.ercTenths = static_cast<int>(tenths);
    } else if (arg == "--max-temp") {
      unsigned long celsius = 0;
      if (!TakeValue(args, k, value, error)) return false;
      if (value != "off" && !TakeNumber(arg, value, 1, 150, celsius, error)) return false;
      // "off" gives {true, no value} and "55" gives {false, 55}. Without the option maxTemp keeps
      // its default, so switching the limit off stays distinct from not choosing one.
      options.maxTemp = {value == "off", value == "off" ? std::nullopt : std::optional<int>(static_cast<int>(celsius))};
    } else if (arg == "--block-layer") {
      options.blockLayerOnly = true;
    } else if (arg == "--lang") {
      if (!TakeValue(args, k, value, error)) return false;
      if (value != "zh" && value != "en") {
        error = "option --lang takes zh or en, not " + value;
        return false;
      }
      // The check above leaves only two words, so anything but "en" is "zh" here.
      options.language = value == "en" ? Language::English : Language::Chinese;
    } else if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help and --version, so a bad argument later in the line still
      // fails the whole command line.
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      // Bare words end here too, since the host has no positional arguments; a subcommand that
      // takes some must claim them through own.
      error = "unknown option " + arg;
      return false;
    }
  }
  // Checked after the loop so that the order of the two options does not matter.
  if (options.demo && !options.drives.empty()) {
    error = "--demo and --drive cannot be combined";
    return false;
  }
  return true;
}

// With command "kovrin scan" and error "unknown option --x" the line reads "kovrin scan: unknown
// option --x; kovrin scan --help lists the options".
std::string BadCommandLine(const std::string& command, const std::string& error) {
  return command + ": " + error + "; " + command + " --help lists the options\n";
}

// The default time limit is printed from the constant that also initialises HostOptions, so the
// two cannot drift apart. The other figures are plain text and must be kept in step with the code
// by hand.
std::string DriveSettingsUsage() {
  return "  --io-timeout SECONDS\n"
         "                     the time limit of one read or write of a block device,\n"
         "                     sent straight to the drive without the kernel's retries\n"
         "                     (default " + std::to_string(kDefaultIoTimeoutSeconds) + "; 7 at least for SG_IO); a drive that\n"
         "                     does not answer in time is not ready\n"
         "  --erc TENTHS|off   set the drives' own error recovery limit (SCT ERC) for\n"
         "                     reads and writes, in tenths of a second (70 = 7 s), or\n"
         "                     off (no limit); the old value is put back at the end\n"
         "                     (default: the drives' setting is left alone)\n"
         "  --block-layer      read and write block devices through the kernel's block\n"
         "                     layer (its time limits and retries) instead\n"
         "  --max-temp C|off   wait at this drive temperature (degrees Celsius) until the\n"
         "                     drive is 2 degrees cooler, then go on (default: the drive's\n"
         "                     own critical temperature where it tells one; off: never)\n"
         "  --lang zh|en       the screens' texts in Chinese (the default) or in English;\n"
         "                     the logs and statistics files are the same in both\n";
}

// DriveSettingsUsage is spliced in between whole lines, so the text before it and its own last
// line must end with a line break, and its columns must match the ones here.
std::string HostUsage(const std::string& program) {
  return "Usage: " + program + " [--demo | --drive PATH ...] [--boot DIR] [--work DIR]\n"
         "              [--boot-floppy] [--io-timeout SECONDS] [--erc TENTHS|off]\n"
         "              [--block-layer] [--max-temp C|off] [--lang zh|en]\n"
         "       " + program + " --list [--demo | --drive PATH ...]\n"
         "       " + program + " scan --drive PATH --mode MODE [OPTIONS]\n"
         "       " + program + " batch DRIVE... | --all [--watch] --mode MODE [OPTIONS]\n"
         "       " + program + " report FILE | --slot N [OPTIONS]\n"
         "       " + program + " --help | --version\n"
         "\n"
         "A full-screen surface scanner and bad-sector repairer for hard drives.\n"
         "\n"
         "Commands:\n"
         "  (none)             the screens, on the drives the options name\n"
         "  scan               one drive scanned without screens, on the same statistics\n"
         "                     (" + program + " scan --help)\n"
         "  batch              several drives scanned at once, one table, one record\n"
         "                     (" + program + " batch --help)\n"
         "  report             a statistics file as text, JSON, HTML or a badblocks list\n"
         "                     (" + program + " report --help)\n"
         "\n"
         "Options:\n"
         "  (no drive option)  the host's whole disks that can be opened (needs root)\n"
         "  --demo             the built-in demo drive: simulated, safe, no root needed\n"
         "  --drive PATH       one drive per option, in order: a block device, an image\n"
         "                     file, or a simulated drive description (*.drive)\n"
         "  --boot DIR         the boot medium, where the statistics folder HDDSTAT lives\n"
         "                     (default $XDG_DATA_HOME/kovrin, ~/.local/share/kovrin)\n"
         "  --work DIR         the current drive for the work files (default: a fresh\n"
         "                     private folder under $TMPDIR, removed at exit)\n"
         "  --boot-floppy      the boot medium counts as a floppy (drive A:)\n"
         "  --list             print the drives as the screens number them, and the disks\n"
         "                     passed over with the reason, then end (no screen)\n" +
         DriveSettingsUsage() +
         "  --help, -h         this text\n"
         "  --version          the program's version\n";
}
