// However late a reply comes, and at whichever step of whichever operation, it is never taken
// for another request: the panels show only what the sensor sent for the request that asked,
// the sensor's memory holds only what the operator meant, and the profile is the sensor's scan.
#include "program_fixture.h"

#include "data/link/identify.h"
#include "data/measurement/curves.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/waits.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{

constexpr double kJustLate = 1.5 + 0.2; // misses its wait, lands in the next one
constexpr double kVeryLate = 4.0;       // later than any wait and any quiet gap
constexpr int kSettleS = 15;            // a late reply has gone out long before this

using Words = std::array<uint16_t, 15>;
using Profile = std::array<uint16_t, kThresholdEntries>;

// A still object and parameter sets that differ in every word that shows, so that a set taken
// from another request's reply stands out.
sim::SimOptions distinctSensor()
{
    sim::SimOptions options;
    options.state.variant = *sim::findVariant("MX-D5");
    options.state.scene.center = 512;
    options.state.scene.width = 200;
    options.state.scene.driftPeriodS = 0;
    options.state.scene.noise = false;
    sim::Payload &para0 = options.state.ram[0];
    para0[0] = 321;  // power
    para0[1] = 0;    // static power
    para0[6] = 1234; // teach value
    sim::Payload &para1 = options.state.ram[1];
    para1[0] = 55; // fixed video threshold
    para1[2] = 0;  // RS-232 mode: the sensor answers only when asked
    para1[3] = 4;  // 115200 baud
    options.state.eeprom = options.state.ram;
    return options;
}

