// The connection popup worked with the keyboard alone: opened with Alt+N or by the start-up,
// gone round with Tab, accepted with Return and discarded with Escape.
#include "program_fixture.h"

#include "protocol/serial/serial.h"
#include "protocol/serial/serialdevices.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <string>
#include <vector>

namespace
{

QWidget *focused()
{
    return QApplication::focusWidget();
}

// A key as the operator presses it: to whatever has the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = focused();
    ASSERT_NE(nullptr, target) << "nothing has the focus";
    QTest::keyClick(target, key, modifiers);
}

void typeText(const QString &text)
{
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused(), text);
}

// Presses Tab until the control has the focus; false when it never gets it.
bool tabTo(QWidget *control)
{
    for (int i = 0; i < 20 && focused() != control; ++i)
        QTest::keyClick(focused(), Qt::Key_Tab);
    return focused() == control;
}

std::string nameOf(const QWidget *w)
{
    return w ? w->objectName().toStdString() : std::string("(none)");
}

} // namespace

class PopupKeyboard : public ProgramFixture
{
  protected:
    void TearDown() override
    {
        ProgramFixture::TearDown();
        SetExtraDeviceFolders({});
    }
    // The window has the keyboard and the operator presses Alt+N.
    void openWithAltN()
    {
        QApplication::setActiveWindow(pPA);
        press(Qt::Key_N, Qt::AltModifier);
        // A button's Alt key presses it as a short animated click.
        ASSERT_TRUE(QTest::qWaitFor([] { return pConn->isVisible(); }, 5000));
    }
};

