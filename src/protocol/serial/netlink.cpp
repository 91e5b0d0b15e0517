#include "protocol/serial/netlink.h"

#include "protocol/waits.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>

namespace
{

const QString kRawScheme = QStringLiteral("socket://");
const QString kRfc2217Scheme = QStringLiteral("rfc2217://");
constexpr double kConfirmSeconds = 2.0; // for the converter to confirm a serial rate

// Needs something between the brackets: "[::1]" gives "::1", while "[]" comes back unchanged.
QString withoutBrackets(const QString &host)
{
    return host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))
               ? host.mid(1, host.size() - 2)
               : host;
}

// HOST:PORT, an IPv6 host in brackets.
QString hostAndPort(const QString &host, const QString &port)
{
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host, port)
                                           : QStringLiteral("%1:%2").arg(host, port);
}

// The lookahead caps the name at 253 characters, a final dot not counted. Each label has 1 to 63
// characters and neither begins nor ends with a hyphen: "a-b.local." passes, "-a" and "a..b" do
// not.
bool hostNameForm(const QString &host)
{
    static const QRegularExpression name(QStringLiteral(
        "^(?=.{1,253}\\.?$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
        "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}

} // namespace

bool IsNetDeviceName(const QString &name)
{
    return name.startsWith(kRawScheme, Qt::CaseInsensitive) ||
           name.startsWith(kRfc2217Scheme, Qt::CaseInsensitive);
}

QString CheckNetAddress(const QString &hostText, const QString &portText)
{
    const QString host = hostText.trimmed();
    if (host.isEmpty())
        return QStringLiteral("Enter the address of the converter: a host name, an IPv4 or an "
                              "IPv6 address");
    const QString bare = withoutBrackets(host);
    const bool bracketed = bare != host;
    QHostAddress address;
    const bool isAddress = address.setAddress(bare);
    // Brackets belong to an IPv6 address only; a host name never holds a colon.
    if ((bracketed && !(isAddress && address.protocol() == QAbstractSocket::IPv6Protocol)) ||
        (!isAddress && !hostNameForm(bare)))
        return QStringLiteral("\"%1\" is no host name, IPv4 or IPv6 address").arg(host.left(64));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    const QString port = portText.trimmed();
    // toInt() gives 0 for text that is no number, which the range check refuses; the digit pattern
    // also keeps out a sign, as in "+80".
    const int number = port.toInt();
    if (!digits.match(port).hasMatch() || number < 1 || number > 65535)
        return QStringLiteral("The IP port must be a number from 1 to 65535");
    return {};
}

QString NetDeviceName(NetKind kind, const QString &hostText, const QString &port)
{
    return (kind == NetKind::Rfc2217 ? kRfc2217Scheme : kRawScheme) +
           hostAndPort(withoutBrackets(hostText.trimmed()), port.trimmed());
}

// The target is written only on success, so a wrong name leaves the caller's value alone; with a
// null target the name is just checked.
QString ParseNetDevice(const QString &name, NetTarget *target)
{
    NetTarget t;
    QString rest;
    if (name.startsWith(kRawScheme, Qt::CaseInsensitive)) {
        rest = name.mid(kRawScheme.size());
    } else if (name.startsWith(kRfc2217Scheme, Qt::CaseInsensitive)) {
        t.kind = NetKind::Rfc2217;
        rest = name.mid(kRfc2217Scheme.size());
    } else {
        return QStringLiteral("%1 is no socket://HOST:PORT or rfc2217://HOST:PORT").arg(name);
    }
    QString host;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) { // [IPv6]:PORT
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return QStringLiteral("%1: the IPv6 address lacks its closing bracket").arg(name);
        // The brackets stay on, so that the check below can tell this address from a bare one.
        host = rest.left(close + 1);
        if (rest.mid(close + 1).startsWith(QLatin1Char(':')))
            port = rest.mid(close + 2);
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        host = colon < 0 ? rest : rest.left(colon);
        port = colon < 0 ? QString() : rest.mid(colon + 1);
    }
    // A bare IPv6 address would leave its last group as the port: it needs brackets here.
    if (host.contains(QLatin1Char(':')) && withoutBrackets(host) == host)
        return QStringLiteral("an IPv6 address stands in brackets: [%1]:PORT").arg(host);
    if (const QString wrong = CheckNetAddress(host, port); !wrong.isEmpty())
        return wrong;
    t.host = withoutBrackets(host);
    // CheckNetAddress() has held the number to 1 to 65535, so it fits.
    t.port = static_cast<quint16>(port.toInt());
    if (target)
        *target = t;
    return {};
}

NetLink::NetLink(QObject *parent) : QIODevice(parent)
{
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { takeIn(); });
    // What came with the close is taken first: a converter's last words are in it.
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        takeIn();
        drop(closedText());
    });
    // A wait for data that ends without data is reported as an error too; the connection is
    // still up then.
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketTimeoutError &&
            error != QAbstractSocket::TemporaryError) {
            takeIn(); // what came with a close
            drop(failure(error));
        }
    });
}

