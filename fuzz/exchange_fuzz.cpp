// The receive notification and the exchange state under byte streams cut at arbitrary places.
//
// The input is a script: each step sends a command, lets a chunk of bytes arrive, waits for
// a reply while chunks arrive, times the exchange out, or switches the unasked replies of a
// recording on or off. Beside the program's own state runs a small account of which reply
// is awaited; every reply the notification takes must be one that was awaited, start with
// the sync word (the line check aside), lie whole within the bytes read and decode to pp.

#include "check.h"
#include "fakeline.h"

#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "parameters/record.h"
#include "platform/ui.h"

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
};
Account account;

bool answers(const uint8_t *frame)
{
    if (account.awaited == ReplyKind::None)
        return false;
    const uint16_t sync = static_cast<uint16_t>(frame[0] << 8 | frame[1]);
    if (account.code != Cmd::LineCheck && sync != 0x00AA)
        return false;
    uint16_t words[kPayloadWords] = {};
    const int kind = DecodeReplyFrame(frame, words); // the kind its reply code names
    return account.awaited == ReplyKind::Any || kind == account.awaited;
}

// Lets a chunk arrive and checks what the notification made of it.
void arriveChecked(const std::vector<uint8_t> &chunk)
{
    std::vector<uint8_t> before = fakeline::queued();
    before.insert(before.end(), chunk.begin(), chunk.end());
    rx_flag = 0;
    fakeline::arrive(chunk);
    if (static_cast<int>(before.size()) < kFrameSize)
        return; // no notification yet
    const std::size_t read = std::min<std::size_t>(before.size(), kLinkBufferSize);
    FUZZ_CHECK(fakeline::queued().empty()); // the notification takes the queue whole

    // Where a reply the account awaits first starts in what was read.
    int expected = -1;
    if (account.code == Cmd::LineCheck) {
        expected = answers(before.data()) ? 0 : -1;
    } else {
        for (std::size_t at = 0; at + kFrameSize <= read && expected < 0; ++at)
            if (answers(before.data() + at))
                expected = static_cast<int>(at);
    }
    if (expected < 0) {
        FUZZ_CHECK(rx_flag == 0);
        return;
    }
    FUZZ_CHECK(rx_flag != 0);
    FUZZ_CHECK(std::memcmp(szReadBuf, before.data() + expected, kFrameSize) == 0);
    uint16_t words[kPayloadWords];
    std::memcpy(words, pp, sizeof words);
    FUZZ_CHECK(DecodeReplyFrame(before.data() + expected, words) == rx_flag);
    FUZZ_CHECK(std::memcmp(words, pp, sizeof words) == 0);
    FUZZ_CHECK(graph_flag ==
               (rx_flag == ReplyKind::Measurement || rx_flag == ReplyKind::RecordReply));
    account.awaited = account.unrequested; // one reply per command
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
    FUZZ_CHECK(WriteFrame(kPort) == kFrameSize);
    if (code != Cmd::Dummy) {
        account.code = code;
        account.awaited = AwaitedReplyKind(code);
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
    }
}

void takeUnrequested(FuzzedDataProvider &in)
{
    static const int kinds[] = {ReplyKind::None, ReplyKind::Plain, ReplyKind::Measurement,
                                ReplyKind::RecordReply};
    const int kind = in.PickValueInArray(kinds);
    TakeUnrequestedReplies(kind);
    account.unrequested = kind;
    if (kind != ReplyKind::None) {
        account.code = Cmd::Record;
        account.awaited = kind;
    } else if (account.code == Cmd::Record) {
        account.awaited = ReplyKind::None;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fakeline::reset();
    InitParameterRecord();
    InitLinkState();
    SetUpSensorPort(kPort);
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
            break;
        case 4:
            takeUnrequested(in);
            break;
        default:
            ResetExchange();
            account = Account{};
            break;
        }
    }
    return 0;
}
