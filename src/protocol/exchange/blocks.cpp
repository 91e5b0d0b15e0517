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
    graph_flag = 0;
    if (Transact(Cmd::Run, 0, payload, 15, "Line Ok!").answered && graph_flag == 1)
        return ReplyKind::Measurement;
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
    // Words 1-13 are zero; word 14 keeps what the previous frame left there.
    uint16_t words[14] = {source};
    ShowProgressText(progressMessage(first));
    const TransactResult reply = Transact(Cmd::ReadBlock, first, words, 14);
    lastBlockTooLong = reply.tooLong;
    if (!reply.answered) {
        ShowStatusText(reply.foreign ? FailureText(reply, "")
                       : reply.tooLong ? "More than 64 data-words !"
                                       : "Timeout-RS-232 while reading 64 data-words!");
        return 0;
    }
    uint16_t *destination = source == 0 ? adcbuf : thdArrayEE;
    for (int i = 0; i < kBlockWords; ++i) {
        const int entry = first + i;
        // Only the four blocks of a 256-entry array have a place to go.
        if (entry < kThresholdEntries)
            destination[entry] = WordAt(szReadBuf, 2 * i);
    }
    ShowProgressText("Data[64] block received!");
    return 1;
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
    int blocks = 0;
    for (uint16_t first : {0, 64, 128, 192}) {
        if (!ReadData64(first, source))
            break;
        ++blocks;
    }
    reading = false;
    return blocks;
}
