/*
 * Defines the program-wide settings with the values they hold until start-up, host or menus change
 * them.
 */
#include "state/AppGlobals.h"

char BootDriveLetter = 'C';
bool IsCD = false;
int16_t TextMask = 0x80;
bool ExclusiveAccess = true;
bool AllowShowDelays = true;
MaxUnsignedType MAXSECTORNUMBER = 18446744073709551615.0L;
int option = 0;
bool BootFromFloppy = false;
Language ScreenLanguage = Language::Chinese;
