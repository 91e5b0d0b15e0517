// The curves the sensor hands out in data blocks: the video of the latest scan
// and the threshold curves it keeps; and the automatic threshold it derives
// from the video.
#include "sim/handlers.h"

#include "sim/optics.h"

namespace sim::handlers
{

// 64 words from the first index on, as 128 raw bytes: the video samples of the
// latest scan (source 0) or a stored threshold curve. Words past the 256th are 0.
Reply readBlock(SensorState &state, const CommandFrame &command)
{
    const uint16_t source = command.payload[0];
    const Curve data = source == 0 ? recentScan(state).video : storedThreshold(state, source);
    Reply reply(2 * kBlockWords, 0);
    for (std::size_t i = 0; i < kBlockWords; ++i) {
        const std::size_t index = std::size_t(command.arg) + i;
        if (index < data.size())
            putWord(&reply[2 * i], data[index]);
    }
    return reply;
}

// The automatic threshold: the argument's percentage of the present profile,
// kept in the storage payload word 0 names; a curve saved in the EEPROM is
// also taken into use at once.
Reply saveAutoThreshold(SensorState &state, const CommandFrame &command)
{
    const Curve curve = autoThreshold(recentScan(state).video, command.arg);
    if (command.payload[0] == kThresholdEeprom) {
        state.eepromThreshold = curve;
        ++state.eepromWrites;
    }
    state.ramThreshold = curve;
    state.scan.reset();
    return acknowledge(command);
}

} // namespace sim::handlers
