// Runs orbex-cli as its own process, finding its port the way the program does.
#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// A port number the tests link in the user's port folder, as the program finds it.
constexpr int kPort = 201;

struct CliResult {
    int status = -1;
    QString out;
    QString err;
};

// How orbex-cli is started beyond its arguments.
struct CliRun {
    bool portOption = true;     // put "--port <port>" before the arguments
    QString workingFolder;      // empty: the test's own
    QString outputFile;         // standard output goes into this file (or device) instead of a pipe
    int outputFd = -1;          // >= 0: standard output is this descriptor (the end of a pipe)
    bool ignoreSigpipe = false; // start with SIGPIPE ignored, as some service managers do
    rlim_t fileSizeLimit = 0;   // > 0: no file may grow past this, as on a full disk
};

// The port folder orbex-cli reads when its configuration folder lies under `home`.
inline QString CliPortFolder(const QString &home)
{
    return home + QStringLiteral("/config/ORBEX-MX-Tracer/ports");
}

// The environment orbex-cli runs in: its home and configuration under `home`.
inline QProcessEnvironment CliEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

// Runs orbex-cli with the arguments, its home and configuration under `home`.
inline CliResult RunCli(const QStringList &args, const QString &home, int port,
                        const CliRun &run = {})
{
    QProcess process;
    process.setProcessEnvironment(CliEnvironment(home));
    if (!run.workingFolder.isEmpty())
        process.setWorkingDirectory(run.workingFolder);
    if (!run.outputFile.isEmpty())
        process.setStandardOutputFile(run.outputFile);
    const int outputFd = run.outputFd;
    const bool ignoreSigpipe = run.ignoreSigpipe;
    const rlim_t fileSizeLimit = run.fileSizeLimit;
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([outputFd, ignoreSigpipe, fileSizeLimit] {
        if (outputFd >= 0)
            ::dup2(outputFd, STDOUT_FILENO);
        ::signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    const QStringList portArgs = run.portOption
                                     ? QStringList{QStringLiteral("--port"), QString::number(port)}
                                     : QStringList{};
    process.start(QStringLiteral(ORBEX_CLI), portArgs + args);
    EXPECT_TRUE(process.waitForFinished(60000));
    CliResult r;
    r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}
