// The command dispatcher: which answer each command code gets, and which of
// them come as raw bytes.
#include "sim/model.h"

#include "sim/handlers.h"

namespace sim
{

namespace
{

using namespace handlers;

// A dummy frame gets no answer; it silences a sensor that transmits by itself.
Reply dummy(SensorState &state, const CommandFrame &)
{
    state.silenced = true;
    return {};
}

using Handler = Reply (*)(SensorState &, const CommandFrame &);

struct CommandEntry {
    Command code;
    Handler handler;
    bool raw; // answered with raw bytes, not a reply frame
};

constexpr CommandEntry kCommands[] = {
    {Command::Dummy, dummy, false},
    {Command::WriteRam, writeSet, false},
    {Command::ReadRam, readSet, false},
    {Command::WriteEeprom, writeSet, false},
    {Command::ReadEeprom, readSet, false},
    {Command::LineCheck, lineCheck, false},
    {Command::Teach, teach, false},
    {Command::Identity, identity, true},
    {Command::Run, run, false},
    {Command::ReadBlock, readBlock, true},
    {Command::HardwareInfo, hardwareInfo, false},
    {Command::ResetMaxMin, resetMaxMin, false},
    {Command::CalibrateWidth, calibrateWidth, false},
    {Command::SaveAutoThreshold, saveAutoThreshold, false},
    {Command::Record, record, false},
    {Command::ClearFlash, clearFlash, false},
    {Command::WriteFlash, writeFlash, false},
    {Command::ChangeBaudRate, changeBaudRate, false},
};

const CommandEntry *findCommand(uint16_t code)
{
    for (const CommandEntry &entry : kCommands) {
        if (uint16_t(entry.code) == code)
            return &entry;
    }
    return nullptr;
}

} // namespace

bool answersRaw(uint16_t code)
{
    const CommandEntry *entry = findCommand(code);
    return entry && entry->raw;
}

std::vector<uint8_t> respond(SensorState &state, FrameView frame)
{
    const CommandFrame command = decodeCommand(frame);
    state.lastCommandS = state.timeS;
    const CommandEntry *entry = findCommand(command.code);
    if (!entry)
        return {};
    return entry->handler(state, command);
}

} // namespace sim
