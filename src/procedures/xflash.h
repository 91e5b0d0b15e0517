// The linearisation table written into the sensor's flash memory.
#pragma once

#include <cstdint>

constexpr int kLinearisationEntries = 2048;
extern int32_t linArray[kLinearisationEntries];
