// ORBEX-MX-Tracer: set up and watch an ORBEX-MX / ORBEX-VIS line sensor over RS-232.
#include "shell/program.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORBEX-MX-Tracer"));
    if (StartProgram() < 0)
        return -1;
    if (!QuitRequested())
        QApplication::exec();
    ShutdownProgram();
    return 0;
}
