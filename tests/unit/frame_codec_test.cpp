/*
 * Pins the byte layout of the 36-byte link frames by comparing against literal bytes. Commands are
 * checked in a caller's buffer and in the shared szWriteBuf. Replies are built by a helper whose
 * bytes reveal their own offset, then decoded directly or by way of szReadBuf into pp. The reply
 * code decides both the kind returned and whether payload words start at byte 4 or byte 6.
 */
#include "data/link/frame.h"
#include "data/parameters/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

std::array<uint8_t, 36> replyWithCode(uint16_t code)
{
    // From byte 4 on every byte equals its offset, so a decoded word tells where it was read:
    // 0x0607 can only come from bytes 6 and 7.
    std::array<uint8_t, 36> frame{};
    frame[0] = 0x00;
    frame[1] = 0xAA;
    frame[2] = static_cast<uint8_t>(code >> 8);
    frame[3] = static_cast<uint8_t>(code & 0xFF);
    for (int i = 4; i < 36; ++i)
        frame[i] = static_cast<uint8_t>(i); // word at offset i reads (i << 8) | (i + 1)
    return frame;
}

uint16_t wordFrom(int offset) { return static_cast<uint16_t>((offset << 8) | (offset + 1)); }

} // namespace

TEST(FrameCodec, CommandFrameIsBigEndianWithStartWordAndFifteenPayloadWords)
{
    uint16_t payload[16] = {};
    payload[0] = 0xABCD;
    payload[14] = 0x1357;
    payload[15] = 0xFFFF; // never goes into a frame
    uint8_t out[40];
    // The buffer is four bytes longer than a frame and filled with 0x77, so both a skipped byte
    // and a write past byte 35 show.
    std::memset(out, 0x77, sizeof out);

    EncodeCommandFrame(out, 0x1234, 0x00FF, payload);

    const uint8_t head[] = {0x00, 0x55, 0x12, 0x34, 0x00, 0xFF, 0xAB, 0xCD};
    EXPECT_EQ(0, std::memcmp(out, head, sizeof head));
    // Payload word 14 lies at 6 + 2 * 14 = 34 and is the last that fits.
    EXPECT_EQ(0x13, out[34]);
    EXPECT_EQ(0x57, out[35]);
    for (int i = 8; i < 34; ++i)
        EXPECT_EQ(0, out[i]) << "byte " << i;
    EXPECT_EQ(0x77, out[36]) << "the encoder wrote past the frame";
}

TEST(FrameCodec, CodeAndArgumentAreTakenModulo65536)
{
    uint16_t payload[16] = {};
    FillTxBuf(0x12345, 0x1FFFE, payload);
    // The casts matter if the buffer holds signed chars: 0xFF would then compare as -1.
    EXPECT_EQ(0x23, static_cast<uint8_t>(szWriteBuf[2]));
    EXPECT_EQ(0x45, static_cast<uint8_t>(szWriteBuf[3]));
    EXPECT_EQ(0xFF, static_cast<uint8_t>(szWriteBuf[4]));
    EXPECT_EQ(0xFE, static_cast<uint8_t>(szWriteBuf[5]));
}

TEST(FrameCodec, ReplyKindsAndTheWordsTheyFill)
{
    struct Case {
        uint16_t code;
        int kind;
        bool sixteenWordsFromByte4;
    };
    // The whole 16-bit code is matched: 0x0808 has 8 in its low byte and still counts as plain.
    const Case cases[] = {
        {18, 18, true},      {19, 18, true},      {8, 8, true},        {1, 1, false},
        {10, 1, false},      {0x0012 | 0x0100, 1, false}, // high byte counts: 0x0112 is plain
        {0x0808, 1, false},  {0xFFF8, 1, false},  {0x00AA, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "reply code " << c.code);
        uint16_t payload[16];
        // No word of the frame equals 0x5A5A, so a word that was left alone can be told from one
        // that was filled.
        for (uint16_t &w : payload)
            w = 0x5A5A;
        const auto frame = replyWithCode(c.code);

        EXPECT_EQ(c.kind, DecodeReplyFrame(frame.data(), payload));
        if (c.sixteenWordsFromByte4) {
            // Both layouts end at byte 35: sixteen words from byte 4, or fifteen from byte 6.
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(wordFrom(4 + 2 * i), payload[i]) << "word " << i;
        } else {
            for (int i = 0; i < 15; ++i)
                EXPECT_EQ(wordFrom(6 + 2 * i), payload[i]) << "word " << i;
            EXPECT_EQ(0x5A5A, payload[15]) << "word 15 must keep its value";
        }
    }
}

TEST(FrameCodec, GetRxBuf36DecodesTheReceiveBufferIntoPp)
{
    const auto frame = replyWithCode(8);
    std::memcpy(szReadBuf, frame.data(), frame.size());
    EXPECT_EQ(8, GetRxBuf36());
    EXPECT_EQ(wordFrom(4), pp[0]);
    EXPECT_EQ(wordFrom(34), pp[15]);
}
