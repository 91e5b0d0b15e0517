/*
 * Defines the shared run state, which starts as stopped with no loop counted.
 */
#include "data/measurement/runstate.h"

int stop_flag = 1;
int loopsRunning = 0;
