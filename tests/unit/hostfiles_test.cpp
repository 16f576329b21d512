// Whole host files as a report reads and writes them: only regular files,
// never more than the bound, never a half-written file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// A report walks its statistics file more than once: each walk reads the
// file it opened, also once a save has put another file in its place.
TEST(HostFilesTest, ReaderReadsAtAnyOffsetTheFileItOpened) {
  TempFolder folder;
  const std::string path = folder.File("HDD1.log");
  WriteWholeFile(path, "0123456789");
  HostFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, 10, HostLinks::Refuse, error)) << error;
  ASSERT_TRUE(ReplaceHostFile(path, "another file", error)) << error;
  const struct {
    uint64_t offset;
    size_t size;
    std::string bytes;
  } reads[] = {{6, 3, "678"}, {0, 4, "0123"}, {8, 5, "89"}, {10, 5, ""}, {99, 1, ""}};
  for (const auto& r : reads) {
    char bytes[8] = {};
    EXPECT_EQ(reader.ReadAt(r.offset, bytes, r.size, error), static_cast<long>(r.bytes.size())) << r.offset;
    EXPECT_EQ(std::string(bytes, r.bytes.size()), r.bytes) << r.offset;
  }
  EXPECT_FALSE(reader.Open(path, 10, HostLinks::Refuse, error));  // the new file is above the bound
  EXPECT_NE(error.find("is larger than 10 bytes"), std::string::npos) << error;
}

// A replacement written in many pieces holds them all once committed; one
// that is dropped uncommitted leaves the old file and nothing beside it.
TEST(HostFilesTest, ReplacementWrittenPieceByPiece) {
  TempFolder folder;
  const std::string path = folder.File("report");
  WriteWholeFile(path, "old\n");
  std::string expected;
  {
    HostFileReplacement dropped(path);
    for (int k = 0; k < 30000; k++) dropped.Write(std::to_string(k) + "\n");
  }
  EXPECT_EQ(ReadWholeFile(path), "old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
  HostFileReplacement file(path);
  for (int k = 0; k < 30000; k++) {
    file.Write(std::to_string(k) + "\n");
    expected += std::to_string(k) + "\n";
  }
  std::string error;
  ASSERT_TRUE(file.Commit(error)) << error;
  EXPECT_EQ(ReadWholeFile(path), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

}  // namespace
