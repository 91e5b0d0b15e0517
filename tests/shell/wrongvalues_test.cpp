// A sensor that answers late, sends junk or falls silent part-way: the program never shows or
// sends a value the sensor did not give for the command that asked for it.
#include "program_fixture.h"

#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/blocks.h"
#include "shell/program.h"
#include "subsystems/display/rollgraph.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <algorithm>
#include <QTimer>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Late enough to miss its 1.5 s wait, early enough to land in the next one.
constexpr double kLate = 0.15 + 1.5;
// Frames the start-up sends: dummy, line check, identity, hardware, two sets, four blocks.
constexpr int kStartupFrames = 10;
constexpr uint16_t kSensorTeach = 1234;

using Words = std::array<uint16_t, 15>;

// A sensor whose parameter sets differ from the program's start values in every word that
// shows, so that values taken from the wrong reply stand out.
sim::SimOptions distinctSensor()
{
    sim::SimOptions options;
    options.state.variant = *sim::findVariant("MX-D5");
    sim::Payload &para0 = options.state.ram[0];
    para0[0] = 321;          // power
    para0[1] = 0;            // static power
    para0[6] = kSensorTeach; // teach value
    sim::Payload &para1 = options.state.ram[1];
    para1[0] = 55; // vthdFix
    para1[2] = 0;  // rs232Mode
    para1[3] = 4;  // rs232Baudrate
    return options;
}

Words recordSet(uint16_t set)
{
    CopyVarsToPP(set);
    Words w;
    std::copy(pp, pp + 15, w.begin());
    return w;
}

Words startSet(uint16_t set)
{
    const Parameter saved = parameter;
    parameter = StartParameter();
    const Words w = recordSet(set);
    parameter = saved;
    return w;
}

Words sensorSet(const sim::SimServer &server, int set)
{
    Words w;
    server.inspect([&](const sim::SensorState &s) {
        std::copy(s.ram[set].begin(), s.ram[set].end(), w.begin());
    });
    return w;
}

// Each set in the record is the program's own start set or the sensor's, never another reply's.
void expectEachSetFromItsOwnReply(const sim::SimServer &server)
{
    for (uint16_t set : {0, 1}) {
        SCOPED_TRACE(set);
        const Words held = recordSet(set);
        EXPECT_TRUE(held == startSet(set) || held == sensorSet(server, set));
    }
}

} // namespace

struct StartupFault {
    std::string what;
    sim::Faults faults;
    const char *status; // nullptr: the identity text
};
void PrintTo(const StartupFault &c, std::ostream *os)
{
    *os << c.what;
}

class StartupFaults : public ProgramFixture, public testing::WithParamInterface<StartupFault>
{
};

sim::Faults lateFrame(int frame)
{
    sim::Faults f;
    f.lateReplyToFrame[frame] = kLate;
    return f;
}

sim::Faults silentAfter(int replies)
{
    sim::Faults f;
    f.silentAfter = replies;
    return f;
}

TEST_P(StartupFaults, AFailedStepSaysSoAndNothingIsTakenFromAnotherReply)
{
    sim::SimOptions options = distinctSensor();
    options.faults = GetParam().faults;
    startWith(options);
    const QString identity = QString::fromLatin1(szVersion);
    const QString expected = GetParam().status ? QString::fromLatin1(GetParam().status) : identity;
    EXPECT_EQ(expected, pPA->TEXTStatus->text());
    expectEachSetFromItsOwnReply(*server);

    const bool bothRead =
        recordSet(0) == sensorSet(*server, 0) && recordSet(1) == sensorSet(*server, 1);
    EXPECT_EQ(bothRead, recordKnown);
    if (!pPA->BTNSend->isEnabled())
        return;
    // SEND asks before it writes values the sensor never gave; the answer here is No.
    confirmAnswer = 0;
    ASSERT_TRUE(lineSettled(*server)) << "a late reply has come and gone";
    const std::size_t before = server->frames().size();
    popups.clear();
    click(pPA->BTNSend);
    EXPECT_EQ(bothRead ? 0u : 1u, popups.size());
    // Without a question SEND goes ahead; after a time-out it first asks the sensor for its
    // hardware information, and writes only once that was answered.
    const auto frames = server->frames();
    EXPECT_EQ(bothRead, countFrames(frames, 1, before) > 0 || countFrames(frames, 10, before) > 0);
}

