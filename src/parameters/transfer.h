// Moving both parameter sets between the record and the sensor's RAM, EEPROM or a file.
#pragma once

#include <QString>

constexpr int RAM = 1;
constexpr int EEPROM = 2;
constexpr int DATFILE = 3;

extern int target;            // memory target of GET and SEND
extern QString proj_dir;      // the program's directory: where file popups open
extern QString para_pathname; // the parameter file chosen last
