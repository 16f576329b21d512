#include "host/Host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Version.h"
#include "app/App.h"
#include "host/DriveList.h"
#include "host/HostDrives.h"
#include "host/HostTexts.h"
#include "host/RerunHint.h"
#include "host/WorkFolder.h"
#include "platform/bios/Bios.h"
#include "platform/bios/BlockDeviceDrive.h"
#include "platform/bios/DeviceControl.h"
#include "platform/charset/Charset.h"
#include "platform/console/Console.h"
#include "platform/console/Signals.h"
#include "platform/dos/Dos.h"
#include "scan/Scan.h"
#include "scan/UndoJournal.h"
#include "screens/Texts.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ExitNotes;  // printed after the terminal is given back
std::string PrivateWorkFolder;       // removed at exit when we made it
std::string WorkIsBootNote;          // set when --work names the boot folder
char HostBootLetter = 'C';           // the letter the boot folder is mapped to
ScreenHooks Hooks;

std::string DefaultBootFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/kovrin";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/kovrin";
}

bool EnsureFolder(const std::string& folder, std::string& error, Language language) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    error = ec ? HostNote(language, HostText::FolderNotUsableWhy, {folder, ec.message()})
               : HostNote(language, HostText::FolderNotUsable, {folder});
    return false;
  }
  return true;
}

bool SameFolder(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Maps the boot medium and the current drive; with --work equal to --boot
// the current drive is the boot drive, which start-up refuses. Refusals and
// notes are worded in `language`.
bool SetUpFolders(const HostOptions& options, std::string& error, Language language) {
  std::string boot = options.bootFolder.empty() ? DefaultBootFolder() : options.bootFolder;
  if (!EnsureFolder(boot, error, language)) return false;
  std::string work = options.workFolder;
  if (work.empty()) {
    if (!MakeFreshWorkFolder(work, error, language)) return false;
    PrivateWorkFolder = work;
  } else if (!EnsureFolder(work, error, language)) {
    return false;
  }
  char bootLetter = options.bootFloppy ? 'A' : 'C';
  HostBootLetter = bootLetter;
  DosMapDrive(bootLetter, boot);
  if (SameFolder(boot, work)) {
    DosSetDrive(bootLetter);
    auto shown = [](const std::string& folder) { return fs::absolute(folder).lexically_normal().string(); };
    WorkIsBootNote = HostNote(language, HostText::WorkIsBoot, {shown(work), shown(boot)});
  } else {
    DosMapDrive('D', work);
    DosSetDrive('D');
  }
  BootFromFloppy = options.bootFloppy;
  return true;
}

// The last screen stays readable in the terminal, as a DOS program leaves
// it. A row filled to its last column ran on into the next one, as the
// standard output wraps; it is printed as one line, so that the command of
// the exit hint can be copied whole.
void PrintLastScreen() {
  int lastRow = 0;
  for (int y = 1; y <= ScreenRows; y++) {
    std::string row = ScreenText(y);
    if (row.find_first_not_of(' ') != std::string::npos) lastRow = y;
  }
  std::string line;
  for (int y = 1; y <= lastRow; y++) {
    line += ScreenText(y);
    if (y < lastRow && ScreenCell(ScreenColumns, y).ch != ' ') continue;
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
    line.clear();
  }
}

// Statistics saved in it keep it (the closing notes say where they are).
void RemovePrivateWorkFolder() {
  if (PrivateWorkFolder.empty() || HoldsStatistics(PrivateWorkFolder)) return;
  std::error_code ignored;
  fs::remove_all(PrivateWorkFolder, ignored);
  PrivateWorkFolder.clear();
}

// A refusal before the screen is taken.
int Refuse(const std::string& error) {
  std::fprintf(stderr, "kovrin: %s\n", EscapedText(error).c_str());
  RemovePrivateWorkFolder();
  return 2;
}

// Start-up refuses to run on the boot drive; with --work on the boot folder
// that is its only way out, unless a "cd" file made A: the boot drive.
bool RefusedTheBootDrive() { return !WorkIsBootNote.empty() && BootDriveLetter == HostBootLetter; }

void AddNotes(std::vector<std::string>& notes, const std::vector<DriveNote>& lines) {
  for (const DriveNote& line : lines) notes.push_back("kovrin: " + DriveNoteText(line, ScreenLanguage));
}

[[noreturn]] void HostExit(int code) {
  AddNotes(ExitNotes, RestoreErcOfBlockDevices());
  RestoreTerminal();
  PrintLastScreen();
  if (RefusedTheBootDrive()) ExitNotes.push_back(WorkIsBootNote);
  // Set-up refusals that the screens tell first: the program ran, but
  // could do nothing.
  if (RefusedTheBootDrive() || BiosDriveCount() == 0) code = 2;
  for (const std::string& note : ExitNotes) std::fprintf(stderr, "%s\n", EscapedText(note).c_str());
  if (Hooks.AfterScreens) Hooks.AfterScreens();
  FinishHostRun();
  std::exit(code);
}

void SetRerunCommand(const std::vector<std::string>& args, const char* argv0) {
  std::error_code ec;
  std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (self.empty()) self = argv0;
  const char* searchPath = std::getenv("PATH");
  const std::string command = CommandForTheScreen(RerunCommandLine(args, self, searchPath ? searchPath : ""));
  std::snprintf(RerunCommand, sizeof RerunCommand, "%s", command.c_str());
}

}  // namespace

