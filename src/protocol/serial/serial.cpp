#include "protocol/serial/serial.h"

#include "protocol/serial/netlink.h"
#include "protocol/serial/portpaths.h"
#include "protocol/serial/serialdevices.h"
#ifndef Q_OS_WIN
#include "protocol/serial/ttyport.h"
#endif

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#ifndef Q_OS_WIN
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace {

// On Linux the device file is opened by the program itself, so that its lock follows the
// convention other serial tools share (portlock.h); elsewhere Qt's serial port opens it.
#ifdef Q_OS_WIN
using TtyDevice = QSerialPort;
#else
using TtyDevice = TtyPort;
#endif

constexpr int kMinPort = 1;
constexpr int kMaxPort = 255;

struct Port {
    TtyDevice *serial = nullptr; // created on first open, kept for reopening
    NetLink *net = nullptr;        // the same for a port that opens a TCP connection
    QIODevice *device = nullptr;   // the one of the two that the last open used
    bool connecting = false;       // a TCP connection is being made
    int eventMask = 0;
    int notifyCount = 0;
    ComCallbackFn callback = nullptr;
    void *callbackData = nullptr;
    double timeoutSeconds = 10.0;
    bool inCallback = false;
    LowLatency lowLatency = LowLatency::NotAsked;
    QString openFailure;      // why the last open failed, where that is known
    // Started by every write. The wire drains in real time, so this stays on the monotonic
    // clock also under a test's clock: bytes still on the line must never be cleared.
    QElapsedTimer sinceWrite;
    qint64 writeWireNs = 0;   // wire time of the bytes of the last write
    bool heardSinceWrite = false; // the other end has sent something since: it took the write
    bool outputCleared = false;   // the output queue was cleared and nothing written since
};

std::array<Port, kMaxPort + 1> ports;
ComLostFn lostHandler = nullptr;
bool (*giveUpHandler)() = nullptr;
long errorReports = 0;

bool validPort(int port) { return port >= kMinPort && port <= kMaxPort; }

// The open device of a port, serial or TCP; null when the port is not open.
QIODevice *openPort(int port)
{
    if (!validPort(port))
        return nullptr;
    QIODevice *device = ports[port].device;
    return device && device->isOpen() ? device : nullptr;
}

// A port opened afresh has no receive callback until one is installed.
void forgetReceiveCallback(Port &p)
{
    p.eventMask = 0;
    p.callback = nullptr;
    p.callbackData = nullptr;
    p.notifyCount = 0;
}

// The port's serial device when it is open and is one.
TtyDevice *openSerial(int port)
{
    return validPort(port) && openPort(port) == ports[port].serial ? ports[port].serial : nullptr;
}

// The port's TCP connection when it is open and is one.
NetLink *openNet(int port)
{
    return validPort(port) && openPort(port) == ports[port].net ? ports[port].net : nullptr;
}

// Ends the port's use after its device went away: no callback, no more errors, the lost handler
// told once.
void lose(int port, const char *text)
{
    Port &p = ports[port];
    p.callback = nullptr;
    p.eventMask = 0;
    if (lostHandler)
        lostHandler(port, text);
}

// Runs the receive callback while a full notify count of bytes is queued. A
// callback that takes nothing out of the queue is not called again until more
// bytes arrive, so a lazy callback cannot loop forever.
void dispatchReceive(int port)
{
    Port &p = ports[port];
    if (!p.callback || !(p.eventMask & kLwrsReceive) || p.inCallback || p.notifyCount <= 0)
        return;
    while (p.device && p.device->isOpen() && p.callback &&
           p.device->bytesAvailable() >= p.notifyCount) {
        const qint64 before = p.device->bytesAvailable();
        p.inCallback = true;
        p.callback(port, kLwrsReceive, p.callbackData);
        p.inCallback = false;
        if (!p.device->isOpen() || p.device->bytesAvailable() >= before)
            break;
    }
}

// Arrivals on the port's device, serial or TCP, go to the receive callback.
void watchReceive(int port, QIODevice *device)
{
    QObject::connect(device, &QIODevice::readyRead, [port] {
        ports[port].heardSinceWrite = true;
        dispatchReceive(port);
    });
}

// A vanished device makes the driver report errors without end; the port is
// closed at the first one so that nothing keeps a core busy.
void handleError(int port, QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    ++errorReports;
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::WriteError)
        return;
    Port &p = ports[port];
    if (!p.serial || !p.serial->isOpen())
        return;
    p.serial->close();
    lose(port, "RS-232 device lost - port closed!");
}

