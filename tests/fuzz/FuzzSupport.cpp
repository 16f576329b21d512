/*
 * Prepares the ground on which a fuzz target runs: a temporary folder standing in for drive D: and
 * the global variables that the log code reads. The folder lives as long as the process, while its
 * files and these globals are renewed by UseFuzzDrive for the next input. A target therefore calls
 * UseFuzzDrive before PutFuzzFile, since the later call would delete the files already put.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "logs/Logs.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/RangesGlobals.h"
#include "support/TempFolder.h"

namespace {

// The first call also starts the headless front end and the fake clock, so both are set up once
// per process, before the folder's path is handed out.
TempFolder& Work() {
  static std::unique_ptr<TempFolder> folder;
  if (!folder) {
    folder = std::make_unique<TempFolder>("kovrin-fuzz");
    StartHeadlessFrontend();
    UseFakeClock();
    std::atexit([] { folder.reset(); });
  }
  return *folder;
}

}  // namespace

void UseFuzzDrive(long double sectors) {
  const std::string& path = Work().Path();
  for (const auto& entry : std::filesystem::directory_iterator(path)) std::filesystem::remove_all(entry.path());
  DosUnmapAll();
  DosMapDrive('D', path);
  DosSetDrive('D');
  MAXSECTORNUMBER = 18446744073709551615.0L;
  TotalNumberOfSectors = sectors;
  MapStepNormalized = 100;
  MaxNumberOfSectors = 10;
  BytesPerSector = 512;
  char count[32];
  MaxUnsignedTypeToString(TotalNumberOfSectors, count);
  std::snprintf(FullDriveString, sizeof FullDriveString, "HDD 1: 0 Gb 在 %s 扇区     KV FUZZ", count);
  std::strcpy(PathResult, "result.log");
  std::strcpy(PathTempResult, "result.tmp");
  std::strcpy(PathSession, "session.log");
  std::strcpy(PathKovrin, "kovrin.log");
  option = 2;
  for (int i = 0; i < 4; i++) {
    TerminationPointSector[i] = 0;
    TerminationPointMode[i] = 0;
  }
  ResultLogFailed = false;
  SessionLogFailed = false;
}

void PutFuzzFile(const char* name, std::string_view bytes) {
  WriteWholeFile(Work().File(name), std::string(bytes));
}

// For "a\n#####\nb" and two parts the pieces are "a\n" and "b": the line end before the mark stays
// with its piece. With one part the loop never runs and the whole input comes back, marks
// included. The pieces point into `data` and copy nothing, so they are valid only as long as it
// is.
std::vector<std::string_view> SplitFuzzInput(const uint8_t* data, size_t size, size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> pieces;
  constexpr std::string_view Cut = "\n#####\n";
  while (pieces.size() + 1 < parts) {
    const size_t at = rest.find(Cut);
    if (at == std::string_view::npos) break;
    pieces.push_back(rest.substr(0, at + 1));
    rest.remove_prefix(at + Cut.size());
  }
  pieces.push_back(rest);
  return pieces;
}

void FuzzFinding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}