std::string HostBootFolder(const HostOptions& options) {
  return options.bootFolder.empty() ? DefaultBootFolder() : options.bootFolder;
}

bool SetUpHostFolders(const HostOptions& options, std::string& error) {
  return SetUpFolders(options, error, Language::English);
}

void SetScreenHooks(const ScreenHooks& hooks) { Hooks = hooks; }

void FinishHostRun() {
  CloseUndoJournal();
  if (!UndoJournalNote().empty()) std::fprintf(stderr, "%s\n", ForTheTerminal(UndoJournalNote()).c_str());
  for (const std::string& note : ClosingNotes()) std::fprintf(stderr, "%s\n", EscapedText(note).c_str());
  if (const unsigned refused = RefusedPassThroughCommands(); refused != 0)
    std::fprintf(stderr, "%s\n", HostNote(ScreenLanguage, HostText::RefusedCommands, {std::to_string(refused)}).c_str());
  RemovePrivateWorkFolder();
  std::fflush(stdout);
}

int RunHost(int argc, char** argv) {
  HostOptions options;
  std::string error;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!ParseHostOptions(args, options, error)) {
    std::fprintf(stderr, "%s", BadCommandLine("kovrin", EscapedText(error)).c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", HostUsage("kovrin").c_str());
    return 0;
  }
  if (options.version) {
    // The version screen keeps the original's; its files are the original's too.
    std::printf("kovrin %s\nscreens and statistics files of KOVRIN V2013 05 08\n", KovrinVersion);
    return 0;
  }
  if (options.list) return ListDrives(options);
  ScreenLanguage = options.language;  // the notes' too
  HostDrives drives;
  if (!SetUpDrives(options, drives, error, ScreenLanguage) || !SetUpFolders(options, error, ScreenLanguage))
    return Refuse(error);
  ExitNotes = PassedOverNotes(drives, ScreenLanguage);
  AddNotes(ExitNotes, DriveIoNotes());
  SetRerunCommand(args, argv[0]);
  SetSizeNoticeInChinese(ScreenLanguage == Language::Chinese);
  if (Hooks.BeforeScreens) Hooks.BeforeScreens();
  if (TerminalRefusal refusal; !StartTerminalFrontend(refusal))  // installs the signal handlers
    return Refuse(TerminalRefusalText(refusal, ScreenLanguage));
  SetCrashAction(RestoreErcInSignalHandler);
  AddNotes(ExitNotes, SetErcOfBlockDevices());
  SetExitHook(HostExit);
  KovrinMain();
  HostExit(0);
}
