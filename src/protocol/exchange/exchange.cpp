#include "protocol/exchange/exchange.h"

#include "protocol/exchange/operation.h"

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

int kindOfCode(uint16_t code) { return ReplyKindOfCode(code); }

constexpr char kForeignText[] = "Line out of step: another program talks to this sensor!";
// Word of the hardware information that gives the pixels the sensor reports positions in.
constexpr int kReportedPixelsOffset = 8;

// A raw answer (identity, data block) awaited: this many bytes, after the frames in front.
int rawExpected = 0;
bool rawTaken = false;
int rawQueued = 0;      // bytes that were there when the raw answer was taken
bool rawTooLong = false; // more bytes followed the answer than it has, and no frame
int foreignReplies = 0;  // replies that answered nobody here: another program's
uint16_t lastStray = 0;  // code of the last frame consumed while a command waited
int transacting = 0;     // a Transact waits for its reply: no other may start
// The reply just taken answers the last command written by its own code (or is its raw
// answer): the sensor took that whole command, so nothing of it is left to send.
bool takenAnswersWrite = false;

void consume(int count)
{
    count = std::min(count, rxLen);
    std::memmove(rxBuf, rxBuf + count, static_cast<size_t>(rxLen - count));
    rxLen -= count;
}

// A measurement whose positions lie beyond the pixels the sensor reports in is no
// measurement: noise that happened to start like one.
int reportedPixels();

bool plausibleMeasurement(const char *frame)
{
    // The count the sensor reported, not the one the display maps an unlisted count to.
    const int pixels = reportedPixels();
    if (pixels == 0)
        return true;
    // Both forms carry the measured value and the two edges in body words 0-2 (in
    // another order); a value beyond the line is impossible in each of them.
    for (int word = 0; word < 3; ++word)
        if (WordAt(frame, 4 + 2 * word) > pixels)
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
    // While the sensor's own replies are taken and no command waits (the one in flight has had
    // its answer, or asks for one of that kind), only a reply of that kind is taken: a second
    // frame is never another answer to a command already answered.
    // The hardware information is never one of the sensor's own.
    if (unrequestedKind != ReplyKind::None && awaitedReply == unrequestedKind)
        return kindOfCode(code) == unrequestedKind && code != Cmd::HardwareInfo;
    return ReplyAnswers(code, codeInFlight);
}

int reportedPixels()
{
    return hardwareInfoKnown ? WordAt(knownHardwareInfo, kReportedPixelsOffset) : ccdvirtpixel;
}

// A whole reply that answers nobody here while the link is in step with an accepted sensor:
// another program on the same line asked for it. Its answers and ours cannot be told apart
// any more, so nothing is taken until the link is back in step.
void strayFrame(uint16_t code)
{
    lastStray = code;
    // A record is the sensor's own, in a trigger mode; a hardware information the late answer
    // of a request that brought the link into step.
    if (kindOfCode(code) == ReplyKind::RecordReply || code == Cmd::HardwareInfo)
        return;
    if (!inStep || !sensorAccepted || startupWindows > 0)
        return;
    inStep = false;
    ++foreignReplies;
    SetStatus(kForeignText);
    ShowStatus();
}

// Frames in front of a raw answer: the identity text never starts with a sync word, a data
// block may (a sample of 170), so there only the records the sensor sends by itself count.
bool frameInFrontOfRaw()
{
    const uint16_t code = WordAt(rxBuf, 2);
    if (codeInFlight == Cmd::Version)
        return true;
    return kindOfCode(code) == ReplyKind::RecordReply && plausibleMeasurement(rxBuf);
}

bool syncAtHead()
{
    return static_cast<uint8_t>(rxBuf[0]) == kSyncHigh && static_cast<uint8_t>(rxBuf[1]) == kSyncLow;
}

// Takes the raw answer at the head: what follows it stays for the frames behind it, unless it
// is no frame, which makes the answer too long.
void takeRaw()
{
    rawQueued = rxLen;
    std::memcpy(szReadBuf, rxBuf, static_cast<size_t>(std::min(rxLen, kLinkBufferSize)));
    consume(rawExpected);
    rawTooLong = rxLen > 0 && !(static_cast<uint8_t>(rxBuf[0]) == kSyncHigh &&
                                (rxLen < 2 || static_cast<uint8_t>(rxBuf[1]) == kSyncLow));
    if (rawTooLong)
        rxLen = 0;
    rawExpected = 0;
    rawTaken = true;
    takenAnswersWrite = true;
}

