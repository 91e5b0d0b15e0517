#include "link/exchange.h"

#include "link/commands.h"
#include "link/frame.h"
#include "link/status.h"
#include "parameters/record.h"
#include "platform/serial.h"
#include "platform/ui.h"

#include <algorithm>
#include <cstring>

int rs232port = 1;

namespace {
constexpr int kNotifyCount = kFrameSize;
constexpr int kEventCharacter = 0x55;
} // namespace

void RX_Receive_Function(int port, int events, void * /*callbackData*/)
{
    if (!(events & eventMask))
        return;
    if (ComRd(port, szReadBuf, kFrameSize) == kFrameSize) {
        rx_flag = GetRxBuf36();
        graph_flag = 1;
    }
    // Anything beyond the frame is stale: drop it.
    FlushInQ(port);
}

void SetUpSensorPort(int port)
{
    SetComTime(port, TIMEOUT);
    FlushInQ(port);
    FlushOutQ(port);
    SetCTSMode(port, 0);
    InstallRxNotification(port);
    FlushInQ(port);
    FlushOutQ(port);
}

int InstallRxNotification(int port)
{
    return InstallComCallback(port, eventMask, kNotifyCount, kEventCharacter, RX_Receive_Function,
                              nullptr);
}

int RemoveRxNotification(int port)
{
    return InstallComCallback(port, 0, kNotifyCount, kEventCharacter, nullptr, nullptr);
}

int WriteFrame(int port) { return ComWrt(port, szWriteBuf, kFrameSize); }

int WaitReply(int awaitedKind, double start)
{
    bool closed = false;
    const bool arrived = WaitUntil(start, TIMEOUT, [awaitedKind, &closed] {
        // A port closed under the wait (the device vanished) has nothing more to bring.
        closed = !ComIsOpen(rs232port);
        return closed || (awaitedKind == ReplyKind::Any ? rx_flag != 0 : rx_flag == awaitedKind);
    });
    return arrived && !closed ? rx_flag : 0;
}

int WaitRxFullIrq()
{
    rx_flag = 0;
    if (WaitReply(ReplyKind::Any, Timer()) == 0)
        SetStatus("Timeout-RS-232...");
    return rx_flag;
}

int WaitInQueue(int port, int count, double start)
{
    WaitUntil(start, TIMEOUT, [port, count] {
        const int queued = GetInQLen(port);
        // A closed port has nothing to wait for.
        return queued < 0 || queued >= count;
    });
    return std::max(0, GetInQLen(port));
}

int ReadWaitingBytes(int port)
{
    const int queued = std::min(GetInQLen(port), kLinkBufferSize);
    if (queued <= 0)
        return 0;
    return std::max(0, ComRd(port, szReadBuf, queued));
}

int WriteDummyFrame(int port)
{
    parameter.cmd = Cmd::Dummy;
    parameter.arg = 0;
    std::memset(szWriteBuf, 0, sizeof szWriteBuf);
    std::memset(pp, 0, sizeof pp);
    FillTxBuf(Cmd::Dummy, 0, pp);
    FlushOutQ(port);
    FlushInQ(port);
    const int written = WriteFrame(port);
    ProcessSystemEvents();
    const int ok = written == kFrameSize;
    SetStatus(ok ? "Writing RS-232 dummy byte ok!" : "Error transmit dummy byte!");
    ShowStatus();
    return ok;
}

int CheckComLine(int port)
{
    parameter.cmd = Cmd::LineCheck;
    parameter.arg = 0;
    CopyVarsToPP(0);
    FillTxBuf(Cmd::LineCheck, 0, pp);
    FlushOutQ(port);
    FlushInQ(port);
    WriteFrame(port);
    const double start = Timer();
    rx_flag = 0;

    int result = 0;
    if (WaitReply(ReplyKind::Any, start) == 0) {
        SetStatus("Timeout-RS-232...");
        result = -1;
    } else if (rx_flag == ReplyKind::Plain) {
        // Either the sync word or the reply code must read 0x00AA.
        pp[0] = WordAt(szReadBuf, 0);
        pp[1] = WordAt(szReadBuf, 2);
        if (pp[0] == 0x00AA || pp[1] == 0x00AA) {
            SetStatus("Echo Check - Line Ok!");
            result = 1;
        } else {
            SetStatus("read error - not sync byte 0xAA!");
        }
    }
    ShowStatus();
    ShowConnStatus();
    return result;
}

void HandleComLost(int /*port*/, const char *text)
{
    SetStatus(text);
    ShowStatus();
    ShowConnStatus();
}
