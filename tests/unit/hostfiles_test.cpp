// Whole host files as a report reads and writes them: only regular files,
// never more than the bound, never a half-written file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/dos/HostFiles.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(HostFilesTest, ReadsOnlyRegularFilesWithinTheBound) {
  TempFolder folder;
  WriteWholeFile(folder.File("small"), "12345678");
  fs::resize_file(folder.File("small"), 8);
  WriteWholeFile(folder.File("large"), "");
  fs::resize_file(folder.File("large"), 9);
  fs::create_directory(folder.File("folder"));
  ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
  fs::create_symlink(folder.File("small"), folder.File("link"));
  fs::create_symlink("/dev/zero", folder.File("zero"));
  const struct {
    const char* name;
    HostLinks links;
    const char* error;  // nullptr: read
  } cases[] = {
      {"small", HostLinks::Refuse, nullptr},
      {"link", HostLinks::Follow, nullptr},
      {"link", HostLinks::Refuse, "is a symbolic link"},
      {"large", HostLinks::Follow, "is larger than 8 bytes"},
      {"folder", HostLinks::Follow, "is a folder"},
      {"fifo", HostLinks::Follow, "is a FIFO"},
      {"zero", HostLinks::Follow, "is a device"},
      {"zero", HostLinks::Refuse, "is a symbolic link"},
      {"missing", HostLinks::Follow, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "left over", error;
    const bool read = ReadHostFile(folder.File(c.name), 8, c.links, text, error);
    if (c.error == nullptr) {
      EXPECT_TRUE(read) << error;
      EXPECT_EQ(text, "12345678");
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(error.find(folder.File(c.name)), 0u) << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(HostFilesTest, ReplaceLeavesTheOldFileWhenItCannotWrite) {
  TempFolder folder;
  const std::string path = folder.File("list");
  std::string error;
  ASSERT_TRUE(ReplaceHostFile(path, "1\n2\n", error)) << error;
  EXPECT_EQ(ReadWholeFile(path), "1\n2\n");
  ASSERT_TRUE(ReplaceHostFile(path, "3\n", error)) << error;
  EXPECT_EQ(ReadWholeFile(path), "3\n");
  // A folder in the file's place cannot be renamed over: the new file goes, the folder stays.
  fs::create_directory(folder.File("taken"));
  EXPECT_FALSE(ReplaceHostFile(folder.File("taken"), "4\n", error));
  EXPECT_NE(error.find(folder.File("taken") + ": "), std::string::npos) << error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"list", "taken"}));
}

}  // namespace
