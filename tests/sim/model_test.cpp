// The simulated sensor's answers, byte for byte, without a line.
#include "sim/model.h"
#include "sim/server.h"
#include "tests/sim/support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using sim::Frame;
using sim::Payload;
using sim::SensorState;
using namespace simtest;

namespace
{

// Lets a table row build its fault settings inline: choose gets a default-constructed Faults by
// reference and changes just the fields the row is about. The parameter is a plain function
// pointer, so the lambdas passed in must not capture anything.
sim::Faults faults(void (*choose)(sim::Faults &))
{
    sim::Faults chosen;
    choose(chosen);
    return chosen;
}

// Fifteen words of parameter set 0 at power-up. Behind the three header words (00AA, code,
// argument) they fill a reply frame: 6 + 30 = 36 bytes.
const std::string kPara0Words = "01F4 0001 0001 0001 0001 0400 0200 0064 0064 0001 0000 0000 "
                                "0000 0001 0000";
// The log line test compares this text literally, so its single spaces and upper-case digits
// matter there, not just the values.
const std::string kPara1Words = "0028 0046 0000 0001 0000 0000 0000 0000 0000 0000 0000 0400 "
                                "0000 0400 0000";

} // namespace

TEST(SimModel, RepliesToEachCommand)
{
    struct Case {
        const char *what;
        uint16_t code;
        uint16_t arg;
        Bytes expected;
    };
    // An empty expected value means the sensor stays silent. Set number 7 reads set 1, yet the
    // reply echoes the 7 it was sent. The hardware reply puts its first data word where other
    // replies echo the argument. 0x0105 has the low byte of the line check, so a comparison of low
    // bytes alone would answer it.
    const Case cases[] = {
        {"dummy frame", 0, 0, {}},
        {"line check", 5, 0, hex("00 AA 0005 0000 " + kPara0Words)},
        {"read RAM set 0", 2, 0, hex("00 AA 0002 0000 " + kPara0Words)},
        {"read RAM set 1", 2, 1, hex("00 AA 0002 0001 " + kPara1Words)},
        {"read EEPROM set 1", 4, 1, hex("00 AA 0004 0001 " + kPara1Words)},
        {"set number 7 means set 1", 2, 7, hex("00 AA 0002 0007 " + kPara1Words)},
        {"hardware information", 10, 0,
         hex("00 AA 000A 0004 0400 0064 0004 0800 0800 0001 0400 013C 4EE8 0400 "
             "0000 0000 0000 0000 0000")},
        {"unknown code", 99, 0, {}},
        {"no command 14", 14, 0, {}},
        {"codes compare as whole words", 0x0105, 0, {}},
    };
    for (const Case &c : cases) {
        // A new state for each row keeps one command's effects out of the next row.
        SensorState state;
        EXPECT_EQ(ask(state, c.code, c.arg), c.expected) << c.what;
    }
}

TEST(SimModel, SendThenGetRoundTripsEachMemorySeparately)
{
    struct Case {
        const char *memory;
        uint16_t write;
        uint16_t read;
        uint16_t otherRead;
    };
    // Code 1 writes what 2 reads, and 3 writes what 4 reads. otherRead is the read code of the
    // memory that must not have changed.
    const Case cases[] = {{"RAM", 1, 2, 4}, {"EEPROM", 3, 4, 2}};
    for (const Case &c : cases) {
        for (uint16_t set = 0; set < 2; ++set) {
            SCOPED_TRACE(std::string(c.memory) + " set " + std::to_string(set));
            Payload sent{};
            // The words differ from each other and between the sets: set 0 runs from 0x1111 to
            // 0x1F1F, set 1 from 0x2222 to 0x3030. A shifted word or a mixed-up set therefore
            // shows.
            for (std::size_t i = 0; i < sent.size(); ++i)
                sent[i] = uint16_t(0x1111 * (set + 1) + 0x0101 * i);
            SensorState state;

            const Bytes ack = ask(state, c.write, set, sent);
            ASSERT_EQ(ack.size(), sim::kFrameSize);
            EXPECT_EQ(wordAt(ack, 0), 0x00AA);
            EXPECT_EQ(wordAt(ack, 2), c.write);

            // The three reads separate the possible mistakes: the written set comes back, the
            // other set of the same memory keeps its start values, and so does the same set in the
            // other memory.
            EXPECT_EQ(payloadOf(ask(state, c.read, set)), sent);
            EXPECT_EQ(payloadOf(ask(state, c.read, 1 - set)), sim::startValues(1 - set));
            EXPECT_EQ(payloadOf(ask(state, c.otherRead, set)), sim::startValues(set));
        }
    }
}

