/*
 * Entries begin as sector 0, not as the sentinel, until filled.
 */
#include "state/RangesGlobals.h"

MaxUnsignedType start[RangeTableEntries];
MaxUnsignedType TerminationPointSector[4];
int TerminationPointMode[4];
