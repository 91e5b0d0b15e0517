/*
 * Drives a terminal device directly through termios and moves its bytes through two memory queues,
 * in_ for received data and out_ for data the driver has not accepted yet. Opening takes the port
 * lock, then the descriptor, then raw settings and two notifiers; close gives them back. Both the
 * read notifier and waitForReadyRead fetch input through takeIn, while flush drains out_ when the
 * write notifier fires. The setters change one group of settings each through applyTermios. A hard
 * read or write error ends in fail, which silences the notifiers and reports it but leaves the
 * descriptor for close.
 */
#include "protocol/serial/ttyport.h"

#include "protocol/serial/portlock.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// Also the size of the stack buffer in takeIn, so no single read may ask for more.
constexpr qint64 kChunk = 4096;

// Only exact rates match: 9600 gives B9600, while 14400 returns false and leaves *speed unset.
bool speedOf(qint32 rate, speed_t *speed)
{
    static constexpr struct {
        qint32 rate;
        speed_t speed;
    } table[] = {
        {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
        {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
        {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
        {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
        {4000000, B4000000},
    };
    for (const auto &entry : table)
        if (entry.rate == rate) {
            *speed = entry.speed;
            return true;
        }
    return false;
}

} // namespace

TtyPort::TtyPort(QObject *parent) : QIODevice(parent) {}

TtyPort::~TtyPort() { close(); }

QString TtyPort::portName() const
{
    return device_.startsWith(QLatin1String("/dev/")) ? device_.mid(5) : device_;
}

bool TtyPort::open(OpenMode mode)
{
    if (isOpen())
        return false;
    openFailure_.clear();
    error_ = QSerialPort::NoError;
    gone_ = false;
    // The lock comes before the device is touched, and each failing return after this point has to
    // release it again.
    const PortLockResult lock = TakePortLock(device_);
    if (!lock.taken) {
        openFailure_ = lock.why;
        error_ = QSerialPort::PermissionError;
        return false;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier signal and lets takeIn read until the
    // queue is empty. O_NOCTTY stops the device from becoming the program's controlling terminal,
    // and O_CLOEXEC keeps started programs from inheriting it.
    const int fd = ::open(QFile::encodeName(device_).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because releasing the lock may overwrite errno.
        const int why = errno;
        ReleasePortLock(lock.path);
        switch (why) {
        case EACCES:
        case EPERM:
            error_ = QSerialPort::PermissionError;
            break;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            error_ = QSerialPort::DeviceNotFoundError;
            break;
        case EBUSY:
            error_ = QSerialPort::OpenError;
            openFailure_ = QStringLiteral("%1 is in use: another program has it open for itself "
                                          "alone")
                               .arg(device_);
            break;
        default:
            error_ = QSerialPort::OpenError;
            openFailure_ = QStringLiteral("%1: %2").arg(device_, QString::fromLocal8Bit(
                                                                     std::strerror(why)));
            break;
        }
        return false;
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        ReleasePortLock(lock.path);
        error_ = QSerialPort::UnsupportedOperationError;
        openFailure_ = QStringLiteral("%1 is no serial device").arg(device_);
        return false;
    }
    // Other programs' opens are refused while this one has the device (root's excepted).
    ::ioctl(fd, TIOCEXCL);
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem status lines, so a three-wire cable works; CREAD enables the
    // receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    // A read of nothing then means the device is gone; an empty queue answers EAGAIN.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &settings);
    // Takes over the rate the device already has; baud_ stays 0 when that rate is not in the short
    // list below.
    const speed_t speed = ::cfgetospeed(&settings);
    baud_ = 0;
    for (qint32 rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        if (speed_t s; speedOf(rate, &s) && s == speed)
            baud_ = rate;

    // From here the object owns the descriptor and the lock, and close releases both.
    fd_ = fd;
    lockPath_ = lock.path;
    in_.clear();
    out_.clear();
    reading_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(reading_, &QSocketNotifier::activated, this, [this] {
        // takeIn also succeeds when nothing was waiting, so only a grown queue is announced.
        const qsizetype before = in_.size();
        if (takeIn() && in_.size() > before)
            emit readyRead();
    });
    writing_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    // An idle device is nearly always writable, so this notifier would fire without pause if it
    // were on while out_ is empty.
    writing_->setEnabled(false);
    connect(writing_, &QSocketNotifier::activated, this, [this] { flush(); });
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

void TtyPort::close()
{
    // Tests the descriptor, so a second call, or the destructor after a close, does nothing.
    if (fd_ < 0)
        return;
    if (isOpen())
        QIODevice::close();
    // The notifiers go before the descriptor is closed, since the system may reuse its number for
    // another file.
    delete reading_;
    reading_ = nullptr;
    delete writing_;
    writing_ = nullptr;
    // The exclusive flag belongs to the terminal, not to this descriptor: it would outlive the
    // close while the other end keeps the terminal open.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    ReleasePortLock(lockPath_);
    lockPath_.clear();
    in_.clear();
    out_.clear();
}

// Reads the current settings, lets the change alter its own bits and writes them back at once, so
// the setters can be called in any order.
bool TtyPort::applyTermios(const std::function<void(termios &)> &change)
{
    if (fd_ < 0)
        return true; // applied at the next open by the caller's own set-up
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0)
        return false;
    change(settings);
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

bool TtyPort::setBaudRate(qint32 rate)
{
    speed_t speed;
    if (!speedOf(rate, &speed)) {
        error_ = QSerialPort::UnsupportedOperationError;
        return false;
    }
    if (!applyTermios([speed](termios &t) { ::cfsetspeed(&t, speed); }))
        return false;
    baud_ = rate;
    return true;
}

bool TtyPort::setDataBits(QSerialPort::DataBits bits)
{
    const tcflag_t size = bits == QSerialPort::Data5   ? CS5
                          : bits == QSerialPort::Data6 ? CS6
                          : bits == QSerialPort::Data7 ? CS7
                                                       : CS8;
    return applyTermios([size](termios &t) { t.c_cflag = (t.c_cflag & ~CSIZE) | size; });
}

bool TtyPort::setParity(QSerialPort::Parity parity)
{
    return applyTermios([parity](termios &t) {
        // All three bits are cleared first, so nothing of the former parity remains. With CMSPAR
        // the parity bit is constant: 1 (mark) with PARODD, 0 (space) without.
        t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        switch (parity) {
        case QSerialPort::EvenParity:
            t.c_cflag |= PARENB;
            break;
        case QSerialPort::OddParity:
            t.c_cflag |= PARENB | PARODD;
            break;
        case QSerialPort::MarkParity:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case QSerialPort::SpaceParity:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
    });
}

bool TtyPort::setStopBits(QSerialPort::StopBits stop)
{
    return applyTermios([stop](termios &t) {
        if (stop == QSerialPort::TwoStop)
            t.c_cflag |= CSTOPB;
        else
            t.c_cflag &= ~CSTOPB;
    });
}

bool TtyPort::setFlowControl(QSerialPort::FlowControl flow)
{
    return applyTermios([flow](termios &t) {
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        t.c_cflag &= ~CRTSCTS;
        if (flow == QSerialPort::HardwareControl)
            t.c_cflag |= CRTSCTS;
        else if (flow == QSerialPort::SoftwareControl)
            t.c_iflag |= IXON | IXOFF;
    });
}

bool TtyPort::clear(QSerialPort::Directions directions)
{
    if (fd_ < 0)
        return false;
    if (directions & QSerialPort::Input) {
        ::tcflush(fd_, TCIFLUSH);
        // takeIn switches the read notifier off at the read limit. The emptied queue has room
        // again, and without this step reception would stay stopped.
        in_.clear();
        if (reading_ && !gone_)
            reading_->setEnabled(true);
    }
    if (directions & QSerialPort::Output) {
        ::tcflush(fd_, TCOFLUSH);
        out_.clear();
        if (writing_)
            writing_->setEnabled(false);
    }
    return true;
}

// Makes one write attempt and returns true only if bytes left the queue. A full driver (EAGAIN)
// keeps out_ as it is, and the write notifier tries again later.
bool TtyPort::flush()
{
    if (fd_ < 0 || out_.isEmpty())
        return false;
    const ssize_t n = ::write(fd_, out_.constData(), static_cast<std::size_t>(out_.size()));
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        fail(QSerialPort::WriteError);
        return false;
    }
    if (n > 0)
        out_.remove(0, static_cast<qsizetype>(n));
    watchWriting();
    if (n > 0)
        emit bytesWritten(n);
    return n > 0;
}

void TtyPort::watchWriting()
{
    if (writing_)
        writing_->setEnabled(!out_.isEmpty());
}

// False means the port is closed or has just failed. True does not promise new bytes, so callers
// compare the queue size before and after.
bool TtyPort::takeIn()
{
    if (fd_ < 0)
        return false;
    bool first = true;
    for (;;) {
        // With a limit of 10000 and an empty queue, full reads ask for 4096, 4096 and 1808 bytes,
        // then room is 0. Without a limit each round asks for a whole chunk.
        const qint64 room = readLimit_ > 0 ? readLimit_ - in_.size() : kChunk;
        if (room <= 0) {
            // The driver keeps the rest until the program reads.
            reading_->setEnabled(false);
            return true;
        }
        char buffer[kChunk];
        const qint64 asked = std::min(room, kChunk);
        const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(asked));
        if (n > 0) {
            in_.append(buffer, static_cast<qsizetype>(n));
            // A zero-length read after this still returns true, so the bytes already fetched are
            // announced before the loss is reported.
            first = false;
            // Less than asked for: the driver held no more. Bytes that come after it wake the
            // notifier again, so no second read is spent on an empty queue.
            if (n < asked)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        // Readable but nothing to read, or an I/O error: the device has gone.
        if (n == 0 && !first)
            return true;
        fail(QSerialPort::ResourceError);
        return false;
    }
}

void TtyPort::fail(QSerialPort::SerialPortError error)
{
    error_ = error;
    // Stays set until the next open, so that readData and clear do not switch the read notifier on
    // again.
    gone_ = true;
    // No more notifications from a device that has gone: they would come without end.
    if (reading_)
        reading_->setEnabled(false);
    if (writing_)
        writing_->setEnabled(false);
    // Comes last because a receiver may close the port, which deletes the notifiers; callers
    // return straight after fail.
    emit errorOccurred(error);
}

bool TtyPort::waitForReadyRead(int msecs)
{
    if (fd_ < 0 || !isOpen())
        return false;
    // A full queue leaves takeIn no room, so waiting could not bring anything in.
    if (readLimit_ > 0 && in_.size() >= readLimit_)
        return false;
    pollfd watched{fd_, POLLIN, 0};
    // A negative time becomes 0, a check without waiting, where poll itself would wait forever. A
    // hang-up also ends the wait, and takeIn then finds it.
    const int ready = ::poll(&watched, 1, std::max(0, msecs));
    if (ready <= 0)
        return false;
    const qsizetype before = in_.size();
    if (!takeIn())
        return false;
    if (in_.size() == before)
        return false;
    emit readyRead();
    return true;
}

qint64 TtyPort::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, in_.size());
    std::copy_n(in_.constData(), n, data);
    in_.remove(0, static_cast<qsizetype>(n));
    // Taking bytes out makes room, so reading resumes if the limit had stopped it.
    if (n > 0 && reading_ && !reading_->isEnabled() && !gone_)
        reading_->setEnabled(true);
    return n;
}

// Accepts the whole block unless the port is closed or fails: if the driver takes 60 of 100 bytes,
// the other 40 are queued and 100 is returned.
qint64 TtyPort::writeData(const char *data, qint64 size)
{
    if (fd_ < 0)
        return -1;
    qint64 written = 0;
    // Writing directly is allowed only with an empty queue; otherwise new bytes would overtake the
    // waiting ones.
    if (out_.isEmpty()) {
        const ssize_t n = ::write(fd_, data, static_cast<std::size_t>(size));
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            fail(QSerialPort::WriteError);
            return -1;
        }
        // The -1 of a full driver or an interrupted call counts as 0, so the whole block is
        // queued.
        written = std::max<ssize_t>(0, n);
    }
    out_.append(data + written, static_cast<qsizetype>(size - written));
    watchWriting();
    return size;
}
