/*
 * Copies the raw bytes of the program's globals before the first test runs and writes them back on
 * request. Googletest calls SetUp through the registered environment, and ResetProgramGlobals then
 * replays the saved copies as often as fixtures ask. A reset touches just the globals passed to
 * Keep; a value outside that list carries over from one test to the next.
 */
#include "support/ProgramGlobals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/LogsGlobals.h"
#include "state/RangesGlobals.h"
#include "state/ScanGlobals.h"

namespace {

// The bytes of every global, copied before the first test runs.
class Pristine : public ::testing::Environment {
 public:
  void SetUp() override {
    // Googletest may set the environment up again when tests are repeated; clearing keeps one
    // entry per global.
    kept_.clear();
    Keep(BootDriveLetter);
    Keep(IsCD);
    Keep(TextMask);
    Keep(ExclusiveAccess);
    Keep(AllowShowDelays);
    Keep(MAXSECTORNUMBER);
    Keep(option);
    Keep(BootFromFloppy);
    Keep(ScreenLanguage);
    Keep(LastReadWriteError);
    Keep(AddressPacket);
    Keep(LastDriveNumber);
    Keep(Drive);
    Keep(CurrentDriveStruct);
    Keep(TotalNumberOfSectors);
    Keep(BytesPerSector);
    Keep(MaxNumberOfSectors);
    Keep(MapStep);
    Keep(MapStepNormalized);
    Keep(BarStep);
    Keep(OtherDriveWithSameSectorsNumber);
    Keep(IsDriveExternal);
    Keep(IsDriveSATA);
    Keep(FullDriveString);
    Keep(DriveStringToUse);
    Keep(PathResult);
    Keep(PathTempResult);
    Keep(PathSession);
    Keep(PathKovrin);
    Keep(DriveMapFilePath);
    Keep(StatisticsLoaded);
    Keep(SessionLogFailed);
    Keep(ResultLogFailed);
    Keep(start);
    Keep(TerminationPointSector);
    Keep(TerminationPointMode);
    Keep(bad);
    Keep(recovered);
    Keep(delayed);
    Keep(TimeElapsedGlobal);
    Keep(SectorsScannedGlobal);
    Keep(LastTimeElapsedGlobal);
    Keep(LastSectorsScannedGlobal);
    Keep(AllowRegenerateDelays);
    Keep(StatisticsIsShown);
    Keep(SmartSquareShown);
    Keep(SidePanelPaced);
    Keep(RerunCommand);
    Keep(ReadLatency);
  }

  void Restore() const {
    // The length is the sizeof taken by Keep, so arrays and structs are restored whole.
    for (const Kept& k : kept_) std::memcpy(k.global, k.bytes.data(), k.bytes.size());
  }

 private:
  struct Kept {
    void* global;
    std::vector<unsigned char> bytes;
  };
  std::vector<Kept> kept_;

  template <typename T>
  void Keep(T& global) {
    // Copying bytes over an object with its own copy logic would be undefined behaviour, so such a
    // global is refused at compile time.
    static_assert(std::is_trivially_copyable_v<T>, "a global is put back byte for byte");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&global);
    kept_.push_back({&global, std::vector<unsigned char>(bytes, bytes + sizeof global)});
  }
};

// Registered during static initialisation, before main starts the tests. Googletest owns the
// object and deletes it, so it must not be deleted here.
Pristine* const pristine = static_cast<Pristine*>(::testing::AddGlobalTestEnvironment(new Pristine));

}  // namespace

void ResetProgramGlobals() { pristine->Restore(); }
