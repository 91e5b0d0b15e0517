/*
 * Translates between the line's bytes and the 16-bit words the simulator works with. Received
 * bytes go through the assembler, which cuts them into whole frames whatever pieces they came in;
 * a frame taken out there can then be decoded. Replies are built as byte vectors of one full
 * frame.
 */
#include "sim/protocol.h"

#include <algorithm>
#include <iterator>

namespace sim
{

namespace
{

uint16_t wordAt(const uint8_t *bytes)
{
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

} // namespace

void putWord(uint8_t *bytes, uint16_t word)
{
    bytes[0] = uint8_t(word >> 8);
    bytes[1] = uint8_t(word & 0xFF);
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
    // Sixteen words starting at byte 4 end at byte 35, which fills the 36-byte frame exactly.
    for (std::size_t i = 0; i < body.size(); ++i)
        putWord(&reply[4 + 2 * i], body[i]);
    return reply;
}

std::vector<uint8_t> replyFrame(uint16_t code, uint16_t arg, const Payload &payload)
{
    Body body{};
    body[0] = arg;
    // The argument echo takes body word 0, so the 15 payload words go to words 1 to 15.
    std::copy(payload.begin(), payload.end(), body.begin() + 1);
    return bodyFrame(code, body);
}

int baudRate(uint16_t index)
{
    static constexpr int kRates[] = {9600, 19200, 38400, 57600, 115200};
    return index < std::size(kRates) ? kRates[index] : 19200;
}

void FrameAssembler::push(std::span<const uint8_t> bytes)
{
    for (const uint8_t byte : bytes) {
        if (fill_ == 0 && byte != 0x00)
            continue; // garbage before a start word
        // The bytes 00 00 55 still start a frame: the second 00 keeps the fill at 1, and the first
        // 00 is already stored.
        if (fill_ == 1 && byte != 0x55) {
            // 00 followed by anything but 55: this 00 was garbage; a new 00 may start a frame.
            fill_ = byte == 0x00 ? 1 : 0;
            continue;
        }
        // After the start word, bytes are stored unexamined, so a 00 55 inside a payload does not
        // restart the frame.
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