Words recordSet(uint16_t set)
{
    CopyVarsToPP(set);
    Words w;
    std::copy(pp, pp + 15, w.begin());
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

Profile sensorScan(const sim::SimServer &server)
{
    Profile p{};
    server.inspect([&](const sim::SensorState &s) {
        if (s.scan)
            std::copy(s.scan->video.begin(), s.scan->video.end(), p.begin());
    });
    return p;
}

Profile profileShown()
{
    Profile p;
    std::copy(adcbuf, adcbuf + kThresholdEntries, p.begin());
    return p;
}

enum class Op { Startup, Get, Send, Teach, ThresholdSave, Calibration, Video, Recording };

struct LateStep {
    const char *what;
    Op op;
    int code;
    int arg; // -1: any
    int nth; // counted from the start-up on
};

// A late reply at each step an operation takes. The start-up reads each set once and each
// threshold block once, so the operations' reads are the second of their kind.
const LateStep kSteps[] = {
    {"StartupPara0", Op::Startup, 2, 0, 1},
    {"StartupPara1", Op::Startup, 2, 1, 1},
    {"StartupBlock2", Op::Startup, 9, 64, 1},
    {"GetPara0", Op::Get, 2, 0, 2},
    {"GetPara1", Op::Get, 2, 1, 2},
    {"SendPara0", Op::Send, 1, 0, 1},
    {"SendPara1", Op::Send, 1, 1, 1},
    {"Teach", Op::Teach, 6, -1, 1},
    {"TeachReadBackPara0", Op::Teach, 2, 0, 2},
    {"TeachReadBackPara1", Op::Teach, 2, 1, 2},
    {"ThresholdSave", Op::ThresholdSave, 13, -1, 1},
    {"CalibrationStart", Op::Calibration, 12, 1, 1},
    {"VideoRun", Op::Video, 8, -1, 2},
    {"VideoFirstBlock", Op::Video, 9, 0, 3},
    {"VideoThirdBlock", Op::Video, 9, 128, 3},
    {"RecordingThirdSample", Op::Recording, 18, -1, 3},
};

struct LateCase {
    LateStep step;
    double delayS;
    std::string name;
};
void PrintTo(const LateCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<LateCase> lateCases()
{
    std::vector<LateCase> cases;
    for (const LateStep &step : kSteps) {
        cases.push_back({step, kJustLate, std::string(step.what) + "JustLate"});
        cases.push_back({step, kVeryLate, std::string(step.what) + "VeryLate"});
    }
    return cases;
}

} // namespace

class LateReply : public ProgramFixture, public testing::WithParamInterface<LateCase>
{
  protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        sim::SimOptions options = distinctSensor();
        const LateStep &step = GetParam().step;
        options.faults.lateReplyToStep.push_back({step.code, step.arg, step.nth, GetParam().delayS});
        startWith(options);
        shown = {recordSet(0), recordSet(1)};
    }

    // Each set's first word (power in set I, the fixed threshold in set II, which no
    // procedure changes) is the one the record held or the sensor's own: never a reply to
    // another request (set I's words in set II, a measurement in a set).
    void expectSetsFromTheirOwnReplies()
    {
        for (uint16_t set : {0, 1}) {
            SCOPED_TRACE(set);
            const uint16_t held = recordSet(set)[0];
            EXPECT_TRUE(held == shown[set][0] || held == sensorSet(*server, set)[0]) << held;
            shown[set] = recordSet(set);
        }
    }

    // The profile drawn is the sensor's scan, or the one drawn before: never blocks of two
    // requests put together.
    void expectProfileFromOneScan(const Profile &before)
    {
        const Profile now = profileShown();
        EXPECT_TRUE(now == sensorScan(*server) || now == before);
    }

    // Runs VIDEO until the sensor has had `cycles` more RUN requests, or until it ends itself.
    void video(int cycles)
    {
        const std::size_t from = server->frames().size();
        const StopWhen stop(
            [this, from, cycles] { return countFrames(server->frames(), 8, from) >= cycles; });
        click(pPA->BTNVideo);
    }

    void drive(Op op)
    {
        switch (op) {
        case Op::Startup:
            break;
        case Op::Get:
            click(pPA->BTNGet);
            break;
        case Op::Send:
            click(pPA->BTNSend);
            break;
        case Op::Teach:
            click(pPA->TOGGBTN_Para2);
            click(pPara2->ButtonTeach);
            break;
        case Op::ThresholdSave:
            click(pPA->TOGGBTN_Para2);
            choose(pPara2->DROPvthdmode, pPara2->DROPvthdmode->itemText(1));
            click(pPara2->CBTNSaveThreshold);
            break;
        case Op::Calibration: {
            click(pPA->TOGGBTN_Calib);
            typeInto(pCalib->NUMObjectDiameter, QStringLiteral("1000"));
            calibrateAsTheOperatorDoes();
            break;
        }
        case Op::Video:
            video(6);
            break;
        case Op::Recording:
            setUpRecording(20, QStringLiteral("0"));
            click(pRec->CBTNStartRecord);
            break;
        }
    }

    // What the operator does next, once the line has settled: GET reads exactly what the sensor
    // holds, and SEND of what was read changes nothing in the sensor.
    void getThenSendAfterTheLineSettled()
    {
        ASSERT_TRUE(WaitUntil(Timer(), kSettleS, [this] { return server->repliesOwed() == 0; }));
        if (!sensorAccepted) {
            click(pPA->TOGGBTNConnect);
            click(pConn->CBTNTryToConnect);
            ASSERT_TRUE(sensorAccepted) << pPA->TEXTStatus->text().toStdString();
            click(pConn->CBTNAcceptComSetting);
        }
        click(pPA->RBTRam);
        click(pPA->BTNGet);
        EXPECT_EQ(sensorSet(*server, 0), recordSet(0)) << pPA->TEXTStatus->text().toStdString();
        EXPECT_EQ(sensorSet(*server, 1), recordSet(1));
        const SensorSets read = memoryOf(*server).sets();
        confirmAnswer = 1;
        click(pPA->BTNSend);
        EXPECT_EQ("Transmission successful - Line Ok!", pPA->TEXTStatus->text());
        EXPECT_EQ(read, memoryOf(*server).sets()) << "SEND wrote back exactly what GET read";
    }

    std::array<Words, 2> shown{};
};

TEST_P(LateReply, IsNeverTakenForAnotherRequest)
{
    const Op op = GetParam().step.op;
    const Profile profileBefore = profileShown();
    drive(op);
    expectSetsFromTheirOwnReplies();
    expectProfileFromOneScan(profileBefore);
    const SensorSets afterOperation = memoryOf(*server).sets();

    // The operator's next action at once, while the late reply may still be on its way.
    if (op == Op::Video) {
        const Profile before = profileShown();
        video(3);
        expectProfileFromOneScan(before);
    } else if (sensorAccepted) {
        confirmAnswer = 0; // SEND asks before it writes a record the sensor did not give
        click(pPA->BTNGet);
        expectSetsFromTheirOwnReplies();
        click(pPA->BTNSend); // takes what the panels show into the record
        shown = {recordSet(0), recordSet(1)};
        if (pPA->TEXTStatus->text() != QStringLiteral("Transmission successful - Line Ok!")) {
            EXPECT_EQ(afterOperation, memoryOf(*server).sets()) << "nothing half-sent";
        }
    }

    // Once the late reply is out, every action works again and agrees with the sensor.
    if (op == Op::Video) {
        ASSERT_TRUE(WaitUntil(Timer(), kSettleS, [this] { return server->repliesOwed() == 0; }));
        video(3);
        EXPECT_EQ(sensorScan(*server), profileShown());
    }
    getThenSendAfterTheLineSettled();
    EXPECT_TRUE(LinkInStep());
}

