// A mosquitto broker of its own for a test or a benchmark: on a free loopback port, with its
// configuration (and password file) in the caller's temporary folder. No GoogleTest here, so
// that the benchmarks use it too.
#pragma once

#include "sim/ser2net.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <utility>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

class MqttBroker
{
  public:
    // `folder` holds the configuration; `extra` lines are added to it (e.g. a password file).
    explicit MqttBroker(QString folder, QString extra = {})
        : folder_(std::move(folder)), extra_(std::move(extra))
    {
    }
    ~MqttBroker() { stop(); }
    MqttBroker(const MqttBroker &) = delete;
    MqttBroker &operator=(const MqttBroker &) = delete;

    // Starts the broker, on a free port the first time and on the same one after a stop; true
    // once it accepts connections. The reason of a failure is in error().
    bool start()
    {
        if (port_ == 0)
            port_ = sim::freeLoopbackPort();
        const QString config = folder_ + QStringLiteral("/mosquitto.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error_ = QStringLiteral("cannot write ") + config;
            return false;
        }
        // Started as root, mosquitto changes to the user named here: this one, whoever it is.
        const passwd *user = ::getpwuid(::geteuid());
        file.write(QStringLiteral("listener %1 127.0.0.1\n"
                                  "persistence false\n"
                                  "log_dest stderr\n"
                                  "user %2\n"
                                  "%3\n")
                       .arg(port_)
                       .arg(QString::fromLocal8Bit(user ? user->pw_name : "nobody"),
                            extra_.isEmpty() ? QStringLiteral("allow_anonymous true") : extra_)
                       .toLocal8Bit());
        file.close();
        // Its log goes into a file, so that no pipe fills up while nobody reads it.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(folder_ + QStringLiteral("/mosquitto.log"),
                                       QIODevice::Append);
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config});
        if (!process_.waitForStarted(10000)) {
            error_ = QStringLiteral("mosquitto does not start: ") + process_.errorString();
            return false;
        }
        for (int i = 0; i < 500; ++i) {
            if (sim::listeningOn(port_))
                return true;
            if (process_.state() != QProcess::Running)
                break;
            QThread::msleep(20);
        }
        error_ = QStringLiteral("mosquitto does not listen on port %1: %2").arg(port_).arg(log());
        return false;
    }

    // Ends the broker as a service manager would; its port stays this broker's for a restart.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    // Stops (SIGSTOP) or lets go on (SIGCONT) the broker's process: a broker that hangs with
    // its connections open.
    void signal(int number) { ::kill(pid_t(process_.processId()), number); }
    qint64 pid() const { return process_.processId(); }

    int port() const { return port_; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }
    QString error() const { return error_; }
    QString log() const
    {
        QFile file(folder_ + QStringLiteral("/mosquitto.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

  private:
    QString folder_;
    QString extra_;
    int port_ = 0;
    QString error_;
    QProcess process_;
};
