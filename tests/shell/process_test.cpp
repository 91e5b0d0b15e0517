// The program and orbex-cli as processes of their own: a signal closes the program as its
// window's close does, and an open that the system refuses says why.
#include "program_fixture.h"

#include "protocol/serial/portlock.h"
#include "protocol/serial/serial.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace
{

// Lets the event loop run until the condition holds; false after `seconds`.
bool waitFor(const std::function<bool()> &done, int seconds = 20)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The lock file that the program keeps for a device while it has it open (in the lock folder
// the test run was given), empty when none.
QString lockFileFor(const std::string &device)
{
    const QString path = PortLockPath(QString::fromStdString(device));
    return QFileInfo::exists(path) ? path : QString();
}

QString groupOf(const std::string &device)
{
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0)
        return {};
    const group *g = ::getgrgid(info.st_gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(info.st_gid);
}

} // namespace

class Processes : public ProgramFixture
{
  protected:
    void TearDown() override
    {
        for (QProcess *p : {&holder, &probe})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        // A killed holder leaves its lock behind; the next open by root clears it.
        if (server && !lockFileFor(server->devicePath()).isEmpty())
            clearStaleLock();
        ProgramFixture::TearDown();
    }
    // Opens and closes the sensor's device in this (root's) process: a stale lock goes with it.
    void clearStaleLock()
    {
        const QByteArray device = QByteArray::fromStdString(server->devicePath());
        if (OpenComConfig(250, device.constData(), 19200, 0, 8, 1, 4096, 4096) >= 0)
            CloseCom(250);
    }
    void startSensor()
    {
        server = std::make_unique<sim::SimServer>(sensor("MX-D5"));
        std::string error;
        ASSERT_TRUE(server->start(dir.path().toStdString(), 1, &error)) << error;
    }
    // orbex-cli measuring on the sensor's device until it is stopped: it holds the port.
    void holdThePort()
    {
        holder.start(QStringLiteral(ORBEX_CLI),
                     {QStringLiteral("--device"), QString::fromStdString(server->devicePath()),
                      QStringLiteral("measure"), QStringLiteral("--seconds"),
                      QStringLiteral("120")});
        ASSERT_TRUE(holder.waitForStarted());
        ASSERT_TRUE(waitFor([this] { return countFrames(server->frames(), 8) > 3; }))
            << holder.readAllStandardError().toStdString();
        ASSERT_FALSE(lockFileFor(server->devicePath()).isEmpty());
    }
    // orbex-cli run as the unprivileged user "nobody" (the tests run as root); its error line.
    QString identifyAsNobody()
    {
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                   QStringLiteral("--clear-groups"), QStringLiteral(ORBEX_CLI),
                   QStringLiteral("--device"), QString::fromStdString(server->devicePath()),
                   QStringLiteral("identify")});
        EXPECT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(2, cli.exitCode()) << "the port cannot be opened";
        return QString::fromLocal8Bit(cli.readAllStandardError());
    }
    QProcess holder;
    QProcess probe;
};

TEST_F(Processes, ASignalDuringRunClosesAsTheWindowsCloseDoes)
{
    struct Case {
        int signal;
        const char *name;
    };
    for (const Case c :
         {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        server.reset();
        QFile::remove(dir.filePath(QStringLiteral("MX-Tracer.ini")));
        startSensor();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(ORBEX_SIGNAL_PROBE), {dir.path(), QStringLiteral("run")});
        ASSERT_TRUE(probe.waitForStarted());
        ASSERT_TRUE(waitFor([this] { return countFrames(server->frames(), 8) > 10; }))
            << "RUN is going";
        const QString lock = lockFileFor(server->devicePath());
        ASSERT_FALSE(lock.isEmpty()) << "the open port is locked";
        ASSERT_FALSE(QFile::exists(dir.filePath(QStringLiteral("MX-Tracer.ini"))));

        ::kill(static_cast<pid_t>(probe.processId()), c.signal);
        ASSERT_TRUE(waitFor([this] { return probe.state() == QProcess::NotRunning; }));
        EXPECT_EQ(QProcess::NormalExit, probe.exitStatus());
        EXPECT_EQ(0, probe.exitCode()) << probe.readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(lock)) << "the port was closed and its lock released";
        const QByteArray settings = contents(dir.filePath(QStringLiteral("MX-Tracer.ini")));
        EXPECT_TRUE(settings.startsWith("[CONNECTION]\r\nCOM Port = 1\r\nBAUDRATE = 1\r\n"))
            << settings.toStdString();
        const std::size_t frames = server->frames().size();
        QThread::msleep(100);
        EXPECT_EQ(frames, server->frames().size()) << "the run ended with the program";
    }
}