// The status line when reply n of the start-up (0 the line check) does not come in time.
const char *const kFailedStepStatus[kStartupReplies] = {
    "Timeout-RS-232...",
    "Error reading firmware-info!",
    "Error reading HARDWARE-info!",
    "Timeout-RS-232...",
    "Timeout-RS-232...",
    "Timeout-RS-232 while reading 64 data-words!",
    "Timeout-RS-232 while reading 64 data-words!",
    "Timeout-RS-232 while reading 64 data-words!",
    "Timeout-RS-232 while reading 64 data-words!"};

std::vector<StartupFault> lateAtEachStep()
{
    std::vector<StartupFault> cases;
    for (int reply = 0; reply < kStartupReplies; ++reply)
        cases.push_back(
            {"reply" + std::to_string(reply), lateFrame(reply + 2), kFailedStepStatus[reply]});
    return cases;
}

std::vector<StartupFault> silentAfterEachStep()
{
    std::vector<StartupFault> cases;
    for (int n = 0; n <= kStartupReplies; ++n)
        cases.push_back({"n" + std::to_string(n), silentAfter(n),
                         n < kStartupReplies ? kFailedStepStatus[n] : nullptr});
    return cases;
}

std::string caseName(const testing::TestParamInfo<StartupFault> &info)
{
    return info.param.what;
}

INSTANTIATE_TEST_SUITE_P(LateReplies, StartupFaults, testing::ValuesIn(lateAtEachStep()), caseName);
INSTANTIATE_TEST_SUITE_P(SilentAfter, StartupFaults, testing::ValuesIn(silentAfterEachStep()),
                         caseName);

struct GetFault {
    const char *what;
    int lateFrame; // counted from the first frame of the GET (its dummy frame)
    bool para0Read;
};
void PrintTo(const GetFault &c, std::ostream *os)
{
    *os << c.what;
}

class GetFaults : public ProgramFixture, public testing::WithParamInterface<GetFault>
{
};

TEST_P(GetFaults, ALateSetEndsTheReadAndIsNeverTakenForTheNext)
{
    sim::SimOptions options = distinctSensor();
    options.faults.lateReplyToFrame[kStartupFrames + GetParam().lateFrame] = kLate;
    startWith(options);
    ASSERT_EQ(static_cast<std::size_t>(kStartupFrames), server->frames().size());
    const Words shownBefore = recordSet(1);
    // The sensor's sets change before the GET: a read that worked would bring these.
    server->update([](sim::SensorState &s) {
        s.ram[0][0] = 444;
        s.ram[1][0] = 66;
    });
    click(pPA->BTNGet);
    EXPECT_EQ("Timeout-RS-232...", pPA->TEXTStatus->text());
    EXPECT_EQ(GetParam().para0Read ? 444 : 321, parameter.power);
    EXPECT_EQ(shownBefore, recordSet(1)) << "set II keeps what it held";
    EXPECT_EQ(55, CtrlValue(pPara2->SLIDEVideoThreshold)) << "the panels keep what they showed";
    ASSERT_TRUE(lineSettled(*server)) << "the late reply has come";
    EXPECT_EQ(shownBefore, recordSet(1)) << "the late reply was discarded";
    EXPECT_EQ(GetParam().para0Read ? 1 : 0, countFrames(server->frames(), 2, kStartupFrames + 2))
        << "a set that did not arrive ends the read";
}

INSTANTIATE_TEST_SUITE_P(LateReplies, GetFaults,
                         testing::Values(GetFault{"para0", 2, false}, GetFault{"para1", 3, true}),
                         [](const testing::TestParamInfo<GetFault> &info) {
                             return std::string(info.param.what);
                         });