// `answersWrite`: the reply answers the last command written by its own code.
void takeReply(bool answersWrite)
{
    takenAnswersWrite = answersWrite;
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

// Works through the bytes received, frame by frame: a frame that answers the command in
// flight is taken (and the rest stays for later), any other whole frame is consumed, and
// bytes that start no frame cost a resync of one byte. Nothing that may still be a reply
// is ever thrown away in bulk. True when a reply was taken.
bool parseReceived()
{
    while (rawExpected > 0 && !resyncing && rxLen > 0) {
        if (rxLen >= 4 && syncAtHead() && frameInFrontOfRaw()) {
            if (rxLen < kFrameSize)
                return false;
            consume(kFrameSize);
            continue;
        }
        if (rxLen < 4 && static_cast<uint8_t>(rxBuf[0]) == kSyncHigh)
            return false; // a frame in front or the answer: its code tells
        if (rxLen < rawExpected)
            return false;
        takeRaw();
        return true;
    }
    while (rxLen >= 2) {
        // The line check takes whatever 36 bytes come and judges them itself.
        if (codeInFlight == Cmd::LineCheck && awaitedReply == ReplyKind::Any && inStep &&
            !resyncing) {
            if (rxLen < kFrameSize)
                return false;
            // An in-step reply that came late, or a record the sensor sends by itself: neither
            // answers the check.
            if (syncAtHead() && (WordAt(rxBuf, 2) == Cmd::HardwareInfo ||
                                 kindOfCode(WordAt(rxBuf, 2)) == ReplyKind::RecordReply)) {
                consume(kFrameSize);
                continue;
            }
            takeReply(false); // any 36 bytes: no proof that the check left whole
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
            // While the sensor sends records by itself, one may come while the command is still
            // going out; otherwise the reply's code answers the command in flight.
            takeReply(unrequestedKind == ReplyKind::None);
            return true;
        }
        strayFrame(code); // a reply nobody waits for: stale, sent by itself, or another's
        consume(kFrameSize);
    }
    return false;
}

// Works through what was received; a reply that proves the last command left whole tells the
// port so, and the next command needs no call to the driver to clear the output first.
bool parseAndNote(int port)
{
    takenAnswersWrite = false;
    if (!parseReceived())
        return false;
    if (takenAnswersWrite)
        NoteWriteAnswered(port);
    return true;
}

// Moves what the port holds into the frame buffer and works through it. One reply is taken
// at a time: what follows it waits until its taker has had it.
void pullReceived(int port)
{
    if (parseAndNote(port))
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
        if (parseAndNote(port))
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
    const CommandFact *fact = FindCommandFact(code);
    return fact && fact->startupRead;
}

// Tells the operator why nothing was sent. A port that is not open (a device that vanished)
// already says so, and that text stands.
void refuseCommand(int port)
{
    if (ComIsOpen(port))
        HoldStatus(kRefusedText);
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
    const CommandFact *fact = FindCommandFact(code);
    return fact ? fact->reply : ReplyKind::Plain;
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
    rawExpected = 0;
    transacting = 0;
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
    rs232port = port;
    CopyVarsToPP(0);
    int result = 0;
    if (!Transact(Cmd::LineCheck, 0, pp).answered) {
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

TransactResult Transact(uint16_t code, uint16_t arg, const uint16_t *words, int count,
                        const char *sentText)
{
    TransactResult result;
    const int port = rs232port;
    parameter.cmd = code;
    parameter.arg = arg;
    // Built in szWriteBuf: the words not given keep what the previous frame left there.
    PutWordAt(szWriteBuf, 0, parameter.frameStart);
    PutWordAt(szWriteBuf, 2, code);
    PutWordAt(szWriteBuf, 4, arg);
    for (int i = 0; i < std::min(count, 15); ++i)
        PutWordAt(szWriteBuf, 6 + 2 * i, words[i]);
    rx_flag = 0;
    lastStray = 0;
    // No exchange inside another's wait, and none that no operation owns.
    if (transacting > 0 || !LineOwned()) {
        lastCommandSent = false;
        ShowStatusText(transacting > 0 ? "Line busy - command not sent!"
                                       : "No operation owns the line - command not sent!");
        return result;
    }
    FlushOutQ(port);
    const CommandFact *fact = FindCommandFact(code);
    if (!fact)
        return result; // no command the sensor knows
    const int raw = fact->rawBytes;
    if (WriteFrame(port) != kFrameSize)
        return result;
    result.sent = true;
    // Within a loop (a video fetch's "Line Ok!" before its blocks) the text is one of its
    // progress texts and changes with the display's frames; otherwise it stands at once.
    if (sentText)
        ShowProgressText(sentText);
    const int foreignBefore = foreignReplies;
    if (raw > 0) {
        rawExpected = raw;
        rawTaken = false;
        rawTooLong = false;
    }
    const double start = Timer();
    bool closed = false;
    ++transacting;
    const bool arrived = WaitUntil(start, TIMEOUT, [&] {
        closed = !ComIsOpen(port);
        if (closed)
            return true;
        pullReceived(port);
        return foreignReplies != foreignBefore ||
               (raw > 0 ? rawTaken : (fact->reply == ReplyKind::Any ? rx_flag != 0 : rx_flag == fact->reply));
    });
    --transacting;
    if (foreignReplies != foreignBefore) {
        result.foreign = true;
        rx_flag = 0;
        awaitedReply = unrequestedKind;
        rawExpected = 0;
        return result;
    }
    if (closed)
        return result;
    if (raw > 0) {
        if (!rawTaken) {
            // What came of it is read all the same; the rest of the answer may still come.
            rawQueued = rxLen;
            std::memcpy(szReadBuf, rxBuf, static_cast<size_t>(std::min(rxLen, kLinkBufferSize)));
            rxLen = 0;
            rawExpected = 0;
            AbandonExchange();
            result.bytes = rawQueued;
            return result;
        }
        result.bytes = rawQueued;
        result.tooLong = rawTooLong;
        // Bytes beyond a block belong to no request: the link is out of step.
        if (rawTooLong)
            AbandonExchange();
        result.answered = !rawTooLong;
        return result;
    }
    if (!arrived) {
        AbandonExchange();
        return result;
    }
    result.kind = rx_flag;
    result.answered = true;
    return result;
}

TransactResult Transact(uint16_t code, uint16_t arg, const uint16_t *payload, const char *sentText)
{
    return Transact(code, arg, payload, 15, sentText);
}

const char *FailureText(const TransactResult &result, const char *timeoutText)
{
    return result.foreign ? kForeignText : timeoutText;
}

bool ExchangeWaiting() { return transacting > 0; }

uint16_t LastStrayReplyCode() { return lastStray; }
