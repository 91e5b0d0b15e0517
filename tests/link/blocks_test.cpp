// The RUN start exchange and 64-word data blocks over a real pseudo-terminal.
#include "link_fixture.h"

#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/blocks.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "subsystems/parameters/threshold.h"

#include <QTimer>

#include <cstring>

namespace {

// Each word goes out high byte first, with its number counted from 1 in the low byte: 128 bytes
// give 00 01 up to 00 40, which is 64. At the sizes used here no word is 0, so a stored word
// differs from a cleared one.
std::vector<uint8_t> countingWords(int bytes)
{
    std::vector<uint8_t> out(bytes);
    for (int i = 0; i + 1 < bytes; i += 2) {
        out[i] = 0;
        out[i + 1] = static_cast<uint8_t>(i / 2 + 1);
    }
    return out;
}

sim::SimOptions silent()
{
    sim::SimOptions o;
    o.faults.silent = true;
    return o;
}

} // namespace

using Blocks = LinkFixture;

TEST_F(Blocks, BlockRequestIsBuiltByHand)
{
    startSensor();
    // The pattern marks what the request leaves untouched: a byte still 0x5A in the sent frame was
    // not written by ReadData64.
    std::memset(szWriteBuf, 0x5A, sizeof szWriteBuf);
    RemoveRxNotification(kPort);
    ReadData64(64, 2);
    ASSERT_TRUE(waitForFrames(1));
    const sim::Frame raw = sensor->frames().back().raw;
    // Sync word, command 9, first word 64 (0x0040) and source 2, each high byte first.
    const uint8_t head[] = {0x00, 0x55, 0x00, 0x09, 0x00, 0x40, 0x00, 0x02};
    EXPECT_EQ(0, std::memcmp(raw.data(), head, sizeof head));
    for (int i = 8; i < 34; ++i)
        EXPECT_EQ(0, raw[i]) << i;
    EXPECT_EQ(0x5A, raw[34]) << "bytes 34-35 keep the previous frame's";
    EXPECT_EQ(9, parameter.cmd);
}

TEST_F(Blocks, BlockOutcomes)
{
    struct Case {
        const char *what;
        int bytes;
        uint16_t first, source;
        int result;
        const char *status;
    };
    // A full block is 64 words, so 128 bytes. 130 bytes are one word over and 100 bytes leave 14
    // words missing; both fail, each with its own text, and must leave the destination at 0.
    const Case cases[] = {
        {"complete video block", 128, 64, 0, 1, "Data[64] block received!"},
        {"complete threshold block", 128, 192, 3, 1, "Data[64] block received!"},
        {"too long", 130, 0, 0, 0, "More than 64 data-words !"},
        {"too short", 100, 128, 0, 0, "Timeout-RS-232 while reading 64 data-words!"},
    };
    startSensor(silent());
    RemoveRxNotification(kPort);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetExchange(); // each case on a line in step
        std::memset(adcbuf, 0, sizeof adcbuf);
        std::memset(thdArrayEE, 0, sizeof thdArrayEE);
        injectLater(countingWords(c.bytes));
        EXPECT_EQ(c.result, ReadData64(c.first, c.source));
        EXPECT_EQ(c.status, mainStatus);
        EXPECT_EQ(0, GetInQLen(kPort)) << "what arrived was taken off the line";
        const uint16_t *destination = c.source == 0 ? adcbuf : thdArrayEE;
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(c.result ? i + 1 : 0, destination[c.first + i]) << i;
        // The word before the block would show a start index that is too low; a block at 0 has no
        // such word.
        if (c.result && c.first > 0) {
            EXPECT_EQ(0, destination[c.first - 1]);
        }
    }
}

TEST_F(Blocks, BlockSeriesFromTheSensorThenFrameModeAgain)
{
    startSensor();
    std::memset(adcbuf, 0, sizeof adcbuf);
    EXPECT_EQ(4, ReadDataBlocks(0)) << mainStatus << " frames " << sensor->frames().size()
                                    << " in step " << LinkInStep();
    int lit = 0;
    for (uint16_t v : adcbuf)
        lit += v > 0;
    // 128 words are two blocks, so a higher count needs data from at least three of the four.
    EXPECT_GT(lit, 128) << "a lit line has a profile";
    EXPECT_EQ(1, CheckComLine(kPort)) << "the notification is back";
}

TEST_F(Blocks, SeriesStopsAtTheFirstFailingBlock)
{
    sim::SimOptions options;
    options.faults.silentAfter = 1; // block 0 only
    startSensor(options);
    // The result counts completed blocks: the second request, for word 64, goes out but gets no
    // reply, and the series ends there.
    EXPECT_EQ(1, ReadDataBlocks(0));
    const auto frames = sensor->frames();
    ASSERT_EQ(2u, frames.size()) << "blocks 3 and 4 are not requested";
    EXPECT_EQ(64, frames.back().arg);
}

TEST_F(Blocks, SeriesStartedWhileAnotherWaitsIsRefused)
{
    sim::SimOptions options;
    // The 50 ms delay keeps the first block's wait open past the 10 ms timer, so the nested call
    // comes in mid-series.
    options.replyDelayS = 0.05;
    startSensor(options);
    // -1 tells a handler that never ran from a refused call, which returns 0.
    int nested = -1;
    // A handler (a threshold slider dragged) runs inside the first block's wait.
    QTimer::singleShot(10, [&] { nested = ReadDataBlocks(0); });
    EXPECT_EQ(4, ReadDataBlocks(0));
    EXPECT_EQ(0, nested);
    EXPECT_EQ(4u, sensor->frames().size()) << "one series on the line";
    EXPECT_EQ(1, CheckComLine(kPort)) << "frame mode is back once the series ends";
    EXPECT_EQ(4, ReadDataBlocks(0)) << "and the next series runs";
}

TEST_F(Blocks, StartExchangeWaitsForAMeasurementReply)
{
    startSensor(silent());
    stop_flag = 0;
    injectLater(replyBytes(0x00AA, 8));
    EXPECT_EQ(8, PushGETRAW());
    EXPECT_EQ(1, graph_flag);
    EXPECT_EQ(0, stop_flag);

    // Code 1 is not a measurement reply, so the wait runs on to its time-out; PushGETRAW then
    // returns 0 and sets stop_flag.
    injectLater(replyBytes(0x00AA, 1));
    EXPECT_EQ(0, PushGETRAW());
    EXPECT_EQ(1, stop_flag);
    EXPECT_EQ("Timeout RS232-Line!", mainStatus);
}
