// The receive notification and the exchange state under byte streams cut at arbitrary places.
//
// The input is a script: each step sends a command, lets a chunk of bytes arrive, waits for
// a reply while chunks arrive, times the exchange out, or switches the unasked replies of a
// recording on or off. Beside the program's own state runs a small account of which reply
// is awaited and of the bytes that arrived since the command went out. Every reply the
// notification takes must be one that was awaited, taken while the link was in step, lie
// whole within the bytes that arrived since, start with the sync word (the line check
// aside), carry the hardware code only for the hardware-information read, hold no position
// beyond the sensor's pixels, and decode to pp.

#include "check.h"
#include "fakeline.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kPort = 1;

struct Account {
    int awaited = ReplyKind::None;
    int unrequested = ReplyKind::None;
    uint16_t code = Cmd::Dummy;
    // Bytes that arrived since the command went out, after at most 35 that came before it:
    // a frame still incomplete when the command left keeps the line's frames aligned.
    std::vector<uint8_t> arrivedSince;
    std::size_t sentAt = 0; // where in arrivedSince the command went out
};
Account account;

// Whether the frame lies whole in the bytes and ends after the command went out.
bool containsFrame(const std::vector<uint8_t> &bytes, std::size_t sentAt, const char *frame)
{
    for (std::size_t at = 0; at + kFrameSize <= bytes.size(); ++at)
        if (at + kFrameSize > sentAt && std::memcmp(bytes.data() + at, frame, kFrameSize) == 0)
            return true;
    return false;
}

// Checks a reply the notification has just taken.
void checkTaken()
{
    FUZZ_CHECK(account.awaited != ReplyKind::None);
    FUZZ_CHECK(LinkInStep());
    FUZZ_CHECK(containsFrame(account.arrivedSince, account.sentAt, szReadBuf));
    const uint16_t sync = WordAt(szReadBuf, 0);
    const uint16_t code = WordAt(szReadBuf, 2);
    if (account.code != Cmd::LineCheck)
        FUZZ_CHECK(sync == 0x00AA);
    if (code == Cmd::HardwareInfo && sync == 0x00AA)
        FUZZ_CHECK(account.code == Cmd::HardwareInfo);
    uint16_t words[kPayloadWords];
    std::memcpy(words, pp, sizeof words);
    const int kind = DecodeReplyFrame(reinterpret_cast<const uint8_t *>(szReadBuf), words);
    FUZZ_CHECK(kind == rx_flag);
    FUZZ_CHECK(std::memcmp(words, pp, sizeof words) == 0);
    FUZZ_CHECK(account.awaited == ReplyKind::Any || kind == account.awaited);
    // The line check judges whatever 36 bytes come by itself and takes no value from them.
    if (kind != ReplyKind::Plain && account.code != Cmd::LineCheck)
        for (int w = 0; w < 3; ++w)
            FUZZ_CHECK(ccdvirtpixel == 0 || pp[w] <= ccdvirtpixel);
    FUZZ_CHECK(graph_flag ==
               (rx_flag == ReplyKind::Measurement || rx_flag == ReplyKind::RecordReply));
    account.awaited = account.unrequested; // one reply per command
}

// Lets a chunk arrive and checks what the notification made of it.
void arriveChecked(const std::vector<uint8_t> &chunk)
{
    account.arrivedSince.insert(account.arrivedSince.end(), chunk.begin(), chunk.end());
    rx_flag = 0;
    fakeline::arrive(chunk);
    if (rx_flag != 0)
        checkTaken();
}

uint16_t pickCode(FuzzedDataProvider &in)
{
    static const uint16_t known[] = {Cmd::Dummy,       Cmd::WriteRam,   Cmd::ReadRam,
                                     Cmd::WriteEeprom, Cmd::ReadEeprom, Cmd::LineCheck,
                                     Cmd::Teach,       Cmd::Run,        Cmd::HardwareInfo,
                                     Cmd::ResetMaxMin, Cmd::Record,     19};
    if (in.ConsumeBool())
        return in.ConsumeIntegral<uint16_t>();
    return in.PickValueInArray(known);
}

