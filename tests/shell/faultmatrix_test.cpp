// Every fault the line can show against every operation the operator starts: each cell ends
// within its time-outs with its own status text, leaves no core spinning and writes nothing
// wrong to the sensor or to a file.
#include "program_fixture.h"

#include "data/procedures/linfile.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QComboBox>
#include <QFile>
#include <QSpinBox>
#include <QTimer>

#include <array>
#include <cstdio>
#include <string>

namespace
{

enum class Op {
    Startup,
    Get,
    Send,
    Run,
    Video,
    ThresholdSave,
    Teach,
    Calibration,
    XFlash,
    Recording,
    BaudChange
};
constexpr int kOps = 11;
enum class Fault {
    Silent,
    SilentAfterN,
    LateReply,
    WrongSync,
    ExtraBytes,
    ShortReply,
    WrongHardwareCode,
    ShortBlock,
    LongBlock,
    NoReplyToCode,
    JunkBurst,
    Vanish,
};
constexpr int kFaults = 12;

const char *const kOpNames[kOps] = {"Startup", "Get",           "Send",      "Run",
                                    "Video",   "ThresholdSave", "Teach",     "Calibration",
                                    "XFlash",  "Recording",     "BaudChange"};
const char *const kFaultNames[kFaults] = {
    "Silent",     "SilentAfterN",  "LateReply",         "WrongSync",
    "ExtraBytes", "ShortReply",    "WrongHardwareCode", "ShortBlock",
    "LongBlock",  "NoReplyToCode", "JunkBurst",         "Vanish"};

// The command each operation stands on; the no-reply-to-a-code fault leaves it unanswered.
constexpr uint16_t kMainCode[kOps] = {10, 2, 1, 8, 9, 13, 6, 12, 102, 18, 190};

constexpr const char *kNoBlock = "n/a: reads no data block";
constexpr const char *kNoInfo = "n/a: asks for no hardware information";
constexpr const char *kOneReply = "n/a: one reply only";
constexpr const char *kIdentity = "ORBEX-MX-D5 V3.16*";
constexpr const char *kLost = "RS-232 device lost - port closed!";
constexpr const char *kLineTimeout = "Timeout RS232-Line!";
constexpr const char *kTimeout = "Timeout-RS-232...";
constexpr const char *kBlockTimeout = "Timeout-RS-232 while reading 64 data-words!";
constexpr const char *kMoreWords = "More than 64 data-words !";
constexpr const char *kBlockOk = "Data[64] block received!";
constexpr const char *kNoSync = "read error - not sync byte 0xAA!";
constexpr const char *kReceived = "Parameter-frame received! - Line Ok!";
constexpr const char *kSent = "Transmission successful - Line Ok!";
constexpr const char *kLineOk = "Line Ok!";
constexpr const char *kCalibrationEnd = "Calibration stopped successfully!";
constexpr const char *kFlashOk = "X-FLASH Data successfully written!";
constexpr const char *kFlashNotCleared =
    "X-FLASH write: clear not confirmed - nothing written, write again!";
constexpr const char *kFlashStopped =
    "X-FLASH write: stopped, 0 of 256 block(s) written - write again!";
// The device went after the clear's reply: the flash is erased, and the operator is told.
constexpr const char *kFlashLost =
    "RS-232 device lost - X-FLASH erased, 1 of 256 block(s) sent: connect and write again!";
constexpr const char *kThresholdNotSaved = "Timeout-RS-232 - auto video-threshold not saved!";
constexpr const char *kRecordTimeout = "Data-Recorder error - rs232 timeout!";
constexpr const char *kRecordDone = "Data-Recorder completed successfully!";
constexpr const char *kBaudTimeout = "Timeout: changing RS-232-baudrate...";
constexpr const char *kBaudOk = "Baudrate-change OK!";
// A SEND cut after no set or after the first: what the sensor may hold, and what to do.
constexpr const char *kSendCut0 =
    "Timeout-RS-232 - sensor RAM may hold a new PARA0 beside the old PARA1: SEND again!";
constexpr const char *kSendCut1 =
    "Timeout-RS-232 - sensor RAM holds the new PARA0, PARA1 may be old: SEND again!";

// The status text each cell ends with; "n/a: why" where a fault cannot touch an operation.
// A text ending in '*' is matched by its start (the identity text goes on with the build date).
const char *const kExpected[kOps][kFaults] = {
    // Silent, SilentAfterN, LateReply, WrongSync, ExtraBytes, ShortReply, WrongHardwareCode,
    // ShortBlock, LongBlock, NoReplyToCode, JunkBurst, Vanish
    /* Startup */
    {kTimeout, kTimeout, kTimeout, kNoSync, kBlockTimeout, kTimeout, kIdentity, kBlockTimeout,
     kBlockTimeout, "Error reading HARDWARE-info!", kNoSync, kLost},
    /* Get */
    {kTimeout, kTimeout, kTimeout, kTimeout, kBlockTimeout, kTimeout, kNoInfo, kBlockTimeout,
     kBlockTimeout, kTimeout, kReceived, kLost},
    /* Send */
    {kSendCut0, kSendCut1, kSendCut0, kSendCut0, kSent, kSendCut0, kNoInfo, kNoBlock, kNoBlock,
     kSendCut0, kSent, kLost},
    /* Run */
    {kLineTimeout, kLineTimeout, kLineTimeout, kLineTimeout, kLineOk, kLineTimeout, kNoInfo,
     kNoBlock, kNoBlock, kLineTimeout, kLineOk, kLost},
    /* Video */
    {kLineTimeout, kLineTimeout, kLineTimeout, kLineTimeout, kMoreWords, kLineTimeout, kNoInfo,
     kBlockTimeout, kMoreWords, kBlockTimeout, kBlockOk, kLost},
    /* ThresholdSave */
    {kThresholdNotSaved, kBlockTimeout, kThresholdNotSaved, kThresholdNotSaved, kMoreWords,
     kThresholdNotSaved, kNoInfo, kBlockTimeout, kMoreWords, kThresholdNotSaved, kBlockOk, kLost},
    /* Teach */
    {kLineTimeout, kTimeout, kLineTimeout, kLineTimeout, kBlockTimeout, kLineTimeout, kNoInfo,
     kBlockTimeout, kBlockTimeout, kLineTimeout, kReceived, kLost},
    /* Calibration */
    {kTimeout, kTimeout, kTimeout, kTimeout, kCalibrationEnd, kTimeout, kNoInfo, kNoBlock,
     kNoBlock, kTimeout, kCalibrationEnd, kLost},
    /* XFlash */
    {kFlashNotCleared, kFlashStopped, kFlashNotCleared, kFlashNotCleared, kFlashOk,
     kFlashNotCleared, kNoInfo, kNoBlock, kNoBlock, kFlashStopped, kFlashOk, kFlashLost},
    /* Recording */
    {kRecordTimeout, kRecordTimeout, kRecordTimeout, kRecordTimeout, kRecordDone, kRecordTimeout,
     kNoInfo, kNoBlock, kNoBlock, kRecordTimeout, kRecordDone, kLost},
    /* BaudChange */
    {kBaudTimeout, kOneReply, kBaudTimeout, kBaudTimeout, kBaudOk, kBaudTimeout, kNoInfo, kNoBlock,
     kNoBlock, kBaudTimeout, kBaudOk, kLost},
};

bool notApplicable(const char *expected)
{
    return std::string(expected).rfind("n/a", 0) == 0;
}

bool matches(const QString &shown, const char *expected)
{
    const QString text = QString::fromLatin1(expected);
    return text.endsWith('*') ? shown.startsWith(text.chopped(1)) : shown == text;
}

// Whether a run or a video fetch ends by itself with this text.
bool endsTheLoop(const char *expected)
{
    return std::string(expected) == kLineTimeout || std::string(expected) == kLost;
}

// The command codes of the frames from `from` on, for a failure message.
std::string codesSince(const std::vector<sim::LoggedFrame> &frames, std::size_t from)
{
    constexpr std::size_t kShown = 40;
    std::string codes;
    for (std::size_t i = from; i < frames.size() && i < from + kShown; ++i)
        codes += " " + std::to_string(frames[i].code);
    return frames.size() > from + kShown ? codes + " ..." : codes;
}

struct Cell {
    Op op;
    Fault fault;
};

// The cells a fault can touch; the table above tells for each other cell why it does not apply.
std::vector<Cell> applicableCells()
{
    std::vector<Cell> cells;
    for (int op = 0; op < kOps; ++op)
        for (int fault = 0; fault < kFaults; ++fault)
            if (!notApplicable(kExpected[op][fault]))
                cells.push_back({Op(op), Fault(fault)});
    return cells;
}

int notApplicableCells()
{
    return kOps * kFaults - static_cast<int>(applicableCells().size());
}

std::string cellName(const testing::TestParamInfo<Cell> &info)
{
    return std::string(kOpNames[int(info.param.op)]) + "_" + kFaultNames[int(info.param.fault)];
}

// The cells passed and run in this process, told at the end of the run.
class Tally : public testing::Environment
{
  public:
    void TearDown() override
    {
        if (run > 0)
            std::printf("fault matrix: %d cells passed out of %d cells run (%d not applicable)\n",
                        passed, run, notApplicableCells());
    }
    int passed = 0;
    int run = 0;
};

Tally *const tally = static_cast<Tally *>(testing::AddGlobalTestEnvironment(new Tally));

// The faults of a cell, counted from the replies and frames the sensor has seen so far.
sim::Faults faultsFor(const Cell &cell, int replies, int frames)
{
    sim::Faults f;
    switch (cell.fault) {
    case Fault::Silent:
        f.silent = true;
        break;
    case Fault::SilentAfterN:
        f.silentAfter = replies + (cell.op == Op::Startup ? 3 : 1);
        break;
    case Fault::LateReply:
        f.lateReplyToFrame = {{frames + 1, 1.8}, {frames + 2, 1.8}};
        break;
    case Fault::WrongSync:
        f.badSync = true;
        break;
    case Fault::ExtraBytes:
        f.extraBytes = 10;
        break;
    case Fault::ShortReply:
        f.shortReply = 20;
        break;
    case Fault::WrongHardwareCode:
        f.hardwareCode = 12345;
        break;
    case Fault::ShortBlock:
        f.blockBytes = 100;
        break;
    case Fault::LongBlock:
        f.blockBytes = 140;
        break;
    case Fault::NoReplyToCode:
        f.noReplyTo = {kMainCode[int(cell.op)]};
        break;
    case Fault::JunkBurst:
        f.junkBurst = 40;
        break;
    case Fault::Vanish:
        // After the operation's first reply; a baud change has only one, so before it.
        f.vanishAfter = replies + (cell.op == Op::Startup ? 3 : cell.op == Op::BaudChange ? 0 : 1);
        break;
    }
    return f;
}

constexpr int kTypedTeach = 700;     // the value the operator sends
constexpr int kRecordSamples = 5;    // the recording's length
constexpr int kOperatorStopMs = 600; // RUN and VIDEO run this long unless a fault ends them
constexpr int kHangMs = 12000; // far beyond every time-out: an operation still busy then hangs
constexpr int kIdleTailMs = 500; // the operator looks at the result

} // namespace

