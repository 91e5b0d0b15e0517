/*
 * Encodes and decodes the Telnet layer that carries serial data and RFC 2217 port commands over
 * one TCP stream. Outgoing data goes through escape, and settings are framed by comPortCommand.
 * Incoming bytes go through Decoder::feed, which separates serial data from protocol and collects
 * the answers the caller has to send back. The decoder keeps its state between calls, so a
 * sequence may be split across reads at any byte, and each connection needs its own decoder. The
 * greeting marks its offers in the same flags that later negotiation checks.
 */
#include "protocol/serial/telnet.h"

namespace telnet
{
namespace
{

constexpr int kMaxSub = 64; // longer subnegotiations are not ours: the rest is dropped

void command(QByteArray &out, uint8_t verb, uint8_t option)
{
    out.append(static_cast<char>(kIac));
    out.append(static_cast<char>(verb));
    out.append(static_cast<char>(option));
}

bool ourOption(uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

} // namespace

// A data byte equal to IAC is doubled so the receiver does not take it for a command: 41 FF 42
// becomes 41 FF FF 42.
QByteArray escape(const char *data, qint64 size)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size) + 4);
    for (qint64 i = 0; i < size; ++i) {
        out.append(data[i]);
        if (static_cast<uint8_t>(data[i]) == kIac)
            out.append(data[i]);
    }
    return out;
}

// The width must be 1 to 4, the size of the local buffer. The value goes out high byte first: 9600
// is 0x2580, so width 4 gives 00 00 25 80.
QByteArray comPortCommand(uint8_t cmd, uint32_t value, int width)
{
    QByteArray out;
    out.append(static_cast<char>(kIac));
    out.append(static_cast<char>(kSb));
    out.append(static_cast<char>(kComPort));
    out.append(static_cast<char>(cmd));
    char bytes[4];
    for (int i = 0; i < width; ++i)
        bytes[i] = static_cast<char>(value >> (8 * (width - 1 - i)));
    // Only the value is escaped; the framing IAC bytes must stay single to be recognised.
    out.append(escape(bytes, width));
    out.append(static_cast<char>(kIac));
    out.append(static_cast<char>(kSe));
    return out;
}

// Only the rate comes from the caller. It takes four bytes, the other settings one each.
QByteArray serialSettings(uint32_t baudRate)
{
    return comPortCommand(kSetBaudRate, baudRate, 4) + comPortCommand(kSetDataSize, 8, 1) +
           comPortCommand(kSetParity, 1, 1) + comPortCommand(kSetStopSize, 1, 1) +
           comPortCommand(kSetControl, 1, 1);
}

QByteArray Decoder::greeting()
{
    QByteArray out;
    for (uint8_t option : {kComPort, kBinary, kSuppressGoAhead}) {
        command(out, kWill, option);
        willSent_[option] = true;
    }
    // The port option is missing here on purpose of roles: this side offers it, and does not ask
    // the server to perform it.
    for (uint8_t option : {kBinary, kSuppressGoAhead}) {
        command(out, kDo, option);
        doSent_[option] = true;
    }
    return out;
}

// Appends to data and reply without clearing them, so the caller empties them between calls.
void Decoder::feed(const char *bytes, qint64 size, QByteArray &data, QByteArray &reply)
{
    for (qint64 i = 0; i < size; ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        switch (state_) {
        case State::Data:
            if (b == kIac)
                state_ = State::Iac;
            else
                data.append(static_cast<char>(b));
            break;
        case State::Iac:
            if (b == kIac) {
                data.append(static_cast<char>(b));
                state_ = State::Data;
            } else if (b >= kWill && b <= kDont) {
                // The verb is stored because its option byte may arrive only with the next call.
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                state_ = State::Data; // NOP, go ahead and the like carry nothing for us
            }
            break;
        case State::Option:
            negotiate(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            // Past the limit bytes are dropped but the state stays, so the tail of a long
            // subnegotiation does not leak into the serial data.
            if (b == kIac)
                state_ = State::SubIac;
            else if (sub_.size() < kMaxSub)
                sub_.append(static_cast<char>(b));
            break;
        case State::SubIac:
            if (b == kSe) {
                subnegotiation();
                state_ = State::Data;
            } else {
                // IAC IAC is a 0xFF of the value; anything else ends a broken one all the same.
                if (b == kIac && sub_.size() < kMaxSub)
                    sub_.append(static_cast<char>(b));
                state_ = b == kIac ? State::Sub : State::Data;
            }
            break;
        }
    }
}

void Decoder::negotiate(uint8_t verb, uint8_t option, QByteArray &reply)
{
    switch (verb) {
    case kDo: // the server asks this side to do the option
        // Noted before the flag test, because a server accepting the greeting's offer sends DO
        // while willSent_ is already set, and that needs no reply.
        if (option == kComPort)
            comPortAgreed_ = true;
        if (!willSent_[option]) {
            willSent_[option] = ourOption(option);
            command(reply, ourOption(option) ? kWill : kWont, option);
        }
        break;
    case kDont:
        if (option == kComPort)
            comPortAgreed_ = false;
        // Answering only when the option was on keeps the two sides from confirming each other
        // endlessly.
        if (willSent_[option]) {
            willSent_[option] = false;
            command(reply, kWont, option);
        }
        break;
    case kWill: // the server offers to do the option
        // Mirrors the DO case for the server's side: known options are accepted and remembered,
        // others refused.
        if (!doSent_[option]) {
            doSent_[option] = ourOption(option);
            command(reply, ourOption(option) ? kDo : kDont, option);
        }
        break;
    case kWont:
        if (doSent_[option]) {
            doSent_[option] = false;
            command(reply, kDont, option);
        }
        break;
    default:
        break;
    }
}

void Decoder::subnegotiation()
{
    // Six bytes are the option, the command and a four-byte rate; replies of another kind or
    // length are ignored.
    if (sub_.size() == 6 && static_cast<uint8_t>(sub_[0]) == kComPort &&
        static_cast<uint8_t>(sub_[1]) == kServerOffset + kSetBaudRate) {
        uint32_t rate = 0;
        // Rebuilds the rate from the high byte down: 00 00 25 80 gives 9600. The unsigned cast
        // keeps 0x80 from being sign-extended.
        for (int i = 2; i < 6; ++i)
            rate = (rate << 8) | static_cast<uint8_t>(sub_[i]);
        reportedBaud_ = rate;
    }
}

} // namespace telnet
