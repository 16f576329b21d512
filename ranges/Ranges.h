// Range selection: the range table and the per-mode resume points, the
// what-to-scan menu, and the start and end editors over the drive map. Its
// globals: state/RangesGlobals.h.
#pragma once

#include <cstdint>

#include "state/RangesGlobals.h"

// --- range table and termination points ------------------------------------------------
// A table ends at the first pair holding the sentinel, or after pair 259:
// every reader stops at whichever comes first.
bool IsSentinelPair(const MaxUnsignedType* Table, int FirstEntry);
bool RangeTableIsEmpty(const MaxUnsignedType* Table);
// Entries from `FirstEntry` to 519 become the sentinel.
void FillWithSentinel(MaxUnsignedType* Table, int FirstEntry);
// The table becomes the one range First .. Last.
void SetSingleRange(MaxUnsignedType* Table, MaxUnsignedType First, MaxUnsignedType Last);
// The first sector of the current mode's plain continuation: the sector after
// its termination point, 0 when there is none or when that lies beyond the drive.
MaxUnsignedType ContinuationStartSector();
// The last map zone holding sectors of the drive; the zones behind it lie
// wholly beyond the drive's end (a drive smaller than 520 map cells).
int LastDriveZone();
// The map zone of a sector, at most LastDriveZone().
int ZoneOfSector(MaxUnsignedType Sector);
// The entry line of the start and end editors: row 14, the number from
// column 24 (start) or 22 (end).
constexpr int EntryRow = 14;
constexpr int StartEntryColumn = 24;
constexpr int EndEntryColumn = 22;
// A note of one second at 10, 22 with the cursor at the entry column, then
// `Line` in 0Fh in its place.
void ShowZoneTableNote(const char* Note, const char* Line);

void ResetStartSector(MaxUnsignedType* WorkingStart, bool& MapChanged, int& CurrentCursorPosition, int& mode,
                      MaxUnsignedType& CurrentVal, bool& ShowSelectedSector);
void ResetEndSector(MaxUnsignedType* WorkingStart, bool& MapChanged, int& CurrentCursorPosition, int& mode,
                    MaxUnsignedType& CurrentVal, bool& ShowSelectedSector);
void FormCustomStartArray(MaxUnsignedType* WorkingStart, char keypressed, bool& ShowSelectedSector,
                          bool& MapChanged, int& CurrentCursorPosition, int& mode, MaxUnsignedType& CurrentVal);

// --- what to scan ----------------------------------------------------------------------------
// Item 2 (continue) is offered: the current mode has a termination point to
// continue from. A zone mode whose log holds no bad or recovered zone is
// dropped to the plain continuation on the way.
bool ContinuationOffered();
// The table of item 2: the current mode's continuation, without what its
// interrupted run finished; the whole drive (termination point cleared) when
// nothing is left.
void FormContinuationTable();
bool ChooseWhatToScan(int& StartSectorMode);
// 0: start is ready; 1: ESC, back to the mode menu; 2: run the range editor.
unsigned char WhatToScan();

// --- start and end editors ----------------------------------------------------------------
// The saved map area: 65 x 8 cells of two bytes (character, attribute), as
// gettext of columns 9 to 73, rows 4 to 11 gives them.
constexpr int BufferMapSize = 65 * 8 * 2;
bool SelectRangeToScan(MaxUnsignedType* WorkingStart, int& RangeSectorsMode, char* BufferMap);
bool SelectEndSector(MaxUnsignedType* WorkingStart, char* BufferMap);
void PrepairStartEndSectorInterface(bool IsStart, MaxUnsignedType StartSector, bool LoadNewMap);
void ShowMapWithRanges(MaxUnsignedType* WorkingStart, bool& MapChanged, MaxUnsignedType CurrentSector,
                       bool ShowSelectedSector, int& LastSelectedSectorPosition, bool IsStart, char* BufferMap);