class FaultMatrix : public ProgramFixture, public testing::WithParamInterface<Cell>
{
  protected:
    static sim::SimOptions matrixSensor()
    {
        sim::SimOptions options = sensor("MX-D5");
        options.state.scene.center = 512;
        options.state.scene.width = 200;
        options.state.scene.drift = 0;
        options.state.scene.noise = false;
        options.state.ram[0][sim::Para0::vthdMode] = 1; // automatic threshold: its curve is read
        return options;
    }
    QString recordPath() const { return dir.filePath(QStringLiteral("RECORD.DAT")); }

    // What the operator does before the operation's own click.
    void prepare(Op op);
    // The operation's click(s); returns when the operation has ended. A run or a video fetch
    // the fault does not end is stopped by the operator.
    void drive(Op op, bool operatorStops);
    // The sensor holds only what it held or what the operator meant it to hold.
    void checkSensor(Op op, const SensorMemory &before, const QString &shown);
    // The record file holds its header and whole lines only.
    void checkRecordFile(const QString &shown);

    std::vector<int> table;
};

void FaultMatrix::prepare(Op op)
{
    switch (op) {
    case Op::Send:
        click(pPA->TOGGBTN_Para2);
        typeInto(pPara2->NEDITTeach, QString::number(kTypedTeach));
        break;
    case Op::XFlash:
        table = readyFlashFile(int(sim::kFlashWords));
        break;
    case Op::Recording:
        setUpRecording(kRecordSamples, QStringLiteral("0"));
        break;
    case Op::Calibration:
        click(pPA->TOGGBTN_Calib);
        typeInto(pCalib->NUMObjectDiameter, QStringLiteral("1000"));
        break;
    case Op::BaudChange:
        click(pPA->TOGGBTNConnect);
        choose(pConn->DROPBaudRate, QStringLiteral("57600"));
        break;
    default:
        break;
    }
}

