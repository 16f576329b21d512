/*
 * Checks how command-line arguments become HostOptions or an error text, and how the command for
 * running the program again is written out as shell text. The option tests are mostly tables, with
 * a fresh HostOptions for each row so that nothing carries over. RerunCommandLine is given the
 * program's own path and the search path as arguments, so the real PATH plays no part, though
 * relative paths are resolved against the real working directory. CommandForTheScreen is tested
 * separately, on finished command strings.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/Options.h"
#include "host/RerunHint.h"
#include "support/TempFolder.h"
#include "support/Text.h"

namespace {

// A repeated --drive adds to the list in the order given, and --boot-floppy takes no value.
TEST(HostOptions, AcceptsTheDocumentedOptions) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(ParseHostOptions({"--drive", "a.drive", "--drive", "/dev/sdb", "--boot", "/b", "--work", "/w",
                                "--boot-floppy"},
                               o, error))
      << error;
  EXPECT_EQ(o.drives, (std::vector<std::string>{"a.drive", "/dev/sdb"}));
  EXPECT_EQ(o.bootFolder, "/b");
  EXPECT_EQ(o.workFolder, "/w");
  EXPECT_TRUE(o.bootFloppy);
  EXPECT_FALSE(o.demo);
}

// ercTenths has three kinds of value: -1 when --erc is absent, 0 for "off", otherwise the number
// given. That leaves 0 free to mean off, which is why a typed 0 is refused further down.
TEST(HostOptions, DriveIoOptionsAndTheirDefaults) {
  struct {
    std::vector<std::string> args;
    unsigned timeout;
    int erc;
    bool blockLayer;
  } cases[] = {
      {{}, kDefaultIoTimeoutSeconds, -1, false},
      {{"--io-timeout", "1"}, 1, -1, false},
      {{"--io-timeout", "3600", "--erc", "70"}, 3600, 70, false},
      {{"--erc", "off"}, kDefaultIoTimeoutSeconds, 0, false},
      {{"--erc", "65535", "--block-layer"}, kDefaultIoTimeoutSeconds, 65535, true},
  };
  for (const auto& c : cases) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(ParseHostOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.ioTimeoutSeconds, c.timeout);
    EXPECT_EQ(o.ercTenths, c.erc);
    EXPECT_EQ(o.blockLayerOnly, c.blockLayer);
  }
}

// No option leaves Off false and Celsius empty; a number fills Celsius, and "off" sets Off alone.
// The last --max-temp wins completely: "off" followed by 60 must also clear Off.
TEST(HostOptions, TemperatureLimitIsTheDrivesOwnUnlessGivenOrOff) {
  struct {
    std::vector<std::string> args;
    bool off;
    std::optional<int> celsius;
  } cases[] = {
      {{}, false, std::nullopt},
      {{"--max-temp", "55"}, false, 55},
      {{"--max-temp", "1"}, false, 1},
      {{"--max-temp", "150"}, false, 150},
      {{"--max-temp", "off"}, true, std::nullopt},
      {{"--max-temp", "off", "--max-temp", "60"}, false, 60},
  };
  for (const auto& c : cases) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(ParseHostOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.maxTemp.Off, c.off);
    EXPECT_EQ(o.maxTemp.Celsius, c.celsius);
  }
}

// As with --max-temp, the last --lang given decides.
TEST(HostOptions, ScreenLanguageIsChineseUnlessEnglishIsAsked) {
  struct {
    std::vector<std::string> args;
    Language language;
  } cases[] = {
      {{}, Language::Chinese},
      {{"--lang", "zh"}, Language::Chinese},
      {{"--lang", "en"}, Language::English},
      {{"--lang", "en", "--lang", "zh"}, Language::Chinese},
  };
  for (const auto& c : cases) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(ParseHostOptions(c.args, o, error)) << error;
    EXPECT_EQ(o.language, c.language);
  }
}

// Bad values must fail rather than be clamped or read in part: "10s" is not 10, and 3601 is not
// 3600. The twenty nines do not fit in 64 bits, so they check overflow. Keywords are
// case-sensitive, hence the rows with "OFF" and "EN".
TEST(HostOptions, RefusesBadCommandLines) {
  struct {
    std::vector<std::string> args;
    const char* errorMentions;
  } cases[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"--drive"}, "--drive"},
      {{"--boot"}, "--boot"},
      {{"--work", ""}, "--work"},
      {{"--demo", "--drive", "x.drive"}, "--demo"},
      {{"disk.img"}, "disk.img"},
      {{"--io-timeout", "0"}, "from 1 to 3600"},
      {{"--io-timeout", "3601"}, "3601"},
      {{"--io-timeout", "-5"}, "-5"},
      {{"--io-timeout", "10s"}, "10s"},
      {{"--io-timeout", "99999999999999999999"}, "--io-timeout"},
      {{"--io-timeout"}, "--io-timeout"},
      {{"--erc", "0"}, "from 1 to 65535"},
      {{"--erc", "65536"}, "65536"},
      {{"--erc", "7.0"}, "7.0"},
      {{"--erc", "OFF"}, "OFF"},
      {{"--max-temp", "0"}, "from 1 to 150"},
      {{"--max-temp", "151"}, "151"},
      {{"--max-temp", "-5"}, "-5"},
      {{"--max-temp", "OFF"}, "OFF"},
      {{"--max-temp"}, "--max-temp"},
      {{"--lang"}, "--lang"},
      {{"--lang", "EN"}, "EN"},
      {{"--lang", "de"}, "de"},
  };
  for (const auto& c : cases) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(ParseHostOptions(c.args, o, error)) << c.errorMentions;
    // The message has to name the option, the offending value or the permitted range, so the user
    // can tell what to correct.
    EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
  }
}

// The exit hint's command, run where the operator stands: this binary by
// name only when the PATH's first "kovrin" is this very file.
TEST(RerunHint, NamesTheProgramOnlyWhenThePathFindsThisBinary) {
  TempFolder folder;
  namespace fs = std::filesystem;
  const std::string self = folder.File("build/kovrin");
  fs::create_directories(folder.File("build"));
  WriteWholeFile(self, "#!/bin/sh\n");
  // The search passes over files that are not executable, so without this mode the rows that find
  // build/kovrin would fail.
  chmod(self.c_str(), 0755);
  fs::create_directories(folder.File("linked"));
  // A link to the binary counts as this very file, so the short name is right for it.
  fs::create_symlink(self, folder.File("linked/kovrin"));
  fs::create_directories(folder.File("other"));
  // Same name and same content as self but a different file, so comparing contents would not be
  // enough to tell them apart.
  WriteWholeFile(folder.File("other/kovrin"), "#!/bin/sh\n");
  chmod(folder.File("other/kovrin").c_str(), 0755);
  fs::create_directories(folder.File("notrun"));
  WriteWholeFile(folder.File("notrun/kovrin"), self);  // not executable: passed by
  // Order matters: with "other" ahead of "build" the shell would start the wrong program, so the
  // full path is expected even though build/kovrin is also on the path. An empty search path finds
  // nothing and gives the full path too.
  struct {
    std::string searchPath;
    std::string program;
  } cases[] = {
      {"/usr/bin:" + folder.File("linked"), "kovrin"},
      {folder.File("notrun") + ":" + folder.File("build"), "kovrin"},
      {folder.File("other") + ":" + folder.File("build"), self},
      {"/nowhere", self},
      {"", self},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RerunCommandLine({"--demo"}, self, c.searchPath), c.program + " --demo") << c.searchPath;
}

TEST(RerunHint, MakesPathsAbsoluteAndQuotesWhatTheShellWouldSplit) {
  TempFolder folder;
  // The expected text uses this folder unquoted after --drive, so the test needs a working
  // directory without characters that call for quoting.
  const std::string here = std::filesystem::current_path().string();
  const std::string command =
      RerunCommandLine({"--drive", "drives/../drives/failing.drive", "--drive", "/dev/sdb", "--boot", "my stats",
                        "--work", "w's", "--boot-floppy"},
                       folder.File("kovrin"), "");
  // The ".." is folded away, and only arguments that need quotes get them. A single quote cannot
  // stand inside single quotes, so w's becomes w'\''s: close, escaped quote, reopen.
  EXPECT_EQ(command, folder.File("kovrin") + " --drive " + here + "/drives/failing.drive --drive /dev/sdb --boot '" +
                         here + "/my stats' --work '" + here + "/w'\\''s' --boot-floppy");
}

// A path with control characters in it reaches the screen as escapes that
// bash turns back into the same path.
TEST(RerunHint, ControlCharactersAreWrittenAsEscapes) {
  // One control character puts the whole argument into the $'...' form, where the quote and the
  // backslash need escapes as well. Printed raw, ESC[2J would clear the terminal.
  EXPECT_EQ(RerunCommandLine({"--boot", "/b/\x1B[2J\nx'y\\z", "--demo"}, "/opt/kv/kovrin", ""),
            "/opt/kv/kovrin --boot $'/b/\\e[2J\\nx\\'y\\\\z' --demo");
}

// A path in Chinese reaches the GBK screen as the same characters; one that
// GBK cannot hold stays as it was rather than losing characters.
TEST(RerunHint, CommandReachesTheScreenInGbkWhereItCan) {
  // The input is UTF-8, while the expected plain literal is in the compiler's narrow character
  // set; the two match only if that set is GBK.
  EXPECT_EQ(CommandForTheScreen(U8(u8"kovrin --boot /home/技术员/统计")), "kovrin --boot /home/技术员/统计");
  EXPECT_EQ(CommandForTheScreen("kovrin --demo"), "kovrin --demo");
  const std::string emoji = U8(u8"kovrin --boot /tmp/\U0001F600");
  // One character outside GBK leaves the entire command unconverted, not just that character.
  EXPECT_EQ(CommandForTheScreen(emoji), emoji);
}

}  // namespace
