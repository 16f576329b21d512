// A fresh folder under $TMPDIR (or under `base`) for one test, removed with its contents.
#pragma once

#include <string>

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "kovrin-test", const std::string& base = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
