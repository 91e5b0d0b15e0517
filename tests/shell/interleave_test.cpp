// One operation at a time: while one owns the line, another control pressed at its first or at a
// later exchange, with replies on time or 50 ms late, is handed over between two exchanges or
// refused. The sensor's memories hold only what the operator meant, the panels only what the
// sensor sent for their request, no text tells of a time-out or of a success that did not come,
// and no command ever leaves while another waits for its reply.
#include "program_fixture.h"

#include "data/link/status.h"
#include "data/procedures/linfile.h"
#include "data/parameters/record.h"
#include "protocol/exchange/operation.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"
#include "widgets/textreadout.h"

#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

namespace
{

enum class Op {
    Get,
    Send,
    Run,
    Video,
    Recording,
    Teach,
    XFlash,
    BaudChange,
    Connect,
    ThresholdSave,
    CalibrationStart,
    CalibrationSave
};
enum class Other { Get, Send, Run, Reset, Teach, Connect };

constexpr double kLateS = 0.05;
constexpr double kApartS = 0.04; // a late reply keeps two commands at least this far apart

const char *opName(Op op)
{
    static const char *const names[] = {
        "Get",    "Send",       "Run",     "Video",         "Recording",        "Teach",
        "XFlash", "BaudChange", "Connect", "ThresholdSave", "CalibrationStart", "CalibrationSave"};
    return names[int(op)];
}

const char *otherName(Other other)
{
    static const char *const names[] = {"Get", "Send", "Run", "Reset", "Teach", "Connect"};
    return names[int(other)];
}

// The frame at which the press comes: the operation's first command, or one of its later ones.
struct At {
    uint16_t code;
    int nth;
};

At pressAt(Op op, bool later)
{
    // The threshold save's later exchange is a block of its read-back; the calibration start's
    // a RUN of its live run; the calibration save is one exchange (the second calibration
    // command, after the start).
    static const At first[] = {{2, 1},   {1, 1},   {8, 1}, {9, 1},  {18, 1}, {6, 1},
                               {101, 1}, {190, 1}, {5, 1}, {13, 1}, {12, 1}, {12, 2}};
    static const At next[] = {{2, 2},   {1, 2},   {8, 3}, {9, 3}, {18, 3}, {2, 2},
                              {102, 3}, {190, 1}, {2, 2}, {9, 2}, {8, 3},  {12, 2}};
    return later ? next[int(op)] : first[int(op)];
}

// The operations that go on until STOP, and the command each repeats.
bool isLoop(Op op) { return op == Op::Run || op == Op::Video || op == Op::CalibrationStart; }
uint16_t loopCode(Op op) { return op == Op::Video ? 9 : 8; }
bool isCalibration(Op op) { return op == Op::CalibrationStart || op == Op::CalibrationSave; }

QAbstractButton *button(Other other)
{
    switch (other) {
    case Other::Get:
        return pPA->BTNGet;
    case Other::Send:
        return pPA->BTNSend;
    case Other::Run:
        return pPA->BTNRun;
    case Other::Reset:
        return pPA->ButtonReset;
    case Other::Teach:
        return pPara2->ButtonTeach;
    case Other::Connect:
        return pConn->CBTNTryToConnect;
    }
    return nullptr;
}

// The frames that show a control's press was carried out whole, after frame `from`.
bool carriedOut(const std::vector<sim::LoggedFrame> &frames, Other other, std::size_t from)
{
    const auto has = [&](uint16_t code, int arg) {
        return std::any_of(frames.begin() + long(std::min(from, frames.size())), frames.end(),
                           [&](const sim::LoggedFrame &f) {
                               return f.code == code && (arg < 0 || f.arg == arg);
                           });
    };
    switch (other) {
    case Other::Get:
        return has(2, 0) && has(2, 1);
    case Other::Send:
        return has(1, 0) && has(1, 1);
    case Other::Run:
        return has(8, -1);
    case Other::Reset:
        return has(11, -1);
    case Other::Teach:
        return has(6, -1);
    case Other::Connect:
        return has(5, -1) && has(7, -1);
    }
    return false;
}

struct Case {
    Op op;
    Other other;
};

void PrintTo(const Case &c, std::ostream *os) { *os << opName(c.op) << "_" << otherName(c.other); }

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (Op op : {Op::Get, Op::Send, Op::Run, Op::Video, Op::Recording, Op::Teach, Op::XFlash,
                  Op::BaudChange, Op::Connect, Op::ThresholdSave, Op::CalibrationStart,
                  Op::CalibrationSave})
        for (Other other :
             {Other::Get, Other::Send, Other::Run, Other::Reset, Other::Teach, Other::Connect})
            all.push_back({op, other});
    return all;
}

} // namespace

