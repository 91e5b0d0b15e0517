#include "protocol/exchange/exchange.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/parameters/record.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <algorithm>
#include <cstring>

int rs232port = 1;
bool sensorAccepted = false;

namespace {
// Every arrival is handed over: a reply that comes in pieces is put together here.
constexpr int kNotifyCount = 1;
constexpr int kEventCharacter = 0x55;
constexpr uint8_t kSyncHigh = 0x00;
constexpr uint8_t kSyncLow = 0xAA;
// Bytes 4-25 of a hardware-information reply: the sensor's fixed description.
constexpr int kHardwareInfoOffset = 4;
constexpr int kHardwareInfoBytes = 22;
constexpr char kRefusedText[] = "No accepted sensor - command not sent!";

// The reply the command in flight waits for; None when no command waits.
int awaitedReply = ReplyKind::None;
uint16_t codeInFlight = Cmd::Dummy;
int unrequestedKind = ReplyKind::None; // replies the sensor sends by itself, taken unasked

// In step: every reply the sensor still owes belongs to the command in flight. A time-out
// ends that: the missing reply may still come, at any time, and would answer the next
// command of its kind. The sensor answers in order, so the reply to a fresh request that
// is recognisable by itself (the hardware information) proves that all older ones are past.
bool inStep = true;
bool resyncing = false;     // the in-step request is out; its reply is wanted
bool resyncAnswered = false;
bool lastCommandSent = true; // false: the last command never left; its wait ends at once
int startupWindows = 0;     // the connection start-up's own reads may reach any sensor

// The hardware information of the connected sensor, once it has answered; the in-step
// request accepts only a reply that repeats it.
char knownHardwareInfo[kHardwareInfoBytes];
bool hardwareInfoKnown = false;

// Bytes received in frame mode and not yet consumed.
char rxBuf[2 * kLinkBufferSize];
int rxLen = 0;

int kindOfCode(uint16_t code)
{
    if (code == Cmd::Run)
        return ReplyKind::Measurement;
    if (code == Cmd::Record || code == 19)
        return ReplyKind::RecordReply;
    return ReplyKind::Plain;
}

void consume(int count)
{
    count = std::min(count, rxLen);
    std::memmove(rxBuf, rxBuf + count, static_cast<size_t>(rxLen - count));
    rxLen -= count;
}

// A measurement whose positions lie beyond the pixels the sensor reports in is no
// measurement: noise that happened to start like one.
bool plausibleMeasurement(const char *frame)
{
    if (ccdvirtpixel == 0)
        return true;
    // Both forms carry the measured value and the two edges in body words 0-2 (in
    // another order); a value beyond the line is impossible in each of them.
    for (int word = 0; word < 3; ++word)
        if (WordAt(frame, 4 + 2 * word) > ccdvirtpixel)
            return false;
    return true;
}

// Whether the frame at the head answers the command in flight. Only the hardware-information
// read is answered with its code: such a reply is never another command's answer.
bool answersCommandInFlight(const char *frame)
{
    if (!inStep || awaitedReply == ReplyKind::None)
        return false;
    const uint16_t code = WordAt(frame, 2);
    if (code == Cmd::HardwareInfo && codeInFlight != Cmd::HardwareInfo)
        return false;
    return awaitedReply == ReplyKind::Any || kindOfCode(code) == awaitedReply;
}

void takeReply()
{
    std::memcpy(szReadBuf, rxBuf, kFrameSize);
    rx_flag = GetRxBuf36();
    // Only measurements are drawn as measurements.
    graph_flag = rx_flag == ReplyKind::Measurement || rx_flag == ReplyKind::RecordReply;
    if (codeInFlight == Cmd::HardwareInfo && WordAt(rxBuf, 2) == Cmd::HardwareInfo) {
        std::memcpy(knownHardwareInfo, rxBuf + kHardwareInfoOffset, kHardwareInfoBytes);
        hardwareInfoKnown = true;
    }
    awaitedReply = unrequestedKind; // one reply per command
    consume(kFrameSize);
}

bool syncAtHead()
{
    return static_cast<uint8_t>(rxBuf[0]) == kSyncHigh && static_cast<uint8_t>(rxBuf[1]) == kSyncLow;
}

// Works through the bytes received, frame by frame: a frame that answers the command in
// flight is taken (and the rest stays for later), any other whole frame is consumed, and
// bytes that start no frame cost a resync of one byte. Nothing that may still be a reply
// is ever thrown away in bulk. True when a reply was taken.
bool parseReceived()
{
    while (rxLen >= 2) {
        // The line check takes whatever 36 bytes come and judges them itself.
        if (codeInFlight == Cmd::LineCheck && awaitedReply == ReplyKind::Any && inStep &&
            !resyncing) {
            if (rxLen < kFrameSize)
                return false;
            if (syncAtHead() && WordAt(rxBuf, 2) == Cmd::HardwareInfo) {
                consume(kFrameSize); // an in-step reply that came late
                continue;
            }
            takeReply();
            return true;
        }
        if (!syncAtHead()) {
            consume(1);
            continue;
        }
        if (rxLen < kFrameSize)
            return false;
        const uint16_t code = WordAt(rxBuf, 2);
        const int kind = kindOfCode(code);
        if (kind != ReplyKind::Plain && !plausibleMeasurement(rxBuf)) {
            consume(1);
            continue;
        }
        if (resyncing) {
            if (code == Cmd::HardwareInfo &&
                (!hardwareInfoKnown || std::memcmp(rxBuf + kHardwareInfoOffset, knownHardwareInfo,
                                                   kHardwareInfoBytes) == 0)) {
                resyncAnswered = true;
                consume(kFrameSize);
                return false;
            }
            // Stale bytes may hold a reply cut short: the in-step reply is looked for at
            // every byte, wherever it starts.
            consume(1);
            continue;
        }
        if (answersCommandInFlight(rxBuf)) {
            takeReply();
            return true;
        }
        consume(kFrameSize); // a reply nobody waits for (stale, or sent by itself)
    }
    return false;
}

// Moves what the port holds into the frame buffer and works through it. One reply is taken
// at a time: what follows it waits until its taker has had it.
void pullReceived(int port)
{
    if (parseReceived())
        return;
    for (;;) {
        const int queued = GetInQLen(port);
        const int room = static_cast<int>(sizeof rxBuf) - rxLen;
        if (queued <= 0 || room <= 0)
            return;
        const int read = ComRd(port, rxBuf + rxLen, std::min(queued, room));
        if (read <= 0)
            return;
        rxLen += read;
        if (parseReceived())
            return;
    }
}

// Waits on the port alone (no click can start another exchange in the middle of this
// one) until done() holds or `seconds` have passed.
template <class Done> bool waitOnPort(int port, double seconds, Done &&done)
{
    const double start = Timer();
    for (;;) {
        pullReceived(port);
        if (done())
            return true;
        const double left = seconds - (Timer() - start);
        if (left <= 0 || !ComIsOpen(port))
            return false;
        WaitComReadable(port, left);
    }
}

// Brings the link back into step: asks for the hardware information and consumes
// everything up to its reply. False when that reply did not come in time either.
bool bringIntoStep(int port)
{
    char frame[kFrameSize];
    EncodeCommandFrame(reinterpret_cast<uint8_t *>(frame), Cmd::HardwareInfo, 0, pp);
    awaitedReply = ReplyKind::None;
    codeInFlight = Cmd::HardwareInfo;
    resyncing = true;
    resyncAnswered = false;
    FlushOutQ(port);
    bool answered = false;
    if (ComWrt(port, frame, kFrameSize) == kFrameSize)
        answered = waitOnPort(port, TIMEOUT, [] { return resyncAnswered; });
    resyncing = false;
    codeInFlight = Cmd::Dummy;
    awaitedReply = unrequestedKind;
    inStep = answered;
    return answered;
}

// Whether a command may reach the sensor: all of them once it was accepted, before that
// only the start-up's own reads while the start-up runs.
bool commandAllowed(uint16_t code)
{
    if (sensorAccepted)
        return true;
    if (startupWindows <= 0)
        return false;
    return code == Cmd::Dummy || code == Cmd::LineCheck || code == Cmd::Version ||
           code == Cmd::HardwareInfo;
}

// Tells the operator why nothing was sent. A port that is not open (a device that vanished)
// already says so, and that text stands.
void refuseCommand(int port)
{
    if (ComIsOpen(port))
        HoldStatus(kRefusedText);
}

// The previous command of the same reply kind still waits: its reply comes first and would
// be taken for the new one's, so it is let arrive (or time out) before the new one goes.
void settleCommandInFlight(int port, int nextKind)
{
    if (awaitedReply == ReplyKind::None || awaitedReply == unrequestedKind)
        return;
    const bool collide = awaitedReply == ReplyKind::Any || nextKind == ReplyKind::Any ||
                         awaitedReply == nextKind;
    if (!collide)
        return;
    const int savedFlag = rx_flag;
    const int savedGraph = graph_flag;
    uint16_t savedPayload[kPayloadWords];
    std::memcpy(savedPayload, pp, sizeof savedPayload);
    rx_flag = 0;
    if (!waitOnPort(port, TIMEOUT, [] { return awaitedReply == unrequestedKind; }))
        AbandonExchange();
    // The superseded command's reply is its own business, not the new command's.
    rx_flag = savedFlag;
    graph_flag = savedGraph;
    std::memcpy(pp, savedPayload, sizeof savedPayload);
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
    pullReceived(port);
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
    const int previous = unrequestedKind;
    unrequestedKind = kind;
    if (kind != ReplyKind::None) {
        codeInFlight = Cmd::Record;
        awaitedReply = kind;
    } else if (codeInFlight == Cmd::Record || awaitedReply == previous) {
        awaitedReply = ReplyKind::None; // nothing is awaited any more
    }
}

void ResetExchange()
{
    unrequestedKind = ReplyKind::None;
    awaitedReply = ReplyKind::None;
    codeInFlight = Cmd::Dummy;
    inStep = true;
    resyncing = false;
    lastCommandSent = true;
    hardwareInfoKnown = false;
    rxLen = 0;
}

void AbandonExchange()
{
    awaitedReply = unrequestedKind;
    inStep = false;
}

bool LinkInStep() { return inStep; }

bool LastCommandSent() { return lastCommandSent; }

StartupExchanges::StartupExchanges() { ++startupWindows; }

StartupExchanges::~StartupExchanges() { --startupWindows; }

void DiscardStaleInput(int port)
{
    // A reply that is still awaited is never thrown away: the stop of a recording sends its
    // dummy frame while the last sample's reply is on its way.
    if (awaitedReply != ReplyKind::None && awaitedReply != unrequestedKind)
        return;
    if (ComIsOpen(port))
        pullReceived(port);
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
    const uint16_t code = WordAt(szWriteBuf, 2);
    lastCommandSent = false;
    if (!commandAllowed(code)) {
        refuseCommand(port);
        return 0;
    }
    // The dummy frame asks nothing: a command still waiting keeps waiting for its reply.
    if (code == Cmd::Dummy) {
        lastCommandSent = true;
        return ComWrt(port, szWriteBuf, kFrameSize);
    }
    const int kind = AwaitedReplyKind(code);
    settleCommandInFlight(port, kind);
    // What came before this command answers none of it: every whole frame waiting is consumed.
    awaitedReply = ReplyKind::None;
    pullReceived(port);
    if (!inStep) {
        if (!bringIntoStep(port))
            return 0;
        // What came behind the in-step reply was sent before this command: none of it is
        // its answer.
        awaitedReply = ReplyKind::None;
        pullReceived(port);
    }
    codeInFlight = code;
    awaitedReply = kind;
    graph_flag = 0;
    // A raw answer is read straight from the port: nothing left here belongs to it.
    if (kind == ReplyKind::None)
        rxLen = 0;
    lastCommandSent = true;
    return ComWrt(port, szWriteBuf, kFrameSize);
}

int WaitReply(int awaitedKind, double start)
{
    // A command that never left has no reply to wait for; the link stays as it was.
    if (!lastCommandSent)
        return 0;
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
    if (!lastCommandSent)
        return 0;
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
    DiscardStaleInput(port);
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
    DiscardStaleInput(port);
    rx_flag = 0;
    WriteFrame(port);
    const double start = Timer();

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
