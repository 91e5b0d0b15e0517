/*
 * Holds the shared linearisation table, which is all zeros at program start.
 */
#include "procedures/xflash.h"

int32_t linArray[kLinearisationEntries];