QString NetLink::peerText() const
{
    return hostAndPort(target_.host, QString::number(target_.port));
}

QString NetLink::closedText() const
{
    const QString closed = QStringLiteral("%1 closed the connection").arg(peerText());
    // Closed before a word: a converter that serves one client at a time does that to a second
    // one (when its refusal text is lost with the close).
    if (received_ == 0)
        return closed + QStringLiteral(" before it passed any data - is another client using it?");
    if (received_ > kFirstWordsSize)
        return closed;
    QByteArray said = firstWords_.trimmed();
    for (const char c : said)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return closed; // bytes of a sensor's, not a converter's words
    return said.isEmpty() ? closed : QStringLiteral("%1: \"%2\"").arg(closed, QString::fromLatin1(said));
}

QString NetLink::failure(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("%1 refused the connection: nothing listens on port %2")
            .arg(target_.host)
            .arg(target_.port);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("host %1 not found").arg(target_.host);
    case QAbstractSocket::RemoteHostClosedError:
        return closedText();
    case QAbstractSocket::NetworkError:
        return QStringLiteral("network error on %1: %2").arg(peerText(), socket_.errorString());
    default:
        return QStringLiteral("%1: %2").arg(peerText(), socket_.errorString());
    }
}

QString NetLink::connectTo(const NetTarget &target, qint32 baudRate, double timeoutSeconds,
                           const std::function<bool()> &giveUp)
{
    close();
    target_ = target;
    decoder_ = telnet::Decoder();
    in_.clear();
    received_ = 0;
    firstWords_.clear();
    baud_ = baudRate;
    socket_.connectToHost(target.host, target.port);
    const double start = Timer();
    bool gaveUp = false;
    WaitUntil(start, timeoutSeconds, [&] {
        gaveUp = giveUp && giveUp();
        return gaveUp || socket_.state() == QAbstractSocket::ConnectedState ||
               socket_.state() == QAbstractSocket::UnconnectedState;
    });
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        const QAbstractSocket::SocketError error = socket_.error();
        const bool failed = socket_.state() == QAbstractSocket::UnconnectedState &&
                            error != QAbstractSocket::UnknownSocketError;
        socket_.abort();
        if (failed)
            return failure(error);
        if (gaveUp)
            return QStringLiteral("connection to %1 given up").arg(peerText());
        return QStringLiteral("no answer from %1 within %2 s").arg(peerText()).arg(timeoutSeconds);
    }
    // Small frames leave at once instead of waiting for the reply to the one before.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (target.kind == NetKind::Rfc2217) {
        socket_.write(decoder_.greeting() + telnet::serialSettings(static_cast<uint32_t>(baudRate)));
        socket_.flush();
        WaitUntil(Timer(), kConfirmSeconds, [&] {
            return !isOpen() || decoder_.reportedBaudRate() != 0 || (giveUp && giveUp());
        });
        if (!isOpen())
            return closedText();
        if (decoder_.reportedBaudRate() == 0 && giveUp && giveUp()) {
            close();
            return QStringLiteral("connection to %1 given up").arg(peerText());
        }
        if (decoder_.reportedBaudRate() == 0) {
            close();
            return QStringLiteral("%1 does not answer as an RFC 2217 server; a converter that "
                                  "passes bytes through is reached with raw TCP")
                .arg(peerText());
        }
        baud_ = static_cast<qint32>(decoder_.reportedBaudRate());
    }
    return {};
}

