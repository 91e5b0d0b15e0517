// ORBEX-MX-Tracer: set up and watch an ORBEX-MX / ORBEX-VIS line sensor over RS-232.
#include "shell/program.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Qt's own event dispatcher: each pass of a reply wait costs about a third
    // less than with GLib's, which shows in the exchange rate of the run loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORBEX-MX-Tracer"));
    if (StartProgram() < 0)
        return -1;
    if (!QuitRequested())
        QApplication::exec();
    ShutdownProgram();
    return 0;
}
