#include "protocol/serial/portlock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A lock file without a process id that is younger than this may be being written by its
// holder right now; it is honoured until then.
constexpr int kFreshSeconds = 2;
// Rounds of read, remove, create before a lock that keeps changing is given up (never waited).
constexpr int kRounds = 4;

// The locks this process holds: a second open of one device by this process is refused too.
QSet<QString> &heldLocks()
{
    static QSet<QString> held;
    return held;
}

bool processRunning(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                          : QString();
}

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

// The lock file as it stands, read without following a link and without blocking on a FIFO.
struct Existing {
    enum State { None, Regular, NotRegular, Unreadable } state = None;
    QByteArray text;
    time_t modified = 0;
};

Existing readExisting(const QString &path)
{
    Existing e;
    const int fd = ::open(encoded(path).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        e.state = errno == ENOENT ? Existing::None
                  : errno == ELOOP ? Existing::NotRegular
                                   : Existing::Unreadable;
        return e;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        e.state = Existing::NotRegular;
        return e;
    }
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    e.state = Existing::Regular;
    e.text = QByteArray(buffer, n > 0 ? static_cast<int>(n) : 0);
    e.modified = info.st_mtime;
    return e;
}

// Writes this process's lock: a file of its own first, then linked under the lock's name, so
// that no other program ever reads a half-written lock. EEXIST when another took it meanwhile.
int createLock(const QString &path)
{
    const QString temp =
        QFileInfo(path).absolutePath() + QStringLiteral("/LTMP.%1").arg(::getpid());
    const QByteArray tempName = encoded(temp);
    ::unlink(tempName.constData()); // one of this process's own, left by a failed attempt
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0644);
    if (fd < 0)
        return errno;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!written) {
        ::unlink(tempName.constData());
        return EIO;
    }
    const int linked = ::link(tempName.constData(), encoded(path).constData());
    const int error = linked == 0 ? 0 : errno;
    ::unlink(tempName.constData());
    return error;
}

QString inUse(const QString &device, qint64 pid, const QString &path)
{
    const QString name = processName(pid);
    return QStringLiteral("%1 is in use by process %2%3 (lock %4)")
        .arg(device, QString::number(pid),
             name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name), path);
}

} // namespace

QString PortLockFolder()
{
    const QString folder = qEnvironmentVariable("ORBEX_LOCK_DIR");
    return folder.isEmpty() ? QStringLiteral("/var/lock") : folder;
}

QString PortLockPath(const QString &device)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    QString name = canonical.isEmpty() ? device : canonical;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    else if (name.startsWith(QLatin1Char('/')))
        name = name.mid(1);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return PortLockFolder() + QStringLiteral("/LCK..") + name;
}

qint64 PortLockPid(const QByteArray &text)
{
    const QByteArray first = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    bool ok = false;
    const qint64 pid = first.trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

PortLockResult TakePortLock(const QString &device)
{
    PortLockResult result;
    result.path = PortLockPath(device);
    const QString &path = result.path;
    for (int round = 0; round < kRounds; ++round) {
        const Existing existing = readExisting(path);
        switch (existing.state) {
        case Existing::NotRegular:
            result.why = QStringLiteral("%1 is locked by %2, which is no lock file but a link or "
                                        "special file; remove it: sudo rm %2")
                             .arg(device, path);
            return result;
        case Existing::Unreadable:
            result.why = QStringLiteral("%1 is locked by %2, which cannot be read; remove it: "
                                        "sudo rm %2")
                             .arg(device, path);
            return result;
        case Existing::Regular: {
            const qint64 pid = PortLockPid(existing.text);
            if (pid == ::getpid() && heldLocks().contains(path)) {
                result.why = QStringLiteral("%1 is in use by this program already (lock %2)")
                                 .arg(device, path);
                return result;
            }
            // One with this process's id that it does not hold was left by an ended process
            // that had the same id.
            if (pid > 0 && pid != ::getpid() && processRunning(pid)) {
                result.why = inUse(device, pid, path);
                return result;
            }
            if (pid == 0 && std::time(nullptr) - existing.modified < kFreshSeconds) {
                result.why = QStringLiteral("%1 is being locked by another program (lock %2)")
                                 .arg(device, path);
                return result;
            }
            // Its holder is gone: the lock goes.
            if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT) {
                result.why = QStringLiteral("stale lock %1%2 left by an ended program; remove it: "
                                            "sudo rm %1")
                                 .arg(path, pid > 0 ? QStringLiteral(" of process %1").arg(pid)
                                                    : QString());
                return result;
            }
            break;
        }
        case Existing::None:
            break;
        }
        const int error = createLock(path);
        if (error == 0) {
            heldLocks().insert(path);
            result.taken = true;
            return result;
        }
        if (error == EEXIST)
            continue; // another program took it meanwhile: read who
        // A lock folder that is missing or may not be written keeps nobody off; the device's
        // own exclusive open still does.
        result.taken = true;
        result.path.clear();
        return result;
    }
    result.why = QStringLiteral("%1: its lock %2 keeps changing").arg(device, path);
    return result;
}

void ReleasePortLock(const QString &path)
{
    if (path.isEmpty() || !heldLocks().remove(path))
        return;
    const Existing existing = readExisting(path);
    if (existing.state == Existing::Regular && PortLockPid(existing.text) == ::getpid())
        ::unlink(encoded(path).constData());
}
