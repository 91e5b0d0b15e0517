// ORBEX-MX-Tracer: set up and watch an ORBEX-MX / ORBEX-VIS line sensor over RS-232.
#include "shell/program.h"
#include "shell/version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kHelp =
    "Usage: orbex-mx-tracer [--help | --version]\n"
    "\n"
    "Sets up and watches an ORBEX-MX or ORBEX-VIS line sensor over an RS-232 line.\n"
    "The serial port and baud rate are chosen in the program's connection window and kept in\n"
    "MX-Tracer.ini (beside the program, or in ~/.config/ORBEX-MX-Tracer when the program's\n"
    "folder cannot be written). Port n opens the link COMn beside the program, then the link\n"
    "COMn in ~/.config/ORBEX-MX-Tracer/ports, otherwise /dev/ttyS<n-1>.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the program's version and exit\n";

} // namespace

int main(int argc, char **argv)
{
    // The two informational options answer without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s (%s)\n", szSoftName, szSoftVersion, szSoftBuild);
            return 0;
        }
    }
    // Qt's own event dispatcher: each pass of a reply wait costs about a third
    // less than with GLib's, which shows in the exchange rate of the run loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORBEX-MX-Tracer"));
    // What Qt has not taken as its own (-platform, -style, ...) is no option of the program: a
    // mistyped one ends it with its name instead of being ignored.
    if (const QStringList rest = QApplication::arguments().mid(1); !rest.isEmpty()) {
        std::fprintf(stderr, "orbex-mx-tracer: unknown option: %s (try --help)\n",
                     rest.first().toLocal8Bit().constData());
        return 1;
    }
    CloseOnSignals();
    if (StartProgram() < 0)
        return -1;
    if (!QuitRequested())
        QApplication::exec();
    ShutdownProgram();
    return 0;
}
