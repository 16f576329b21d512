/*
 * Holds the storage of the chosen drive's state and the last error record, without logic.
 */
#include "state/DiskGlobals.h"

ReadWriteError LastReadWriteError;

DriveParametersBuffer AddressPacket;
uint16_t LastDriveNumber = 0;
uint16_t Drive = 0;
// Its constructor sets NumberOfSectors alone; static storage zeroes the rest.
DriveListStruc CurrentDriveStruct;
MaxUnsignedType TotalNumberOfSectors;
uint32_t BytesPerSector = 512;
uint32_t MaxNumberOfSectors = 0;
MaxUnsignedType MapStep;
MaxUnsignedType MapStepNormalized;
MaxUnsignedType BarStep;
bool OtherDriveWithSameSectorsNumber = false;
bool IsDriveExternal = false;
bool IsDriveSATA = false;
bool IsDriveOnHostKernel = false;
char FullDriveString[255];
char DriveStringToUse[255];
// These four paths start empty, and CloseMapping removes no file for an empty one.
char PathResult[255];
char PathTempResult[255];
char PathSession[255];
char PathKovrin[255];