using RunIntegrity = ProgramFixture;

namespace
{

// Every RUN command of the run carried the sensor's own set point, and every roll sample
// holds a value the sensor could have measured.
void expectOnlyMeasurements(const std::vector<sim::LoggedFrame> &frames, std::size_t from)
{
    int runs = 0;
    for (std::size_t i = from; i < frames.size(); ++i) {
        if (frames[i].code != 8)
            continue;
        ++runs;
        // The start command carries the dummy frame's zeros, every other one set PARA0.
        if (frames[i].payload[0] != 0) {
            EXPECT_EQ(kSensorTeach, frames[i].payload[6]) << "RUN frame " << i;
        }
    }
    EXPECT_GT(runs, 5);
    for (int s = 0; s < kRollSamples; ++s) {
        const double *sample = arrayNORM + s * kRollTraces;
        if (sample[2] == 0)
            continue; // not filled yet
        EXPECT_EQ(kSensorTeach, sample[2]) << "sample " << s;
        EXPECT_LE(sample[3], ccdvirtpixel) << "sample " << s;
    }
}

} // namespace

TEST_F(RunIntegrity, NestedSendAndResetHandTheLineBackWithoutAFalseSample)
{
    for (int reset : {0, 1}) {
        SCOPED_TRACE(reset ? "reset" : "send");
        startWith(distinctSensor());
        QAbstractButton *nested = reset ? static_cast<QAbstractButton *>(pPA->ButtonReset)
                                        : static_cast<QAbstractButton *>(pPA->BTNSend);
        SetCtrlValue(pPara1->DROPanaMode, 1); // the reset button on view
        const std::size_t from = server->frames().size();
        QTimer::singleShot(150, [nested] { click(nested); });
        QTimer::singleShot(300, [nested] { click(nested); });
        stopAfter(600);
        click(pPA->BTNRun);
        const auto frames = server->frames();
        expectOnlyMeasurements(frames, from);
        EXPECT_NE("Timeout RS232-Line!", pPA->TEXTStatus->text());
        EXPECT_EQ(kSensorTeach, parameter.teachValue);
        ShutdownProgram();
        server.reset();
    }
}

struct LineNoise {
    const char *what;
    int junk, noise;
    bool record;
};
void PrintTo(const LineNoise &c, std::ostream *os)
{
    *os << c.what;
}

class RunNoise : public ProgramFixture, public testing::WithParamInterface<LineNoise>
{
};

TEST_P(RunNoise, BytesThatAreNoReplyAreNeverShown)
{
    sim::SimOptions options = distinctSensor();
    options.faults.burstsAfter = kStartupReplies;
    options.faults.junkBurst = GetParam().junk;
    options.faults.noiseBurst = GetParam().noise;
    options.faults.unsolicitedRecord = GetParam().record;
    startWith(options);
    const std::size_t from = server->frames().size();
    stopAfter(500);
    click(pPA->BTNRun);
    expectOnlyMeasurements(server->frames(), from);
    EXPECT_LE(Mvalue, ccdvirtpixel);
    EXPECT_LE(Redge, ccdvirtpixel);
    EXPECT_NE(sim::kUnsolicitedWord, Ledge);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, RunNoise,
    testing::Values(LineNoise{"filler", 40, 0, false}, LineNoise{"filler72", 72, 0, false},
                    LineNoise{"noise", 0, 50, false}, LineNoise{"record", 0, 0, true},
                    LineNoise{"all", 36, 20, true}),
    [](const testing::TestParamInfo<LineNoise> &info) { return std::string(info.param.what); });

