// Pictures of the main window for the README, drawn offscreen: connected
// (idle) and during a measurement run against the simulated sensor.
// Usage: orbex_snapshot idle.png run.png
#include "panels/panels.h"
#include "platform/serial.h"
#include "shell/program.h"
#include "sim/server.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s idle.png run.png\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    SetComPortDirectory(dir.path());
    SetProgramDirectory(dir.path());
    sim::SimServer sensor;
    std::string error;
    if (!sensor.start(dir.path().toStdString(), 1, &error)) {
        std::fprintf(stderr, "simulated sensor: %s\n", error.c_str());
        return 1;
    }
    StartProgram();
    bool saved = pPA->grab().save(QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(2500, [&] {
        saved = pPA->grab().save(QString::fromLocal8Bit(argv[2])) && saved;
        pPA->BTNStop->click();
    });
    pPA->BTNRun->click(); // returns when the run has ended
    ShutdownProgram();
    return saved ? 0 : 1;
}
