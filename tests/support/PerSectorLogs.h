// The reference for the bulk log work: the merge, the compaction and the
// drive map's fills and the listings one sector per step (see PerSectorLogs.cpp). The same
// globals and working files as the program's own functions of these names.
#pragma once

#include <cstdint>

#include "sectors/MaxUnsignedType.h"
#include "views/Views.h"

namespace persector {

void FormNewLog(const char* SessionFileName, const char* KOVRINfileName, bool SaveAllowed);
void ClearExtraZones();
void RecalculatePasses(MaxUnsignedType OldPassesCounter);
void FillTotalSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray);
void FillCurrentSessionMap(SectorsCount& SessionSectors, uint8_t* MapArray);
void GetArrays(bool* BadZoneArray, bool* GoodZoneArray, bool& BadGoodFound);
void ShowRanges(int Mode);
void ShowSectorsRanges(SectorsCount TmpTotalSectors);

}  // namespace persector
