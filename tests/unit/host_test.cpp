#include <gtest/gtest.h>

#include "host/Options.h"

namespace {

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
  };
  for (const auto& c : cases) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(ParseHostOptions(c.args, o, error)) << c.errorMentions;
    EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
  }
}

}  // namespace
