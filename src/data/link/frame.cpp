/*
 * Translates between the 36-byte frames on the line and 16-bit word arrays. FillTxBuf lays a
 * command out in szWriteBuf, and GetRxBuf36 unpacks the reply in szReadBuf into pp and returns its
 * kind. Both buffers are shared and hold one exchange, so a new command overwrites the one before
 * it.
 */
#include "data/link/frame.h"

#include "data/link/commands.h"
#include "data/parameters/record.h"

#include <cstring>

char szWriteBuf[kLinkBufferSize];
char szReadBuf[kLinkBufferSize];
int rx_flag = 0;
int graph_flag = 0;
double TIMEOUT = 1.5;
int eventMask = 0x8000;

namespace {

void putWord(uint8_t *out, int offset, unsigned value)
{
    out[offset] = static_cast<uint8_t>((value >> 8) & 0xFF);
    out[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

uint16_t getWord(const uint8_t *in, int offset)
{
    return static_cast<uint16_t>((in[offset] << 8) | in[offset + 1]);
}

} // namespace

void EncodeCommandFrame(uint8_t *out, unsigned code, unsigned argument, const uint16_t *payload)
{
    putWord(out, 0, 0x0055);
    putWord(out, 2, code & 0xFFFF);
    putWord(out, 4, argument & 0xFFFF);
    // Fifteen words fill bytes 6 to 35 and so end the frame exactly; a sixteenth would run past
    // it.
    for (int i = 0; i < 15; ++i)
        putWord(out, 6 + 2 * i, payload[i]);
}

int DecodeReplyFrame(const uint8_t *in, uint16_t *payload)
{
    const uint16_t code = getWord(in, 2);
    // These replies carry data from byte 4, two bytes earlier than plain ones, which makes room
    // for all 16 words. Code 19 is reported as the same kind as 18.
    if (code == Cmd::Record || code == 19 || code == Cmd::Run) {
        for (int i = 0; i < kPayloadWords; ++i)
            payload[i] = getWord(in, 4 + 2 * i);
        return code == Cmd::Run ? ReplyKind::Measurement : ReplyKind::RecordReply;
    }
    // Plain replies: the word after the code is skipped, word 15 keeps its value.
    for (int i = 0; i < 15; ++i)
        payload[i] = getWord(in, 6 + 2 * i);
    return ReplyKind::Plain;
}

void FillTxBuf(unsigned code, unsigned argument, const uint16_t *payload)
{
    EncodeCommandFrame(reinterpret_cast<uint8_t *>(szWriteBuf), code, argument, payload);
}

int GetRxBuf36() { return DecodeReplyFrame(reinterpret_cast<const uint8_t *>(szReadBuf), pp); }
