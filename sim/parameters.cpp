// The sensor's parameter memory: two sets of 15 words each in RAM, which it
// works with, and in EEPROM, which it keeps; and the line speed its set names.
#include "sim/handlers.h"

namespace sim
{

namespace
{

// A program's parameter record before anything is read from a sensor.
// clang-format off
constexpr Payload kStartPara0 = {
    500,  // power
    1,    // powerMode
    1,    // polarity
    1,    // evalMode
    1,    // evalBegin
    1024, // evalEnd
    512,  // teachValue
    100,  // upperTol
    100,  // lowerTol
    1,    // average
    0,    // extInputMode
    0,    // analogOutMode
    0,    // ccdOpMode
    1,    // hardwareMode
    0,    // vthdMode
};
constexpr Payload kStartPara1 = {
    40,   // vthdFix
    70,   // vthdAuto
    0,    // rs232Mode
    1,    // rs232Baudrate
    0,    // filterType
    0,    // analogZoomMode
    0,    // integrationTime
    0,    // toleranceMode
    0,    // intTriggerMode
    0,    // triggerPixel
    0,    // digitalOutMode
    1024, // umSlope, low word
    0,    // umSlope, high word
    1024, // umSlopeWidth, low word
    0,    // umSlopeWidth, high word
};
// clang-format on

// Parameter set numbers other than 0 select set 1, as the firmware does.
std::size_t setIndex(uint16_t arg)
{
    return arg == 0 ? 0 : 1;
}

} // namespace

Payload startValues(int set)
{
    return set == 0 ? kStartPara0 : kStartPara1;
}

namespace handlers
{

Reply writeSet(SensorState &state, const CommandFrame &command)
{
    const bool eeprom = command.code == uint16_t(Command::WriteEeprom);
    auto &sets = eeprom ? state.eeprom : state.ram;
    Payload &set = sets[setIndex(command.arg)];
    set = command.payload;
    if (eeprom)
        ++state.eepromWrites;
    else
        state.scan.reset(); // the next scan works with the new parameters
    return replyFrame(command.code, command.arg, set);
}

Reply readSet(SensorState &state, const CommandFrame &command)
{
    const auto &sets = command.code == uint16_t(Command::ReadEeprom) ? state.eeprom : state.ram;
    return replyFrame(command.code, command.arg, sets[setIndex(command.arg)]);
}

Reply lineCheck(SensorState &state, const CommandFrame &command)
{
    return replyFrame(command.code, command.arg, state.ram[0]);
}

// The sensor acknowledges at its old rate, then listens at the new one; its
// parameter word for the rate follows.
Reply changeBaudRate(SensorState &state, const CommandFrame &command)
{
    Reply reply = acknowledge(command);
    state.baudIndex = command.arg;
    state.ram[1][Para1::rs232Baudrate] = command.arg;
    return reply;
}

} // namespace handlers

} // namespace sim