TEST_F(Processes, APortInUseNamesTheProcessThatHoldsIt)
{
    startSensor();
    holdThePort();
    startResult = StartProgram(); // COM1 is the same device
    const QString status = pPA->TEXTStatus->text();
    EXPECT_TRUE(status.startsWith(
        QStringLiteral("Cannot open port: ") + QString::fromStdString(server->devicePath()) +
        QStringLiteral(" is in use by process ") + QString::number(holder.processId()) +
        QStringLiteral(" (orbex-cli)")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(lockFileFor(server->devicePath()))) << status.toStdString();
    EXPECT_EQ(status, pConn->TEXTConnStatus->text());
}

TEST_F(Processes, AStaleLockAndAMissingPermissionAreToldApart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run orbex-cli as another user";
    startSensor();
    const QString device = QString::fromStdString(server->devicePath());
    clearStaleLock(); // one that an earlier killed program left on a terminal of the same name
    ASSERT_TRUE(lockFileFor(server->devicePath()).isEmpty());

    // Without a lock: the device's group is the one to join where the group may read and write
    // it; a device that gives its group no such rights is told as that, never as a group to join.
    const QByteArray path = QByteArray::fromStdString(server->devicePath());
    const gid_t dialout = [] {
        const group *g = ::getgrnam("dialout");
        return g ? g->gr_gid : gid_t(20);
    }();
    const struct {
        const char *what;
        mode_t mode;
        bool regroup;
        QString says;
    } rights[] = {
        {"owner only", 0600, false,
         QStringLiteral("it gives its group %1 no read and write rights, so only root may use it")
             .arg(groupOf(server->devicePath()))},
        {"group may write only", 0620, false, QStringLiteral("no read and write rights")},
        {"group may read and write", 0660, true,
         QStringLiteral("join the group dialout: sudo usermod -aG dialout")},
    };
    QString error;
    for (const auto &r : rights) {
        SCOPED_TRACE(r.what);
        if (r.regroup) {
            ASSERT_EQ(0, ::chown(path.constData(), static_cast<uid_t>(-1), dialout));
        }
        ASSERT_EQ(0, ::chmod(path.constData(), r.mode));
        error = identifyAsNobody();
        EXPECT_TRUE(error.contains(QStringLiteral("Cannot open port: no permission for ") + device))
            << error.toStdString();
        EXPECT_TRUE(error.contains(r.says)) << error.toStdString();
        EXPECT_EQ(r.says.contains(QLatin1String("join")), error.contains(QLatin1String("join")))
            << error.toStdString();
    }
    ASSERT_EQ(0, ::chmod(path.constData(), 0600));

    // A program that held the port was killed: its lock stays, and another user cannot remove it.
    holdThePort();
    const QString lock = lockFileFor(server->devicePath());
    const qint64 pid = holder.processId();
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(lock));
    error = identifyAsNobody();
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot open port: stale lock ") + lock +
                               QStringLiteral(" of process ") + QString::number(pid)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("sudo rm ") + lock)) << error.toStdString();

    // The owner's open clears a stale lock itself, and its close leaves none.
    clearStaleLock();
    EXPECT_TRUE(lockFileFor(server->devicePath()).isEmpty());
}

// A FIFO planted as the device's lock (the lock folder is writable by everybody) holds neither
// orbex-cli nor the program's start-up: both refuse the port at once and say which file it is;
// the program's window works on and a signal ends it as ever.
TEST_F(Processes, AFifoAsTheLockHoldsNeitherOrbexCliNorTheProgram)
{
    startSensor();
    const QString lock = PortLockPath(QString::fromStdString(server->devicePath()));
    ASSERT_EQ(0, ::mkfifo(QFile::encodeName(lock).constData(), 0666));

    QProcess cli;
    cli.start(QStringLiteral(ORBEX_CLI), {QStringLiteral("--device"),
                                          QString::fromStdString(server->devicePath()),
                                          QStringLiteral("identify")});
    ASSERT_TRUE(cli.waitForFinished(30000)) << "orbex-cli hangs on the lock";
    EXPECT_EQ(2, cli.exitCode());
    const QString error = QString::fromLocal8Bit(cli.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("no lock file"))) << error.toStdString();
    EXPECT_TRUE(error.contains(lock)) << error.toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(ORBEX_SIGNAL_PROBE), {dir.path(), QStringLiteral("idle")});
    ASSERT_TRUE(probe.waitForStarted());
    QByteArray shown;
    ASSERT_TRUE(waitFor([&] {
        shown += probe.readAllStandardOutput();
        return probe.state() == QProcess::NotRunning || shown.contains('\n');
    })) << "the program starts";
    EXPECT_TRUE(shown.startsWith("status: Cannot open port: ") && shown.contains("no lock file") &&
                shown.contains(QFile::encodeName(lock)))
        << shown.toStdString();
    ::kill(static_cast<pid_t>(probe.processId()), SIGTERM);
    ASSERT_TRUE(waitFor([this] { return probe.state() == QProcess::NotRunning; }))
        << "the program ends on SIGTERM";
    EXPECT_EQ(0, probe.exitCode()) << probe.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(lock).exists()) << "the FIFO is left alone";
    QFile::remove(lock);
}