void FaultMatrix::drive(Op op, bool operatorStops)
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
    case Op::Run:
    case Op::Video: {
        QTimer operatorStop;
        operatorStop.setSingleShot(true);
        QObject::connect(&operatorStop, &QTimer::timeout, [] { click(pPA->BTNStop); });
        if (operatorStops)
            operatorStop.start(kOperatorStopMs);
        click(op == Op::Run ? pPA->BTNRun : pPA->BTNVideo);
        operatorStop.stop();
        break;
    }
    case Op::ThresholdSave:
        click(pPara2->CBTNSaveThreshold);
        break;
    case Op::Teach:
        click(pPara2->ButtonTeach);
        break;
    case Op::Calibration:
        calibrateAsTheOperatorDoes();
        break;
    case Op::XFlash:
        click(pCalib->BTNWriteXFLASH);
        break;
    case Op::Recording:
        click(pRec->CBTNStartRecord);
        break;
    case Op::BaudChange:
        click(pConn->CBTNChangeBaudRate);
        break;
    }
}

void FaultMatrix::checkSensor(Op op, const SensorMemory &before, const QString &shown)
{
    const SensorMemory after = memoryOf(*server);
    for (int set = 0; set < 2; ++set) {
        for (std::size_t w = 0; w < sim::kPayloadWords; ++w) {
            SCOPED_TRACE(testing::Message() << "set " << set << " word " << w);
            const bool teachWord = set == 0 && w == sim::Para0::teachValue;
            const bool slopeWord = set == 1 && isSlopeWord(w);
            if ((op == Op::Teach && teachWord) || (op == Op::Calibration && slopeWord))
                continue; // the sensor takes these itself
            if (op == Op::BaudChange && set == 1 && w == sim::Para1::rs232Baudrate) {
                // The sensor keeps its new rate; the old one where the command never reached it.
                EXPECT_TRUE(after.ram[set][w] == before.ram[set][w] || after.ram[set][w] == 3)
                    << after.ram[set][w];
                continue;
            }
            if (op == Op::Send && teachWord) {
                EXPECT_TRUE(after.ram[set][w] == before.ram[set][w] ||
                            after.ram[set][w] == kTypedTeach)
                    << after.ram[set][w];
                EXPECT_TRUE(after.eeprom[set][w] == before.eeprom[set][w] ||
                            after.eeprom[set][w] == kTypedTeach)
                    << after.eeprom[set][w];
                continue;
            }
            EXPECT_EQ(before.ram[set][w], after.ram[set][w]);
            EXPECT_EQ(before.eeprom[set][w], after.eeprom[set][w]);
        }
    }
    if (op == Op::XFlash) {
        const bool success = shown == QStringLiteral("X-FLASH Data successfully written!");
        for (std::size_t k = 0; k < sim::kFlashWords; ++k) {
            const uint16_t meant = LinearisationEntry(table[k]);
            ASSERT_TRUE(after.flash[k] == meant || (!success && after.flash[k] == before.flash[k]))
                << "entry " << k << ": " << after.flash[k];
        }
    } else {
        EXPECT_EQ(before.flash, after.flash);
    }
    if (op == Op::BaudChange) {
        EXPECT_TRUE(after.baudIndex == before.baudIndex || after.baudIndex == 3) << after.baudIndex;
        if (shown == QStringLiteral("Baudrate-change OK!")) {
            EXPECT_EQ(57600, ComBaudRate(1));
        }
    } else {
        EXPECT_EQ(before.baudIndex, after.baudIndex);
    }
}

