// The connection popup against the simulated sensor: try, accept, discard, the
// sensor's baud-rate change, a start without a sensor, a device that vanishes,
// and a USB adapter picked from the device list.
#include "program_fixture.h"

#include "data/link/status.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/serial/serialdevices.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "subsystems/line/connsettings.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstring>

namespace
{

// True only if all six buttons are disabled. It is not the opposite of sensorButtonsFree(): with
// only some buttons enabled both give false, so a half-released panel fails whichever of the two a
// test expects.
bool sensorButtonsDimmed()
{
    // The buttons are cast to one common type because a braced list in a range-for must hold
    // elements of a single type.
    for (const QWidget *w :
         {static_cast<QWidget *>(pPA->BTNRun), static_cast<QWidget *>(pPA->BTNGet),
          static_cast<QWidget *>(pPA->BTNVideo), static_cast<QWidget *>(pPA->BTNSend),
          static_cast<QWidget *>(pPA->ButtonReset), static_cast<QWidget *>(pPara2->ButtonTeach)})
        if (w->isEnabled())
            return false;
    return true;
}

bool sensorButtonsFree()
{
    return buttonsIdle() && pPA->BTNSend->isEnabled() && pPA->ButtonReset->isEnabled();
}

// Reads the status line of the main panel. The popup repeats it in TEXTConnStatus, which tests
// compare separately where both must agree.
QString status()
{
    return pPA->TEXTStatus->text();
}

} // namespace

