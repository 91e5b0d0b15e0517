// The Telnet side of a serial device server reached over TCP with the COM-PORT option (RFC 2217).
//
// Data bytes travel with each 0xFF doubled; everything else that starts with 0xFF (IAC) is a
// command: option negotiation (WILL, WONT, DO, DONT) or a subnegotiation (SB ... SE). The codec
// is plain bytes in, bytes out: no socket, no Qt event. A sequence may arrive split anywhere;
// the codec keeps the part it has seen until the rest comes.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace telnet
{

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// COM-PORT subnegotiation commands, client to server; the server answers with the same command
// plus 100.
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kServerOffset = 100;

// Each 0xFF of the data doubled, as the Telnet data stream carries it.
QByteArray escape(const char *data, qint64 size);

// A COM-PORT subnegotiation with a value of `width` bytes (1 or 4), big-endian, escaped.
QByteArray comPortCommand(uint8_t command, uint32_t value, int width);
// The serial settings the converter is to use: rate, 8 data bits, no parity, one stop bit, no
// handshake.
QByteArray serialSettings(uint32_t baudRate);

class Decoder
{
  public:
    // What a client sends first: it offers the COM-PORT option and a binary path both ways,
    // without go-ahead signals. The server's answers to these offers are then not answered again.
    QByteArray greeting();
    // Takes received bytes: data bytes are appended to `data`, the answers the client owes the
    // server (option negotiation) to `reply`.
    void feed(const char *bytes, qint64 size, QByteArray &data, QByteArray &reply);
    // The rate the server last reported for its serial port; 0 before any report.
    uint32_t reportedBaudRate() const { return reportedBaud_; }
    // Whether the server agreed to the COM-PORT option (it said DO COM-PORT).
    bool comPortAgreed() const { return comPortAgreed_; }

  private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void negotiate(uint8_t verb, uint8_t option, QByteArray &reply);
    void subnegotiation();

    State state_ = State::Data;
    uint8_t verb_ = 0;
    QByteArray sub_; // the subnegotiation so far, option byte first, IAC IAC undone
    uint32_t reportedBaud_ = 0;
    bool comPortAgreed_ = false;
    // Options this side has said it will do or asked the server to do, by option number; the
    // answer to a request that changes nothing is not sent again, so no negotiation loops.
    bool willSent_[256] = {};
    bool doSent_[256] = {};
};

} // namespace telnet
