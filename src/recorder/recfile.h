// The record file that measured values are written into.
#pragma once

#include <QString>

extern QString rec_fname; // the record file's path
