// The Telnet codec of RFC 2217 links and the address forms of network connections.
#include "protocol/serial/netlink.h"
#include "protocol/serial/telnet.h"

#include <gtest/gtest.h>

namespace
{

// The list takes int because 0xFF in braces would be a narrowing error where char is signed.
// Building byte by byte also keeps zero bytes, at which a C string would end.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Holds what a stream yields: the payload with Telnet sequences removed, and the bytes to send
// back to the other side.
struct Decoded {
    QByteArray data;
    QByteArray reply;
};

// Feeds the stream in pieces of `piece` bytes (0: at once).
Decoded decode(telnet::Decoder &decoder, const QByteArray &stream, int piece = 0)
{
    Decoded out;
    // An empty stream makes the step 0, but the loop below then never runs.
    const int step = piece > 0 ? piece : static_cast<int>(stream.size());
    // The last piece may be shorter: 25 bytes in steps of 10 go in as 10, 10 and 5. Output of all
    // the pieces gathers in the same two arrays.
    for (int at = 0; at < stream.size(); at += step)
        decoder.feed(stream.constData() + at, std::min<qsizetype>(step, stream.size() - at),
                     out.data, out.reply);
    return out;
}

TEST(Telnet, EscapeDoublesEach0xFF)
{
    const struct {
        QByteArray in, out;
    } cases[] = {
        {{}, {}},
        {bytes({0x00, 0xAA}), bytes({0x00, 0xAA})},
        {bytes({0xFF}), bytes({0xFF, 0xFF})},
        {bytes({0x01, 0xFF, 0xFF, 0x02}), bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})},
    };
    // Comparing as hex makes a mismatch readable, since most of these bytes do not print.
    for (const auto &c : cases)
        EXPECT_EQ(c.out.toHex(), telnet::escape(c.in.constData(), c.in.size()).toHex());
}

// Data with doubled 0xFF, negotiation and a baud-rate report mixed in, cut into pieces of every
// size: the data and the report come out the same whatever the cut.
TEST(Telnet, SplitSequencesDecodeAlike)
{
    // The doubling applies inside the baud-rate report as well: 65280 is 00 00 FF 00, so its FF
    // arrives twice, and only FF F0 closes the report. A cut may fall between the two bytes of
    // such a pair, which the decoder has to remember until the next feed.
    const QByteArray stream = bytes({0x00, 0xAA, 0xFF, 0xFF, 0x10,           // data, one 0xFF
                                     0xFF, 0xFB, 0x03,                       // WILL SGA
                                     0x20, 0xFF, 0xFA, 0x2C, 0x65,           // SB COM-PORT 101
                                     0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xF0, // 65280, IAC SE
                                     0xFF, 0xF1,                             // NOP
                                     0x30, 0xFF, 0xFF});
    const QByteArray data = bytes({0x00, 0xAA, 0xFF, 0x10, 0x20, 0x30, 0xFF});
    for (int piece = 1; piece <= stream.size(); ++piece) {
        SCOPED_TRACE(piece);
        // A new decoder for each cut, since it carries parsing state and agreed options from one
        // feed to the next.
        telnet::Decoder decoder;
        const Decoded out = decode(decoder, stream, piece);
        EXPECT_EQ(data.toHex(), out.data.toHex());
        EXPECT_EQ(65280u, decoder.reportedBaudRate());
        EXPECT_EQ(bytes({0xFF, 0xFD, 0x03}).toHex(), out.reply.toHex()) << "DO SGA, once";
    }
}

// What ser2net says first, answered: options the link uses are agreed, others refused, and an
// option offered in the greeting is not offered again.
TEST(Telnet, NegotiationIsAnsweredOnce)
{
    // A refusal is repeated for a repeated request (the other side stays off); an agreement or a
    // confirmation is not, so two sides never answer each other without end.
    const struct {
        const char *what;
        QByteArray from, answer;
        // True where sending the same request again draws the same answer again.
        bool refusal;
    } cases[] = {
        {"DO COM-PORT after the greeting's offer", bytes({255, 253, 44}), {}, false},
        {"WILL ECHO refused", bytes({255, 251, 1}), bytes({255, 254, 1}), true},
        {"DO TERMINAL-TYPE refused", bytes({255, 253, 24}), bytes({255, 252, 24}), true},
        {"WILL BINARY after the greeting's request", bytes({255, 251, 0}), {}, false},
        {"DONT ECHO: nothing offered, nothing to take back", bytes({255, 254, 1}), {}, false},
        {"WONT BINARY taken back", bytes({255, 252, 0}), bytes({255, 254, 0}), false},
    };
    // In these bytes 255 opens a command, followed by 251 WILL, 252 WONT, 253 DO or 254 DONT and
    // the option: 0 BINARY, 1 ECHO, 24 TERMINAL-TYPE, 44 COM-PORT.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        telnet::Decoder decoder;
        // The greeting has to come first: it marks COM-PORT as offered and BINARY as requested, so
        // the other side's DO 44 and WILL 0 count as confirmations and get no reply.
        decoder.greeting();
        const Decoded first = decode(decoder, c.from);
        EXPECT_EQ(c.answer.toHex(), first.reply.toHex());
        EXPECT_TRUE(first.data.isEmpty());
        // The second round runs on the same decoder. After WONT BINARY was answered the option is
        // already off, so a repeat stays silent.
        EXPECT_EQ((c.refusal ? c.answer : QByteArray()).toHex(), decode(decoder, c.from).reply.toHex());
    }
    telnet::Decoder decoder;
    decoder.greeting();
    decode(decoder, bytes({255, 253, 44}));
    EXPECT_TRUE(decoder.comPortAgreed());
}