INSTANTIATE_TEST_SUITE_P(EachStep, LateReply, testing::ValuesIn(lateCases()),
                         [](const testing::TestParamInfo<LateCase> &info) { return info.param.name; });

using LineInStep = ProgramFixture;

// A sensor that sends records by itself while RUN runs: every RUN reply is still taken, and
// the run is ended by the operator, never by a time-out.
TEST_F(LineInStep, RunBesideRecordsTheSensorSendsByItself)
{
    startWith(distinctSensor());
    ASSERT_TRUE(sensorAccepted);
    sim::Faults records;
    records.recordEveryS = 0.1;
    server->setFaults(records);
    const std::size_t from = server->frames().size();
    constexpr double kRunSeconds = 40;
    const double started = Timer();
    bool stopped = false;
    when([&] { return Timer() - started >= kRunSeconds; },
         [&] {
             stopped = true;
             click(pPA->BTNStop);
         });
    click(pPA->BTNRun);
    EXPECT_TRUE(stopped) << pPA->TEXTStatus->text().toStdString();
    EXPECT_NE("Timeout RS232-Line!", pPA->TEXTStatus->text());
    EXPECT_GT(countFrames(server->frames(), 8, from), 400);
    EXPECT_TRUE(LinkInStep());
}

// Stop recording while the sensor's answer to the first request is on its way: the sample
// the sensor answered is written, and the recording ends with its own text.
TEST_F(LineInStep, StopRecordingKeepsTheSampleAlreadyAnswered)
{
    sim::SimOptions options = distinctSensor();
    options.replyDelayS = 0.05;
    startWith(options);
    setUpRecording(100, QStringLiteral("0"));
    const QString path = dir.filePath(QStringLiteral("RECORD.DAT"));
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        QFile::remove(path);
        const int repliesBefore = server->repliesSent();
        const int requestsBefore = countFrames(server->frames(), 18);
        // The stop comes once the sensor has answered a request whose reply is still unread.
        when([&] { return server->repliesSent() > repliesBefore + attempt % 3; },
             [] { click(pRec->PICBTNStopRecord); });
        click(pRec->CBTNStartRecord);
        EXPECT_EQ("DATA-RECORDER STOPPED!", pRec->TEXTRecState->text());
        const int answered = countFrames(server->frames(), 18) - requestsBefore;
        const QList<QByteArray> lines = fileLines(path);
        EXPECT_EQ(answered, lines.size() - kRecordHeaderLines) << "every answered sample is in the file";
        for (const QByteArray &line : lines.mid(kRecordHeaderLines))
            EXPECT_TRUE(wholeDataLine(line)) << line.constData();
    }
}

// A short burst of noise that starts like a measurement reply is not a measurement: nothing
// beyond the sensor's pixels is shown or drawn, and the run goes on with the real replies.
TEST_F(LineInStep, NoiseThatStartsLikeAMeasurementIsNotOne)
{
    sim::SimOptions options = distinctSensor();
    options.replyDelayS = 0.02;
    startWith(options);
    const std::size_t from = server->frames().size();
    int injected = 0;
    QTimer noise;
    QObject::connect(&noise, &QTimer::timeout, [&] {
        // 00 AA 00 08 and three bytes more, in front of the next reply.
        server->injectRaw({0x00, 0xAA, 0x00, 0x08, 0x12, 0x34, 0xAA});
        if (++injected == 20)
            noise.stop();
    });
    bool stopped = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        EXPECT_LE(Ledge, ccdvirtpixel);
        EXPECT_LE(Redge, ccdvirtpixel);
        EXPECT_LE(Mvalue, ccdvirtpixel);
        if (injected == 20 && countFrames(server->frames(), 8, from) > 60 && !stopped) {
            stopped = true;
            click(pPA->BTNStop);
        }
    });
    noise.start(37);
    watch.start(3);
    click(pPA->BTNRun);
    noise.stop();
    watch.stop();
    EXPECT_TRUE(stopped) << pPA->TEXTStatus->text().toStdString();
    EXPECT_LE(Ledge, ccdvirtpixel);
    EXPECT_LE(Mvalue, ccdvirtpixel);
}
