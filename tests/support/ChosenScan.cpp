/*
 * Resets the shared globals first and stores the choice last, so each call replaces the ranges of
 * the one before.
 */
#include "support/ChosenScan.h"

#include "app/App.h"
#include "disk/Disk.h"
#include "ranges/Ranges.h"

void ChooseScan(int mode, const std::vector<std::pair<long double, long double>>& ranges) {
  InstallProgramHooks();
  FillLastReadWriteError(0);
  for (MaxUnsignedType& entry : start) entry = MAXSECTORNUMBER;
  static DriveListStruc DriveArray[DriveArraySize];
  FillDrivesArray(DriveArray);
  Drive = 0;
  InitialiseDriveVariables(DriveArray);
  option = mode;
  int k = 0;
  // Ranges {0, 9} and {20, 29} fill start[0] to start[3]; later entries keep MAXSECTORNUMBER.
  for (const auto& [first, last] : ranges) {
    start[k++] = first;
    start[k++] = last;
  }
}
