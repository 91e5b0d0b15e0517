// The program installed where it cannot write its own folder.
#include "program_fixture.h"

#include "data/recorder/recfile.h"
#include "protocol/serial/serial.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"
#include "widgets/readout.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <vector>


using InstalledProgram = ProgramFixture;

TEST_F(InstalledProgram, SettingsLiveInTheUsersFolderWhenTheProgramsCannotBeWritten)
{
    const QString program = dir.filePath(QStringLiteral("usr-bin"));
    const QString config = dir.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(program));
    // A settings file shipped beside the program is read while the user has none.
    QFile shipped(program + QStringLiteral("/MX-Tracer.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
    shipped.write("[CONNECTION]\nCOM Port = 1\nBAUDRATE = 2\n");
    shipped.close();
    // The shipped file has to be complete before this call, since nothing can be created in the
    // folder afterwards. The execute bit stays set so that files inside can still be opened.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    SetProgramDirectory(program);
    SetUserConfigDirectory(config);

    // Both folders are set before the start because the settings are read during it. BAUDRATE = 2
    // stands for 38400, which differs from the program's own 19200, so the check below can tell
    // the shipped file from the defaults.
    startWith(sensor("MX-D5"));
    EXPECT_FALSE(DirectoryWritable(program));
    EXPECT_EQ(38400, ComBaudRate(1)) << "the shipped settings";
    EXPECT_EQ(QDir::homePath(), proj_dir);
    EXPECT_EQ(QDir::home().filePath(QStringLiteral("RECORD.DAT")), rec_fname);

    click(pPA->TOGGBTNConnect);
    choose(pConn->DROPBaudRate, QStringLiteral("57600"));
    click(pConn->CBTNTryToConnect);
    click(pConn->CBTNAcceptComSetting);
    // The file is looked for while the program still runs, so accepting the port settings must
    // write it at once and not only at shutdown.
    const QString own = config + QStringLiteral("/ORBEX-MX-Tracer/MX-Tracer.ini");
    EXPECT_TRUE(QFile::exists(own));

    // StartProgram is called directly, so the same simulated sensor and folders serve the second
    // start. The shipped file with 38400 is still there; reading 57600 proves that the user's file
    // goes before it.
    ShutdownProgram();
    startResult = StartProgram();
    EXPECT_EQ(57600, ComBaudRate(1)) << "kept across the restart in the user's folder";

    // Write permission is given back so the folder can be emptied and removed, and the user folder
    // is reset so that it does not reach into later tests.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetUserConfigDirectory({});
}

using MainWindow = ProgramFixture;

TEST_F(MainWindow, ExtraRoomGoesToTheGraphsAndNothingIsCut)
{
    startWith(sensor("MX-D5"));
    const QSize design = MainPanel::designSize();
    EXPECT_EQ(design, pPA->minimumSize());
    EXPECT_EQ(QRect(336, 174, 436, 150), pPA->GRAPHRaw->geometry()) << "the design layout as drawn";

    struct Case {
        QSize asked, got;
        int band; // the read-outs' band the graphs take once the read-outs stand under the left panel
    };
    // Worked for 1200 x 900 with the design height of 548: dy is 352, so the raw graph is 150 +
    // 352 + 124 = 626 high and ends at 800, and the bar starts at 328 + 352 + 124 = 804, keeping
    // its gap of 4. At 600 x 400 the minimum size holds the window at the design. Going from large
    // to small also checks that the layout finds its way back.
    for (const Case &c : {Case{{1200, 900}, {1200, 900}, 124}, Case{{1000, 700}, {1000, 700}, 0},
                          Case{{600, 400}, design, 0}, Case{design, design, 0}}) {
        SCOPED_TRACE(c.asked.width());
        pPA->resize(c.asked);
        ASSERT_EQ(c.got, pPA->size());
        const int dx = c.got.width() - design.width();
        const int dy = c.got.height() - design.height();
        EXPECT_EQ(QRect(336, 174, 436 + dx, 150 + dy + c.band), pPA->GRAPHRaw->geometry());
        EXPECT_EQ(QRect(336, 328 + dy + c.band, 436 + dx, 36), pPA->GRAPHBar->geometry());
        // QRect::right() is left + width - 1, so 1 is added to get the true edge, which keeps a
        // margin of 8.
        EXPECT_EQ(pPA->width() - 8, pPA->TEXTStatus->geometry().right() + 1);
        if (c.band == 0) {
            EXPECT_EQ(pPA->width() - 8, pPA->groupValues->geometry().right() + 1);
        }
        // Only direct children are taken, because geometry() is relative to the parent and deeper
        // widgets would be measured in other coordinates.
        for (const QWidget *w : pPA->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisibleTo(pPA)) {
                EXPECT_TRUE(pPA->rect().contains(w->geometry())) << w->objectName().toStdString();
            }
        }
    }
}

