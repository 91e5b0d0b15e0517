// Pictures of the main window for the README, drawn offscreen: connected
// (idle), during a measurement run against the simulated sensor, and, if asked,
// during a video fetch with the automatic video threshold.
// Usage: orbex_snapshot idle.png run.png [video.png]
#include "panels/panels.h"
#include "platform/controls.h"
#include "platform/serial.h"
#include "shell/program.h"
#include "sim/server.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s idle.png run.png [video.png]\n", argv[0]);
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

    if (argc == 4) {
        // The operator opens parameter set II and chooses the automatic threshold: the
        // sensor's curve follows the profile.
        pPA->TOGGBTN_Para2->click();
        QComboBox *mode = pPara2->DROPvthdmode;
        SetCtrlValue(mode, 1);
        emit mode->activated(mode->currentIndex());
        QTimer::singleShot(2500, [&] {
            saved = pPA->grab().save(QString::fromLocal8Bit(argv[3])) && saved;
            pPA->BTNStop->click();
        });
        pPA->BTNVideo->click(); // returns when the fetch has ended
    }
    ShutdownProgram();
    return saved ? 0 : 1;
}
