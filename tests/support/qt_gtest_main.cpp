// Test entry point: one QApplication for the whole run, offscreen unless a
// display platform is chosen explicitly, so widget tests run without a screen.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    // Qt's own event dispatcher: each pass of a reply wait costs about a third
    // less than with GLib's, which shows in the exchange rate of the run loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
