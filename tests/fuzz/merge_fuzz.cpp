// The merge of a session log into a cumulative log, both of any bytes (cut
// at a line "#####"): it ends, and what it writes is a log of well-formed
// records in ascending order. (How ranges nest is the inputs' own: a range
// started twice passes as it came.)
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "logs/Logs.h"
#include "platform/dos/Dos.h"

namespace {

// The body of the result as it stands in the file, line by line.
void CheckResult() {
  int handle = DosOpen("result.log", DOS_RDWR | DOS_BINARY);
  if (handle < 0) return;  // the merge said why it wrote none
  std::string bytes;
  char chunk[512];
  for (int n; (n = DosRead(handle, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
  DosClose(handle);
  unsigned long long last = 0;
  bool any = false;
  for (size_t at = 0; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9';) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) FuzzFinding("a record line without its line end");
    const std::string line = bytes.substr(at, end - at);
    at = end + 2;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals + 2 >= line.size()) FuzzFinding("a record without '=', letter and count");
    const char letter = line[equals + 1];
    if (letter < 'A' || letter > 'Z') FuzzFinding("a record without a letter");  // others pass as they came
    if (std::stoull(line.substr(equals + 2)) < 1) FuzzFinding("a record of no sectors");
    if (letter == 'X') continue;  // a pass record counts passes, it names no sector
    const unsigned long long sector = std::stoull(line.substr(0, equals));
    if (any && sector < last) FuzzFinding("records out of order");
    any = true;
    last = sector;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseFuzzDrive(1000);
  const auto pieces = SplitFuzzInput(data, size, 2);
  PutFuzzFile("session.log", pieces[0]);
  PutFuzzFile("kovrin.log", pieces.size() > 1 ? pieces[1] : std::string_view());
  FormNewLog("session.log", "kovrin.log", size % 2 == 0);
  CheckResult();
  return 0;
}
