// Globals of the logs and statistics store.

#include "logs/Logs.h"

char DriveMapFilePath[255] = {0};
bool StatisticsLoaded = false;
