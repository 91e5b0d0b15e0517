/*
 * Defines the one path string shared through the header's extern; it starts empty.
 */
#include "recorder/recfile.h"

QString rec_fname;