NetLink *netFor(int port)
{
    Port &p = ports[port];
    if (!p.net) {
        p.net = new NetLink(QCoreApplication::instance());
        watchReceive(port, p.net);
        // A dropped connection is a vanished device: the link has closed itself already.
        p.net->setLostHandler([port](const QString &why) {
            ++errorReports;
            const QByteArray text = QStringLiteral("Connection lost (%1) - port closed!")
                                        .arg(why)
                                        .toLocal8Bit();
            lose(port, text.constData());
        });
    }
    return p.net;
}

// Opens a port over TCP; the event loop runs while the connection is made.
int openNetPort(int port, const QString &name, long baudRate)
{
    Port &p = ports[port];
    NetTarget target;
    if (const QString wrong = ParseNetDevice(name, &target); !wrong.isEmpty()) {
        p.openFailure = wrong;
        return kComInvalidParameter;
    }
    NetLink *net = netFor(port);
    p.device = net;
    p.connecting = true;
    const QString failure = net->connectTo(target, static_cast<qint32>(baudRate),
                                           NetLink::kConnectSeconds,
                                           [] { return giveUpHandler && giveUpHandler(); });
    p.connecting = false;
    if (!failure.isEmpty()) {
        p.openFailure = failure;
        return kComCannotOpen;
    }
    return 0;
}

TtyDevice *serialFor(int port)
{
    Port &p = ports[port];
    if (!p.serial) {
        p.serial = new TtyDevice(QCoreApplication::instance());
        watchReceive(port, p.serial);
        QObject::connect(p.serial, &TtyDevice::errorOccurred,
                         [port](QSerialPort::SerialPortError e) { handleError(port, e); });
    }
    return p.serial;
}

// Asks the driver to hand received bytes over at once. A pseudo-terminal or a driver without
// the setting refuses; the port works as before then.
LowLatency requestLowLatency(TtyDevice *serial)
{
#ifdef Q_OS_LINUX
    const int fd = static_cast<int>(serial->handle());
    serial_struct info{};
    if (fd < 0 || ::ioctl(fd, TIOCGSERIAL, &info) != 0)
        return LowLatency::Unsupported;
    if (info.flags & ASYNC_LOW_LATENCY)
        return LowLatency::On;
    info.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0 ? LowLatency::On : LowLatency::Refused;
#else
    Q_UNUSED(serial);
    return LowLatency::Unsupported;
#endif
}

int openErrorCode(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return kComNoSerialPort;
    case QSerialPort::PermissionError: // no access, or locked by another program
    case QSerialPort::OpenError:
        return kComCannotOpen;
    case QSerialPort::UnsupportedOperationError:
        return kComInvalidParameter;
    default:
        return kComUnknownSystemError;
    }
}