namespace {

// The longest stretch of the left column, from the left panel down to the status line, on
// which no widget stands.
int emptyBandUnderTheLeftPanel()
{
    // One flag is kept for each pixel row from just under the panel to just above the status line.
    // With from = 420 and to = 500, a widget on rows 430 to 469 leaves stretches of 10 and 30, and
    // the result is 30. A widget that overlaps the column only in part still covers its rows in
    // full. If the status line is not below the panel there are no rows and the result is 0.
    const QRect left = pPara1->geometry();
    const int from = left.bottom() + 1;
    const int to = pPA->TEXTStatus->geometry().top();
    std::vector<bool> covered(static_cast<std::size_t>(std::max(0, to - from)), false);
    for (const QWidget *w : pPA->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect g = w->geometry();
        if (!w->isVisibleTo(pPA) || w == pPara1 || g.right() < left.left() || g.left() > left.right())
            continue;
        for (int y = std::max(from, g.top()); y <= std::min(to - 1, g.bottom()); ++y)
            covered[static_cast<std::size_t>(y - from)] = true;
    }
    int longest = 0;
    int run = 0;
    for (const bool c : covered) {
        run = c ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// The widgets that show a value or name one, as drawn, of the main window outside the left panel.
std::vector<const QWidget *> readoutsAndLabels()
{
    // isVisibleTo asks whether a widget would show if the window did, so the list does not depend
    // on the window being on screen.
    std::vector<const QWidget *> found;
    for (const QWidget *w : pPA->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(pPA) && (qobject_cast<const QLabel *>(w) || qobject_cast<const ReadoutField *>(w)))
            found.push_back(w);
    return found;
}

} // namespace

TEST_F(MainWindow, AnEnlargedWindowGivesTheRoomUnderTheLeftPanelToTheReadouts)
{
    struct Case {
        const char *name;
        const char *analogOutput; // as chosen on the first parameter panel
    } cases[] = {
        {"analog output off", nullptr},
        {"analog output shown", "MAX-HOLD"},
    };
    // A gap between two rows of read-outs is allowed; a band with room for a read-out is not.
    const int kLargestGap = 24;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWith(sensor("MX-D5"));
        if (c.analogOutput)
            choose(pPara1->DROPanaMode, QString::fromLatin1(c.analogOutput));
        ASSERT_EQ(c.analogOutput != nullptr, pPA->groupAnalogOut->isVisibleTo(pPA));

        // Position, text size and graph are measured at the design size first; they serve both for
        // the comparison after enlarging and for the return to the design size. QFontInfo gives
        // the pixel size of the font really used, even where the font was set in points.
        pPA->resize(MainPanel::designSize());
        const QRect designValue = pPA->NUMValueMM->geometry();
        const QFontInfo designText(pPA->NUMValueMM->font());
        const QRect designGraph = pPA->GRAPHRaw->geometry();
        EXPECT_LE(emptyBandUnderTheLeftPanel(), kLargestGap) << "at the design size";

        pPA->resize(1280, 1024);
        ASSERT_EQ(QSize(1280, 1024), pPA->size());
        QApplication::processEvents();
        EXPECT_LE(emptyBandUnderTheLeftPanel(), kLargestGap);
        EXPECT_GT(pPA->NUMValueMM->height(), designValue.height());
        EXPECT_GT(QFontInfo(pPA->NUMValueMM->font()).pixelSize(), designText.pixelSize());
        EXPECT_GT(QFontInfo(pPA->labelValueMM->font()).pixelSize(), designText.pixelSize());
        // The window grows by 1024 - 548 = 476, so a graph that grows by more must have gained
        // room from elsewhere in the window.
        EXPECT_GT(pPA->GRAPHRaw->height(), designGraph.height() + (1024 - 548)) << "the graphs take the read-outs' band";

        // Nothing is cut: every widget inside the window, read-outs clear of the graphs and of
        // the left panel and of each other, every label's text within its label.
        const QRect graphs = pPA->GRAPHRaw->geometry().united(pPA->GRAPHBar->geometry());
        const std::vector<const QWidget *> shown = readoutsAndLabels();
        for (const QWidget *w : shown) {
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_TRUE(pPA->rect().contains(w->geometry()));
            EXPECT_FALSE(w->geometry().intersects(graphs));
            EXPECT_FALSE(w->geometry().intersects(pPara1->geometry()));
            // Labels that carry a picture have no text to measure and are passed over.
            if (const auto *label = qobject_cast<const QLabel *>(w); label && label->pixmap().isNull()) {
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
                EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height());
            }
            for (const QWidget *other : shown) {
                // Overlap is tested against widgets that start at or below the bottom of the left
                // panel, where the read-outs stand in the enlarged window.
                if (other != w && other->y() >= pPara1->geometry().bottom()) {
                    EXPECT_FALSE(w->geometry().intersects(other->geometry())) << other->objectName().toStdString();
                }
            }
        }

        // The analog output chosen on or off in the enlarged window: its group comes and goes
        // under the measured values, and the rows share the room anew.
        for (const char *mode : {"MAX-HOLD", "M-VALUE"}) {
            SCOPED_TRACE(mode);
            choose(pPara1->DROPanaMode, QString::fromLatin1(mode));
            const bool analog = pPA->groupAnalogOut->isVisibleTo(pPA);
            EXPECT_EQ(std::strcmp(mode, "M-VALUE") != 0, analog);
            EXPECT_LE(emptyBandUnderTheLeftPanel(), kLargestGap);
            if (analog) {
                EXPECT_GT(pPA->groupAnalogOut->y(), pPA->groupValues->geometry().bottom());
                EXPECT_LE(pPA->groupAnalogOut->geometry().right(), pPara1->geometry().right());
            }
        }
        if (c.analogOutput)
            choose(pPara1->DROPanaMode, QString::fromLatin1(c.analogOutput));

        // Back at the design size the window is as drawn.
        pPA->resize(MainPanel::designSize());
        EXPECT_EQ(designValue, pPA->NUMValueMM->geometry());
        EXPECT_EQ(designText.pixelSize(), QFontInfo(pPA->NUMValueMM->font()).pixelSize());
        EXPECT_EQ(designGraph, pPA->GRAPHRaw->geometry());
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(MainWindow, TabRunsFromThePanelTogglesThroughTheLeftPanelToTheMeasurement)
{
    startWith(sensor("MX-D5"));
    std::vector<QWidget *> order;
    QWidget *w = pPA->TOGGBTN_Para1;
    // The focus chain is a ring, so the walk ends when it is back at its first widget, and the
    // test comes after the step because it starts there. The limit of 500 stops a walk that keeps
    // collecting without coming round.
    do {
        if (w->isVisibleTo(pPA) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != pPA->TOGGBTN_Para1 && order.size() < 500);
    // A widget that Tab does not reach gets order.size(), one past the last index, so it fails
    // when it is expected to come before another.
    auto index = [&order](const QWidget *x) {
        return std::find(order.begin(), order.end(), x) - order.begin();
    };
    EXPECT_EQ(0, index(pPA->TOGGBTN_Para1));
    EXPECT_EQ(1, index(pPA->TOGGBTN_Para2));
    EXPECT_EQ(4, index(pPA->TOGGBTNConnect));
    EXPECT_LT(index(pPara1->DROPevalmode), index(pPA->BTNRun)) << "the left panel before the measurement side";
    EXPECT_LT(index(pPA->BTNRun), index(pPA->BTNStop));
    EXPECT_LT(index(pPA->BTNStop), index(pPA->BTNGet));
    EXPECT_LT(index(pPA->BTNGet), index(pPA->NEDITEdgeLeft));
}

TEST_F(MainWindow, F5StartsAMeasurementAndShiftF5StopsIt)
{
    startWith(sensor("MX-D5"));
    QApplication::setActiveWindow(pPA);
    EXPECT_EQ(QStringLiteral("&RUN"), pPA->BTNRun->text());
    // Frames sent during the start are left out by counting from here on.
    const std::size_t from = server->frames().size();
    // Shift+F5 has to be arranged before F5 is pressed, because that key press does not return
    // until the run is over. It is sent once more than 5 matching frames have arrived, which shows
    // that the run was going on and did not end by itself.
    StopWhen shiftF5([this, from] { return countFrames(server->frames(), 8, from) > 5; },
                     [] { QTest::keyClick(pPA, Qt::Key_F5, Qt::ShiftModifier); });
    QTest::keyClick(pPA, Qt::Key_F5); // returns when the run has ended
    EXPECT_FALSE(shiftF5.guardFired()) << "F5 started a run that went on";
    EXPECT_GT(countFrames(server->frames(), 8, from), 5);
    EXPECT_TRUE(buttonsIdle());
}
