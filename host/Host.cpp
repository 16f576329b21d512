#include "host/Host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/App.h"
#include "host/DemoDrive.h"
#include "platform/bios/Bios.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ExitNotes;  // printed after the terminal is given back
std::string PrivateWorkFolder;       // removed at exit when we made it

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsBlockDevice(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::unique_ptr<BiosDrive> OpenDrivePath(const std::string& path, std::string& error) {
  if (EndsWith(path, ".drive")) return OpenSimulatedDrive(path, error);
  if (IsBlockDevice(path)) return OpenBlockDevice(path, error);
  return OpenImageFile(path, error);
}

// A disk we may not open read-write is not offered at all.
bool AccessDenied(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return false;
  }
  return errno == EACCES || errno == EPERM;
}

void AddHostDisks(std::vector<std::string>& notes) {
  std::vector<std::string> disks = ListHostDisks();
  unsigned denied = 0;
  for (const std::string& path : disks) {
    if (AccessDenied(path)) {
      denied++;
      continue;
    }
    std::string why;
    std::unique_ptr<BiosDrive> drive = OpenBlockDevice(path, why);
    if (drive) {
      BiosAddDrive(std::move(drive));
    } else {
      notes.push_back("kovrin: skipped " + path + ": " + why);
    }
  }
  if (BiosDriveCount() == 0) {
    if (disks.empty())
      notes.push_back("kovrin: this machine shows no whole disks; use --drive PATH or --demo.");
    else if (denied > 0 && geteuid() != 0)
      notes.push_back("kovrin: no disk could be opened for lack of rights; run as root, or use --drive PATH or --demo.");
    else if (denied > 0)
      notes.push_back("kovrin: the system refused access to every disk, even as root; use --drive PATH or --demo.");
    else
      notes.push_back("kovrin: no disk could be opened; use --drive PATH or --demo.");
  }
}

std::string DefaultBootFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/kovrin";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/kovrin";
}

bool MakeFreshWorkFolder(std::string& folder, std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kovrin-work-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error = "cannot make a work folder under " + pattern + ": " + std::strerror(errno);
    return false;
  }
  folder = pattern;
  return true;
}

bool EnsureFolder(const std::string& folder, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    error = "cannot use folder " + folder + (ec ? ": " + ec.message() : "");
    return false;
  }
  return true;
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Maps the boot medium and the current drive; with --work equal to --boot
// the current drive is the boot drive, which start-up refuses.
bool SetUpFolders(const HostOptions& options, std::string& error) {
  std::string boot = options.bootFolder.empty() ? DefaultBootFolder() : options.bootFolder;
  if (!EnsureFolder(boot, error)) return false;
  std::string work = options.workFolder;
  if (work.empty()) {
    if (!MakeFreshWorkFolder(work, error)) return false;
    PrivateWorkFolder = work;
  } else if (!EnsureFolder(work, error)) {
    return false;
  }
  char bootLetter = options.bootFloppy ? 'A' : 'C';
  DosMapDrive(bootLetter, boot);
  if (SameFolder(boot, work)) {
    DosSetDrive(bootLetter);
  } else {
    DosMapDrive('D', work);
    DosSetDrive('D');
  }
  BootFromFloppy = options.bootFloppy;
  return true;
}

// The last screen stays readable in the terminal, as a DOS program leaves it.
void PrintLastScreen() {
  int lastRow = 0;
  for (int y = 1; y <= ScreenRows; y++) {
    std::string row = ScreenText(y);
    if (row.find_first_not_of(' ') != std::string::npos) lastRow = y;
  }
  for (int y = 1; y <= lastRow; y++) {
    std::string row = ScreenText(y);
    row.erase(row.find_last_not_of(' ') + 1);
    std::printf("%s\n", row.c_str());
  }
}

[[noreturn]] void HostExit(int code) {
  RestoreTerminal();
  PrintLastScreen();
  for (const std::string& note : ExitNotes) std::fprintf(stderr, "%s\n", note.c_str());
  if (!PrivateWorkFolder.empty()) {
    std::error_code ignored;
    fs::remove_all(PrivateWorkFolder, ignored);
  }
  std::fflush(stdout);
  std::exit(code);
}

void SetRerunCommand(int argc, char** argv) {
  std::string command = "kovrin";
  for (int k = 1; k < argc; k++) command += std::string(" ") + argv[k];
  std::snprintf(RerunCommand, sizeof RerunCommand, "%s", command.c_str());
}

}  // namespace

bool SetUpDrives(const HostOptions& options, std::vector<std::string>& notes, std::string& error) {
  BiosClearDrives();
  if (options.demo) {
    std::unique_ptr<BiosDrive> demo = OpenSimulatedDriveText(DemoDriveJson, "demo.drive", ".", error);
    if (!demo) return false;
    BiosAddDrive(std::move(demo));
    return true;
  }
  for (const std::string& path : options.drives) {
    std::string why;
    std::unique_ptr<BiosDrive> drive = OpenDrivePath(path, why);
    if (!drive) {
      error = why.empty() ? "cannot use drive " + path : why;
      return false;
    }
    BiosAddDrive(std::move(drive));
  }
  if (options.drives.empty()) AddHostDisks(notes);
  return true;
}

int RunHost(int argc, char** argv) {
  HostOptions options;
  std::string error;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!ParseHostOptions(args, options, error)) {
    std::fprintf(stderr, "kovrin: %s\n%s", error.c_str(), HostUsage("kovrin").c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", HostUsage("kovrin").c_str());
    return 0;
  }
  if (options.version) {
    std::printf("kovrin V2013 05 08\n");
    return 0;
  }
  if (!SetUpDrives(options, ExitNotes, error) || !SetUpFolders(options, error)) {
    std::fprintf(stderr, "kovrin: %s\n", error.c_str());
    return 2;
  }
  SetRerunCommand(argc, argv);
  if (!StartTerminalFrontend(error)) {
    std::fprintf(stderr, "kovrin: %s\n", error.c_str());
    return 2;
  }
  InstallSignalHandlers();
  SetExitHook(HostExit);
  KovrinMain();
  HostExit(0);
}
