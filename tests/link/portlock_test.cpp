// The lock that keeps two programs off one serial device, as Linux serial tools keep it: one
// per device by its name under /dev, the process id in ten columns, honoured while its holder
// runs, removed once it is gone, and never opened when it is not a regular file. The locks go to
// the test run's own lock folder.
#include "link_fixture.h"

#include "protocol/serial/portlock.h"
#include "protocol/serial/serial.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <signal.h>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

QByteArray lockText(qint64 pid) { return QStringLiteral("%1\n").arg(pid, 10).toLatin1(); }

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The id of a process that has ended.
qint64 endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

class PortLock : public LinkFixture
{
  protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("ORBEX_LOCK_DIR"));
        ASSERT_NE(QStringLiteral("/var/lock"), PortLockFolder());
        sensor = std::make_unique<sim::SimServer>(sim::SimOptions{});
        std::string error;
        ASSERT_TRUE(sensor->start(dir.path().toStdString(), kPort, &error)) << error;
        device = QString::fromStdString(sensor->devicePath());
        lock = PortLockPath(device);
    }
    void TearDown() override
    {
        if (sleeper.state() != QProcess::NotRunning) {
            sleeper.kill();
            sleeper.waitForFinished(5000);
        }
        CloseCom(kPort);
        CloseCom(kPort + 1);
        QFile::remove(lock);
        LinkFixture::TearDown();
    }
    int open(int port = kPort) { return OpenComConfig(port, "", 19200, 0, 8, 1, 4096, 4096); }

    QString device; // the sensor's terminal, /dev/pts/N
    QString lock;   // its lock file
    QProcess sleeper;
};

TEST_F(PortLock, OneLockPerDeviceByItsNameUnderDevInTheUsualForm)
{
    ASSERT_TRUE(device.startsWith(QLatin1String("/dev/pts/")));
    EXPECT_EQ(PortLockFolder() + QStringLiteral("/LCK..pts_") + device.mid(9), lock);
    // A link reaches the same lock as the device itself.
    const QString link = dir.filePath(QStringLiteral("by-id-link"));
    ASSERT_TRUE(QFile::link(device, link));
    EXPECT_EQ(lock, PortLockPath(link));

    ASSERT_EQ(0, open());
    EXPECT_EQ(lockText(::getpid()), contents(lock));
    QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    EXPECT_EQ(readable, QFileInfo(lock).permissions() & readable) << "other tools read it";

    // Port 4 opens the same device through a link: the lock keeps it off, this process too.
    ASSERT_TRUE(QFile::link(link, dir.filePath(QStringLiteral("COM%1").arg(kPort + 1))));
    EXPECT_EQ(kComCannotOpen, open(kPort + 1));
    EXPECT_TRUE(ComOpenFailureReason(kPort + 1).contains(lock))
        << ComOpenFailureReason(kPort + 1).toStdString();

    CloseCom(kPort);
    EXPECT_FALSE(QFileInfo::exists(lock)) << "the close releases the lock";
    EXPECT_EQ(0, open(kPort + 1)) << ComOpenFailureReason(kPort + 1).toStdString();
    EXPECT_EQ(lockText(::getpid()), contents(lock));
}

// Another program's lock as serial tools write it is honoured while that program runs, and
// removed once it has ended; one without a process id is old enough to be left over.
TEST_F(PortLock, ALiveHoldersLockIsHonouredAndAnEndedOnesIsRemoved)
{
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(sleeper.waitForStarted());
    const struct {
        const char *what;
        QByteArray text;
        bool honoured;
    } cases[] = {
        {"live, ten columns", lockText(sleeper.processId()), true},
        {"live, bare number", QByteArray::number(sleeper.processId()), true},
        {"live, three lines", QByteArray::number(sleeper.processId()) + "\nminicom\nhost\n", true},
        {"ended", lockText(endedPid()), false},
        {"no process id", QByteArray("garbage\n"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write(lock, c.text);
        // A lock file without a process id counts as left over once it is a little old.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-60);
        {
            QFile file(lock);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.setFileTime(old, QFileDevice::FileModificationTime);
        }
        const int result = open();
        if (c.honoured) {
            EXPECT_EQ(kComCannotOpen, result);
            const QString why = ComOpenFailureReason(kPort);
            EXPECT_TRUE(why.contains(QStringLiteral("is in use by process %1 (sleep)")
                                         .arg(sleeper.processId())))
                << why.toStdString();
            EXPECT_FALSE(why.contains(QLatin1String("stale"))) << why.toStdString();
            EXPECT_EQ(c.text, contents(lock)) << "the holder's lock stays as it was";
        } else {
            EXPECT_EQ(0, result) << ComOpenFailureReason(kPort).toStdString();
            EXPECT_EQ(lockText(::getpid()), contents(lock));
            CloseCom(kPort);
            EXPECT_FALSE(QFileInfo::exists(lock));
        }
    }
}

// A lock file that is no regular file (planted in a folder that everybody may write) is never
// opened for reading, so a FIFO cannot hold the program; neither it nor what a link points to is
// touched, and the operator is told which file it is.
TEST_F(PortLock, ALockThatIsNoRegularFileRefusesTheDeviceAtOnce)
{
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    write(target, lockText(endedPid()));
    struct Case {
        const char *what;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"FIFO", [this] { return ::mkfifo(QFile::encodeName(lock).constData(), 0666) == 0; }},
        {"link to a file", [&] { return QFile::link(target, lock); }},
        {"folder", [this] { return QDir().mkdir(lock); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.plant());
        EXPECT_EQ(kComCannotOpen, open());
        const QString why = ComOpenFailureReason(kPort);
        EXPECT_TRUE(why.contains(QStringLiteral("no lock file"))) << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("sudo rm ") + lock)) << why.toStdString();
        EXPECT_TRUE(QFileInfo(lock).exists() || QFileInfo(lock).isSymLink()) << "left alone";
        EXPECT_FALSE(ComIsOpen(kPort));
        if (!QFile::remove(lock))
            QDir().rmdir(lock);
    }
    EXPECT_TRUE(QFileInfo::exists(target)) << "a link's target is not touched";
}

} // namespace
