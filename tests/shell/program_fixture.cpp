#include "program_fixture.h"

#include "data/link/commands.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "subsystems/panels/panels.h"
#include "widgets/popups.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include "protocol/serial/serial.h"
#include "protocol/serial/serialdevices.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include <QFile>

void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

void typeInto(QAbstractSpinBox *field, const QString &text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Opens the list with a click, walks to the item with the arrow keys and takes it with Return.
void choose(QComboBox *combo, const QString &shown, Qt::MatchFlags match)
{
    const int index = combo->findText(shown, match);
    ASSERT_GE(index, 0) << shown.toStdString();
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView *list = combo->view();
    ASSERT_TRUE(list->isVisible());
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // The closed list leaves a synthetic mouse move behind; let it pass before the next click.
    QCoreApplication::processEvents();
    ASSERT_EQ(index, combo->currentIndex()) << combo->currentText().toStdString();
}

void when(std::function<bool()> ready, std::function<void()> act)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
        if (!ready())
            return;
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start(2);
}

ClickWhenEnabled::ClickWhenEnabled(QAbstractButton *button, int lookMs)
{
    since.start();
    QObject::connect(&look, &QTimer::timeout, [this, button, lookMs] {
        if (button->isEnabled()) {
            look.stop();
            clicked_ = true;
            click(button);
        } else if (since.elapsed() > lookMs) {
            look.stop();
        }
    });
    look.start(5);
}

void calibrateAsTheOperatorDoes()
{
    // The tick returns once the run it started has ended, by the accept or otherwise. A sensor
    // that never gets into its calibration mode leaves Accept dark: no run, or one that goes on
    // until something else stops it.
    ClickWhenEnabled accept(pCalib->ButtonAcceptObject1);
    click(pCalib->CheckStep1);
    if (pCalib->ButtonSaveCalValues->isEnabled())
        click(pCalib->ButtonSaveCalValues);
    click(pCalib->DiscardCalibration);
}

void stopAfter(int ms)
{
    QTimer::singleShot(ms, [] { click(pPA->BTNStop); });
}

StopWhen::StopWhen(std::function<bool()> ready, std::function<void()> stop, int guardMs)
{
    QObject::connect(&poll, &QTimer::timeout, [this, ready, stop] {
        if (!ready())
            return;
        poll.stop(); // the guard stays: it also ends a run that `stop` did not end
        if (stop)
            stop();
        else
            click(pPA->BTNStop);
    });
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] {
        fired = true;
        poll.stop();
        click(pPA->BTNStop);
    });
    poll.start(2);
    guard.start(guardMs);
}

int countFrames(const std::vector<sim::LoggedFrame> &frames, uint16_t code, std::size_t from)
{
    int n = 0;
    for (std::size_t i = from; i < frames.size(); ++i)
        n += frames[i].code == code;
    return n;
}

bool lineSettled(sim::SimServer &server, int ms)
{
    // The sensor counts a reply as sent once it is on the line; the program then still has to
    // read it. A readable port is read at once, and its bytes go to the program's receiver.
    return QTest::qWaitFor(
        [&server] {
            return server.repliesOwed() == 0 && !WaitComReadable(rs232port, 0) &&
                   GetInQLen(rs232port) <= 0;
        },
        ms);
}

int framesBeforeMarker(sim::SimServer &server, std::size_t from)
{
    {
        // The test's own marker is an operation of its own, as any sender's exchange is.
        const LineOperation marker(LineOp::Command);
        CheckComLine(rs232port);
    }
    std::vector<sim::LoggedFrame> frames;
    const bool logged = QTest::qWaitFor(
        [&] {
            frames = server.frames();
            return countFrames(frames, Cmd::LineCheck, from) > 0;
        },
        10000);
    if (!logged)
        return -1;
    int before = 0;
    for (std::size_t i = from; frames[i].code != Cmd::LineCheck; ++i)
        ++before;
    return before;
}

bool buttonsIdle()
{
    return pPA->BTNRun->isEnabled() && pPA->BTNVideo->isEnabled() && pPA->BTNGet->isEnabled();
}

void idle(int ms)
{
    const double start = Timer();
    WaitUntil(start, ms / 1000.0, [] { return false; });
}

int wakesWhileIdle(int ms)
{
    int wakes = 0;
    WaitUntil(Timer(), ms / 1000.0, [&wakes] {
        ++wakes;
        return false;
    });
    return wakes;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QByteArray> fileLines(const QString &path)
{
    QList<QByteArray> lines = contents(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

bool wholeDataLine(const QByteArray &line)
{
    return line.split('\t').size() == 5;
}

void writeLines(const QString &path, const std::vector<int> &values)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int v : values)
        f.write(QByteArray::number(v) + "\r\n");
}

std::vector<int> tableValues(int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back((i * 977 + 13) % 65536);
    return values;
}

void revealFlashWrite()
{
    click(pPA->TOGGBTN_Recorder);
    typeInto(pRec->NUMinctime, QStringLiteral("6842"));
    click(pPA->TOGGBTN_Calib);
    ASSERT_TRUE(pCalib->BTNWriteXFLASH->isVisible());
}

void setUpRecording(int samples, const QString &increment)
{
    click(pPA->TOGGBTN_Recorder);
    typeInto(pRec->NUMsample, QString::number(samples));
    typeInto(pRec->NUMinctime, increment);
}

SensorMemory memoryOf(const sim::SimServer &server)
{
    SensorMemory m;
    server.inspect([&](const sim::SensorState &s) {
        m.ram = s.ram;
        m.eeprom = s.eeprom;
        m.flash = s.flash;
        m.baudIndex = s.baudIndex;
    });
    return m;
}

bool isSlopeWord(std::size_t w)
{
    return w >= sim::Para1::umSlopeLow && w <= sim::Para1::umSlopeWidthHigh;
}

void ProgramFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    SetComPortDirectory(dir.path());
    SetComLinkDirectory(dir.filePath(QStringLiteral("ports"))); // not the user's own port links
    SetProgramDirectory(dir.path());
    SetPopupAnswerer([this](const PopupRequest &request, QString *path) {
        popups.push_back({request.title, request.text});
        if (request.kind == PopupRequest::FileSelect) {
            if (fileAnswer.isEmpty())
                return 0;
            *path = fileAnswer;
            return 1;
        }
        return request.kind == PopupRequest::Confirm ? confirmAnswer : 1;
    });
}

void ProgramFixture::TearDown()
{
    ShutdownProgram();
    server.reset();
    SetPopupAnswerer(nullptr);
}

sim::SimOptions ProgramFixture::sensor(const char *variant, uint16_t firmware)
{
    sim::SimOptions options;
    options.state.variant = *sim::findVariant(variant);
    options.state.softversion = firmware;
    return options;
}

void ProgramFixture::startWith(sim::SimOptions options)
{
    server = std::make_unique<sim::SimServer>(std::move(options));
    std::string error;
    ASSERT_TRUE(server->start(dir.path().toStdString(), 1, &error)) << error;
    startResult = StartProgram();
}

void ProgramFixture::startWithoutSensor()
{
    // COM1 is configured, but the adapter behind it is not plugged in.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("ttyUSB-gone")), dir.filePath(QStringLiteral("COM1"))));
    startResult = StartProgram();
}

std::vector<int> ProgramFixture::readyFlashFile(int count)
{
    const std::vector<int> table = tableValues(count);
    fileAnswer = dir.filePath(QStringLiteral("XF-LINEAR.DAT"));
    writeLines(fileAnswer, table);
    revealFlashWrite();
    return table;
}
