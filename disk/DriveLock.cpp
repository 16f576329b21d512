// One instance at a time on a drive and on a statistics slot: a second
// instance that chooses the same drive, or a drive of the same slot of the
// same boot medium, would lose the first one's updates. The locks are taken
// at the drive choice, before any file or sector is touched, and held until
// the process ends.

#include <string>

#include "disk/Disk.h"
#include "logs/Logs.h"
#include "platform/bios/Bios.h"
#include "platform/dos/Dos.h"
#include "state/DiskGlobals.h"

namespace {

[[noreturn]] void RefuseSecondInstance(const std::string& what, int holder) {
  AddClosingNote("kovrin: " + what + " is in use by " + ProcessName(holder) +
                 "; only one instance at a time may work on it. Nothing was changed.");
  DosExit(2);
}

std::string FolderOf(const std::string& HostPath) { return HostPath.substr(0, HostPath.rfind('/')); }

}  // namespace

void LockChosenDrive() {
  const uint8_t BiosNumber = static_cast<uint8_t>(0x80 + Drive);
  if (int holder = LockForThisProcess(BiosDriveLockFd(BiosNumber)); holder != 0) {
    BiosDrive* drive = BiosDriveAt(Drive);
    RefuseSecondInstance("drive " + std::to_string(Drive + 1) + (drive ? " (" + drive->HostName() + ")" : ""), holder);
  }
  const std::string SlotLock = StatisticsSlotLockPath();
  if (int holder = DosLockFile(SlotLock.c_str()); holder != 0)
    RefuseSecondInstance("the statistics slot HDD" + std::to_string(Drive + 1) + " of " +
                             FolderOf(DosHostPath(SlotLock.c_str())),
                         holder);
}
