// Log texts in tests: bodies written as "0=S1 500=B3 999=L1", and logs
// compared without the moment they were written.
#pragma once

#include <sstream>
#include <string>

// "0=S1 500=B3" -> the record lines of a log body, each with its CR LF.
inline std::string LogBody(const std::string& records) {
  std::istringstream in(records);
  std::string line, body;
  while (in >> line) body += line + "\r\n";
  return body;
}

// The record lines of a log, up to the empty line that begins its end block;
// the whole text of a log that has no end block.
inline std::string BodyOf(const std::string& log) {
  const size_t end = log.find("\r\n\r\n");
  return end == std::string::npos ? log : log.substr(0, end + 2);
}

// The log with the time after "Log Created=" replaced by "*".
inline std::string MaskCreationTime(const std::string& log) {
  const std::string tag = "Log Created=";
  const size_t at = log.rfind(tag);
  return at == std::string::npos ? log : log.substr(0, at + tag.size()) + "*";
}
