// Test entry point: one QApplication for the whole run, offscreen unless a
// display platform is chosen explicitly, so widget tests run without a screen.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    // Qt's own event dispatcher: each pass of a reply wait costs about a third
    // less than with GLib's, which shows in the exchange rate of the run loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Serial-port locks go to a folder of this run's own, never the system's; open to every
    // user as the system's is, for the tests that run a program as another user.
    QTemporaryDir locks;
    if (qEnvironmentVariableIsEmpty("ORBEX_LOCK_DIR") && locks.isValid()) {
        ::chmod(QFile::encodeName(locks.path()).constData(), 01777);
        qputenv("ORBEX_LOCK_DIR", QFile::encodeName(locks.path()));
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