class Interleaving : public ProgramFixture, public testing::WithParamInterface<Case>
{
  protected:
    // Starts the operation as the operator does; returns when it has ended.
    void startOperation(Op op)
    {
        switch (op) {
        case Op::Get:
            click(pPA->BTNGet);
            break;
        case Op::Send:
            click(pPA->BTNSend);
            break;
        case Op::Run:
            click(pPA->BTNRun);
            break;
        case Op::Video:
            click(pPA->BTNVideo);
            break;
        case Op::Recording:
            setUpRecording(12, QStringLiteral("0.02"));
            click(pRec->CBTNStartRecord);
            break;
        case Op::Teach:
            click(pPA->TOGGBTN_Para2);
            click(pPara2->ButtonTeach);
            break;
        case Op::XFlash:
            click(pPA->TOGGBTN_Calib);
            click(pCalib->BTNWriteXFLASH);
            break;
        case Op::BaudChange:
            choose(pConn->DROPBaudRate, QStringLiteral("57600"));
            click(pConn->CBTNChangeBaudRate);
            break;
        case Op::Connect:
            click(pConn->CBTNTryToConnect);
            break;
        case Op::ThresholdSave:
            // The sensor's threshold is automatic: the save button acts.
            click(pPA->TOGGBTN_Para2);
            click(pPara2->CBTNSaveThreshold);
            break;
        case Op::CalibrationStart:
            // The live run of the calibration mode goes on until STOP.
            click(pPA->TOGGBTN_Calib);
            click(pCalib->CheckStep1);
            break;
        case Op::CalibrationSave: {
            // Into the calibration mode and the object accepted as the operator does, then saved.
            click(pPA->TOGGBTN_Calib);
            {
                ClickWhenEnabled accept(pCalib->ButtonAcceptObject1);
                click(pCalib->CheckStep1);
                ASSERT_TRUE(accept.clicked()) << "the sensor went into its calibration mode";
            }
            ASSERT_TRUE(pCalib->ButtonSaveCalValues->isEnabled());
            click(pCalib->ButtonSaveCalValues);
            break;
        }
        }
    }

