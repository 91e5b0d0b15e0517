// Measuring: each measurement or record reply reports a scan of the line
// (optics.h); teach, the max/min reset and the width calibration change what
// the next scan reports. A sensor in trigger mode sends records by itself.
#include "sim/handlers.h"

#include "sim/optics.h"

namespace sim
{

namespace handlers
{

Reply run(SensorState &state, const CommandFrame &command)
{
    return bodyFrame(command.code, measurementBody(takeScan(state).values));
}

Reply record(SensorState &state, const CommandFrame &)
{
    const uint16_t code = state.recordCode19 ? 19 : uint16_t(Command::Record);
    return bodyFrame(code, recordBody(takeScan(state).values));
}

// Teach: the sensor takes the parameter set it is sent, and what it measures
// with it now becomes its set point. Without an edge the set point stays.
Reply teach(SensorState &state, const CommandFrame &command)
{
    Payload &para0 = state.ram[0];
    para0 = command.payload;
    state.scan.reset();
    const Measurement &measured = takeScan(state).values;
    if (measured.edcnt > 0)
        para0[Para0::teachValue] = measured.mvalue;
    state.scan.reset(); // its set point word is out of date now
    return replyFrame(command.code, command.arg, para0);
}

// The held maximum and minimum start again from the next scan.
Reply resetMaxMin(SensorState &state, const CommandFrame &command)
{
    state.heldValid = false;
    state.scan.reset();
    return acknowledge(command);
}

// Width calibration: 1 starts the calibration mode (the sensor measures the
// width), 2 stores the slopes it is sent in RAM, 0 ends the mode. Every reply
// reports both slopes: umSlope in words 0-1, umSlopeWidth in words 2-3.
Reply calibrateWidth(SensorState &state, const CommandFrame &command)
{
    Payload &para1 = state.ram[1];
    switch (command.arg) {
    case 0:
        state.calibrating = false;
        break;
    case 1:
        state.calibrating = true;
        break;
    case 2:
        para1[Para1::umSlopeLow] = command.payload[0];
        para1[Para1::umSlopeHigh] = command.payload[1];
        para1[Para1::umSlopeWidthLow] = command.payload[2];
        para1[Para1::umSlopeWidthHigh] = command.payload[3];
        break;
    default:
        break;
    }
    state.scan.reset();
    Payload slopes{};
    slopes[0] = para1[Para1::umSlopeLow];
    slopes[1] = para1[Para1::umSlopeHigh];
    slopes[2] = para1[Para1::umSlopeWidthLow];
    slopes[3] = para1[Para1::umSlopeWidthHigh];
    return replyFrame(command.code, command.arg, slopes);
}

} // namespace handlers

bool transmitsByItself(const SensorState &state)
{
    return state.ram[1][Para1::rs232Mode] == 1;
}

std::vector<uint8_t> unaskedRecord(SensorState &state)
{
    return handlers::record(state, CommandFrame{});
}

std::vector<uint8_t> triggeredRecord(SensorState &state)
{
    if (!transmitsByItself(state))
        return {};
    if (state.silenced) {
        if (state.timeS - state.lastCommandS < state.quietResumeS)
            return {};
        state.silenced = false;
    }
    return handlers::record(state, CommandFrame{});
}

} // namespace sim
