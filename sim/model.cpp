#include "sim/model.h"

#include "sim/optics.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace sim
{

namespace
{

// Geometry per variant. The MX-C rows carry an 8-bit video converter, all
// others a 10-bit one. ccdresolution is the nominal resolution in 0.1 µm.
// clang-format off
constexpr NamedVariant kPresets[] = {
    // name       ccdtype maxpix  res  pcb  virtpix subpix pixB pixE   hwtype adcmax
    {"MX-C7",    {1,      2048,   75,  1,   2048,   2048,  1,   2048,  20150, 256}},
    {"MX-C9",    {1,      2048,   150, 1,   2048,   2048,  1,   2048,  20130, 256}},
    {"VIS-H4",   {1,      2048,   1,   2,   8192,   8192,  1,   2048,  11008, 1024}},
    {"MX-D3",    {4,      1024,   50,  4,   2048,   2048,  1,   1024,  20100, 1024}},
    {"MX-D5",    {4,      1024,   100, 4,   2048,   2048,  1,   1024,  20200, 1024}},
    {"MX-D8",    {4,      1024,   200, 4,   2048,   2048,  1,   1024,  20400, 1024}},
    {"VIS-G1",   {4,      2048,   8,   5,   4096,   4096,  1,   2048,  10522, 1024}},
    {"VIS-G2",   {4,      2048,   4,   5,   4096,   4096,  1,   2048,  10524, 1024}},
    {"VIS-G3",   {4,      2048,   2,   5,   4096,   4096,  1,   2048,  10528, 1024}},
};

// A program's parameter record before anything is read from a sensor.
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

uint16_t wordAt(const uint8_t *bytes)
{
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

void putWord(uint8_t *bytes, uint16_t word)
{
    bytes[0] = uint8_t(word >> 8);
    bytes[1] = uint8_t(word & 0xFF);
}

// Parameter set numbers other than 0 select set 1, as the firmware does.
std::size_t setIndex(uint16_t arg)
{
    return arg == 0 ? 0 : 1;
}

// A plain acknowledgement echoes the command's argument and payload.
std::vector<uint8_t> acknowledge(const CommandFrame &command)
{
    return replyFrame(command.code, command.arg, command.payload);
}

// A dummy frame gets no answer; it silences a sensor that transmits by itself.
std::vector<uint8_t> dummy(SensorState &state, const CommandFrame &)
{
    state.silenced = true;
    return {};
}

std::vector<uint8_t> writeSet(SensorState &state, const CommandFrame &command)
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

std::vector<uint8_t> readSet(SensorState &state, const CommandFrame &command)
{
    const auto &sets = command.code == uint16_t(Command::ReadEeprom) ? state.eeprom : state.ram;
    return replyFrame(command.code, command.arg, sets[setIndex(command.arg)]);
}

std::vector<uint8_t> lineCheck(SensorState &state, const CommandFrame &command)
{
    return replyFrame(command.code, command.arg, state.ram[0]);
}

// Teach: the sensor takes the parameter set it is sent, and what it measures
// with it now becomes its set point. Without an edge the set point stays.
std::vector<uint8_t> teach(SensorState &state, const CommandFrame &command)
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

// The identity is raw text: 72 bytes, zero-padded; a longer text is cut unless
// the sensor is set to send all of it.
std::vector<uint8_t> identity(SensorState &state, const CommandFrame &)
{
    const std::string text = identityText(state);
    std::size_t size = kIdentitySize;
    if (state.fullIdentity)
        size = std::max(size, text.size());
    std::vector<uint8_t> reply(size, 0);
    std::copy_n(text.begin(), std::min(size, text.size()), reply.begin());
    return reply;
}

std::vector<uint8_t> run(SensorState &state, const CommandFrame &command)
{
    return bodyFrame(command.code, measurementBody(takeScan(state).values));
}

// 64 words from the first index on, as 128 raw bytes: the video samples of the
// latest scan (source 0) or a stored threshold curve. Words past the 256th are 0.
std::vector<uint8_t> readBlock(SensorState &state, const CommandFrame &command)
{
    const uint16_t source = command.payload[0];
    const Curve data = source == 0 ? recentScan(state).video : storedThreshold(state, source);
    std::vector<uint8_t> reply(2 * kBlockWords, 0);
    for (std::size_t i = 0; i < kBlockWords; ++i) {
        const std::size_t index = std::size_t(command.arg) + i;
        if (index < data.size())
            putWord(&reply[2 * i], data[index]);
    }
    return reply;
}

// The hardware information starts right after the reply code, where other
// replies echo the argument.
std::vector<uint8_t> hardwareInfo(SensorState &state, const CommandFrame &command)
{
    const Variant &v = state.variant;
    const Body body = {v.ccdtype,         v.ccdmaxpixel, v.ccdresolution, v.pcbtype,
                       v.ccdvirtpixel,    v.ccdsubpixel, v.ccdpixB,       v.ccdpixE,
                       state.softversion, v.hwtype,      v.adcmax};
    return bodyFrame(command.code, body);
}

// The held maximum and minimum start again from the next scan.
std::vector<uint8_t> resetMaxMin(SensorState &state, const CommandFrame &command)
{
    state.heldValid = false;
    state.scan.reset();
    return acknowledge(command);
}

// Width calibration: 1 starts the calibration mode (the sensor measures the
// width), 2 stores the slopes it is sent in RAM, 0 ends the mode. Every reply
// reports both slopes: umSlope in words 0-1, umSlopeWidth in words 2-3.
std::vector<uint8_t> calibrateWidth(SensorState &state, const CommandFrame &command)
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

// The automatic threshold: the argument's percentage of the present profile,
// kept in the storage payload word 0 names; a curve saved in the EEPROM is
// also taken into use at once.
std::vector<uint8_t> saveAutoThreshold(SensorState &state, const CommandFrame &command)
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

std::vector<uint8_t> record(SensorState &state, const CommandFrame &)
{
    const uint16_t code = state.recordCode19 ? 19 : uint16_t(Command::Record);
    return bodyFrame(code, recordBody(takeScan(state).values));
}

std::vector<uint8_t> clearFlash(SensorState &state, const CommandFrame &command)
{
    state.flash = erasedFlash();
    return acknowledge(command);
}

// Eight table values into page word 0 (2-9) from the offset in the argument on.
// Like any flash, programming only clears bits: a block lands as written only
// after a clear. The reply names the block: offset in word 0, page in word 1.
std::vector<uint8_t> writeFlash(SensorState &state, const CommandFrame &command)
{
    constexpr uint16_t kFirstPage = 2;
    constexpr uint16_t kPageWords = 256;
    constexpr std::size_t kBlockValues = 8;
    const uint16_t page = command.payload[0];
    const uint16_t offset = command.arg;
    const std::size_t start = std::size_t(page - kFirstPage) * kPageWords + offset;
    if (page >= kFirstPage && offset + kBlockValues <= kPageWords &&
        start + kBlockValues <= kFlashWords) {
        for (std::size_t i = 0; i < kBlockValues; ++i)
            state.flash[start + i] &= command.payload[1 + i];
    }
    Payload progress{};
    progress[0] = offset;
    progress[1] = page;
    return replyFrame(command.code, command.arg, progress);
}

// The sensor acknowledges at its old rate, then listens at the new one; its
// parameter word for the rate follows.
std::vector<uint8_t> changeBaudRate(SensorState &state, const CommandFrame &command)
{
    std::vector<uint8_t> reply = acknowledge(command);
    state.baudIndex = command.arg;
    state.ram[1][Para1::rs232Baudrate] = command.arg;
    return reply;
}

using Handler = std::vector<uint8_t> (*)(SensorState &, const CommandFrame &);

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

std::span<const NamedVariant> variantPresets()
{
    return kPresets;
}

std::optional<Variant> findVariant(std::string_view name)
{
    for (const NamedVariant &preset : kPresets) {
        if (preset.name == name)
            return preset.variant;
    }
    return std::nullopt;
}

std::string_view variantName(const Variant &variant)
{
    for (const NamedVariant &preset : kPresets) {
        if (preset.variant.ccdtype == variant.ccdtype && preset.variant.hwtype == variant.hwtype)
            return preset.name;
    }
    return {};
}

Variant defaultVariant()
{
    return *findVariant("MX-D5");
}

Payload startValues(int set)
{
    return set == 0 ? kStartPara0 : kStartPara1;
}

std::string identityText(const SensorState &state)
{
    if (state.identity)
        return *state.identity;
    std::string_view name = variantName(state.variant);
    if (name.empty())
        name = "MX";
    char version[16];
    std::snprintf(version, sizeof version, "V%d.%02d", state.softversion / 100,
                  state.softversion % 100);
    return "ORBEX-" + std::string(name) + " " + version + " simulated sensor";
}

CommandFrame decodeCommand(FrameView bytes)
{
    CommandFrame command;
    command.code = wordAt(&bytes[2]);
    command.arg = wordAt(&bytes[4]);
    for (std::size_t i = 0; i < kPayloadWords; ++i)
        command.payload[i] = wordAt(&bytes[6 + 2 * i]);
    return command;
}

Frame encodeCommand(const CommandFrame &command)
{
    Frame frame{};
    putWord(&frame[0], kCommandStart);
    putWord(&frame[2], command.code);
    putWord(&frame[4], command.arg);
    for (std::size_t i = 0; i < kPayloadWords; ++i)
        putWord(&frame[6 + 2 * i], command.payload[i]);
    return frame;
}

std::vector<uint8_t> bodyFrame(uint16_t code, const Body &body)
{
    std::vector<uint8_t> reply(kFrameSize);
    putWord(&reply[0], kReplySync);
    putWord(&reply[2], code);
    for (std::size_t i = 0; i < body.size(); ++i)
        putWord(&reply[4 + 2 * i], body[i]);
    return reply;
}

std::vector<uint8_t> replyFrame(uint16_t code, uint16_t arg, const Payload &payload)
{
    Body body{};
    body[0] = arg;
    std::copy(payload.begin(), payload.end(), body.begin() + 1);
    return bodyFrame(code, body);
}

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

bool transmitsByItself(const SensorState &state)
{
    return state.ram[1][Para1::rs232Mode] == 1;
}

std::vector<uint8_t> unaskedRecord(SensorState &state)
{
    return record(state, CommandFrame{});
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
    return record(state, CommandFrame{});
}

int baudRate(uint16_t index)
{
    static constexpr int kRates[] = {9600, 19200, 38400, 57600, 115200};
    return index < std::size(kRates) ? kRates[index] : 19200;
}

std::array<uint16_t, kFlashWords> erasedFlash()
{
    std::array<uint16_t, kFlashWords> flash;
    flash.fill(kErasedFlash);
    return flash;
}

void FrameAssembler::push(std::span<const uint8_t> bytes)
{
    for (const uint8_t byte : bytes) {
        if (fill_ == 0 && byte != 0x00)
            continue; // garbage before a start word
        if (fill_ == 1 && byte != 0x55) {
            // 00 followed by anything but 55: this 00 was garbage; a new 00 may start a frame.
            fill_ = byte == 0x00 ? 1 : 0;
            continue;
        }
        partial_[fill_++] = byte;
        if (fill_ == kFrameSize) {
            ready_.push_back(partial_);
            fill_ = 0;
        }
    }
}

bool FrameAssembler::next(Frame &frame)
{
    if (ready_.empty())
        return false;
    frame = ready_.front();
    ready_.pop_front();
    return true;
}

} // namespace sim