TEST_F(RunIntegrity, SendUnderDynamicPowerWritesTheRecordsPower)
{
    sim::SimOptions options = sensor("MX-D5");
    options.state.ram[0][0] = 500;
    options.state.ram[0][1] = 1; // dynamic power
    startWith(options);
    for (bool afterRun : {false, true}) {
        SCOPED_TRACE(afterRun);
        if (afterRun) {
            stopAfter(300);
            click(pPA->BTNRun);
            ASSERT_NE(0, dynpow);
        }
        const std::size_t before = server->frames().size();
        click(pPA->BTNSend);
        const auto frames = server->frames();
        ASSERT_EQ(2, countFrames(frames, 1, before));
        for (std::size_t i = before; i < frames.size(); ++i)
            if (frames[i].code == 1 && frames[i].arg == 0) {
                EXPECT_EQ(500, frames[i].payload[0]);
            }
    }
}

namespace
{

// Calls `act` once, at the n-th block series of a video fetch (1 the first), while it reads.
class DuringBlockSeries : public QObject
{
public:
    DuringBlockSeries(int n, std::function<void()> act) : n_(n), act_(std::move(act))
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

private:
    void poll()
    {
        const bool reading = BlockSeriesRunning();
        if (reading && !wasReading_ && ++seen_ == n_) {
            timer_.stop();
            act_();
        }
        wasReading_ = reading;
    }
    int n_;
    std::function<void()> act_;
    QTimer timer_;
    int seen_ = 0;
    bool wasReading_ = false;
};

} // namespace

TEST_F(RunIntegrity, StopAndResetDuringABlockReadWaitForTheFetch)
{
    sim::SimOptions options = sensor("MX-D5");
    options.lineBaud = 19200; // blocks take their wire time
    startWith(options);
    const std::size_t from = server->frames().size();
    bool freedAtStop = true;
    DuringBlockSeries reset(1, [] { click(pPA->ButtonReset); });
    DuringBlockSeries stop(3, [&] {
        click(pPA->BTNStop);
        freedAtStop =
            pPA->BTNRun->isEnabled() || pPA->BTNVideo->isEnabled() || pPA->BTNGet->isEnabled();
    });
    click(pPA->BTNVideo);
    EXPECT_FALSE(freedAtStop) << "RUN, VIDEO and GET stay dimmed until the fetch has ended";
    EXPECT_TRUE(buttonsIdle());
    const auto frames = server->frames();
    // The reset pressed while blocks were read is carried out once the profile is complete:
    // after the cycle's last block, before the next cycle's RUN.
    ASSERT_EQ(1, countFrames(frames, 11, from)) << "the reset is not dropped";
    const auto resetFrame =
        std::find_if(frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end(),
                     [](const sim::LoggedFrame &f) { return f.code == 11; });
    EXPECT_EQ(9, (resetFrame - 1)->code);
    EXPECT_EQ(192, (resetFrame - 1)->arg) << "no reset while blocks are read";
    if (resetFrame + 1 != frames.end()) {
        EXPECT_EQ(8, (resetFrame + 1)->code);
    }
    EXPECT_EQ(3, countFrames(frames, 8, from));
    EXPECT_EQ(12, countFrames(frames, 9, from)) << "every block of three cycles";
    EXPECT_EQ("Data[64] block received!", pPA->TEXTStatus->text());
}

