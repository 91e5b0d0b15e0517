// The main panel's toggles, the connection toggle, close and size reset.
#include "program_fixture.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"

#include <QTest>
#include <QTimer>

using Panels = ProgramFixture;

// The steps run on one program without a restart, so each click starts from the panel the step
// before left open. All four toggles and panels are checked after every click, which also catches
// an old panel that stays visible under the new one.
TEST_F(Panels, SubPanelTogglesShowOnePanelAtATime)
{
    startWith(sensor("MX-D5"));
    struct Step {
        QAbstractButton *toggle;
        QWidget *panel;
    };
    const Step steps[] = {{pPA->TOGGBTN_Para2, pPara2}, {pPA->TOGGBTN_Recorder, pRec},
                          {pPA->TOGGBTN_Recorder, pRec}, // a click on the toggle that is on
                          {pPA->TOGGBTN_Calib, pCalib},  {pPA->TOGGBTN_Para1, pPara1}};
    // Index i must name the same pair here and in panels, because the loop below compares both
    // arrays by position.
    const QAbstractButton *toggles[] = {pPA->TOGGBTN_Para1, pPA->TOGGBTN_Para2,
                                        pPA->TOGGBTN_Recorder, pPA->TOGGBTN_Calib};
    const QWidget *panels[] = {pPara1, pPara2, pRec, pCalib};

    // Para1 is open before any click, so its own toggle comes last in the steps, where it has to
    // return from another panel.
    EXPECT_TRUE(pPara1->isVisible());
    for (const Step &s : steps) {
        SCOPED_TRACE(s.toggle->objectName().toStdString());
        QTest::mouseClick(s.toggle, Qt::LeftButton);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(toggles[i] == s.toggle, toggles[i]->isChecked()) << i;
            EXPECT_EQ(panels[i] == s.panel, panels[i]->isVisible()) << i;
        }
        EXPECT_EQ(QPoint(8, 105), s.panel->pos());
    }
}

TEST_F(Panels, ConnectionToggleOpensThePopupOnce)
{
    startWith(sensor("MX-D5"));
    ASSERT_TRUE(pConn->isHidden());
    // Cleared first, so the 1 expected below can only come from the click.
    stop_flag = 0;
    QTest::mouseClick(pPA->TOGGBTNConnect, Qt::LeftButton);
    EXPECT_EQ(1, stop_flag);
    EXPECT_TRUE(pConn->isVisible());
    EXPECT_EQ(QPoint(336, 278), pConn->pos());
    EXPECT_TRUE(pPA->TOGGBTNConnect->isChecked());
    EXPECT_FALSE(pConn->CBTNAcceptComSetting->isEnabled());
    EXPECT_TRUE(pConn->CBTNDiscardComSetting->isEnabled());
    EXPECT_TRUE(pConn->NUMrs232comport->isVisible());
    EXPECT_FALSE(pConn->EDITIpAdress->isVisible());

    // Clicking again while it is open changes nothing and keeps the toggle on.
    pConn->CBTNAcceptComSetting->setEnabled(true);
    // Accept was just enabled by hand as a marker: opening the popup leaves it disabled, so a
    // second opening would show here.
    QTest::mouseClick(pPA->TOGGBTNConnect, Qt::LeftButton);
    EXPECT_TRUE(pConn->isVisible());
    EXPECT_TRUE(pPA->TOGGBTNConnect->isChecked());
    EXPECT_TRUE(pConn->CBTNAcceptComSetting->isEnabled());
}

TEST_F(Panels, ClosingWhileAReplyIsAwaitedEndsCleanly)
{
    startWith(sensor("MX-D5"));
    ASSERT_TRUE(ComIsOpen(1));
    stop_flag = 0;

    // The operator closes the window while the program waits for a reply that
    // does not come (the sensor ignores unknown codes).
    QTimer::singleShot(50, [] { pPA->close(); });
    // Old input and the receive flag are cleared before the frame goes out, so nothing from the
    // start-up exchange can pass for its reply.
    FlushInQ(1);
    FillTxBuf(0x77, 0, pp);
    rx_flag = 0;
    WriteFrame(1);
    const double start = Timer();
    EXPECT_EQ(0, WaitReply(ReplyKind::Plain, start)) << "the wait ends at its time-out";

    // The close was handled while the wait was still pending, so the port is already gone when
    // WaitReply returns 0.
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(1, stop_flag);
    EXPECT_FALSE(ComIsOpen(1));
}

TEST_F(Panels, RightDoubleClickRestoresTheLayoutSize)
{
    startWith(sensor("MX-D5"));
    // Any size other than 780 x 548 would do, as long as the click point (400, 20) still lies
    // inside the panel.
    pPA->resize(500, 300);
    QTest::mouseDClick(pPA, Qt::RightButton, Qt::NoModifier, QPoint(400, 20));
    EXPECT_EQ(QSize(780, 548), pPA->size());
}
