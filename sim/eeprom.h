// The sensor's EEPROM in a text file, so that a simulated sensor keeps its
// stored parameter sets (and a threshold curve saved in its EEPROM) across runs.
//
// The text has one line per item, words in hexadecimal:
//   PARA0 01F4 0001 ...      (15 words)
//   PARA1 0028 0046 ...      (15 words)
//   THRESHOLD 0123 ...       (256 words; only once a curve was saved in the EEPROM)
// Empty lines and lines starting with # are skipped.
#pragma once

#include "sim/model.h"

#include <string>
#include <string_view>

namespace sim
{

// The EEPROM's content as text.
std::string eepromText(const SensorState &state);
// Takes the EEPROM's content from text; items it does not name keep their values.
bool parseEepromText(std::string_view text, SensorState &state, std::string *error);
// Loads the EEPROM from a file and starts the RAM as a copy, as at power-up. A
// missing file leaves everything as it is.
bool loadEeprom(const std::string &path, SensorState &state, std::string *error);
// Writes the EEPROM into a file, replacing the old one in one step.
bool saveEeprom(const std::string &path, const SensorState &state, std::string *error);

} // namespace sim
