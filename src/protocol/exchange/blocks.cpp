#include "protocol/exchange/blocks.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/measurement/curves.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <cstring>

namespace {

const char *progressMessage(uint16_t first)
{
    switch (first) {
    case 0:
        return "Waiting for Data[64] Block 0 ...";
    case 64:
        return "Waiting for Data[64] Block 1 ...";
    case 128:
        return "Waiting for Data[64] Block 2 ...";
    case 192:
        return "Waiting for Data[64] Block 3 ...";
    default:
        return "Waiting for Data[64] Block x ...";
    }
}

} // namespace

int PushGETRAW()
{
    uint16_t payload[16];
    std::memcpy(payload, pp, sizeof payload);
    for (;;) {
        DiscardStaleInput(rs232port);
        FlushOutQ(rs232port);
        parameter.cmd = Cmd::Run;
        parameter.arg = 0;
        FillTxBuf(Cmd::Run, 0, payload);
        graph_flag = 0;
        rx_flag = 0;
        if (WriteFrame(rs232port) == kFrameSize)
            ShowProgressText("Line Ok!");
        if (WaitReply(ReplyKind::Measurement, Timer()) != ReplyKind::Measurement)
            break;
        if (graph_flag == 1)
            return ReplyKind::Measurement;
        // A handler that made its own exchange during the wait handed the line back:
        // this command's reply was superseded, so ask again.
        if (stop_flag != 0)
            return 0;
    }
    ShowStatusText("Timeout RS232-Line!");
    stop_flag = 1;
    return 0;
}

namespace {
bool lastBlockTooLong = false;
} // namespace

bool LastBlockTooLong() { return lastBlockTooLong; }

int ReadData64(uint16_t first, uint16_t source)
{
    parameter.cmd = Cmd::ReadBlock;
    FlushOutQ(rs232port);
    DiscardStaleInput(rs232port);
    // Built by hand; bytes 34-35 keep what the previous frame left there.
    PutWordAt(szWriteBuf, 0, parameter.frameStart);
    PutWordAt(szWriteBuf, 2, Cmd::ReadBlock);
    PutWordAt(szWriteBuf, 4, first);
    PutWordAt(szWriteBuf, 6, source);
    std::memset(szWriteBuf + 8, 0, 26);
    WriteFrame(rs232port);
    ShowProgressText(progressMessage(first));

    const double start = Timer();
    const int queued = WaitInQueue(rs232port, kBlockBytes, start);
    const bool timedOut = queued < kBlockBytes;
    const int read = ReadWaitingBytes(rs232port);

    const char *message;
    int result = 0;
    lastBlockTooLong = !timedOut && read != kBlockBytes;
    if (read == kBlockBytes) {
        uint16_t *destination = source == 0 ? adcbuf : thdArrayEE;
        for (int i = 0; i < kBlockWords; ++i) {
            const int entry = first + i;
            // Only the four blocks of a 256-entry array have a place to go.
            if (entry < kThresholdEntries)
                destination[entry] = WordAt(szReadBuf, 2 * i);
        }
        message = "Data[64] block received!";
        result = 1;
    } else {
        message = timedOut ? "Timeout-RS-232 while reading 64 data-words!" : "More than 64 data-words !";
        // Bytes beyond a block belong to no request: the link is out of step.
        if (!timedOut)
            AbandonExchange();
    }
    if (result == 1)
        ShowProgressText(message);
    else
        ShowStatusText(message);
    return result;
}

namespace {
bool reading = false; // a block series is under way
} // namespace

bool BlockSeriesRunning() { return reading; }

int ReadDataBlocks(uint16_t source)
{
    // A handler that runs while a series waits for its blocks (a slider dragged during a
    // video fetch) must not start a second series on the same line: it would take the
    // first one's bytes and switch frame mode back on under it.
    if (reading)
        return 0;
    reading = true;
    RemoveRxNotification(rs232port);
    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);
    int blocks = 0;
    for (uint16_t first : {0, 64, 128, 192}) {
        if (!ReadData64(first, source))
            break;
        ++blocks;
    }
    InstallRxNotification(rs232port);
    reading = false;
    return blocks;
}
