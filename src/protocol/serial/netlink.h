// A sensor reached over TCP through a serial device server (an RS-232-to-Ethernet converter,
// or a computer running ser2net).
//
// A port's device name then reads socket://HOST:PORT (the converter passes the bytes through
// as they are) or rfc2217://HOST:PORT (Telnet with the COM-PORT option: the program sets the
// converter's serial rate, and 0xFF bytes travel doubled). An IPv6 address stands in brackets:
// socket://[::1]:4001. The link is a QIODevice like a serial port, so the exchanges over it are
// the same.
#pragma once

#include "protocol/serial/telnet.h"

#include <QIODevice>
#include <QString>
#include <QTcpSocket>

#include <functional>

enum class NetKind { Raw, Rfc2217 };

struct NetTarget {
    NetKind kind = NetKind::Raw;
    QString host; // without brackets
    quint16 port = 0;
};

// Whether a device name names a TCP connection rather than a device file.
bool IsNetDeviceName(const QString &name);
// Reads socket://HOST:PORT or rfc2217://HOST:PORT; empty on success, else what is wrong.
QString ParseNetDevice(const QString &name, NetTarget *target);
// Checks an address (host name, IPv4, or IPv6 with or without brackets) and a port text as
// the operator typed them; empty when both can be used, else what is wrong, for the status line.
QString CheckNetAddress(const QString &host, const QString &port);
// The device name of a connection: the scheme, the host (an IPv6 address in brackets), the port.
QString NetDeviceName(NetKind kind, const QString &host, const QString &port);

class NetLink : public QIODevice
{
  public:
    // How long a connection attempt may take before it counts as unanswered.
    static constexpr double kConnectSeconds = 5.0;
    // Received data kept unread at most, as a serial port's input queue: a peer that sends more
    // than is read loses its oldest bytes, as a UART that overruns does.
    static constexpr qsizetype kInputLimit = 64 * 1024;

    explicit NetLink(QObject *parent = nullptr);

    // Connects and opens the link. The event loop runs meanwhile, so the window stays alive;
    // the attempt ends after `timeoutSeconds` or as soon as giveUp() holds. Over RFC 2217 the
    // converter is set to `baudRate`, 8 data bits, no parity, one stop bit. Empty on success,
    // else why it failed, in the operator's words.
    QString connectTo(const NetTarget &target, qint32 baudRate, double timeoutSeconds,
                      const std::function<bool()> &giveUp);
    NetKind kind() const { return target_.kind; }
    // "HOST:PORT" of the connection, for messages.
    QString peerText() const;
    // Sets the converter's serial rate and waits (bounded) for it to confirm; false over a raw
    // connection, which has no way to tell the converter.
    bool setBaudRate(qint32 rate);
    // The serial rate: over RFC 2217 the one the converter confirmed, else the one asked for.
    qint32 baudRate() const { return baud_; }
    // Discards received data.
    void clearInput();
    // Called once when the connection drops while open; the link is closed by then.
    void setLostHandler(std::function<void(const QString &why)> lost) { lost_ = std::move(lost); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool waitForReadyRead(int msecs) override;
    void close() override;

  protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

  private:
    void takeIn();
    void drop(const QString &why);
    QString failure(QAbstractSocket::SocketError error) const;
    // "HOST:PORT closed the connection", with what it said first when that was a line of text
    // (a converter that refuses a second client says "Port already in use").
    QString closedText() const;

    // The first data of a connection, kept for the closing message; a sensor says nothing
    // until it is asked, so text here is the converter's own.
    static constexpr qsizetype kFirstWordsSize = 120;

    QTcpSocket socket_;
    NetTarget target_;
    telnet::Decoder decoder_;
    QByteArray in_; // received data not read yet
    qint64 received_ = 0; // data bytes received since the connection was made
    QByteArray firstWords_; // the connection's first data bytes
    qint32 baud_ = 0;
    std::function<void(const QString &)> lost_;
};
