/*
 * Runs the program inside a test process by replacing its clock, console, BIOS drives and DOS
 * drive letters, and by hooking its exit and its waits for a key. The key hook is a static
 * function, so it reaches the live scenario through Current, which allows one scenario at a time.
 * When the key script runs dry, the hook runs the next step or throws; Run turns that exception,
 * or the one thrown for an exit, into its result. RunScenario does this in a forked child and gets
 * the verdict back as an exit code.
 */
#include "support/Scenario.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "app/App.h"
#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/console/Console.h"
#include "platform/dos/Dos.h"
#include "support/ProgramGlobals.h"

namespace {

Scenario* Current = nullptr;

// Thrown from the exit hook to unwind the program's frames as far as Run.
struct ProgramExited {
  int code;
};
struct ScriptStopped {};

}  // namespace

Scenario::Scenario() : boot_("kovrin-boot"), work_("kovrin-work") {
  Current = this;
  // Must come before MapFolders, which sets BootFromFloppy; a later reset would wipe that value.
  ResetProgramGlobals();
  UseFakeClock();
  StartHeadlessFrontend();
  SetScriptExhaustedHook(OnScriptExhausted);
  SetExitHook(OnExit);
  BiosClearDrives();
  MapFolders();
}

Scenario::~Scenario() {
  // The hooks go first, so that no later key wait is routed to a scenario being destroyed.
  SetExitHook(nullptr);
  SetScriptExhaustedHook(nullptr);
  DosUnmapAll();
  BiosClearDrives();
  if (Current == this) Current = nullptr;
}

void Scenario::MapFolders() {
  // Mappings are rebuilt from nothing, so moving the boot folder from C to A leaves no old C
  // behind.
  DosUnmapAll();
  DosMapDrive(BootLetter(), boot_.Path());
  if (!workOnBoot_) DosMapDrive('D', work_.Path());
  MakeWorkDriveCurrent();
  BootFromFloppy = bootFloppy_;
}

char Scenario::BootLetter() const { return bootFloppy_ ? 'A' : 'C'; }

void Scenario::MakeWorkDriveCurrent() { DosSetDrive(workOnBoot_ ? BootLetter() : 'D'); }

BiosDrive& Scenario::AddDrive(const std::string& json, const std::string& baseFolder) {
  std::string error;
  std::unique_ptr<BiosDrive> drive =
      OpenSimulatedDriveText(json, "scenario.drive", baseFolder.empty() ? work_.Path() : baseFolder, error);
  if (!drive) throw std::runtime_error("bad scenario drive: " + error);
  // Taken before the move empties the pointer; moving a unique_ptr leaves the object at its
  // address.
  BiosDrive& added = *drive;
  BiosAddDrive(std::move(drive));
  return added;
}

void Scenario::BootFromFloppyDisk() {
  bootFloppy_ = true;
  MapFolders();
}

void Scenario::StartFromCd() { WriteWholeFile(work_.File("cd"), ""); }

void Scenario::WorkOnBootDrive() {
  workOnBoot_ = true;
  MapFolders();
}

void Scenario::Keys(const std::vector<int>& keys) { PushKeys(keys); }
void Scenario::Keys(const std::string& chars) { PushKeys(chars); }
void Scenario::Then(std::function<void()> step) { steps_.push_back(std::move(step)); }

void Scenario::OnScriptExhausted() {
  if (!Current || Current->nextStep_ >= Current->steps_.size()) throw ScriptStopped{};
  // The index advances before the step runs, so a step that itself waits for a key goes on to the
  // next step instead of repeating.
  Current->steps_[Current->nextStep_++]();
}

void Scenario::OnExit(int code) { throw ProgramExited{code}; }

int Scenario::Run() { return Run([] { KovrinMain(); }); }

int Scenario::Run(const std::function<void()>& entry) {
  MakeWorkDriveCurrent();  // each run starts there, as the operator starts the program
  int code = 0;
  try {
    entry();
  } catch (const ProgramExited& exited) {
    code = exited.code;
  } catch (const ScriptStopped&) {
    code = Waiting;
  }
  // A step that never ran checked nothing.
  EXPECT_EQ(nextStep_, steps_.size()) << steps_.size() - nextStep_ << " step(s) never ran\n" << Dump();
  return code;
}

std::string Scenario::Text(int y, int x, int width) const { return ScreenText(y, x, width); }
std::string Scenario::Dump() const { return ScreenDump(); }
unsigned char Scenario::Attr(int x, int y) const { return ScreenCell(x, y).attr; }
unsigned char Scenario::Char(int x, int y) const { return ScreenCell(x, y).ch; }

namespace {

// Failures recorded by this test from part `first` on: a child must not
// inherit the verdict of an earlier scenario of the same test.
bool FailedSince(int first) {
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int k = first; k < result->total_part_count(); k++)
    if (result->GetTestPartResult(k).failed()) return true;
  return false;
}

int PartsSoFar() { return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

}  // namespace

void RunScenario(const std::function<void(Scenario&)>& body) {
  // Text still in the buffers would be copied by fork and printed by both processes.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  ASSERT_GE(child, 0) << "fork failed";
  if (child == 0) {
    alarm(240);  // a scenario that hangs is killed and reported, never waited for
    // The child inherits the parts recorded before the fork. With 3 of them, its own start at
    // index 3.
    const int first = PartsSoFar();
    bool failed;
    {
      // The enclosing block ends before _exit, which runs no destructors; otherwise the temporary
      // folders would stay behind.
      Scenario scenario;
      try {
        body(scenario);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "scenario threw: " << e.what();
      }
      failed = FailedSince(first);
      if (failed) std::fprintf(stdout, "Screen at the end:\n%s\n", scenario.Dump().c_str());
    }
    // _exit does not flush stdio, so the child's messages are written out here.
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit also keeps the child from returning into googletest and running the remaining tests.
    _exit(failed ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "scenario killed by signal " << WTERMSIG(status);
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "scenario failed (see its messages above)";
  }
}