TEST_F(RunIntegrity, AQuickClickLeavesTheRunsFinalStatus)
{
    sim::SimOptions options = sensor("MX-D5");
    options.faults.silentAfter = kStartupReplies;
    startWith(options);
    QPushButton *run = pPA->BTNRun;
    const QPointF at = run->rect().center();
    const QPointF global = run->mapToGlobal(at);
    // Press and release arrive together, as from a touch screen or a busy machine.
    QCoreApplication::postEvent(run,
                                new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(run, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    // The run's own end, after its line time-out, ends the wait.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return pPA->TEXTStatus->text() == QStringLiteral("Timeout RS232-Line!"); }, 15000));
    EXPECT_EQ(1, countFrames(server->frames(), 8, kStartupFrames)) << "the run took place";
    EXPECT_EQ("Timeout RS232-Line!", pPA->TEXTStatus->text());
    EXPECT_TRUE(buttonsIdle());
}

TEST_F(RunIntegrity, TheSensorReceivesEveryDummyFrameWhole)
{
    sim::SimOptions options = sensor("MX-D5");
    options.faults.receiveBaud = 38400; // its UART takes the bytes as the wire brings them
    startWith(options);
    stopAfter(200);
    click(pPA->BTNRun);
    click(pPA->BTNGet);
    stopAfter(200);
    click(pPA->BTNRun);
    const auto frames = server->frames();
    EXPECT_EQ(4, countFrames(frames, 0)) << "start-up, RUN, GET and RUN each sent one";
    for (const sim::LoggedFrame &f : frames) {
        EXPECT_TRUE(f.code == 0 || f.code == 2 || f.code == 5 || f.code == 7 || f.code == 8 ||
                    f.code == 9 || f.code == 10)
            << sim::logLine(f);
        if (f.code == 0) {
            EXPECT_EQ(sim::Payload{}, f.payload) << sim::logLine(f);
        }
    }
}

TEST_F(RunIntegrity, AFilesValuesGoToTheSensorAsTheFileHoldsThem)
{
    startWith(sensor("MX-D5"));
    const QString path = dir.filePath("odd.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[PARA0]\r\nTeach-Value = 65535\r\nLower-Tolerance = 40000\r\nCCD-Operation-Mode = "
                "2\r\n");
    }
    click(pPA->RBTFile);
    fileAnswer = path;
    click(pPA->BTNGet);
    EXPECT_EQ(65535, CtrlValue(pPara2->NEDITTeach));
    EXPECT_EQ(40000, CtrlValue(pPara1->NEDITToleranceLO));
    click(pPA->RBTRam);
    const std::size_t before = server->frames().size();
    click(pPA->BTNSend);
    const auto frames = server->frames();
    ASSERT_EQ(2, countFrames(frames, 1, before));
    const sim::LoggedFrame &set0 = frames[frames.size() - 2];
    EXPECT_EQ(65535, set0.payload[6]);
    EXPECT_EQ(40000, set0.payload[8]);
    EXPECT_EQ(2, set0.payload[12]) << "the background-compensation switch keeps the stored mode";
}

TEST_F(RunIntegrity, TheTriggerInputOffersLaserOnOnlyOnTheVariantThatHasIt)
{
    const struct {
        const char *variant;
        int items;
    } cases[] = {{"VIS-H4", 6}, {"MX-D5", 5}, {"VIS-G1", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variant);
        startWith(sensor(c.variant));
        EXPECT_EQ(c.items, pPara2->DROPtrigmode->count());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(RunIntegrity, ANumericFieldSteppedByItsArrowsCommitsAtOnce)
{
    startWith(sensor("MX-D5"));
    QSpinBox *left = pPA->NEDITEdgeLeft;
    const int last = pixE;
    const auto upArrow = [left] {
        QStyleOptionSpinBox option;
        option.initFrom(left);
        option.subControls = QStyle::SC_SpinBoxUp;
        return left->style()
            ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, left)
            .center();
    };
    const std::function<void()> steps[] = {
        [left] { QTest::keyClick(left, Qt::Key_Up); },
        [left] { QTest::keyClick(left, Qt::Key_PageUp); },
        [&] { QTest::mouseClick(left, Qt::LeftButton, Qt::NoModifier, upArrow()); },
    };
    for (const auto &step : steps) {
        SetCtrlValue(left, last);
        parameter.evalBegin = 1;
        step();
        // Beyond the last pixel: the commit has limited it before the focus left the field.
        EXPECT_EQ(last - 1, CtrlValue(left));
        EXPECT_EQ(last - 1, parameter.evalBegin);
    }
    // Typed text waits for its entry to finish: shown, but not yet the field's value.
    SetCtrlValue(left, 5);
    left->selectAll();
    QTest::keyClicks(left, "9999");
    EXPECT_EQ(QStringLiteral("9999"), left->text());
    EXPECT_EQ(5, left->value());
    QTest::keyClick(left, Qt::Key_Return);
    EXPECT_EQ(last - 1, CtrlValue(left));
}
