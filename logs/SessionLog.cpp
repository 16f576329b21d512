// The end of a session log: its last line and end block, then the merge
// into the cumulative log and the save.
#include <cstring>

#include "logs/Logs.h"
#include "platform/dos/Dos.h"
#include "state/AppGlobals.h"
#include "state/DiskGlobals.h"
#include "state/RangesGlobals.h"

int32_t CloseFileHandle(int handle, MaxUnsignedType LastSector, int32_t LastFilePositionWriteTo, char* FileBuffer) {
  int LastSecNum = FormRecordLine(FileBuffer, LastSector, 'L', 1);
  if (option >= 1 && option <= 4) {
    // A scan that reached the drive's last sector resumes from the start.
    TerminationPointSector[option - 1] = LastSector == TotalNumberOfSectors - 1 ? MaxUnsignedType(0) : LastSector;
  }
  PrepairEndOfFile(FileBuffer);
  const int length = static_cast<int>(std::strlen(FileBuffer));
  // The close also reports the scan's own writes of the session log that
  // fell short since it was opened.
  bool Written = DosSeek(handle, LastFilePositionWriteTo, DOS_SEEK_SET) == LastFilePositionWriteTo;
  Written = DosWrite(handle, FileBuffer, static_cast<unsigned>(length)) == length && Written;
  Written = DosClose(handle) == 0 && Written;
  if (!Written) SessionLogFailed = true;
  FormNewLogWithSaveAllowed(PathSession, PathKovrin, DriveMapFilePath[0], false);
  return LastFilePositionWriteTo + LastSecNum;
}
