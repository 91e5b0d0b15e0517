#include "bench.h"

#include <QApplication>
#include <QSerialPort>

#include <sys/resource.h>

double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void BareExchange(QSerialPort &port, const char *frame, int replyBytes)
{
    char reply[256];
    port.clear(QSerialPort::AllDirections);
    port.write(frame, 36);
    port.flush();
    while (port.bytesAvailable() < replyBytes && port.waitForReadyRead(1500)) {
    }
    port.read(reply, sizeof reply);
}

void Report(const char *name, double value, const char *unit)
{
    std::printf("%-58s %12.4f %s\n", name, value, unit);
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own event dispatcher: each pass of a reply wait costs about a third
    // less than with GLib's, which shows in the exchange rate of the run loop.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    // Groups named on the command line (link, startup, run, video, recorder) run alone; none: all.
    const QStringList chosen = QApplication::arguments().mid(1);
    auto wanted = [&chosen](const char *group) { return chosen.isEmpty() || chosen.contains(QLatin1StringView(group)); };
    if (wanted("link"))
        RunLinkBenchmarks();
    if (wanted("startup"))
        RunStartupBenchmarks();
    if (wanted("run"))
        RunMeasurementBenchmarks();
    if (wanted("video"))
        RunVideoBenchmarks();
    if (wanted("recorder"))
        RunRecorderBenchmarks();
    return 0;
}
