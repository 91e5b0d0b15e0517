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
constexpr uint16_t kReplySync = 0x00AA;
// A reply that missed its wait may still be on its way: the next command goes out only
// after the line has been quiet this long since the time-out (or its last byte).
constexpr double kQuietGap = 0.5;
constexpr double kQuietLimit = 3.0; // a line that never falls quiet delays a command no longer

// The reply the command in flight waits for; None when no command waits.
int awaitedReply = ReplyKind::None;
uint16_t codeInFlight = Cmd::Dummy;
int unrequestedKind = ReplyKind::None; // replies the sensor sends by itself, taken unasked
bool lineUnsettled = false; // a wait ended without its reply
double abandonedAt = 0;

int kindOfCode(uint16_t code)
{
    if (code == Cmd::Run)
        return ReplyKind::Measurement;
    if (code == Cmd::Record || code == 19)
        return ReplyKind::RecordReply;
    return ReplyKind::Plain;
}

// Whether the 36 bytes at `frame` answer the command in flight. The line check takes
// any frame and judges the sync word itself; every other command wants the sync word.
bool answersCommandInFlight(const char *frame)
{
    if (awaitedReply == ReplyKind::None)
        return false;
    if (codeInFlight != Cmd::LineCheck && WordAt(frame, 0) != kReplySync)
        return false;
    return awaitedReply == ReplyKind::Any || kindOfCode(WordAt(frame, 2)) == awaitedReply;
}

// First offset in the bytes read at which a reply to the command in flight starts; -1 none.
// Filler or noise in front of a reply costs a resync, never a value.
int findReply(int count)
{
    if (codeInFlight == Cmd::LineCheck)
        return count >= kFrameSize && answersCommandInFlight(szReadBuf) ? 0 : -1;
    for (int at = 0; at + kFrameSize <= count; ++at)
        if (answersCommandInFlight(szReadBuf + at))
            return at;
    return -1;
}

} // namespace

void InitLinkState()
{
    std::memset(szWriteBuf, 0, sizeof szWriteBuf);
    std::memset(szReadBuf, 0, sizeof szReadBuf);
    rx_flag = 0;
    graph_flag = 0;
    TIMEOUT = 1.5;
    eventMask = 0x8000;
    SetComLostHandler(HandleComLost);
    ReleaseStatusHold();
    ResetExchange();
}

void RX_Receive_Function(int port, int events, void * /*callbackData*/)
{
    if (!(events & eventMask))
        return;
    const int count = ReadWaitingBytes(port);
    const int at = findReply(count);
    if (at >= 0) {
        std::memmove(szReadBuf, szReadBuf + at, kFrameSize);
        rx_flag = GetRxBuf36();
        // Only measurements are drawn as measurements.
        graph_flag = rx_flag == ReplyKind::Measurement || rx_flag == ReplyKind::RecordReply;
        awaitedReply = unrequestedKind; // one reply per command
    }
    // Anything beyond the frame is stale: drop it.
    FlushInQ(port);
}

int AwaitedReplyKind(uint16_t code)
{
    switch (code) {
    case Cmd::Dummy:
    case Cmd::Version:
    case Cmd::ReadBlock:
        return ReplyKind::None;
    case Cmd::Run:
        return ReplyKind::Measurement;
    case Cmd::LineCheck:
    case Cmd::HardwareInfo:
    case Cmd::Record:
        return ReplyKind::Any;
    default:
        return ReplyKind::Plain;
    }
}

void TakeUnrequestedReplies(int kind)
{
    unrequestedKind = kind;
    if (kind != ReplyKind::None) {
        codeInFlight = Cmd::Record;
        awaitedReply = kind;
    } else if (codeInFlight == Cmd::Record) {
        awaitedReply = ReplyKind::None;
    }
}

void ResetExchange()
{
    unrequestedKind = ReplyKind::None;
    awaitedReply = ReplyKind::None;
    codeInFlight = Cmd::Dummy;
    lineUnsettled = false;
}

void AbandonExchange()
{
    awaitedReply = unrequestedKind;
    lineUnsettled = true;
    abandonedAt = Timer();
}

void SetUpSensorPort(int port)
{
    ResetExchange(); // a port just opened has no command in flight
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

int WriteFrame(int port)
{
    if (lineUnsettled) {
        const double sinceTimeout = Timer() - abandonedAt;
        DiscardUntilQuiet(port, sinceTimeout < kQuietGap ? kQuietGap - sinceTimeout : 0,
                          kQuietLimit);
        lineUnsettled = false;
    }
    const uint16_t code = WordAt(szWriteBuf, 2);
    if (code != Cmd::Dummy) {
        codeInFlight = code;
        awaitedReply = AwaitedReplyKind(codeInFlight);
        graph_flag = 0;
    }
    return ComWrt(port, szWriteBuf, kFrameSize);
}

int WaitReply(int awaitedKind, double start)
{
    bool closed = false;
    const bool arrived = WaitUntil(start, TIMEOUT, [awaitedKind, &closed] {
        // A port closed under the wait (the device vanished) has nothing more to bring.
        closed = !ComIsOpen(rs232port);
        return closed || (awaitedKind == ReplyKind::Any ? rx_flag != 0 : rx_flag == awaitedKind);
    });
    if (closed)
        return 0;
    if (!arrived)
        AbandonExchange();
    return arrived ? rx_flag : 0;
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
    const int queued = std::max(0, GetInQLen(port));
    if (queued < count)
        AbandonExchange();
    return queued;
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
    const int ok = written == kFrameSize;
    SetStatus(ok ? "Writing RS-232 dummy byte ok!" : "Error transmit dummy byte!");
    ShowStatus();
    // Shown before events run: a click released at once runs a whole loop in here, and
    // the loop's final status must stand.
    ProcessSystemEvents();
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