    void runOnce(const Case &c, bool later, bool late)
    {
        SCOPED_TRACE(testing::Message() << (later ? "later exchange" : "first exchange")
                                        << (late ? ", replies 50 ms late" : ", replies on time"));
        sim::SimOptions options = sensor("MX-D5");
        // X-FLASH: the clear and the first blocks late, not all 257 exchanges.
        if (late && c.op == Op::XFlash) {
            options.faults.lateReplyToStep.push_back({101, -1, 1, kLateS});
            for (int n = 1; n <= 8; ++n)
                options.faults.lateReplyToStep.push_back({102, -1, n, kLateS});
        } else if (late) {
            options.replyDelayS = kLateS;
        }
        if (c.op == Op::ThresholdSave)
            options.state.ram[0][sim::Para0::vthdMode] = 1;
        popups.clear();
        startWith(options);
        ASSERT_TRUE(pPA->BTNGet->isEnabled()) << "the start-up accepted the sensor";
        if (c.op == Op::XFlash) {
            readyFlashFile();
        }
        if (c.op == Op::BaudChange || c.op == Op::Connect || c.other == Other::Connect) {
            click(pPA->TOGGBTNConnect);
            ASSERT_TRUE(pConn->isVisible());
        }
        const SensorMemory before = memoryOf(*server);
        const std::size_t start = server->frames().size();
        const At at = pressAt(c.op, later);

        std::vector<QString> shown;
        QObject::connect(pPA->TEXTStatus, &TextReadout::textChanged,
                         [&shown](const QString &t) { shown.push_back(t); });
        // Outlives this run: the look for the press may still be pending when a run fails.
        struct Press {
            bool done = false;
            bool dimmed = false;
            std::size_t at = 0;
            sim::SimServer *server = nullptr;
        };
        const auto press = std::make_shared<Press>();
        press->server = server.get();
        QAbstractButton *other = button(c.other);
        // Pressed as soon as the sensor has the operation's frame, while its reply is due.
        when([press, at, start] {
                 return !press->server ||
                        countFrames(press->server->frames(), at.code, start) >= at.nth;
             },
             [press, other] {
                 if (!press->server)
                     return;
                 press->at = press->server->frames().size();
                 press->dimmed = !other->isEnabled();
                 press->done = true;
                 click(other);
             });
        const struct Forget {
            std::shared_ptr<Press> press;
            ~Forget() { press->server = nullptr; }
        } forget{press};
        // A loop goes on until the press has been dealt with and a few more of its exchanges.
        // A run the press started (it came once the operation had ended) is stopped likewise.
        std::unique_ptr<StopWhen> stop;
        if (isLoop(c.op) || c.other == Other::Run)
            stop = std::make_unique<StopWhen>([press, c] {
                if (!press->done || !press->server)
                    return false;
                const auto frames = press->server->frames();
                const bool loop = isLoop(c.op);
                return (loop && countFrames(frames, loopCode(c.op), press->at) >= 3) ||
                       (c.other == Other::Run && countFrames(frames, 8, press->at) >= 3);
            });
        startOperation(c.op);
        ASSERT_TRUE(QTest::qWaitFor([&] { return press->done; }, 20000)) << "the operation ran";
        const bool dimmedAtPress = press->dimmed;
        const std::size_t pressedAt = press->at;
        ASSERT_TRUE(QTest::qWaitFor([] { return !LineOwned(); }, 30000)) << "everything ended";
        ASSERT_TRUE(lineSettled(*server));
        if (stop) {
            EXPECT_FALSE(stop->guardFired());
        }

        const std::vector<sim::LoggedFrame> frames = server->frames();
        // Nothing timed out or was taken from another request: the sensor answered everything.
        for (const QString &t : shown) {
            EXPECT_FALSE(t.contains(QLatin1String("Timeout"))) << t.toStdString();
            EXPECT_FALSE(t.contains(QLatin1String("another program"))) << t.toStdString();
        }
        // The press was carried out whole, or refused and told, or the control was dimmed.
        const QString refused = QStringLiteral(" not started!");
        const bool told = std::any_of(shown.begin(), shown.end(),
                                      [&](const QString &t) { return t.endsWith(refused); });
        EXPECT_TRUE(carriedOut(frames, c.other, pressedAt) || told || dimmedAtPress);
        // No command left while another waited for its late reply.
        if (late) {
            const sim::LoggedFrame *previous = nullptr;
            const std::size_t checked = c.op == Op::XFlash ? std::min(frames.size(), start + 9)
                                                           : frames.size();
            for (std::size_t i = start; i < checked; ++i) {
                if (frames[i].code == 0)
                    continue; // the dummy frame asks nothing
                if (previous) {
                    EXPECT_GE(frames[i].timeS - previous->timeS, kApartS)
                        << "command " << frames[i].code << " after " << previous->code;
                }
                previous = &frames[i];
            }
        }
        // The memories hold what the operator meant: the values read at start-up (a SEND sends
        // them back), a taught set point, a flash written whole with the file's table.
        const SensorMemory after = memoryOf(*server);
        EXPECT_EQ(before.eeprom, after.eeprom);
        for (int set = 0; set < 2; ++set)
            for (std::size_t w = 0; w < sim::kPayloadWords; ++w) {
                if (set == 0 && w == sim::Para0::teachValue)
                    continue; // a teach moves it
                if (set == 1 && w == sim::Para1::rs232Baudrate)
                    continue; // a baud change moves it
                if (set == 1 && isCalibration(c.op) && isSlopeWord(w))
                    continue; // the calibration's slopes
                if (set == 0 && isCalibration(c.op) && w == sim::Para0::evalMode) {
                    // The panel shows the width mode while calibrating: a SEND or teach that
                    // reads the panels then sends it, as the operator sees it.
                    EXPECT_TRUE(after.ram[0][w] == before.ram[0][w] || after.ram[0][w] == 2)
                        << after.ram[0][w];
                    continue;
                }
                EXPECT_EQ(before.ram[set][w], after.ram[set][w]) << "set " << set << " word " << w;
            }
        if (c.op == Op::XFlash) {
            const std::vector<int> table = tableValues(2048);
            int meant = 0;
            for (std::size_t k = 0; k < sim::kFlashWords; ++k)
                meant += after.flash[k] == LinearisationEntry(uint16_t(table[k]));
            EXPECT_EQ(int(sim::kFlashWords), meant);
            EXPECT_EQ(QStringLiteral("X-FLASH Data successfully written!"), pPA->TEXTStatus->text());
        } else {
            EXPECT_EQ(before.flash, after.flash);
        }
        // The record holds the sets the sensor sent for their own requests.
        for (uint16_t set : {0, 1}) {
            CopyVarsToPP(set);
            for (std::size_t w = 0; w < sim::kPayloadWords; ++w)
                if (set == 0 || w != sim::Para1::rs232Baudrate) { // taken by a baud change
                    EXPECT_EQ(after.ram[set][w], pp[w]) << "record set " << set << " word " << w;
                }
        }
        ShutdownProgram();
        server.reset();
    }
};

TEST_P(Interleaving, OneOperationOwnsTheLine)
{
    for (bool later : {false, true})
        for (bool late : {false, true})
            runOnce(GetParam(), later, late);
}

INSTANTIATE_TEST_SUITE_P(EachPair, Interleaving, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                             return std::string(opName(info.param.op)) + "_" +
                                    otherName(info.param.other);
                         });
