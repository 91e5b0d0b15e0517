/*
 * Defines the shared stop flag, initially 1, so loops must clear it first.
 */
#include "acquisition/runstate.h"

int stop_flag = 1;