#ifndef Q_OS_WIN
// Whether the user belongs to the group in the system's group list, though maybe not yet in
// this session (membership counts from the next login).
bool listedInGroup(gid_t group)
{
    const passwd *user = ::getpwuid(::geteuid());
    if (!user)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Why the system refused the device to this user: the group to join where the device gives its
// group read and write rights, else that only its owner (and root) may use it.
QString explainRefusedOpen(const QString &device)
{
    const QByteArray path = QFile::encodeName(device);
    struct stat info {};
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES &&
        ::stat(path.constData(), &info) == 0) {
        const group *owner = ::getgrgid(info.st_gid);
        const QString name =
            owner ? QString::fromLocal8Bit(owner->gr_name) : QString::number(info.st_gid);
        if ((info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
            const passwd *user = ::getpwuid(info.st_uid);
            const QString holder =
                user ? QString::fromLocal8Bit(user->pw_name) : QString::number(info.st_uid);
            return QStringLiteral("no permission for %1; it gives its group %2 no read and write "
                                  "rights, so only %3 may use it")
                .arg(device, name,
                     info.st_uid == 0 ? QStringLiteral("root")
                                      : QStringLiteral("its owner %1 or root").arg(holder));
        }
        if (listedInGroup(info.st_gid))
            return QStringLiteral("no permission for %1; you are in the group %2 since this login "
                                  "began: log in again")
                .arg(device, name);
        return QStringLiteral(
                   "no permission for %1; join the group %2: sudo usermod -aG %2 \"$USER\", "
                   "then log in again")
            .arg(device, name);
    }
    return {};
}
#endif

} // namespace

bool ComIsOpen(int port) { return openPort(port) != nullptr; }

QString ComOpenFailureReason(int port)
{
    return validPort(port) ? ports[port].openFailure : QString();
}

long ComBaudRate(int port)
{
    if (const TtyDevice *serial = openSerial(port))
        return serial->baudRate();
    if (const NetLink *net = openNet(port))
        return net->baudRate();
    return 0;
}

ComLink ComLinkKind(int port)
{
    if (openSerial(port))
        return ComLink::Serial;
    if (const NetLink *net = openNet(port))
        return net->kind() == NetKind::Rfc2217 ? ComLink::Rfc2217 : ComLink::RawTcp;
    return ComLink::None;
}

int SetComBaudRate(int port, long baudRate)
{
    if (!validPort(port))
        return kComInvalidPort;
    if (baudRate <= 0 || baudRate > 4000000)
        return kComInvalidParameter;
    if (TtyDevice *serial = openSerial(port))
        return serial->setBaudRate(static_cast<qint32>(baudRate)) ? 0 : kComInvalidParameter;
    if (NetLink *net = openNet(port)) {
        if (net->kind() != NetKind::Rfc2217)
            return kComUnsupported;
        return net->setBaudRate(static_cast<qint32>(baudRate)) ? 0 : kComTimeout;
    }
    return kComPortNotOpen;
}

void SetComGiveUp(bool (*giveUp)()) { giveUpHandler = giveUp; }

LowLatency ComLowLatency(int port)
{
    return openPort(port) ? ports[port].lowLatency : LowLatency::NotAsked;
}

void SetComLostHandler(ComLostFn handler) { lostHandler = handler; }

long ComErrorReportCount() { return errorReports; }