TEST_F(PopupKeyboard, AltNGivesThePopupTheFocusAndTabGoesRoundItRowByRow)
{
    startWith(sensor("MX-D5"));
    QApplication::setActiveWindow(pPA);
    ASSERT_EQ(pPA->BTNStop, focused());
    openWithAltN();
    EXPECT_EQ(pConn->DROPCommType, focused()) << nameOf(focused());

    // Rows from the top, each from the left; the dimmed Accept and the read-only status field,
    // which a screen reader reads without a stop, are left out.
    const std::vector<QWidget *> order = {
        pConn->DROPCommType,       pConn->NUMrs232comport, pConn->DROPBaudRate,
        pConn->CBTNChangeBaudRate, pConn->DROPPortDevice,  pConn->BTNScanDevices,
        pConn->CBTNTryToConnect,   pConn->CBTNDiscardComSetting,
    };
    for (std::size_t i = 1; i <= order.size(); ++i) {
        press(Qt::Key_Tab);
        EXPECT_EQ(order[i % order.size()], focused())
            << "Tab " << i << " reached " << nameOf(focused());
    }
    for (std::size_t i = 1; i <= order.size(); ++i) {
        press(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(order[(order.size() * 2 - i) % order.size()], focused())
            << "Shift+Tab " << i << " reached " << nameOf(focused());
    }
}

TEST_F(PopupKeyboard, ReturnTriesThenAcceptsWithKeysAlone)
{
    startWith(sensor("MX-D5"));
    openWithAltN();
    ASSERT_TRUE(tabTo(pConn->DROPBaudRate));
    press(Qt::Key_Down); // 19200 -> 38400
    press(Qt::Key_Down); // -> 57600
    EXPECT_EQ(QStringLiteral("57600"), pConn->DROPBaudRate->currentText());
    EXPECT_FALSE(pConn->CBTNAcceptComSetting->isEnabled());

    press(Qt::Key_Return); // Try to connect, since Accept is dimmed
    EXPECT_EQ(57600, ComBaudRate(1));
    EXPECT_TRUE(pPA->TEXTStatus->text().startsWith("ORBEX-MX-D5"))
        << pPA->TEXTStatus->text().toStdString();
    ASSERT_TRUE(pConn->CBTNAcceptComSetting->isEnabled());
    EXPECT_TRUE(pConn->isVisible());

    press(Qt::Key_Return); // Accept
    EXPECT_FALSE(pConn->isVisible());
    EXPECT_FALSE(pPA->TOGGBTNConnect->isChecked());
    EXPECT_TRUE(
        contents(appini_pathname).startsWith("[CONNECTION]\r\nCOM Port = 1\r\nBAUDRATE = 3\r\n"))
        << contents(appini_pathname).toStdString();
    EXPECT_EQ(pPA->TOGGBTNConnect, focused()) << "the focus goes back where the popup came from";
}

// A port number typed and Return: the number is taken and Try to connect pressed; after the try
// the focus is on Accept, so the next Return accepts. Return on the RFC 2217 box leaves it as it
// is and presses the popup's button.
TEST_F(PopupKeyboard, ReturnTakesATypedNumberAndAcceptFollowsATryThatConnected)
{
    startWith(sensor("MX-D5"));
    auto other = std::make_unique<sim::SimServer>(sensor("MX-D8"));
    std::string error;
    ASSERT_TRUE(other->start(dir.path().toStdString(), 2, &error)) << error;
    openWithAltN();
    ASSERT_TRUE(tabTo(pConn->NUMrs232comport));
    typeText(QStringLiteral("2"));
    press(Qt::Key_Return);
    EXPECT_TRUE(ComIsOpen(2)) << "the typed number was tried";
    EXPECT_TRUE(pPA->TEXTStatus->text().startsWith("ORBEX-MX-D8"))
        << pPA->TEXTStatus->text().toStdString();
    ASSERT_TRUE(pConn->CBTNAcceptComSetting->isEnabled());
    EXPECT_EQ(pConn->CBTNAcceptComSetting, focused()) << nameOf(focused());

    press(Qt::Key_Return);
    EXPECT_FALSE(pConn->isVisible()) << "accepted";
    EXPECT_TRUE(contents(appini_pathname).startsWith("[CONNECTION]\r\nCOM Port = 2\r\n"))
        << contents(appini_pathname).toStdString();
    EXPECT_TRUE(ComIsOpen(2));

    // The RFC 2217 box with the focus: Return does not untick it.
    openWithAltN();
    ASSERT_TRUE(tabTo(pConn->DROPCommType));
    press(Qt::Key_Down); // TCP/IP
    ASSERT_TRUE(pConn->CHECKRfc2217->isVisible());
    ASSERT_TRUE(tabTo(pConn->CHECKRfc2217));
    press(Qt::Key_Space);
    ASSERT_TRUE(pConn->CHECKRfc2217->isChecked());
    press(Qt::Key_Return); // Try to connect: no address, which the status line says
    EXPECT_TRUE(pConn->CHECKRfc2217->isChecked()) << "Return leaves the box ticked";
    EXPECT_TRUE(pConn->TEXTConnStatus->text().contains(QLatin1String("address")))
        << pConn->TEXTConnStatus->text().toStdString();
    press(Qt::Key_Escape);
}

// Opened, closed and opened again: each time its keys work, and while it is closed Tab and
// Escape belong to the window.
TEST_F(PopupKeyboard, ItsKeysWorkEachTimeItOpensAndOnlyWhileItIsOpen)
{
    startWith(sensor("MX-D5"));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        openWithAltN();
        EXPECT_EQ(pConn->DROPCommType, focused()) << nameOf(focused());
        press(Qt::Key_Tab);
        EXPECT_EQ(pConn->NUMrs232comport, focused()) << nameOf(focused());
        press(Qt::Key_Escape);
        EXPECT_FALSE(pConn->isVisible());
        ASSERT_EQ(pPA->TOGGBTNConnect, focused()) << nameOf(focused());

        // Closed: Tab leaves the connect button for the window's next control, and Escape
        // neither opens the popup nor stops anything.
        const QString status = pPA->TEXTStatus->text();
        press(Qt::Key_Tab);
        EXPECT_NE(pPA->TOGGBTNConnect, focused());
        EXPECT_TRUE(pPA->isAncestorOf(focused())) << nameOf(focused());
        EXPECT_FALSE(pConn->isAncestorOf(focused())) << nameOf(focused());
        press(Qt::Key_Escape);
        EXPECT_FALSE(pConn->isVisible());
        EXPECT_EQ(status, pPA->TEXTStatus->text());
    }
}