TEST(Telnet, ComPortCommandsAreBigEndianAndEscaped)
{
    // The last argument is the width of the value in bytes: 115200 is 0x0001C200 and goes out as
    // 00 01 C2 00.
    EXPECT_EQ(bytes({255, 250, 44, 1, 0x00, 0x01, 0xC2, 0x00, 255, 240}).toHex(),
              telnet::comPortCommand(telnet::kSetBaudRate, 115200, 4).toHex());
    // The FF within the value is doubled, so this command is one byte longer; otherwise the
    // receiver would take it for the start of a command.
    EXPECT_EQ(bytes({255, 250, 44, 1, 0x00, 0x00, 0xFF, 0xFF, 0x00, 255, 240}).toHex(),
              telnet::comPortCommand(telnet::kSetBaudRate, 65280, 4).toHex());
    EXPECT_EQ(bytes({255, 250, 44, 2, 8, 255, 240}).toHex(),
              telnet::comPortCommand(telnet::kSetDataSize, 8, 1).toHex());
}

TEST(NetAddress, AddressAndPortAreCheckedAsTyped)
{
    const struct {
        const char *host, *port;
        bool ok;
    } cases[] = {
        {"127.0.0.1", "4001", true},     {"converter-3.plant.example", "1", true},
        {"::1", "65535", true},          {"[fe80::1]", "23", true},
        {" 10.0.0.7 ", " 4001 ", true},  {"", "4001", false},
        {"127.0.0.1", "", false},        {"127.0.0.1", "0", false},
        {"127.0.0.1", "65536", false},   {"127.0.0.1", "-1", false},
        {"127.0.0.1", "40a1", false},    {"host name", "4001", false},
        {"[10.0.0.7]", "4001", false},   {"bad_host!", "4001", false},
        {"-leading.dash", "4001", false}, {"a:b", "4001", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.port);
        // An empty result means the address is accepted; otherwise it is the message for the user.
        // Blanks around either field are tolerated, and square brackets are accepted around an
        // IPv6 address but not around an IPv4 one.
        const QString wrong = CheckNetAddress(QString::fromLatin1(c.host), QString::fromLatin1(c.port));
        EXPECT_EQ(c.ok, wrong.isEmpty()) << wrong.toStdString();
    }
    // The message has to name the field at fault, so each call has one bad field and one good one.
    EXPECT_TRUE(CheckNetAddress({}, QStringLiteral("1")).contains(QStringLiteral("host name")));
    EXPECT_TRUE(CheckNetAddress(QStringLiteral("x"), QStringLiteral("0")).contains(QStringLiteral("1 to 65535")));
}

TEST(NetAddress, DeviceNamesReadBack)
{
    const struct {
        const char *name;
        bool ok;
        NetKind kind;
        const char *host;
        int port;
    } cases[] = {
        {"socket://127.0.0.1:4001", true, NetKind::Raw, "127.0.0.1", 4001},
        {"rfc2217://converter.local:2217", true, NetKind::Rfc2217, "converter.local", 2217},
        {"RFC2217://[::1]:7000", true, NetKind::Rfc2217, "::1", 7000},
        {"socket://::1:7000", false, NetKind::Raw, "", 0},
        {"socket://127.0.0.1", false, NetKind::Raw, "", 0},
        {"socket://:4001", false, NetKind::Raw, "", 0},
        {"telnet://127.0.0.1:23", false, NetKind::Raw, "", 0},
        {"/dev/ttyUSB0", false, NetKind::Raw, "", 0},
        {"socket://[::1]", false, NetKind::Raw, "", 0},
        {"socket://[::1:4001", false, NetKind::Raw, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        NetTarget target;
        // The port is required, and an IPv6 address needs brackets: in "::1:7000" nothing tells
        // where the address ends and the port begins. The scheme is matched without regard to
        // case.
        EXPECT_EQ(c.ok, ParseNetDevice(name, &target).isEmpty());
        // For refused names the remaining columns are only fillers, so the target is not looked
        // at.
        if (!c.ok)
            continue;
        EXPECT_TRUE(IsNetDeviceName(name));
        EXPECT_EQ(c.kind, target.kind);
        EXPECT_EQ(QString::fromLatin1(c.host), target.host);
        EXPECT_EQ(c.port, target.port);
    }
    // Brackets are added to a bare IPv6 address and not doubled when typed already; the blank
    // before a port is dropped. The result is thus a name that the parser above can split again.
    EXPECT_EQ(QStringLiteral("rfc2217://[::1]:4001"), NetDeviceName(NetKind::Rfc2217, QStringLiteral("::1"), QStringLiteral("4001")));
    EXPECT_EQ(QStringLiteral("socket://[::1]:4001"), NetDeviceName(NetKind::Raw, QStringLiteral("[::1]"), QStringLiteral(" 4001")));
    EXPECT_EQ(QStringLiteral("socket://plc-7:23"), NetDeviceName(NetKind::Raw, QStringLiteral("plc-7"), QStringLiteral("23")));
}

} // namespace
