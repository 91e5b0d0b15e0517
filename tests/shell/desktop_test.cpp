// The program installed where it cannot write its own folder.
#include "program_fixture.h"

#include "data/recorder/recfile.h"
#include "protocol/serial/serial.h"
#include "shell/program.h"
#include "shell/settings.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>


using InstalledProgram = ProgramFixture;

// The same program is started twice: first with only the shipped file to read, then with the file
// that accepting a new baud rate has written under the config folder.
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
    // Read and execute without write lets the program open the shipped file but create nothing
    // beside it. This has to follow the write above, which needs the folder writable.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    SetProgramDirectory(program);
    SetUserConfigDirectory(config);

    startWith(sensor("MX-D5"));
    EXPECT_FALSE(DirectoryWritable(program));
    // BAUDRATE is an index, not a rate: the shipped 2 for port 1 comes out as 38400.
    EXPECT_EQ(38400, ComBaudRate(1)) << "the shipped settings";
    EXPECT_EQ(QDir::homePath(), proj_dir);
    EXPECT_EQ(QDir::home().filePath(QStringLiteral("RECORD.DAT")), rec_fname);

    click(pPA->TOGGBTNConnect);
    choose(pConn->DROPBaudRate, QStringLiteral("57600"));
    click(pConn->CBTNTryToConnect);
    click(pConn->CBTNAcceptComSetting);
    const QString own = config + QStringLiteral("/ORBEX-MX-Tracer/MX-Tracer.ini");
    EXPECT_TRUE(QFile::exists(own));

    // A full stop and start makes the rate come from a file again; 57600 instead of the shipped
    // 38400 shows that the user's file wins over the one beside the program.
    ShutdownProgram();
    startResult = StartProgram();
    EXPECT_EQ(57600, ComBaudRate(1)) << "kept across the restart in the user's folder";

    // Deleting a file needs write permission on its folder, so the folder gets it back before the
    // test's files are cleared away.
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
    };
    for (const Case &c : {Case{{1200, 900}, {1200, 900}}, Case{{600, 400}, design}, Case{design, design}}) {
        SCOPED_TRACE(c.asked.width());
        pPA->resize(c.asked);
        ASSERT_EQ(c.got, pPA->size());
        // Growth beyond the design size, zero for the two cases that end at it. The raw graph
        // takes both amounts; the bar graph below takes the width but only moves down by the
        // height.
        const int dx = c.got.width() - design.width();
        const int dy = c.got.height() - design.height();
        EXPECT_EQ(QRect(336, 174, 436 + dx, 150 + dy), pPA->GRAPHRaw->geometry());
        EXPECT_EQ(QRect(336, 328 + dy, 436 + dx, 36), pPA->GRAPHBar->geometry());
        // QRect::right() is left + width - 1, so the 1 is added back to get the true edge: a left
        // of 336 and a width of 436 give 771, then 772.
        EXPECT_EQ(pPA->width() - 8, pPA->TEXTStatus->geometry().right() + 1);
        EXPECT_EQ(pPA->width() - 8, pPA->groupValues->geometry().right() + 1);
        // Direct children only, because geometry() is relative to the parent and deeper widgets
        // would be measured in other coordinates.
        for (const QWidget *w : pPA->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisibleTo(pPA)) {
                EXPECT_TRUE(pPA->rect().contains(w->geometry())) << w->objectName().toStdString();
            }
        }
    }
}

TEST_F(MainWindow, TabRunsFromThePanelTogglesThroughTheLeftPanelToTheMeasurement)
{
    startWith(sensor("MX-D5"));
    std::vector<QWidget *> order;
    QWidget *w = pPA->TOGGBTN_Para1;
    // The focus chain is a ring, so the walk ends on coming back to its first widget; the 500
    // bounds the list should it not return there.
    do {
        if (w->isVisibleTo(pPA) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != pPA->TOGGBTN_Para1 && order.size() < 500);
    auto index = [&order](const QWidget *x) {
        // A widget that Tab does not reach gets order.size(), one past the last real position.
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
    // Qt delivers a window shortcut only while its window is active.
    QApplication::setActiveWindow(pPA);
    EXPECT_EQ(QStringLiteral("&RUN"), pPA->BTNRun->text());
    const std::size_t from = server->frames().size();
    // Set up before F5 is pressed, since that key click blocks for the whole run. Shift+F5 goes
    // out once more than five frames with code 8 have followed the earlier traffic.
    StopWhen shiftF5([this, from] { return countFrames(server->frames(), 8, from) > 5; },
                     [] { QTest::keyClick(pPA, Qt::Key_F5, Qt::ShiftModifier); });
    QTest::keyClick(pPA, Qt::Key_F5); // returns when the run has ended
    EXPECT_FALSE(shiftF5.guardFired()) << "F5 started a run that went on";
    EXPECT_GT(countFrames(server->frames(), 8, from), 5);
    EXPECT_TRUE(buttonsIdle());
}
