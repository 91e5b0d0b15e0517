/*
 * Defines the shared transfer settings; the memory target starts as RAM.
 */
#include "parameters/transfer.h"

int target = RAM;
QString proj_dir;
QString para_pathname;