TEST_F(PopupKeyboard, AButtonWithTheFocusIsPressedByReturnAndEscapeDiscards)
{
    struct Case {
        const char *what;
        Qt::Key key;
        bool tabToDiscard;
    };
    for (const Case c :
         {Case{"Escape", Qt::Key_Escape, false}, Case{"Return on Discard", Qt::Key_Return, true}}) {
        SCOPED_TRACE(c.what);
        ShutdownProgram();
        server.reset();
        QFile::remove(dir.filePath(QStringLiteral("MX-Tracer.ini")));
        startWith(sensor("MX-D5"));
        openWithAltN();
        ASSERT_TRUE(tabTo(pConn->NUMrs232comport));
        typeText(QStringLiteral("12"));
        // Typed digits count once the field is left or Return is pressed; shown at once.
        EXPECT_EQ("12", pConn->NUMrs232comport->cleanText());
        if (c.tabToDiscard) {
            ASSERT_TRUE(tabTo(pConn->CBTNDiscardComSetting));
        }
        press(c.key);
        EXPECT_FALSE(pConn->isVisible());
        EXPECT_FALSE(pPA->TOGGBTNConnect->isChecked());
        EXPECT_EQ(1, CtrlValue(pConn->NUMrs232comport)) << "the number from before";
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("MX-Tracer.ini"))));
        EXPECT_TRUE(ComIsOpen(1));
    }
}

TEST_F(PopupKeyboard, OpenedByTheStartUpItHasTheFocusListsThePortsAndEscapeWorksAtOnce)
{
    // A device of this machine besides the one on COM1, where nothing answers.
    const QString devices = dir.filePath(QStringLiteral("by-id"));
    ASSERT_TRUE(QDir().mkpath(devices));
    sim::SimOptions silent = sensor("MX-D5");
    silent.faults.silent = true;
    server = std::make_unique<sim::SimServer>(silent);
    std::string error;
    ASSERT_TRUE(server->start(dir.path().toStdString(), 1, &error)) << error;
    ASSERT_TRUE(QFile::link(QString::fromStdString(server->devicePath()),
                            devices + QStringLiteral("/usb-ORBEX_Bench_Adapter_C3D4-if00-port0")));
    SetExtraDeviceFolders({devices});
    startResult = StartProgram();

    ASSERT_TRUE(pConn->isVisible()) << "no sensor answered, so the popup opened";
    QApplication::setActiveWindow(pPA);
    EXPECT_EQ(pConn->DROPCommType, focused()) << nameOf(focused());
    const std::vector<SerialDevice> present = ListSerialDevices();
    ASSERT_FALSE(present.empty());
    EXPECT_EQ(static_cast<int>(present.size()) + 1, pConn->DROPPortDevice->count())
        << "every device present, after the prompt, without a Scan";
    EXPECT_GE(pConn->DROPPortDevice->findText(QStringLiteral("usb-ORBEX_Bench_Adapter_C3D4"),
                                              Qt::MatchContains),
              1);

    press(Qt::Key_Escape);
    EXPECT_FALSE(pConn->isVisible());
    EXPECT_FALSE(pPA->TOGGBTNConnect->isChecked());
}

TEST_F(PopupKeyboard, ItStandsOverTheMeasurementSideOfTheWindowAsItIsNow)
{
    startWith(sensor("MX-D5"));
    struct Case {
        QSize window;
    };
    for (const Case c : {Case{{780, 548}}, Case{{1280, 1024}}, Case{{1000, 600}}}) {
        SCOPED_TRACE(c.window.width());
        pPA->resize(c.window);
        openWithAltN();
        const QRect popup = pConn->geometry();
        EXPECT_TRUE(pPA->rect().contains(popup)) << popup.x() << "," << popup.y();
        // Its middle keeps the share of the window it has in the layout.
        const QPoint designMiddle =
            QPoint(336, 278) + QPoint(popup.width() / 2, popup.height() / 2);
        EXPECT_NEAR(designMiddle.x() * c.window.width() / 780.0, popup.center().x(), 2);
        EXPECT_NEAR(designMiddle.y() * c.window.height() / 548.0, popup.center().y(), 2);
        if (c.window == QSize(780, 548)) {
            EXPECT_EQ(QPoint(336, 278), popup.topLeft());
        }
        press(Qt::Key_Escape);
        ASSERT_FALSE(pConn->isVisible());
    }
    // Enlarged while it is open, it moves along.
    openWithAltN();
    pPA->resize(1280, 1024);
    EXPECT_GT(pConn->x(), 336 + 200);
}
