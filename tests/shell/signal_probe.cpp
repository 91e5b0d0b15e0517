// The program as a process of its own for the shutdown tests: as orbex-mx-tracer, but with its
// folder and port links in the folder named first on the command line, and with "run" as the
// second argument it presses F5 (RUN) once it has started. It prints the status line the
// start-up left.
#include "protocol/serial/serial.h"
#include "protocol/serial/serialdevices.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    SetProgramDirectory(folder);
    SetComPortDirectory(folder);
    SetComLinkDirectory(folder + QStringLiteral("/ports"));
    CloseOnSignals();
    if (StartProgram() < 0)
        return -1;
    std::printf("status: %s\n", pPA->TEXTStatus->text().toLocal8Bit().constData());
    std::fflush(stdout);
    if (argc > 2 && qstrcmp(argv[2], "run") == 0)
        QTimer::singleShot(0, [] {
            QApplication::setActiveWindow(pPA);
            QTest::keyClick(pPA, Qt::Key_F5); // returns when the run has ended
        });
    if (!QuitRequested())
        QApplication::exec();
    ShutdownProgram();
    return 0;
}