class ConnectionPopup : public ProgramFixture
{
  protected:
    // The second sensor is held until the base class has finished its own teardown. The device
    // folders and the sysfs root are set outside the fixture object, so they are put back here;
    // otherwise the next test would still look into this test's folders.
    void TearDown() override
    {
        ProgramFixture::TearDown();
        second.reset();
        SetExtraDeviceFolders({});
        SetSysfsRoot(QStringLiteral("/sys"));
    }
    // ASSERT_TRUE leaves only this helper, not the test that called it: if the popup stays closed,
    // the failure is recorded and the test runs on.
    void openPopup()
    {
        click(pPA->TOGGBTNConnect);
        ASSERT_TRUE(pConn->isVisible());
    }
    // Ends and starts the program while the simulated sensor keeps running, so whatever the new
    // run knows about the connection comes from what was stored.
    void restart()
    {
        ShutdownProgram();
        startResult = StartProgram();
    }
    // The variant differs from the MX-D5 that the tests use as first sensor, so the identity in
    // the status line tells which of the two answered. The caller owns the result and must keep it
    // for as long as the port is to exist.
    std::unique_ptr<sim::SimServer> startSecondSensor(int port, const char *variant = "MX-D8")
    {
        auto s = std::make_unique<sim::SimServer>(sensor(variant));
        std::string error;
        EXPECT_TRUE(s->start(dir.path().toStdString(), port, &error)) << error;
        return s;
    }
    // The sensor comes (back) on COM1; the operator presses Try to connect in the popup.
    void plugInSensorAndTryToConnect()
    {
        // An entry left under this name would stand in the way of the new one. When there is none,
        // remove() just returns false, so the helper also serves a start without a sensor.
        QFile::remove(dir.filePath("COM1"));
        server = std::make_unique<sim::SimServer>(sensor("MX-D5"));
        std::string error;
        ASSERT_TRUE(server->start(dir.path().toStdString(), 1, &error)) << error;
        openPopup();
        click(pConn->CBTNTryToConnect);
        EXPECT_TRUE(status().startsWith("ORBEX-MX-D5")) << status().toStdString();
    }
    // The folder of stable by-id names the program looks in besides its own.
    QString byIdFolder() const { return dir.filePath(QStringLiteral("by-id")); }
    // A sensor started in a folder of its own whose adapter appears under the stable by-id name
    // `name`, as udev makes one for a USB adapter; then the program starts set to port 250,
    // behind which there is nothing.
    void startWithAdapterById(std::unique_ptr<sim::SimServer> &adapter, const char *variant,
                              const QString &name)
    {
        // The sensor is handed back through a reference because ASSERT macros need a function that
        // returns void. For the same reason callers wrap the call in ASSERT_NO_FATAL_FAILURE, or
        // they would go on after a failed setup.
        adapter = std::make_unique<sim::SimServer>(sensor(variant));
        std::string error;
        // The simulator makes its port 1 below "sim" and not in the test's main folder, so the
        // adapter is meant to be found by its by-id name and not by the number 1.
        ASSERT_TRUE(adapter->start(dir.filePath(QStringLiteral("sim")).toStdString(), 1, &error))
            << error;
        ASSERT_TRUE(QDir().mkpath(byIdFolder()));
        ASSERT_TRUE(QFile::link(QString::fromStdString(adapter->devicePath()),
                                byIdFolder() + '/' + name));
        // The folder and the ini file must both be in place before StartProgram(), since the start
        // already tries the stored port.
        SetExtraDeviceFolders({byIdFolder()});
        QFile ini(dir.filePath("MX-Tracer.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[CONNECTION]\nCOM Port = 250\n"); // nothing behind port 250
        ini.close();
        startResult = StartProgram();
    }
    // Holds the other sensor or the adapter of a test. As a member it outlives the test body, so
    // it is still there while the program is shut down.
    std::unique_ptr<sim::SimServer> second;
};

// Takes each rate through the whole path: pick, try, accept, ini file, restart. For "57600" the
// index is 3, the port runs at 57600 after the try, the file holds "BAUDRATE = 3", and the
// restarted program opens at 57600 again.
TEST_F(ConnectionPopup, ABaudRatePickedByItsTextIsStoredAsItsIndexAndUsedAtTheNextStart)
{
    startWith(sensor("MX-D5"));
    const QStringList shown = {"9600", "19200", "38400", "57600", "115200"};
    for (int index = 0; index < shown.size(); ++index) {
        SCOPED_TRACE(shown[index].toStdString());
        openPopup();
        // Checked in every round: an accept in the round before must not leave the button enabled
        // for the next opening.
        EXPECT_FALSE(pConn->CBTNAcceptComSetting->isEnabled()) << "dimmed until a try succeeds";
        choose(pConn->DROPBaudRate, shown[index]);
        EXPECT_EQ(index, CtrlValue(pConn->DROPBaudRate));
        click(pConn->CBTNTryToConnect);
        // The rate is already in use after the try, before anything is accepted or stored.
        EXPECT_EQ(shown[index].toLong(), ComBaudRate(1));
        ASSERT_TRUE(pConn->CBTNAcceptComSetting->isEnabled()) << status().toStdString();
        click(pConn->CBTNAcceptComSetting);
        EXPECT_FALSE(pConn->isVisible());
        EXPECT_FALSE(pPA->TOGGBTNConnect->isChecked());
        // The line end belongs to the search text, so that an index is not matched as the
        // beginning of a longer number.
        EXPECT_TRUE(contents(appini_pathname)
                        .contains(QStringLiteral("BAUDRATE = %1\r\n").arg(index).toLatin1()));

        restart();
        EXPECT_EQ(shown[index].toLong(), ComBaudRate(1));
        EXPECT_EQ(shown[index], pConn->DROPBaudRate->currentText());
        EXPECT_TRUE(sensorButtonsFree());
    }
}

// With the IP type and no address, try tells what is missing and leaves the open line alone.
TEST_F(ConnectionPopup, WithTheIpTypeAndNoAddressTryTellsWhatIsMissing)
{
    startWith(sensor("MX-D5"));
    openPopup();
    choose(pConn->DROPCommType, QStringLiteral("TCP/IP"));
    EXPECT_TRUE(pConn->EDITIpAdress->isVisible());
    EXPECT_TRUE(pConn->STRINGIpPort->isVisible());
    EXPECT_TRUE(pConn->CHECKRfc2217->isVisible());
    EXPECT_FALSE(pConn->NUMrs232comport->isVisible());
    EXPECT_TRUE(pConn->DROPBaudRate->isVisible()) << "the converter's rate to the sensor";
    // Counted just before the try. The same count afterwards shows that the refused try sent
    // nothing over the serial line that is still open.
    const std::size_t frames = server->frames().size();
    click(pConn->CBTNTryToConnect);
    EXPECT_EQ("Enter the address of the converter: a host name, an IPv4 or an IPv6 address",
              status());
    EXPECT_EQ(status(), pConn->TEXTConnStatus->text());
    EXPECT_EQ(frames, server->frames().size());
    EXPECT_TRUE(ComIsOpen(1));
    EXPECT_TRUE(sensorButtonsFree());

    // Going back to the serial type must swap the fields again, so the form follows the choice in
    // both directions.
    choose(pConn->DROPCommType, QStringLiteral("RS-232"));
    EXPECT_TRUE(pConn->NUMrs232comport->isVisible());
    EXPECT_FALSE(pConn->EDITIpAdress->isVisible());
    EXPECT_FALSE(pConn->CHECKRfc2217->isVisible());
}

// Several tries in one opening of the popup, the last to a port where no sensor answers (which
// takes that port's numbers as the "old" ones): Discard still returns to the connection that was in
// use when the popup opened.
TEST_F(ConnectionPopup, DiscardAfterSeveralTriesReturnsToTheConnectionAtOpen)
{
    startWith(sensor("MX-D5"));
    second = startSecondSensor(2);
    sim::SimOptions silent = sensor("MX-D5");
    // The port exists and opens but nothing answers. The try therefore ends in the time-out text
    // and not in "No serial port found".
    silent.faults.silent = true;
    auto third = std::make_unique<sim::SimServer>(silent);
    std::string error;
    ASSERT_TRUE(third->start(dir.path().toStdString(), 3, &error)) << error;
    openPopup();
    typeInto(pConn->NUMrs232comport, QStringLiteral("2")); // Return tries it
    EXPECT_TRUE(status().startsWith("ORBEX-MX-D8")) << status().toStdString();
    // Return tries port 3 and the click tries it once more. The second try starts with port 3
    // already as the previous setting, which is the case where the connection from the opening
    // could be lost.
    typeInto(pConn->NUMrs232comport, QStringLiteral("3"));
    click(pConn->CBTNTryToConnect);
    EXPECT_EQ("Timeout-RS-232...", status());

    click(pConn->CBTNDiscardComSetting);
    EXPECT_FALSE(pConn->isVisible());
    // Port 1 was in use at the opening; port 2, the last one that answered, must not be taken
    // instead.
    EXPECT_EQ(1, CtrlValue(pConn->NUMrs232comport));
    EXPECT_FALSE(ComIsOpen(2));
    EXPECT_FALSE(ComIsOpen(3));
    EXPECT_TRUE(ComIsOpen(1));
    EXPECT_TRUE(status().startsWith("ORBEX-MX-D5")) << status().toStdString();
    const std::size_t frames = server->frames().size();
    click(pPA->BTNGet);
    EXPECT_EQ(frames + 3, server->frames().size()) << "dummy frame and both sets";
    EXPECT_EQ("Parameter-frame received! - Line Ok!", status());
}

// Discard after a try returns to the connection from before: the tried port is closed, the
// first sensor is connected again, and commands reach it, the one the popup names.
TEST_F(ConnectionPopup, DiscardAfterASuccessfulTryReturnsToTheConnectionFromBefore)
{
    startWith(sensor("MX-D5"));
    second = startSecondSensor(2);
    openPopup();
    // Return already tries port 2 at the old rate; the click below tries it again at 38400. Port
    // and rate then both differ from the start, so Discard has two values to restore.
    typeInto(pConn->NUMrs232comport, QStringLiteral("2"));
    choose(pConn->DROPBaudRate, QStringLiteral("38400"));
    click(pConn->CBTNTryToConnect);
    EXPECT_TRUE(status().startsWith("ORBEX-MX-D8")) << status().toStdString();
    EXPECT_FALSE(ComIsOpen(1)) << "the old port is closed by the try";
    EXPECT_TRUE(pConn->CBTNAcceptComSetting->isEnabled());

    click(pConn->CBTNDiscardComSetting);
    EXPECT_FALSE(pConn->isVisible());
    EXPECT_FALSE(pPA->TOGGBTNConnect->isChecked());
    EXPECT_EQ(1, CtrlValue(pConn->NUMrs232comport));
    EXPECT_EQ(QStringLiteral("19200"), pConn->DROPBaudRate->currentText());
    EXPECT_FALSE(pConn->CBTNAcceptComSetting->isEnabled());
    EXPECT_FALSE(ComIsOpen(2)) << "the tried port is closed";
    EXPECT_EQ(19200, ComBaudRate(1)) << "the port from before is open again";
    EXPECT_TRUE(status().startsWith("ORBEX-MX-D5")) << status().toStdString();

    // Commands reach the first sensor, none the tried one.
    const std::size_t frames = server->frames().size();
    // Both counts are taken after Discard has reconnected, so only the frames of the GET that
    // follows are compared.
    const std::size_t tried = second->frames().size();
    click(pPA->BTNGet);
    EXPECT_EQ(frames + 3, server->frames().size()) << "dummy frame and both sets";
    EXPECT_EQ(tried, second->frames().size());
    EXPECT_EQ("Parameter-frame received! - Line Ok!", status());
}

// Without a connection before, Discard after a try leaves none and says so; a port link that
// picking a device made goes again and the list shows no pick.
TEST_F(ConnectionPopup, DiscardAfterATryWithoutAConnectionBeforeLeavesNoneAndTakesBackTheLink)
{
    // Port 250 leads nowhere, so the program starts without a connection and Discard has none to
    // go back to.
    ASSERT_NO_FATAL_FAILURE(startWithAdapterById(
        second, "MX-D8", QStringLiteral("usb-ORBEX_Test_Adapter_C3D4-if00-port0")));
    ASSERT_EQ("No serial port found", status());

    openPopup();
    choose(pConn->DROPPortDevice, QStringLiteral("usb-ORBEX_Test_Adapter_C3D4"), Qt::MatchContains);
    // The pick puts a number of the program's choosing into the field. It is read from there, not
    // assumed, and names the link to look for, ports/COM and the number.
    const int port = CtrlValue(pConn->NUMrs232comport);
    const QString link = dir.filePath(QStringLiteral("ports/COM%1").arg(port));
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    click(pConn->CBTNTryToConnect);
    ASSERT_TRUE(status().startsWith("ORBEX-MX-D8")) << status().toStdString();

    click(pConn->CBTNDiscardComSetting);
    EXPECT_FALSE(ComIsOpen(port));
    EXPECT_EQ("Try discarded - no connection", status());
    EXPECT_EQ(status(), pConn->TEXTConnStatus->text());
    EXPECT_TRUE(sensorButtonsDimmed());
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link made by the pick is gone";
    // The field returns to the number from the ini file, even though that port never worked.
    EXPECT_EQ(250, CtrlValue(pConn->NUMrs232comport));
    EXPECT_EQ(0, pConn->DROPPortDevice->currentIndex()) << "no pick is shown";
    const std::size_t frames = second->frames().size();
    click(pPA->BTNGet);
    EXPECT_EQ(frames, second->frames().size()) << "nothing reaches the discarded sensor";
}

// A successful try enables Accept, then the port number is changed without trying it. Accept
// stores the new number, while the open connection stays on port 1 until the next try or start.
TEST_F(ConnectionPopup, AcceptWithoutAnotherTryWritesTheSettingsOnly)
{
    startWith(sensor("MX-D5"));
    openPopup();
    click(pConn->CBTNTryToConnect);
    ASSERT_TRUE(pConn->CBTNAcceptComSetting->isEnabled());
    // Typed and left with Tab: Return in the field would try the port.
    pConn->NUMrs232comport->setFocus();
    // Ctrl+A selects the old number so that the 7 replaces it; otherwise the digit would be added
    // to the 1.
    QTest::keyClick(pConn->NUMrs232comport, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(pConn->NUMrs232comport, QStringLiteral("7"));
    QTest::keyClick(pConn->NUMrs232comport, Qt::Key_Tab);
    EXPECT_EQ(7, CtrlValue(pConn->NUMrs232comport));
    EXPECT_TRUE(pConn->labelPortDevice->text().contains("missing"))
        << pConn->labelPortDevice->text().toStdString();
    click(pConn->CBTNAcceptComSetting);
    // Port 7 is stored although no device is behind it. BAUDRATE = 1 is the index of 19200, the
    // rate in use.
    EXPECT_TRUE(
        contents(appini_pathname).startsWith("[CONNECTION]\r\nCOM Port = 7\r\nBAUDRATE = 1\r\n"));
    EXPECT_TRUE(ComIsOpen(1));
    const std::size_t frames = server->frames().size();
    click(pPA->BTNGet);
    EXPECT_EQ(frames + 3, server->frames().size()) << "the port in use is not changed";
}

TEST_F(ConnectionPopup, EscapeActsAsDiscard)
{
    startWith(sensor("MX-D5"));
    openPopup();
    typeInto(pConn->NUMrs232comport, QStringLiteral("12"));
    // The key goes to the number field, where an operator would press it, so the test also shows
    // that the field does not swallow Escape.
    pConn->NUMrs232comport->setFocus();
    QTest::keyClick(pConn->NUMrs232comport, Qt::Key_Escape);
    EXPECT_FALSE(pConn->isVisible());
    EXPECT_FALSE(pPA->TOGGBTNConnect->isChecked());
    EXPECT_EQ(1, CtrlValue(pConn->NUMrs232comport));
}

// Sends the sensor the command for a new rate and checks what rate the program's own port has
// afterwards: the new one if the sensor answered, the old one if it did not, and none if the port
// could not be opened again.
TEST_F(ConnectionPopup, SensorBaudRateChange)
{
    struct Case {
        const char *name;
        bool answered;
        bool removeLink; // the device is gone when the port is reopened
        const char *status;
        long baudAfter; // 0: port closed
    };
    const Case cases[] = {
        {"answered", true, false, "Baudrate-change OK!", 57600},
        {"unanswered", false, false, "Timeout: changing RS-232-baudrate...", 19200},
        {"reopen fails", true, true, "No serial port found", 0},
    };
    // The number is also written out in the ini text and in the name COM200 below; all three must
    // be changed together.
    constexpr int kPort = 200; // no /dev/ttyS199 behind it once the link is gone
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile ini(dir.filePath("MX-Tracer.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[CONNECTION]\nCOM Port = 200\n");
        ini.close();
        sim::SimOptions options = sensor("MX-D5");
        // The simulator still receives frame 190 but does not answer it. The program cannot know
        // that the sensor switched, so the port has to remain at 19200.
        if (!c.answered)
            options.faults.noReplyTo = {190};
        server = std::make_unique<sim::SimServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server->start(dir.path().toStdString(), kPort, &error)) << error;
        startResult = StartProgram();
        ASSERT_TRUE(sensorButtonsFree());

        openPopup();
        choose(pConn->DROPBaudRate, QStringLiteral("57600"));
        // Only the name is removed; the port that is already open keeps working. The command is
        // therefore still sent and answered, and the failure comes when the port is opened again
        // at the new rate.
        if (c.removeLink)
            QFile::remove(dir.filePath("COM200"));
        // Frames of the start are left out of the count, so exactly one frame 190 must come from
        // the click.
        const std::size_t from = server->frames().size();
        click(pConn->CBTNChangeBaudRate);
        const auto frames = server->frames();
        ASSERT_EQ(1, countFrames(frames, 190, from));
        EXPECT_EQ(190, frames.back().code);
        // The frame carries the index of the rate and not the rate itself: 57600 is entry 3,
        // counted from 0.
        EXPECT_EQ(3, frames.back().arg);
        EXPECT_EQ(c.status, status());
        EXPECT_EQ(c.status, pConn->TEXTConnStatus->text());
        EXPECT_EQ(c.baudAfter, ComBaudRate(kPort));
        if (c.baudAfter == 57600) {
            click(pConn->CBTNTryToConnect);
            EXPECT_TRUE(status().startsWith("ORBEX-MX-D5")) << "the sensor answers at its new rate";
        }
        // The program goes first, so that it does not meet a vanished device while it is still
        // running, and the next case starts afresh on the same port.
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(ConnectionPopup, NoSensorAtStartThenTryToConnect)
{
    startWithoutSensor();
    EXPECT_EQ("No serial port found", status());
    EXPECT_TRUE(sensorButtonsDimmed());
    click(pPA->BTNStop);
    EXPECT_TRUE(sensorButtonsDimmed()) << "STOP frees nothing without a sensor";

    plugInSensorAndTryToConnect();
    EXPECT_TRUE(sensorButtonsFree());
    EXPECT_TRUE(pConn->CBTNAcceptComSetting->isEnabled());
}

TEST_F(ConnectionPopup, EveryFailedStartStepLeavesTheSensorButtonsDimmed)
{
    struct Case {
        const char *name;
        // Each case spoils one thing in otherwise good options. The lambdas capture nothing, so
        // they convert to this plain function pointer.
        void (*change)(sim::SimOptions &);
        // The popup opens by itself when the line is silent or its sync word is wrong. When a
        // later step fails, such as the identity, the hardware information or the firmware
        // version, it stays closed.
        bool popupOpens;
    };
    const Case cases[] = {
        {"silent line", [](sim::SimOptions &o) { o.faults.silent = true; }, true},
        {"wrong sync word", [](sim::SimOptions &o) { o.faults.badSync = true; }, true},
        {"no identity", [](sim::SimOptions &o) { o.faults.noReplyTo = {7}; }, false},
        {"foreign identity", [](sim::SimOptions &o) { o.state.identity = "SOMETHING ELSE"; },
         false},
        {"no hardware information", [](sim::SimOptions &o) { o.faults.noReplyTo = {10}; }, false},
        {"old firmware", [](sim::SimOptions &o) { o.state.softversion = 309; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options = sensor("MX-D5");
        c.change(options);
        startWith(options);
        EXPECT_TRUE(sensorButtonsDimmed());
        EXPECT_EQ(c.popupOpens, pConn->isVisible());
        click(pPA->BTNStop);
        EXPECT_TRUE(sensorButtonsDimmed()) << "STOP frees nothing after a refusal";
        ShutdownProgram();
        server.reset();
    }
}

// The parameter names the operation that is running when the adapter is pulled out.
class LostDevice : public ConnectionPopup, public testing::WithParamInterface<const char *>
{
};

// Pulls the device out in the middle of an operation and checks four things: the operation ends by
// itself, the text stays, the program goes idle, and a new sensor on the same port can be
// connected.
TEST_P(LostDevice, TheLoopEndsTheTextStaysAndTryToConnectRecovers)
{
    const std::string what = GetParam();
    // Replies of the operation before the adapter is pulled.
    const int repliesBeforeLoss = what == "GET" ? 1 : what == "VIDEO" ? 3 : 5;
    sim::SimOptions options = sensor("MX-D5");
    // The simulator counts replies from its start, so those of the program's start are added. For
    // GET the device goes after one reply beyond the start, for VIDEO after three.
    options.faults.vanishAfter = kStartupReplies + repliesBeforeLoss;
    startWith(options);
    ASSERT_TRUE(sensorButtonsFree());

    // For "recording" and "X-FLASH" this gives BTNGet only for the moment; the branches below
    // replace it once their panel or file is ready.
    QAbstractButton *button = what == "RUN"     ? pPA->BTNRun
                              : what == "VIDEO" ? pPA->BTNVideo
                                                : pPA->BTNGet;
    const QString recordPath = dir.filePath(QStringLiteral("RECORD.DAT"));
    std::vector<int> table;
    if (what == "recording") {
        click(pPA->TOGGBTN_Recorder);
        // 1000 samples are far more than the five replies allowed, so the loss falls within the
        // recording and not after its end.
        typeInto(pRec->NUMsample, QStringLiteral("1000"));
        typeInto(pRec->NUMinctime, QStringLiteral("0"));
        button = pRec->CBTNStartRecord;
    } else if (what == "X-FLASH") {
        table = readyFlashFile();
        button = pCalib->BTNWriteXFLASH;
    }
    QTimer unnoticed; // stops the operation only if the loss went unnoticed
    unnoticed.setSingleShot(true);
    bool stoppedByGuard = false;
    QObject::connect(&unnoticed, &QTimer::timeout, [&stoppedByGuard] {
        stoppedByGuard = true;
        click(pPA->BTNStop);
    });
    // The timer must run before the click, because the click returns only when the operation has
    // ended.
    unnoticed.start(15000); // far beyond every reply time-out
    click(button);          // returns when the operation has ended
    unnoticed.stop();
    EXPECT_FALSE(stoppedByGuard) << "the loss ends the operation";
    EXPECT_FALSE(ComIsOpen(1));
    // A write cut short leaves the flash erased: the text says so, and what to do.
    const QString lost = what == "X-FLASH"
                             ? QStringLiteral("RS-232 device lost - X-FLASH erased, 5 of 256 "
                                              "block(s) sent: connect and write again!")
                             : QStringLiteral("RS-232 device lost - port closed!");
    EXPECT_EQ(lost, status());
    EXPECT_TRUE(sensorButtonsDimmed());
    if (what == "recording") {
        // The header lines are skipped. Five replies before the loss must give five data lines,
        // each of them complete.
        const QList<QByteArray> data = fileLines(recordPath).mid(kRecordHeaderLines);
        EXPECT_EQ(repliesBeforeLoss, data.size()) << "every sample before the loss is kept";
        for (const QByteArray &line : data)
            EXPECT_TRUE(wholeDataLine(line)) << line.toStdString();
    }

    // Longer than any reply time-out; a program polling the closed port would wake on and on.
    EXPECT_LT(wakesWhileIdle(2000), kRestingWakes) << "an idle program with a lost device";
    EXPECT_EQ(lost, status()) << "nothing replaces the text";
    // A program that went on using the closed port would report an error on each attempt; the
    // small limit shows that it stopped.
    EXPECT_LT(ComErrorReportCount(), 10);

    // The old simulator is ended before the helper puts a new one on COM1.
    server.reset();
    plugInSensorAndTryToConnect();
    EXPECT_TRUE(ComIsOpen(1));
    EXPECT_TRUE(sensorButtonsFree());
}

// These strings are compared in the test body. A new one without a branch of its own would press
// BTNGet and expect five replies.
INSTANTIATE_TEST_SUITE_P(During, LostDevice,
                         testing::Values("RUN", "VIDEO", "GET", "recording", "X-FLASH"));

TEST_F(ConnectionPopup, ADevicePickedFromTheListOpensByItsNumberAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(startWithAdapterById(
        server, "MX-D5", QStringLiteral("usb-ORBEX_Test_Adapter_A1B2-if00-port0")));
    const QString byId = byIdFolder();
    EXPECT_EQ("No serial port found", status());

    openPopup();
    EXPECT_TRUE(pConn->labelPortDevice->text().contains("missing"));
    choose(pConn->DROPPortDevice, QStringLiteral("usb-ORBEX_Test_Adapter_A1B2"), Qt::MatchContains);
    const int port = CtrlValue(pConn->NUMrs232comport);
    // The pick must have replaced the 250 from the ini file by a number that leads to the device.
    ASSERT_NE(250, port);
    // The link points to the by-id name and not to the device behind it, so the number stays with
    // this adapter even if its device path changes.
    EXPECT_EQ(byId + QStringLiteral("/usb-ORBEX_Test_Adapter_A1B2-if00-port0"),
              QFile::symLinkTarget(dir.filePath(QStringLiteral("ports/COM%1").arg(port))));
    EXPECT_TRUE(
        pConn->labelPortDevice->text().contains(QString::fromStdString(server->devicePath())));
    // Searched again after the pick, because the text of the entry now begins with the number it
    // was given.
    const int item = pConn->DROPPortDevice->findText(QStringLiteral("usb-ORBEX_Test_Adapter_A1B2"),
                                                     Qt::MatchContains);
    EXPECT_TRUE(
        pConn->DROPPortDevice->itemText(item).startsWith(QStringLiteral("COM%1  ").arg(port)))
        << "the list shows the number the device has now";
    click(pConn->CBTNTryToConnect);
    EXPECT_TRUE(status().startsWith("ORBEX-MX-D5")) << status().toStdString();
    click(pConn->CBTNAcceptComSetting);

    restart();
    // The by-id folder is still set, but no device is picked in this run: the stored number and
    // its link alone must lead to the sensor.
    EXPECT_TRUE(ComIsOpen(port));
    EXPECT_TRUE(status().startsWith("ORBEX-MX-D5")) << status().toStdString();
    EXPECT_EQ(port, CtrlValue(pConn->NUMrs232comport));
}

TEST_F(ConnectionPopup, BadEntriesAreRefusedOrCutToFit)
{
    startWith(sensor("MX-D5"));
    openPopup();
    // One value below the range, one above, one that is no number and one with a sign. Only the
    // range 1 to 255 is required, not which number is left in the field.
    for (const char *typed : {"0", "256", "abc", "-3"}) {
        SCOPED_TRACE(typed);
        typeInto(pConn->NUMrs232comport, QString::fromLatin1(typed));
        const int port = CtrlValue(pConn->NUMrs232comport);
        EXPECT_GE(port, 1);
        EXPECT_LE(port, 255);
    }

    // Accept is enabled only by a successful try, so the test returns to the port with the sensor
    // before it types the long texts.
    typeInto(pConn->NUMrs232comport, QStringLiteral("1"));
    click(pConn->CBTNTryToConnect);
    ASSERT_TRUE(pConn->CBTNAcceptComSetting->isEnabled());
    choose(pConn->DROPCommType, QStringLiteral("TCP/IP"));
    const QString longAddress(600, QLatin1Char('9'));
    pConn->EDITIpAdress->setFocus();
    QTest::keyClicks(pConn->EDITIpAdress, longAddress);
    pConn->STRINGIpPort->setFocus();
    QTest::keyClicks(pConn->STRINGIpPort, QString(100, QLatin1Char('8')));
    click(pConn->CBTNAcceptComSetting);
    // The 600 and 100 characters are cut to one less than the buffer size, which leaves room for
    // the terminating zero.
    EXPECT_EQ(kIpAddressSize - 1, static_cast<int>(std::strlen(szIPadress)));
    EXPECT_EQ(kIpPortSize - 1, static_cast<int>(std::strlen(szIPportnum)));
    // Accept also brings the kept copy up to date. Discard restores from what was accepted, as the
    // cleared field below shows.
    EXPECT_EQ(0, std::strcmp(szIPadress, szIPadressOld));

    openPopup();
    pConn->EDITIpAdress->lineEdit()->clear();
    click(pConn->CBTNDiscardComSetting);
    EXPECT_EQ(QString(kIpAddressSize - 1, QLatin1Char('9')), pConn->EDITIpAdress->currentText())
        << "discard restores what accept kept";
}

TEST_F(ConnectionPopup, TheDeviceLineTellsTheAdaptersLatencyTimer)
{
    // A fake USB adapter: a device file named as the kernel names one, and its sysfs folder.
    const QString sysfs = dir.filePath(QStringLiteral("sys"));
    const QString adapter = sysfs + QStringLiteral("/bus/usb-serial/devices/ttyUSB0");
    ASSERT_TRUE(QDir().mkpath(adapter));
    // Set before the program starts, so that no device line is built from the real /sys of the
    // machine.
    SetSysfsRoot(sysfs);
    QFile device(dir.filePath(QStringLiteral("ttyUSB0")));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    // Port 7 leads to a plain file. That is enough here: the device line needs only the name
    // ttyUSB0, under which the latency is looked up in the sysfs folder.
    ASSERT_TRUE(QFile::link(device.fileName(), dir.filePath(QStringLiteral("COM7"))));
    startWith(sensor("MX-D5"));
    openPopup();

    struct Case {
        const char *name;
        const char *contents; // nullptr: no file; "/": a folder where the file should be
        const char *line;     // the end of the device line
        bool advice;          // the tooltip says how to make it fast for good
    };
    const Case cases[] = {
        {"16 ms", "16\n", "ttyUSB0, latency 16 ms: slow", true},
        {"1 ms", "1\n", "ttyUSB0, latency 1 ms", false},
        {"missing", nullptr, "ttyUSB0", false},
        {"unreadable", "/", "ttyUSB0, latency timer unreadable", false},
        {"garbage", "fast\n", "ttyUSB0, latency timer unreadable", false},
    };
    const QString timer = adapter + QStringLiteral("/latency_timer");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The round before may have left a file or a folder under this name. Each of the two calls
        // clears one kind, and having nothing to clear does no harm.
        QFile::remove(timer);
        QDir(timer).removeRecursively();
        // A folder cannot be read as a file by any user, whereas a file with its read permission
        // removed would still open for root.
        if (c.contents && std::string(c.contents) == "/") {
            ASSERT_TRUE(QDir().mkpath(timer));
        } else if (c.contents) {
            QFile f(timer);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contents);
        }
        typeInto(pConn->NUMrs232comport, QStringLiteral("7"));
        EXPECT_TRUE(pConn->labelPortDevice->text().endsWith(QString::fromLatin1(c.line)))
            << pConn->labelPortDevice->text().toStdString();
        const QString tip = pConn->labelPortDevice->toolTip();
        // Only the slow case, 16 ms, gets the advice. At 1 ms there is nothing to improve, and
        // without a readable value nothing is known.
        EXPECT_EQ(c.advice, tip.contains(QStringLiteral("ATTR{latency_timer}=\"1\""))) << tip.toStdString();
        // Leaves port 7, so that typing 7 in the next round is a change again and the line is
        // built from the new file.
        typeInto(pConn->NUMrs232comport, QStringLiteral("1"));
    }
}