bool NetLink::setBaudRate(qint32 rate)
{
    if (!isOpen() || target_.kind != NetKind::Rfc2217)
        return false;
    socket_.write(telnet::comPortCommand(telnet::kSetBaudRate, static_cast<uint32_t>(rate), 4));
    socket_.flush();
    WaitUntil(Timer(), kConfirmSeconds, [&] {
        return !isOpen() || decoder_.reportedBaudRate() == static_cast<uint32_t>(rate);
    });
    // Stricter than connectTo(): if 38400 is asked for and the converter reports 19200, the call
    // fails and baud_ keeps its old value.
    if (!isOpen() || decoder_.reportedBaudRate() != static_cast<uint32_t>(rate))
        return false;
    baud_ = rate;
    return true;
}

void NetLink::takeIn()
{
    if (!isOpen())
        return;
    const QByteArray raw = socket_.readAll();
    if (raw.isEmpty())
        return;
    const qsizetype before = in_.size();
    if (target_.kind == NetKind::Rfc2217) {
        QByteArray reply;
        decoder_.feed(raw.constData(), raw.size(), in_, reply);
        if (!reply.isEmpty()) {
            socket_.write(reply);
            socket_.flush();
        }
    } else {
        // A converter that speaks telnet (RFC 2217) begins the connection with its negotiation:
        // IAC and WILL, WONT, DO, DONT or a subnegotiation. A sensor's answers begin with their
        // sync word, so the link says what to change instead of handing the bytes on as noise.
        if (received_ == 0 && raw.size() >= 2 &&
            static_cast<unsigned char>(raw[0]) == telnet::kIac &&
            static_cast<unsigned char>(raw[1]) >= 0xFA &&
            static_cast<unsigned char>(raw[1]) <= 0xFE) {
            drop(QStringLiteral("%1 speaks telnet: a converter in its RFC 2217 mode is reached "
                                "with RFC 2217 ticked")
                     .arg(peerText()));
            return;
        }
        in_.append(raw);
    }
    const qsizetype added = in_.size() - before;
    if (in_.size() > kInputLimit)
        in_.remove(0, in_.size() - kInputLimit);
    if (added > 0) {
        if (firstWords_.size() < kFirstWordsSize)
            firstWords_.append(in_.right(added).left(kFirstWordsSize - firstWords_.size()));
        received_ += added;
        emit readyRead();
    }
}

void NetLink::drop(const QString &why)
{
    if (!isOpen())
        return; // a failed attempt to connect: connectTo tells why
    // Closing first makes any further signal of the same loss return above, so the handler runs
    // once and finds the link closed.
    close();
    if (lost_)
        lost_(why);
}

qint64 NetLink::bytesAvailable() const { return in_.size() + QIODevice::bytesAvailable(); }

bool NetLink::waitForReadyRead(int msecs)
{
    if (!isOpen())
        return false;
    const double start = Timer();
    // Counted, not measured in the buffer: the receive callback may have taken the data out
    // again before the socket's wait returns.
    const qint64 before = received_;
    // Telnet commands alone bring no data: the wait goes on for the rest of its time.
    while (isOpen() && received_ == before) {
        const int left = msecs - static_cast<int>((Timer() - start) * 1000.0);
        if (left <= 0 || !socket_.waitForReadyRead(left))
            break;
    }
    return isOpen() && received_ > before;
}

// Input is decoded before it is discarded, so Telnet commands in it are still answered and the
// decoder does not lose its place in the stream.
void NetLink::clearInput()
{
    if (!isOpen())
        return;
    takeIn(); // what the socket holds is received, too
    in_.clear();
}

void NetLink::close()
{
    // The device closes before the socket is aborted: abort() can emit disconnected, and drop()
    // would report a deliberate close as a loss if the link were still open.
    if (isOpen())
        QIODevice::close();
    in_.clear();
    if (socket_.state() != QAbstractSocket::UnconnectedState)
        socket_.abort();
}

// An empty in_ gives 0, which means no data yet rather than an error.
qint64 NetLink::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, in_.size());
    std::copy_n(in_.constData(), n, data);
    in_.remove(0, static_cast<qsizetype>(n));
    return n;
}

qint64 NetLink::writeData(const char *data, qint64 size)
{
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return -1;
    const qint64 written = target_.kind == NetKind::Rfc2217
                               ? socket_.write(telnet::escape(data, size))
                               : socket_.write(data, size);
    if (written < 0)
        return -1;
    socket_.flush();
    // The caller's count, not the socket's: escaping doubles each 0xFF, so 36 bytes with two of
    // them put 38 on the socket, more than the caller handed over.
    return size;
}
