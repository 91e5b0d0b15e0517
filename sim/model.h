// The simulated sensor: its state and its answer to one command frame.
//
// Pure: no I/O, no clock, no Qt. The server (server.h) puts it on a line.
//
// On the line every 16-bit word travels high byte first. A command frame is
// 00 55, command code, argument word, 15 payload words (36 bytes). A reply
// frame is 00 AA, reply code (the command code), argument echo, 15 payload
// words. The identity (command 7) is answered with raw text instead.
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
constexpr std::size_t kIdentitySize = 72;
constexpr uint16_t kCommandStart = 0x0055;
constexpr uint16_t kReplySync = 0x00AA;

using Frame = std::array<uint8_t, kFrameSize>;
using Payload = std::array<uint16_t, kPayloadWords>;
using FrameView = std::span<const uint8_t, kFrameSize>;

// Command codes the sensor understands.
enum class Command : uint16_t {
    Dummy = 0,
    WriteRam = 1,
    ReadRam = 2,
    WriteEeprom = 3,
    ReadEeprom = 4,
    LineCheck = 5,
    Identity = 7,
    HardwareInfo = 10,
};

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

struct SensorState {
    Variant variant = defaultVariant();
    uint16_t softversion = 316;
    // Identity text of any length; unset: "ORBEX-<variant> V<firmware> ..." (identityText).
    std::optional<std::string> identity;
    // Send the whole identity text when it is longer than 72 bytes, not only its start.
    bool fullIdentity = false;
    std::array<Payload, 2> ram = {startValues(0), startValues(1)};
    std::array<Payload, 2> eeprom = {startValues(0), startValues(1)};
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
// Whether the sensor answers this command with raw bytes instead of a reply frame.
bool answersRaw(uint16_t code);
// The sensor's answer to one command frame; empty when it sends nothing.
std::vector<uint8_t> respond(SensorState &state, FrameView frame);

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