TEST(SimModel, WriteToAnUnknownSetNumberLandsInSetOne)
{
    // Looks at the RAM directly instead of reading it back, because a read with set number 9 would
    // be redirected in the same way and could hide a wrong target.
    SensorState state;
    Payload sent{};
    sent[0] = 77;
    ask(state, 1, 9, sent);
    EXPECT_EQ(state.ram[1], sent);
    EXPECT_EQ(state.ram[0], sim::startValues(0));
}

TEST(SimModel, LineCheckCarriesTheCurrentRamSetZero)
{
    SensorState state;
    Payload sent = sim::startValues(0);
    // Set 0 starts with 500 (01F4) in this word, so a line check that answered with fixed start
    // values instead of the live RAM would fail here.
    sent[0] = 900;
    ask(state, 1, 0, sent);
    EXPECT_EQ(payloadOf(ask(state, 5)), sent);
}

// The answer to code 7 is bare text without start word, code or argument, which is why the
// expected bytes hold nothing but text and padding. fullIdentity lifts the cut at 72 bytes but not
// the padding: 18 characters still become 72 bytes, while 80 stay 80.
TEST(SimModel, IdentityIsPaddedOrCutToSeventyTwoBytes)
{
    const std::string eighty(80, 'x');
    struct Case {
        const char *what;
        std::string text;
        bool full;
        Bytes expected;
    };
    // For the 18-character text, resize adds 54 zero bytes.
    auto padded = [](std::string text, std::size_t size) {
        Bytes bytes(text.begin(), text.end());
        bytes.resize(size, 0);
        return bytes;
    };
    const Case cases[] = {
        {"short text", "ORBEX-VIS-G2 V3.14", false, padded("ORBEX-VIS-G2 V3.14", 72)},
        {"short text, full", "ORBEX-VIS-G2 V3.14", true, padded("ORBEX-VIS-G2 V3.14", 72)},
        {"empty text", "", false, Bytes(72, 0)},
        {"long text", eighty, false, Bytes(72, 'x')},
        {"long text, full", eighty, true, Bytes(80, 'x')},
        {"exactly 72", std::string(72, 'y'), true, Bytes(72, 'y')},
    };
    for (const Case &c : cases) {
        SensorState state;
        state.identity = c.text;
        state.fullIdentity = c.full;
        EXPECT_EQ(ask(state, 7), c.expected) << c.what;
    }
}

TEST(SimModel, DefaultIdentityFollowsVariantAndFirmware)
{
    SensorState state;
    // rfind with start position 0 can match at the very beginning alone, so this is a prefix test
    // and leaves the rest of the text open.
    EXPECT_EQ(sim::identityText(state).rfind("ORBEX-MX-D5 V3.16", 0), 0u);
    state.variant = *sim::findVariant("VIS-G1");
    // The version is split into hundreds and a two-digit remainder: 309 must print as V3.09, not
    // V3.9.
    state.softversion = 309;
    EXPECT_EQ(sim::identityText(state).rfind("ORBEX-VIS-G1 V3.09", 0), 0u);
    // The other fields are still those of VIS-G1, so the fallback to the bare ORBEX-MX name comes
    // from hwtype.
    state.variant.hwtype = 12345; // a variant the catalogue does not know
    EXPECT_EQ(sim::identityText(state).rfind("ORBEX-MX V3.09", 0), 0u);
}

TEST(SimModel, CatalogueHasEveryVariant)
{
    struct Row {
        const char *name;
        uint16_t ccdtype;
        uint16_t hwtype;
    };
    const Row rows[] = {
        {"MX-C7", 1, 20150},  {"MX-C9", 1, 20130},  {"VIS-H4", 1, 11008},
        {"MX-D3", 4, 20100},  {"MX-D5", 4, 20200},  {"MX-D8", 4, 20400},
        {"VIS-G1", 4, 10522}, {"VIS-G2", 4, 10524}, {"VIS-G3", 4, 10528},
    };
    // Line lengths for which the program has a video sample step.
    const std::set<uint16_t> knownLines = {256,  512,  768,  1024, 1180, 1280, 1536, 2048, 2360,
                                           2560, 3072, 4096, 4720, 5120, 6144, 8192, 16384};
    // The loop looks up the nine names listed here; the equal size makes a preset added without a
    // row fail as well.
    EXPECT_EQ(sim::variantPresets().size(), std::size(rows));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto variant = sim::findVariant(row.name);
        // Must be an ASSERT: the checks below dereference the optional.
        ASSERT_TRUE(variant.has_value());
        EXPECT_EQ(variant->ccdtype, row.ccdtype);
        EXPECT_EQ(variant->hwtype, row.hwtype);
        // Name lookup and naming must be inverses, so a preset keeps its name after a round trip
        // through its values.
        EXPECT_EQ(sim::variantName(*variant), row.name);
        EXPECT_TRUE(knownLines.count(variant->ccdvirtpixel));
        EXPECT_TRUE(variant->adcmax == 256 || variant->adcmax == 1024);
        EXPECT_LE(variant->ccdpixB, variant->ccdpixE);
        EXPECT_LE(variant->ccdpixE, variant->ccdmaxpixel);
    }
    EXPECT_EQ(sim::defaultVariant(), *sim::findVariant("MX-D5"));
    // An unknown name gives an empty optional and does not fall back to the default variant.
    EXPECT_FALSE(sim::findVariant("MX-D6").has_value());
}

