/*
 * Defines the statistics file's path, initially empty, and its status flags.
 */
#include "state/LogsGlobals.h"

char DriveMapFilePath[255] = {0};
bool StatisticsLoaded = false;
bool SessionLogFailed = false;
bool ResultLogFailed = false;
