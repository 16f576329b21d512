/*
 * Holds the storage and starting values of the counters, times and side records that scans share.
 */
#include "state/ScanGlobals.h"

uint32_t bad = 0;
uint32_t recovered = 0;
uint32_t delayed = 0;
int32_t TimeElapsedGlobal = 0;
MaxUnsignedType SectorsScannedGlobal;
int32_t LastTimeElapsedGlobal = 0;
MaxUnsignedType LastSectorsScannedGlobal;
bool AllowRegenerateDelays = false;
bool StatisticsIsShown = false;
bool SmartSquareShown = false;
bool SidePanelPaced = true;
// A host's replacement must fit in 4095 bytes plus the terminating zero.
char RerunCommand[4096] = "kovrin";
ReadLatencyHistogram ReadLatency;
uint32_t DriveLapses = 0;
TemperatureRecord ScanTemperature;