TEST(SimModel, HardwareInformationReportsEachVariant)
{
    for (const sim::NamedVariant &preset : sim::variantPresets()) {
        SCOPED_TRACE(std::string(preset.name));
        SensorState state;
        state.variant = preset.variant;
        state.softversion = 314;
        const Bytes reply = ask(state, 10);
        ASSERT_EQ(reply.size(), sim::kFrameSize);
        EXPECT_EQ(wordAt(reply, 0), 0x00AA);
        EXPECT_EQ(wordAt(reply, 2), 10);
        const sim::Variant &v = preset.variant;
        // The order is the wire order. Word i sits at byte 4 + 2 * i, so ccdtype takes bytes 4-5
        // and the firmware version, i = 8, bytes 20-21.
        const uint16_t expected[] = {v.ccdtype, v.ccdmaxpixel,  v.ccdresolution,
                                     v.pcbtype, v.ccdvirtpixel, v.ccdsubpixel,
                                     v.ccdpixB, v.ccdpixE,      314,
                                     v.hwtype,  v.adcmax};
        for (std::size_t i = 0; i < std::size(expected); ++i)
            EXPECT_EQ(wordAt(reply, 4 + 2 * i), expected[i]) << "word " << i;
    }
}

// Feeds one stream of 100 bytes (3 garbage, a frame of 36, 5 garbage, a frame of 36, 20 of a
// third) in pieces of different sizes. The frames found must not depend on where the pieces end.
TEST(SimModel, AssemblerFindsFramesInGarbageWhateverTheChunks)
{
    Payload tricky{};
    tricky[3] = 0x0055; // a start word inside a frame must not restart it
    tricky[4] = 0x5500;
    const Frame lineCheck = sim::encodeCommand({5, 0, {}});
    const Frame read = sim::encodeCommand({2, 1, tricky});
    const Frame info = sim::encodeCommand({10, 0, {}});

    Bytes stream = hex("AB 55 00"); // garbage, its 00 directly before the start word
    stream.insert(stream.end(), lineCheck.begin(), lineCheck.end());
    for (uint8_t b : hex("55 12 00 00 00"))
        stream.push_back(b);
    stream.insert(stream.end(), read.begin(), read.end());
    stream.insert(stream.end(), info.begin(), info.begin() + 20); // not complete yet

    // Size 1 splits every word, 35 and 37 let the cuts drift against the 36-byte frames, and the
    // last size delivers everything in one push.
    for (const std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(35),
                                    std::size_t(36), std::size_t(37), stream.size()}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        sim::FrameAssembler assembler;
        std::vector<Frame> frames;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t size = std::min(chunk, stream.size() - at);
            assembler.push(std::span<const uint8_t>(stream.data() + at, size));
            Frame frame;
            // One push can complete more than one frame, so the assembler is drained before the
            // next piece.
            while (assembler.next(frame))
                frames.push_back(frame);
        }
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0], lineCheck);
        EXPECT_EQ(frames[1], read);
        // Garbage is not counted: what remains is exactly the beginning of the third frame.
        EXPECT_EQ(assembler.partialSize(), 20u);

        // The missing 16 bytes complete the 20 kept from before, which shows that a partial frame
        // survives calls to next that found nothing.
        assembler.push(std::span<const uint8_t>(info.data() + 20, 16));
        Frame last;
        ASSERT_TRUE(assembler.next(last));
        EXPECT_EQ(last, info);
        EXPECT_FALSE(assembler.next(last));
    }
}

