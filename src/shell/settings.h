// The settings file in the program's directory.
#pragma once

#include <QString>

extern QString dir_name;        // the program's directory
extern QString appini_pathname; // the settings file's path
