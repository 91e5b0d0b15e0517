// Runs orbex-cli as its own process, finding its port the way the program does.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A port number the tests link in the user's port folder, as the program finds it.
constexpr int kPort = 201;

struct CliResult {
    int status = -1;
    QString out;
    QString err;
};

// The port folder orbex-cli reads when its configuration folder lies under `home`.
inline QString CliPortFolder(const QString &home)
{
    return home + QStringLiteral("/config/ORBEX-MX-Tracer/ports");
}

// Runs orbex-cli --port `port` with the arguments, its home and configuration under `home`.
inline CliResult RunCli(const QStringList &args, const QString &home, int port)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORBEX_CLI),
                  QStringList{QStringLiteral("--port"), QString::number(port)} + args);
    EXPECT_TRUE(process.waitForFinished(60000));
    CliResult r;
    r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}
