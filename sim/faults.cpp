/*
 * Turns a finished reply into what the line carries under the set faults, and tells which command
 * frames stay unanswered and how late a reply leaves. The functions keep no state: the caller
 * counts frames and replies and passes the counts in, so equal input gives equal output. In
 * applyFaults the order of steps matters: the sync bytes are damaged while they still lead the
 * reply, bursts go in front, then a block is resized, bytes are appended, and the cut to a short
 * reply comes last.
 */
#include "sim/faults.h"

#include "sim/model.h"

#include <algorithm>

namespace sim
{

std::vector<uint8_t> applyFaults(const Faults &faults, uint16_t code, int answeredBefore,
                                 std::vector<uint8_t> reply)
{
    // A negative silentAfter switches that fault off; 0 silences the sensor from the first command
    // on.
    const bool silentNow = faults.silent || faults.noReplyTo.count(code) > 0 ||
                           (faults.silentAfter >= 0 && answeredBefore >= faults.silentAfter);
    // Leaving here keeps bursts and extra bytes from being sent for a command that gets no answer.
    if (reply.empty() || silentNow)
        return {};
    if (faults.badSync && !answersRaw(code) && reply.size() >= 4) {
        reply[0] = 0x00;
        reply[1] = 0x00;
        if (reply[2] == 0x00 && reply[3] == 0xAA)
            reply[3] = 0xAB; // the line check would still accept a reply code of 00AA
    }
    if (!answersRaw(code) && answeredBefore >= faults.burstsAfter) {
        // What the line carries in front of a reply: the sensor's own record, noise, filler.
        std::vector<uint8_t> before;
        if (faults.unsolicitedRecord) {
            Body body;
            body.fill(kUnsolicitedWord);
            before = bodyFrame(uint16_t(Command::Record), body);
        }
        // Seeding from the reply count gives each reply its own bytes, yet the same ones on every
        // run.
        uint32_t noise = 2654435761u * uint32_t(answeredBefore + 1);
        for (int i = 0; i < faults.noiseBurst; ++i) {
            noise = noise * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            before.push_back(uint8_t(noise >> 24));
        }
        // Without the max a negative count would convert to a huge size.
        before.insert(before.end(), std::size_t(std::max(0, faults.junkBurst)), 0xEE);
        reply.insert(reply.begin(), before.begin(), before.end());
    }
    // Block replies are raw, so no burst was put in front and the size counts block bytes alone.
    if (faults.blockBytes >= 0 && code == uint16_t(Command::ReadBlock))
        reply.resize(std::size_t(faults.blockBytes), 0xEE);
    if (faults.extraBytes > 0)
        reply.insert(reply.end(), std::size_t(faults.extraBytes), 0xEE);
    // The limit covers bursts and extra bytes too, so a long burst can push the whole reply out.
    if (faults.shortReply >= 0 && reply.size() > std::size_t(faults.shortReply))
        reply.resize(std::size_t(faults.shortReply));
    return reply;
}

bool leavesUnanswered(const Faults &faults, int frameNumber, uint16_t code, uint16_t arg)
{
    return faults.noReplyToFrame.count(frameNumber) > 0 ||
           faults.noReplyToStep.count({code, arg}) > 0;
}

double lateBy(const Faults &faults, int frameNumber, uint16_t code, uint16_t arg, int codeCount,
              int stepCount)
{
    double delay = 0;
    if (const auto late = faults.lateReplyToFrame.find(frameNumber);
        late != faults.lateReplyToFrame.end())
        delay += late->second;
    // An entry without an argument compares nth with codeCount, one with an argument with
    // stepCount. Matching entries add up, also with the delay for the frame number.
    for (const Faults::LateStep &late : faults.lateReplyToStep) {
        if (late.code == code && (late.arg < 0 ? codeCount : stepCount) == late.nth &&
            (late.arg < 0 || late.arg == arg))
            delay += late.delayS;
    }
    return delay;
}

} // namespace sim
