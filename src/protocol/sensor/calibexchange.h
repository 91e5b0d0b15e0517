// The width calibration's exchanges: start and stop of the sensor's calibration mode, and the
// save of both slopes into its RAM. Every answered step brings back the slopes the sensor holds.
#pragma once

#include "protocol/exchange/exchange.h"

#include <cstdint>

// Steps of the calibration command, its argument.
enum class CalibrationStep : uint16_t { Stop = 0, Start = 1, Save = 2 };

// Sends one step with the payload now in pp and waits for the plain reply. When it came, the
// record's `umSlope` and `umSlopeWidth` take the slopes the reply reports.
TransactResult CalibrationExchange(CalibrationStep step);
// Sends both slopes (micrometres per pixel times 1024, as 32-bit words) with the save step;
// when answered, the record then holds the slopes the sensor reports back.
TransactResult SaveCalibrationSlopes(uint32_t slope, uint32_t widthSlope);
