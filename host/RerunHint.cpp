#include "host/RerunHint.h"

#include <unistd.h>

#include <filesystem>

#include "platform/charset/Charset.h"

namespace fs = std::filesystem;

namespace {

// The first executable `name` in the folders of `searchPath`; "" when none.
std::string FindOnPath(const std::string& name, const std::string& searchPath) {
  // An empty entry means the current folder, as in the shell: "/bin::/opt" is searched as "/bin",
  // ".", "/opt". The <= lets a trailing colon yield its last empty entry.
  size_t from = 0;
  while (from <= searchPath.size()) {
    size_t end = searchPath.find(':', from);
    if (end == std::string::npos) end = searchPath.size();
    const std::string folder = end > from ? searchPath.substr(from, end - from) : ".";
    const std::string candidate = folder + "/" + name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
    from = end + 1;
  }
  return "";
}

// A word with control characters in it is written in the shell's $'...'
// form, its controls as escapes: the screen and the terminal then show the
// command as typed, and bash runs it as such.
std::string ShellWord(const std::string& word) {
  if (EscapedText(word) != word) {
    std::string quoted;
    for (char c : word) quoted += c == '\\' || c == '\'' ? std::string{'\\', c} : std::string(1, c);
    return "$'" + EscapedText(quoted) + "'";
  }
  const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_-./:=@%+,") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool TakesPath(const std::string& option) { return option == "--drive" || option == "--boot" || option == "--work"; }

}  // namespace

std::string RerunCommandLine(const std::vector<std::string>& args, const std::string& self,
                             const std::string& searchPath) {
  std::error_code ec;
  const std::string found = FindOnPath("kovrin", searchPath);
  // Compares the files, not their names, so a symbolic link to `self` counts. A failed comparison
  // gives false, and the full path is used.
  const bool onPath = !found.empty() && fs::equivalent(found, self, ec);
  std::string command = onPath ? "kovrin" : ShellWord(fs::absolute(self, ec).lexically_normal().string());
  for (size_t k = 0; k < args.size(); ++k) {
    std::string word = args[k];
    if (k > 0 && TakesPath(args[k - 1])) word = fs::absolute(word, ec).lexically_normal().string();
    command += " " + ShellWord(word);
  }
  return command;
}

std::string CommandForTheScreen(const std::string& command) {
  std::string gbk;
  return Utf8TextToGbk(command, gbk) ? gbk : command;
}
