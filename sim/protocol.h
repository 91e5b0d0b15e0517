// What the simulated sensor reads and writes on the line: frames and their words.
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
#include <span>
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

struct CommandFrame {
    uint16_t code = 0;
    uint16_t arg = 0;
    Payload payload{};
};

// Puts one word on the line at bytes, high byte first.
void putWord(uint8_t *bytes, uint16_t word);
// Reads code, argument and payload of a command frame (the start word is not checked).
CommandFrame decodeCommand(FrameView bytes);
// The 36 bytes of a command frame, as a program sends them.
Frame encodeCommand(const CommandFrame &command);
// A reply frame: 00 AA, code, argument echo, payload.
std::vector<uint8_t> replyFrame(uint16_t code, uint16_t arg, const Payload &payload);
// A measurement or record reply: 00 AA, code, 16 body words.
std::vector<uint8_t> bodyFrame(uint16_t code, const Body &body);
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
