// The sensor's answer to each command, one function per command, grouped by the
// part of the sensor it works on. The dispatcher (model.cpp) picks them by code;
// each gets the decoded frame and returns the bytes the sensor sends (empty: none).
#pragma once

#include "sim/model.h"

#include <vector>

namespace sim::handlers
{

using Reply = std::vector<uint8_t>;

// A plain acknowledgement echoes the command's argument and payload.
inline Reply acknowledge(const CommandFrame &command)
{
    return replyFrame(command.code, command.arg, command.payload);
}

// Parameter memory (parameters.cpp): the two sets in RAM and EEPROM, the line speed.
Reply writeSet(SensorState &state, const CommandFrame &command);
Reply readSet(SensorState &state, const CommandFrame &command);
Reply lineCheck(SensorState &state, const CommandFrame &command);
Reply changeBaudRate(SensorState &state, const CommandFrame &command);

// Who the sensor is (identity.cpp).
Reply identity(SensorState &state, const CommandFrame &command);
Reply hardwareInfo(SensorState &state, const CommandFrame &command);

// Measuring (measuring.cpp): scans as measurement and record replies, and what
// changes how the sensor measures.
Reply run(SensorState &state, const CommandFrame &command);
Reply record(SensorState &state, const CommandFrame &command);
Reply teach(SensorState &state, const CommandFrame &command);
Reply resetMaxMin(SensorState &state, const CommandFrame &command);
Reply calibrateWidth(SensorState &state, const CommandFrame &command);

// Video and threshold curves (blocks.cpp).
Reply readBlock(SensorState &state, const CommandFrame &command);
Reply saveAutoThreshold(SensorState &state, const CommandFrame &command);

// The linearisation table in the X-FLASH (flash.cpp).
Reply clearFlash(SensorState &state, const CommandFrame &command);
Reply writeFlash(SensorState &state, const CommandFrame &command);

} // namespace sim::handlers