int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize)
{
    if (!validPort(port))
        return kComInvalidPort;
    if (baudRate <= 0 || baudRate > 4000000 || parity < 0 || parity > 4 || dataBits < 5 ||
        dataBits > 8 || (stopBits != 1 && stopBits != 2) || inputQueueSize < 0 ||
        outputQueueSize < 0)
        return kComInvalidParameter;

    if (ports[port].connecting) {
        ports[port].openFailure = QStringLiteral("a connection is being made already");
        return kComCannotOpen;
    }
    CloseCom(port);
    ports[port].openFailure.clear();

    // A device named by the caller is opened under the port's number instead of its own file.
    const QString path = deviceName && *deviceName ? QString::fromLocal8Bit(deviceName) : ComDevicePath(port);
    if (IsNetDeviceName(path)) {
        const int result = openNetPort(port, path, baudRate);
        if (result < 0)
            return result;
        ports[port].lowLatency = LowLatency::NotAsked;
        forgetReceiveCallback(ports[port]);
        return 0;
    }
    TtyDevice *serial = serialFor(port);
    ports[port].device = serial;
    ports[port].outputCleared = false;
#ifndef Q_OS_WIN
    if (!QFileInfo::exists(path))
        return kComNoSerialPort;
#endif
    // Open the device itself, not a link to it, so that the lock that keeps a
    // second program off the device holds whichever link was used.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString device = canonical.isEmpty() ? path : canonical;
    serial->setPortName(device);
    if (!serial->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = serial->error();
#ifndef Q_OS_WIN
        if (error == QSerialPort::PermissionError || error == QSerialPort::OpenError) {
            ports[port].openFailure = serial->openFailure();
            if (ports[port].openFailure.isEmpty())
                ports[port].openFailure = explainRefusedOpen(device);
        }
#endif
        return openErrorCode(error);
    }

    static constexpr QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                       QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                       QSerialPort::SpaceParity};
    const bool ok = serial->setBaudRate(static_cast<qint32>(baudRate)) &&
                    serial->setDataBits(static_cast<QSerialPort::DataBits>(dataBits)) &&
                    serial->setParity(parities[parity]) &&
                    serial->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
                    serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        serial->close();
        return kComInvalidParameter;
    }
    // The input queue holds at most this many bytes; the driver keeps the rest.
    serial->setReadBufferSize(inputQueueSize);
    Port &p = ports[port];
    p.lowLatency = requestLowLatency(serial);
    // An adapter whose driver keeps its own latency timer gets the shortest one where allowed.
    ShortenLatencyTimer(serial->portName());
    forgetReceiveCallback(p);
    return 0;
}

int SetComTime(int port, double timeoutSeconds)
{
    if (!validPort(port))
        return kComInvalidPort;
    if (timeoutSeconds < 0)
        return kComInvalidParameter;
    if (!openPort(port))
        return kComPortNotOpen;
    ports[port].timeoutSeconds = timeoutSeconds;
    return 0;
}

int SetCTSMode(int port, int mode)
{
    if (openNet(port)) // the converter's handshake is set up in the converter
        return mode ? kComUnsupported : 0;
    TtyDevice *serial = openSerial(port);
    if (!serial)
        return validPort(port) ? kComPortNotOpen : kComInvalidPort;
    return serial->setFlowControl(mode ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl)
               ? 0
               : kComIoError;
}

int InstallComCallback(int port, int eventMask, int notifyCount, int /*eventCharacter*/,
                       ComCallbackFn callback, void *callbackData)
{
    if (!validPort(port))
        return kComInvalidPort;
    if (!openPort(port))
        return kComPortNotOpen;
    if (eventMask != 0 && (notifyCount <= 0 || !callback))
        return kComInvalidParameter;
    Port &p = ports[port];
    p.eventMask = eventMask;
    p.notifyCount = eventMask ? notifyCount : 0;
    p.callback = eventMask ? callback : nullptr;
    p.callbackData = eventMask ? callbackData : nullptr;
    return 0;
}

int ComWrt(int port, const char *buffer, int count)
{
    QIODevice *serial = openPort(port);
    if (!serial)
        return validPort(port) ? kComPortNotOpen : kComInvalidPort;
    if (count < 0 || (count > 0 && !buffer))
        return kComInvalidParameter;
    if (count == 0)
        return 0;
    qint64 written = 0;
    TtyDevice *tty = openSerial(port);
    // Nothing queued before: the bytes go to the driver at once. Through QSerialPort they would
    // wait for its write notifier, one more pass of the event loop for every command. What the
    // driver does not take (it is full) waits in QSerialPort and leaves when its notifier says
    // the driver takes more; so does a write made while some still waits, behind it.
    bool failed = false;
    if (tty && tty->bytesToWrite() == 0) {
        const ssize_t n = ::write(static_cast<int>(tty->handle()), buffer, count);
        if (n >= 0)
            written = n;
        else
            failed = errno != EAGAIN && errno != EINTR;
    }
    if (written < count) {
        const qint64 rest = serial->write(buffer + written, count - written);
        if (rest < 0)
            return written > 0 ? static_cast<int>(written) : kComIoError;
        written += rest;
        // The driver refused the bytes: QSerialPort tries them now and reports the error as its
        // own, which closes the port as a lost device. (A push into a full driver would fail the
        // same way, so a full one is left to the notifier.)
        if (tty && failed)
            tty->flush();
    }
    Port &p = ports[port];
    p.outputCleared = false;
    p.sinceWrite.start();
    p.heardSinceWrite = false;
    p.writeWireNs =
        static_cast<qint64>(written * 10 * 1e9 / std::max<long>(1, ComBaudRate(port)));
    return static_cast<int>(written);
}

