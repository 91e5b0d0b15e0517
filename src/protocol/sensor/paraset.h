// One parameter set between the record and the sensor's RAM or EEPROM.
#pragma once

#include <cstdint>

// Memory targets of GET and SEND.
constexpr int RAM = 1;
constexpr int EEPROM = 2;
constexpr int DATFILE = 3;

// Reads one set from the sensor's RAM or EEPROM into the record: 1 read, 0 no reply
// (the outcome's text is in szStatus).
int ReadParameterSet(uint16_t target, uint16_t set);
// Writes one set of the record to the sensor's EEPROM (target EEPROM) or RAM: 1 answered, 0 not.
int WriteParameterSet(uint16_t target, uint16_t set);
// The status text of a SEND that was cut after `setsAnswered` sets (0 or 1): what the memory
// may hold now and what to do, written into `buffer`.
void CutSendText(int target, int setsAnswered, char *buffer, int size);
