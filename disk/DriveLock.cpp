// One instance at a time on a statistics slot: a second instance that
// chooses a drive of the same slot of the same boot medium would lose the
// first one's updates. The lock is taken at the drive choice, before any file
// or sector is touched, and held until the process ends. (The drives
// themselves are locked when they are opened.)

#include <string>

#include "disk/Disk.h"
#include "logs/Logs.h"
#include "logs/StoreTexts.h"
#include "platform/dos/Dos.h"
#include "state/DiskGlobals.h"

void LockChosenDrive() {
  const std::string SlotLock = StatisticsSlotLockPath();
  const int holder = DosLockFile(SlotLock.c_str());
  if (holder == 0) return;
  const std::string Host = DosHostPath(SlotLock.c_str());
  NoteAtTheEnd(StoreText::SlotInUse, {std::to_string(Drive + 1), Host.substr(0, Host.rfind('/')), ProcessName(holder)});
  DosExit(2);
}