TEST(SimFaults, ShapeEachReply)
{
    SensorState state;
    const Bytes reply = ask(state, 5);
    auto with = [&reply](Bytes tail) {
        Bytes bytes = reply;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // The expected frame with a bad start word: 00AA becomes 0000 and the rest stays as it was.
    Bytes badSync = reply;
    badSync[1] = 0x00;
    const Bytes identity = ask(state, 7);

    struct Case {
        const char *what;
        sim::Faults faults;
        uint16_t code;
        int answeredBefore;
        Bytes in;
        Bytes expected;
    };
    // answeredBefore counts the replies already given, so with silentAfter = 2 the values 0 and 1
    // still answer and 2 is silent. The last row fixes the order of two faults: 36 + 4 extra bytes
    // are cut to 38, leaving two of the 0xEE. Cutting first would leave all four.
    const Case cases[] = {
        {"no fault", sim::Faults(), 5, 0, reply, reply},
        {"silent", faults([](sim::Faults &f) { f.silent = true; }), 5, 0, reply, {}},
        {"silent after 2, second reply", faults([](sim::Faults &f) { f.silentAfter = 2; }), 5, 1,
         reply, reply},
        {"silent after 2, third reply",
         faults([](sim::Faults &f) { f.silentAfter = 2; }),
         5,
         2,
         reply,
         {}},
        {"no reply to 5",
         faults([](sim::Faults &f) {
             f.noReplyTo = {4, 5};
         }),
         5,
         0,
         reply,
         {}},
        {"no reply to 4 only", faults([](sim::Faults &f) { f.noReplyTo = {4}; }), 5, 0, reply,
         reply},
        {"bad sync", faults([](sim::Faults &f) { f.badSync = true; }), 5, 0, reply, badSync},
        {"bad sync leaves raw text alone", faults([](sim::Faults &f) { f.badSync = true; }), 7, 0,
         identity, identity},
        {"extra bytes", faults([](sim::Faults &f) { f.extraBytes = 4; }), 5, 0, reply,
         with({0xEE, 0xEE, 0xEE, 0xEE})},
        {"short reply", faults([](sim::Faults &f) { f.shortReply = 10; }), 5, 0, reply,
         Bytes(reply.begin(), reply.begin() + 10)},
        {"extra bytes cut short",
         faults([](sim::Faults &f) { f.extraBytes = 4, f.shortReply = 38; }), 5, 0, reply,
         with({0xEE, 0xEE})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sim::applyFaults(c.faults, c.code, c.answeredBefore, c.in), c.expected) << c.what;

    Bytes syncCode = reply; // a reply code of 00AA would pass the line check: it must not stay
    // Turns the echoed code word from 0005 into 00AA.
    syncCode[3] = 0xAA;
    const Bytes shaped =
        sim::applyFaults(faults([](sim::Faults &f) { f.badSync = true; }), 0xAA, 0, syncCode);
    EXPECT_EQ(wordAt(shaped, 0), 0x0000);
    EXPECT_NE(wordAt(shaped, 2), 0x00AA);
}

TEST(SimFaults, BurstsGoInFrontOfReplyFramesFromTheirReplyOn)
{
    sim::SensorState state;
    const Bytes reply = ask(state, 5);
    const Bytes identity = ask(state, 7);
    const auto bursts = faults([](sim::Faults &f) {
        f.burstsAfter = 2;
        f.junkBurst = 3;
        f.noiseBurst = 5;
        f.unsolicitedRecord = true;
    });
    // burstsAfter counts like silentAfter: with 2, the first two replies go out unchanged and the
    // third is the first to get a burst.
    EXPECT_EQ(sim::applyFaults(bursts, 5, 1, reply), reply) << "before their reply";
    EXPECT_EQ(sim::applyFaults(bursts, 7, 2, identity), identity) << "raw answers keep their bytes";

    const Bytes shaped = sim::applyFaults(bursts, 5, 2, reply);
    // The order in front of the reply is fixed: an unsolicited frame in bytes 0-35, noise in
    // 36-40, junk in 41-43, then the untouched reply from byte 44.
    ASSERT_EQ(shaped.size(), 36 + 5 + 3 + reply.size());
    EXPECT_EQ(wordAt(shaped, 0), 0x00AA);
    EXPECT_EQ(wordAt(shaped, 2), 18);
    // Words 2 to 17 are everything after start word and code, so the whole rest of the unsolicited
    // frame carries the marker word.
    for (int word = 2; word < 18; ++word)
        EXPECT_EQ(wordAt(shaped, 2 * word), sim::kUnsolicitedWord);
    EXPECT_EQ(Bytes(shaped.begin() + 41, shaped.begin() + 44), Bytes(3, 0xEE));
    EXPECT_EQ(Bytes(shaped.begin() + 44, shaped.end()), reply);
    // The noise has to be repeatable so that a failing run can be reproduced, yet differ from
    // reply to reply.
    EXPECT_EQ(sim::applyFaults(bursts, 5, 2, reply), shaped) << "the same noise for the same reply";
    EXPECT_NE(sim::applyFaults(bursts, 5, 3, reply), shaped) << "other noise for the next";
}

TEST(SimFaults, LogLineNamesCodeArgumentAndHexWords)
{
    sim::LoggedFrame frame;
    frame.code = 2;
    frame.arg = 1;
    frame.payload = sim::startValues(1);
    // Code and argument are printed in decimal, the payload as four-digit hexadecimal words with
    // no blank at the end.
    EXPECT_EQ(sim::logLine(frame), "cmd=2 arg=1 payload=" + kPara1Words);
}