int ComRd(int port, char *buffer, int count)
{
    QIODevice *serial = openPort(port);
    if (!serial)
        return validPort(port) ? kComPortNotOpen : kComInvalidPort;
    if (count < 0 || (count > 0 && !buffer))
        return kComInvalidParameter;
    int got = 0;
    QDeadlineTimer deadline(static_cast<qint64>(ports[port].timeoutSeconds * 1000.0),
                            Qt::PreciseTimer);
    while (got < count) {
        const qint64 n = serial->read(buffer + got, count - got);
        if (n < 0)
            break;
        got += static_cast<int>(n);
        if (got >= count || deadline.hasExpired() || !serial->isOpen())
            break;
        if (!serial->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            if (deadline.hasExpired() || !serial->isOpen())
                break;
    }
    return got;
}

int GetInQLen(int port)
{
    QIODevice *serial = openPort(port);
    if (!serial)
        return validPort(port) ? kComPortNotOpen : kComInvalidPort;
    return static_cast<int>(serial->bytesAvailable());
}

int FlushInQ(int port)
{
    if (NetLink *net = openNet(port)) {
        net->clearInput();
        return 0;
    }
    TtyDevice *serial = openSerial(port);
    if (!serial)
        return validPort(port) ? kComPortNotOpen : kComInvalidPort;
    serial->clear(QSerialPort::Input);
    return 0;
}

int FlushOutQ(int port)
{
    // Bytes written to a TCP link are on their way already; nothing is held back to discard.
    if (openNet(port))
        return 0;
    TtyDevice *serial = openSerial(port);
    if (!serial)
        return validPort(port) ? kComPortNotOpen : kComInvalidPort;
    // Cleared before and nothing written since: the queue is empty and the last write's wire
    // time was waited out then; no call to the driver.
    Port &p = ports[port];
    if (p.outputCleared)
        return 0;
    // The driver throws away what has not left the UART yet (36 bytes take 19 ms at 19200
    // baud), and some drivers (a pseudo-terminal, some USB adapters) report bytes sent
    // that the other end has yet to take: unless the other end has answered since, the last
    // write's wire time is waited out first.
    if (p.sinceWrite.isValid() && !p.heardSinceWrite && serial->bytesAvailable() == 0) {
#ifndef Q_OS_WIN
        ::tcdrain(static_cast<int>(serial->handle()));
#endif
        const qint64 left = p.writeWireNs - p.sinceWrite.nsecsElapsed();
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
    serial->clear(QSerialPort::Output);
    p.outputCleared = true;
    return 0;
}

void NoteWriteAnswered(int port)
{
    TtyDevice *serial = openSerial(port);
    // Bytes still held back here have not reached the other end, whatever it sent.
    if (serial && serial->bytesToWrite() == 0)
        ports[port].outputCleared = true;
}

bool WaitComReadable(int port, double seconds)
{
    QIODevice *serial = openPort(port);
    if (!serial)
        return false;
    const int ms = static_cast<int>(std::max(0.0, seconds) * 1000.0);
    return serial->waitForReadyRead(std::max(1, ms)) && serial->isOpen();
}

int CloseCom(int port)
{
    if (!validPort(port))
        return kComInvalidPort;
    Port &p = ports[port];
    p.callback = nullptr;
    p.eventMask = 0;
    if (!p.device || !p.device->isOpen())
        return kComPortNotOpen;
    p.device->close();
    return 0;
}