void FaultMatrix::checkRecordFile(const QString &shown)
{
    const QList<QByteArray> lines = fileLines(recordPath());
    ASSERT_GE(lines.size(), kRecordHeaderLines);
    EXPECT_EQ("M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]", lines[kRecordHeaderLines - 1]);
    const QList<QByteArray> data = lines.mid(kRecordHeaderLines);
    for (const QByteArray &line : data)
        EXPECT_TRUE(wholeDataLine(line)) << line.toStdString();
    EXPECT_EQ(data.size(), CtrlValue(pRec->NUMRecCount)) << "every sample counted is in the file";
    if (shown == QStringLiteral("Data-Recorder completed successfully!")) {
        EXPECT_EQ(kRecordSamples, data.size());
    }
}

TEST_P(FaultMatrix, EndsWithItsTextAndWritesNothingWrong)
{
    const Cell cell = GetParam();
    const char *expected = kExpected[int(cell.op)][int(cell.fault)];
    ++tally->run;

    QTimer hang; // ends the operation only if nothing else did
    hang.setSingleShot(true);
    bool hung = false;
    QObject::connect(&hang, &QTimer::timeout, [&hung] {
        hung = true;
        click(pPA->BTNStop);
    });

    SensorMemory before;
    std::size_t from = 0;
    if (cell.op == Op::Startup) {
        sim::SimOptions options = matrixSensor();
        options.faults = faultsFor(cell, 0, 0);
        hang.start(kHangMs);
        startWith(options);
        hang.stop();
        before = memoryOf(*server);
    } else {
        startWith(matrixSensor());
        ASSERT_TRUE(matches(pPA->TEXTStatus->text(), kIdentity))
            << pPA->TEXTStatus->text().toStdString();
        prepare(cell.op);
        before = memoryOf(*server);
        from = server->frames().size();
        server->setFaults(faultsFor(cell, server->repliesSent(), int(server->frames().size())));
        hang.start(kHangMs);
        drive(cell.op, !endsTheLoop(expected));
        hang.stop();
    }
    EXPECT_FALSE(hung) << "the operation did not end by itself";
    const QString shown = pPA->TEXTStatus->text();

    EXPECT_LT(wakesWhileIdle(kIdleTailMs), kRestingWakes) << "the idle program spins";
    const auto frames = server->frames();
    EXPECT_TRUE(matches(shown, expected))
        << "shown: \"" << shown.toStdString() << "\", frames:" << codesSince(frames, from);
    if (cell.fault == Fault::ShortBlock || cell.fault == Fault::LongBlock) {
        EXPECT_GT(countFrames(frames, 9, from), 0) << "the operation reads data blocks";
    }
    if (cell.fault == Fault::NoReplyToCode) {
        EXPECT_GT(countFrames(frames, kMainCode[int(cell.op)], from), 0)
            << "the operation sends its code";
    }
    EXPECT_EQ(shown, pPA->TEXTStatus->text()) << "the text stays while the operator looks";
    checkSensor(cell.op, before, shown);
    if (cell.op == Op::Recording)
        checkRecordFile(shown);
    if (!HasFailure())
        ++tally->passed;
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, testing::ValuesIn(applicableCells()), cellName);