std::vector<uint8_t> chunk(FuzzedDataProvider &in)
{
    // Mostly short pieces; now and then a burst larger than the link buffer.
    const std::size_t size = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(1, 80)
                                              : in.ConsumeIntegralInRange<std::size_t>(1, 5000);
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size);
    if (bytes.size() < size && in.remaining_bytes() == 0)
        bytes.resize(size, 0xAA); // pad the last chunk so that it still reaches a frame
    return bytes;
}

void send(FuzzedDataProvider &in)
{
    const uint16_t code = pickCode(in);
    FillTxBuf(code, in.ConsumeIntegral<uint16_t>(), pp);
    rx_flag = 0;
    const int written = WriteFrame(kPort);
    // A command that did not go out leaves the link out of step (the line could not be
    // brought back into step, or an older command of its kind never got its reply).
    FUZZ_CHECK(written == kFrameSize || (code != Cmd::Dummy && !LinkInStep()));
    if (code != Cmd::Dummy) {
        account.code = code;
        account.awaited = written == kFrameSize ? AwaitedReplyKind(code) : account.unrequested;
        std::vector<uint8_t> &bytes = account.arrivedSince;
        const std::size_t keep = std::min<std::size_t>(bytes.size(), kFrameSize - 1);
        bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(keep));
        account.sentAt = keep;
    }
}

void wait(FuzzedDataProvider &in)
{
    const int chunks = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < chunks && in.remaining_bytes() > 0; ++i)
        fakeline::pending().push_back(chunk(in));
    const int awaitedKind = account.awaited;
    bool taken = false;
    fakeline::setArrival([&taken](const std::vector<uint8_t> &bytes) {
        const int awaitedBefore = account.awaited;
        arriveChecked(bytes);
        taken = taken || (rx_flag != 0 && awaitedBefore != ReplyKind::None);
    });
    rx_flag = 0;
    const int kind = awaitedKind == ReplyKind::None ? ReplyKind::Any : awaitedKind;
    const int result = WaitReply(kind, Timer());
    fakeline::setArrival(nullptr);
    fakeline::pending().clear();
    if (taken)
        FUZZ_CHECK(result == rx_flag);
    if (result == 0) {
        FUZZ_CHECK(!taken || rx_flag == 0);
        account.awaited = account.unrequested; // the wait gave the exchange up
        if (LastCommandSent() && awaitedKind != ReplyKind::None)
            FUZZ_CHECK(!LinkInStep()); // a time-out puts the link out of step
    }
}

void takeUnrequested(FuzzedDataProvider &in)
{
    static const int kinds[] = {ReplyKind::None, ReplyKind::Plain, ReplyKind::Measurement,
                                ReplyKind::RecordReply};
    const int kind = in.PickValueInArray(kinds);
    TakeUnrequestedReplies(kind);
    const int previous = account.unrequested;
    account.unrequested = kind;
    if (kind != ReplyKind::None) {
        account.code = Cmd::Record;
        account.awaited = kind;
    } else if (account.code == Cmd::Record || account.awaited == previous) {
        account.awaited = ReplyKind::None; // no command waits
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fakeline::reset();
    InitParameterRecord();
    InitSensorIdentity();
    InitLinkState();
    SetUpSensorPort(kPort);
    sensorAccepted = true;
    account = Account{};

    FuzzedDataProvider in(data, size);
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            send(in);
            break;
        case 1:
            arriveChecked(chunk(in));
            break;
        case 2:
            wait(in);
            break;
        case 3:
            AbandonExchange();
            account.awaited = account.unrequested;
            FUZZ_CHECK(!LinkInStep());
            break;
        case 4:
            takeUnrequested(in);
            break;
        default:
            // As a port opened again: no command in flight, nothing queued.
            ResetExchange();
            FlushInQ(kPort);
            account = Account{};
            break;
        }
    }
    return 0;
}
