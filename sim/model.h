// The simulated sensor: its state and its answer to one command frame.
//
// Pure: no I/O, no clock, no Qt. The server (server.h) puts it on a line and
// tells it the time; given the same seed, times and commands it answers the same.
//
// On the line every 16-bit word travels high byte first. A command frame is
// 00 55, command code, argument word, 15 payload words (36 bytes). A reply
// frame is 00 AA, reply code (the command code), argument echo, 15 payload
// words; measurement and record replies put 16 words right after the code.
// The identity (command 7) and data blocks (command 9) are answered with raw
// bytes instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim
{

constexpr std::size_t kFrameSize = 36;
constexpr std::size_t kPayloadWords = 15;
constexpr std::size_t kBodyWords = 16; // bytes 4-35 of a reply frame
constexpr std::size_t kIdentitySize = 72;
constexpr std::size_t kBlockWords = 64; // one data block: 128 raw bytes
constexpr std::size_t kVideoSamples = 256;
constexpr std::size_t kFlashWords = 2048; // linearisation table: pages 2-9 of 256 words
constexpr uint16_t kCommandStart = 0x0055;
constexpr uint16_t kReplySync = 0x00AA;
constexpr uint16_t kErasedFlash = 0xFFFF;
// Threshold storage the save command and the block request name by number: 2 is
// the EEPROM, any other non-zero number the RAM (block source 0 is the video).
constexpr uint16_t kThresholdEeprom = 2;

using Frame = std::array<uint8_t, kFrameSize>;
using Payload = std::array<uint16_t, kPayloadWords>;
using Body = std::array<uint16_t, kBodyWords>;
using Curve = std::array<uint16_t, kVideoSamples>; // one value per video sample
using FrameView = std::span<const uint8_t, kFrameSize>;

// Command codes the sensor understands.
enum class Command : uint16_t {
    Dummy = 0,
    WriteRam = 1,
    ReadRam = 2,
    WriteEeprom = 3,
    ReadEeprom = 4,
    LineCheck = 5,
    Teach = 6,
    Identity = 7,
    Run = 8,
    ReadBlock = 9,
    HardwareInfo = 10,
    ResetMaxMin = 11,
    CalibrateWidth = 12,
    SaveAutoThreshold = 13,
    Record = 18,
    ClearFlash = 101,
    WriteFlash = 102,
    ChangeBaudRate = 190,
};

// Words of the parameter sets the sensor works with (payload word numbers).
namespace Para0
{
constexpr std::size_t power = 0, powerMode = 1, evalMode = 3, evalBegin = 4, evalEnd = 5,
                      teachValue = 6, upperTol = 7, average = 9, vthdMode = 14;
}
namespace Para1
{
constexpr std::size_t vthdFix = 0, vthdAuto = 1, rs232Mode = 2, rs232Baudrate = 3,
                      toleranceMode = 7, umSlopeLow = 11, umSlopeHigh = 12, umSlopeWidthLow = 13,
                      umSlopeWidthHigh = 14;
}

// The words a sensor variant reports in its hardware information.
struct Variant {
    uint16_t ccdtype = 0;
    uint16_t ccdmaxpixel = 0;
    uint16_t ccdresolution = 0;
    uint16_t pcbtype = 0;
    uint16_t ccdvirtpixel = 0;
    uint16_t ccdsubpixel = 0;
    uint16_t ccdpixB = 0;
    uint16_t ccdpixE = 0;
    uint16_t hwtype = 0;
    uint16_t adcmax = 0;
    bool operator==(const Variant &) const = default;
};

struct NamedVariant {
    std::string_view name; // as in the sensor's type name after "ORBEX-", e.g. "MX-D5"
    Variant variant;
};

// Every variant of the ORBEX-MX and ORBEX-VIS lines.
std::span<const NamedVariant> variantPresets();
// The variant of that name ("MX-D5", "VIS-G1" ...), if there is one.
std::optional<Variant> findVariant(std::string_view name);
// The name of a variant (matched by ccdtype and hwtype); empty for a custom one.
std::string_view variantName(const Variant &variant);
// The variant a sensor is unless told otherwise: MX-D5.
Variant defaultVariant();

// Parameter set 0 or 1 (any other number: 1) as a freshly started program holds it.
Payload startValues(int set);

// What lies in the light section: one object whose shadow drifts slowly to and fro.
struct Scene {
    double center = -1; // centre of the shadow, pixels; < 0: 45 % into the first 1024 pixels
    double width = -1;  // width of the shadow, pixels; 0: no object; < 0: line / 16, at most 256
    double drift = -1;  // amplitude of the drift, pixels; < 0: the line / 256
    double driftPeriodS = 20; // <= 0: the object stands still
    bool noise = true;        // edge jitter, video noise and power-control ripple
    uint64_t seed = 1;
    uint16_t inputs = 0; // digital inputs: bit 0 IN0, bit 1 IN1
};

// The values of a measurement reply, in the order of its 16 words.
struct Measurement {
    uint16_t ledge = 0;
    uint16_t redge = 0;
    uint16_t mvalue = 0;
    uint32_t umValue = 0;
    uint16_t teachValue = 0;
    uint16_t tol = 0;
    uint16_t edcnt = 0;
    uint16_t mvstart = 0;
    uint16_t mvend = 0;
    uint16_t dynpow = 0;
    uint16_t anaMax = 0;
    uint16_t anaMin = 0;
    uint16_t instate = 0;
    uint16_t videoMax = 0;
    uint16_t darkpix = 0;
};

// One read-out of the CCD line.
struct Scan {
    uint32_t number = 0; // scans taken before this one
    double timeS = 0;
    double leftShadow = 0; // where the shadow's edges lie, pixels, sub-pixel
    double rightShadow = 0;
    Measurement values;
    Curve video{}; // the 256 video samples
};

// A linearisation flash with nothing written: every word 0xFFFF.
std::array<uint16_t, kFlashWords> erasedFlash();

struct SensorState {
    Variant variant = defaultVariant();
    uint16_t softversion = 316;
    // Identity text of any length; unset: "ORBEX-<variant> V<firmware> ..." (identityText).
    std::optional<std::string> identity;
    // Send the whole identity text when it is longer than 72 bytes, not only its start.
    bool fullIdentity = false;
    std::array<Payload, 2> ram = {startValues(0), startValues(1)};
    std::array<Payload, 2> eeprom = {startValues(0), startValues(1)};
    Scene scene;
    // The sensor's clock in seconds; whoever runs the model moves it on.
    double timeS = 0;
    // Record replies carry reply code 19 instead of 18.
    bool recordCode19 = false;
    // After a dummy frame a transmitting sensor keeps still until no command came for this long.
    double quietResumeS = 2;

    // What the sensor changes itself:
    uint32_t scans = 0;
    std::optional<Scan> scan; // the latest scan, while the parameters it was taken with hold
    bool heldValid = false;   // held analog maximum and minimum, since the last reset
    uint16_t heldMax = 0;
    uint16_t heldMin = 0;
    bool calibrating = false;             // width calibration mode: measures the width
    std::optional<Curve> ramThreshold;    // automatic threshold in use; unset: the EEPROM's
    std::optional<Curve> eepromThreshold; // unset: the factory curve (optics.h)
    std::array<uint16_t, kFlashWords> flash = erasedFlash();
    uint16_t baudIndex = 1;    // 0-4: 9600 ... 115200
    bool silenced = false;     // a dummy frame stopped the sensor's own transmission
    double lastCommandS = 0;   // time of the last command frame
    uint32_t eepromWrites = 0; // counts writes to the EEPROM, so it can be saved after each
};

// The identity text the sensor reports.
std::string identityText(const SensorState &state);

struct CommandFrame {
    uint16_t code = 0;
    uint16_t arg = 0;
    Payload payload{};
};

// Reads code, argument and payload of a command frame (the start word is not checked).
CommandFrame decodeCommand(FrameView bytes);
// The 36 bytes of a command frame, as a program sends them.
Frame encodeCommand(const CommandFrame &command);
// A reply frame: 00 AA, code, argument echo, payload.
std::vector<uint8_t> replyFrame(uint16_t code, uint16_t arg, const Payload &payload);
// A measurement or record reply: 00 AA, code, 16 body words.
std::vector<uint8_t> bodyFrame(uint16_t code, const Body &body);
// Whether the sensor answers this command with raw bytes instead of a reply frame.
bool answersRaw(uint16_t code);
// The sensor's answer to one command frame; empty when it sends nothing.
std::vector<uint8_t> respond(SensorState &state, FrameView frame);
// Whether the sensor sends record replies by itself: RS-232 mode 1 (trigger on IN0) in RAM.
bool transmitsByItself(const SensorState &state);
// The record reply the sensor sends on a trigger edge at IN0; empty while it does not
// transmit by itself or a dummy frame silenced it and the line has not been quiet long enough.
std::vector<uint8_t> triggeredRecord(SensorState &state);
// A record reply of the latest scan, whatever the RS-232 mode (a line that carries records
// nobody asked for).
std::vector<uint8_t> unaskedRecord(SensorState &state);
// Baud rate of a baud index; 19200 for an unknown index.
int baudRate(uint16_t index);

// Collects command frames from bytes that arrive in arbitrary pieces. Bytes
// before a start word 00 55 are dropped one by one.
class FrameAssembler
{
  public:
    // Takes the next bytes from the line.
    void push(std::span<const uint8_t> bytes);
    // Takes out the oldest complete frame; false when none is complete.
    bool next(Frame &frame);
    // Number of bytes of a frame begun but not yet complete.
    std::size_t partialSize() const { return fill_; }

  private:
    Frame partial_{};
    std::size_t fill_ = 0;
    std::deque<Frame> ready_;
};

} // namespace sim
