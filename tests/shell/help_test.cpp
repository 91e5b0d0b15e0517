// Context help through the operator's right click: every help text in its box at its
// place, the toggling of the boxes, the boxes' own clicks, the variant-dependent trigger
// help; the descriptions and roles screen readers get.
#include "program_fixture.h"

#include "data/parameters/record.h"
#include "shell/help.h"
#include "shell/program.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/popups.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace
{

using Help = ProgramFixture;

// Box left = anchor left + widthFactor × anchor width + dx, top = anchor top + dy.
struct Place {
    // Must be a string, not null: expectedPlace reads its first character to tell an empty name
    // from an anchor of its own. GRAPHVideo and GRAPHData use this to share the place measured
    // from GRAPHRaw.
    const char *anchor; // "": the control itself
    // 1 measures from the anchor's right edge, 0 from its left edge, and -1 from one anchor width
    // left of that. With an anchor at x 600 and 70 wide, the NEDITEdgeRight row gives 600 - 70 -
    // 100 = 430.
    int widthFactor;
    int dx;
    // Negative values raise the box above the anchor's top edge, positive ones push it down into
    // the anchor.
    int dy;
};

// One expectation: a right click on the control shows this text in this box. Control, box and
// anchor are Qt object names, so renaming a widget breaks its row at run time, not at compile
// time. Many rows share a box, so a test has to hide the box again before it goes on to the next
// row.
struct HelpRow {
    const char *control;
    const char *box;
    Place place;
    // Compared byte for byte with the label's text as UTF-8. The µ in the NEDITTeach row therefore
    // needs this source to be compiled as UTF-8.
    const char *text;
};

// The help texts as the operator reads them, spelling and all, with where each box goes.
const HelpRow kRows[] = {
    {"BTNRun",
     "HelpText1",
     {"", 1, 10, -10},
     "RUN-BUTTON:\nStart the continuosly serial RS232-data-\ntransfer between PC and ORBEX "
     "sensor...\nA frame of 16 meas.-values is transferred!"},
    {"BTNStop",
     "HelpText1",
     {"", 1, 10, -10},
     "STOP-BUTTON:\nStops the serial RS232-data-transfer\nbetween PC and ORBEX sensor."},
    {"BTNVideo",
     "HelpText1",
     {"", 1, 10, -10},
     "VIDEO-BUTTON:\nTransfer video-signal (pixel information)\n= intensity profile at CCD-line, "
     "via\nserial communication interface to PC."},
    {"ButtonReset",
     "HelpText1",
     {"", 1, 10, -10},
     "RESET-BUTTON:\nReset the actual maxima und minima\nvalues at the ORBEX-hardware.\nNo "
     "software/hardware reset is done !"},
    {"TOGGButtonZoom",
     "HelpText1",
     {"", 1, 10, -10},
     "ZOOM-TOGGLE-BUTTON:\nActivate / Deactivate automatic\nzoom function for y-axis of "
     "\nmeasurement-values. RUN-mode"},
    {"BTNSend",
     "HelpText1",
     {"", 1, 20, -20},
     "SEND-BUTTON:\nSend parameter-frame to EEPROM- or\nRAM-memory of the ORBEX-sensor!"},
    {"BTNGet",
     "HelpText1",
     {"", 1, 20, -20},
     "GET-BUTTON:\nGet parameter-frame of ORBEX sensor\nfrom EEPROM- or RAM-memory ..."},
    {"NEDITEdgeLeft",
     "HelpText1",
     {"", 1, 10, -20},
     "E-BEG:\nSet evaluation begin at the ORBEX sensor\nEvaluation starts with this pixel ..."},
    {"NEDITEdgeRight",
     "HelpText1",
     {"", -1, -100, -20},
     "E-END:\nSet evaluation end at the ORBEX sensor\nEvaluation ends with this pixel ..."},
    {"GRAPHRaw",
     "HelpText2",
     {"GRAPHRaw", 0, 80, 40},
     "ROLL-GRAPH-WINDOW:\nVisualizes the actual measurement value\nin pixel. The Graph is "
     "displayed in a\n'roll-mode', the latest value is rolling from\nthe left (index=100) to the "
     "right.\nThe baudrate of the serial rs232-interface\nlimits the update-rate of this graph."},
    {"GRAPHVideo",
     "HelpText2",
     {"GRAPHRaw", 0, 80, 40},
     "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the CCD-sensor. The video "
     "signal\nrepresents the analog-value of each pixel.\nBecause of the limited baudrate of "
     "the\nserial RS232 interface, the graph is\nrefreshed slowly.\n"},
    {"GRAPHData",
     "HelpText2",
     {"GRAPHRaw", 0, 80, 40},
     "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the CCD-sensor. The video "
     "signal\nrepresents the analog-value of each pixel.\nBecause of the limited baudrate of "
     "the\nserial RS232 interface, the graph is\nrefreshed slowly.\n"},
    {"TOGGBTNConnect",
     "HelpText1",
     {"", 1, 10, -55},
     "CONNECT-BUTTON:\nOpens a popup-window to preset some\nsettings for the serial rs232 "
     "data-transfer"},
    {"DROPevalmode",
     "HelpText1",
     {"", 1, 20, -10},
     "EVALUATION-MODE:\nDrop-down element to select an\nevaluation mode at the ORBEX-sensor."},
    {"DROPtolerancemode",
     "HelpText1",
     {"", 1, 20, -10},
     "TOLERANCE-MODE:\nDrop-down element to select a working \nmode for the setting of the upper "
     "and\nlower tolerance limit."},
    {"DROPintrgMode",
     "HelpText1",
     {"", 1, 20, -5},
     "INTERNAL-TRIGG-MODE:\nDrop-down element to select an\ninternal trigger mode at the "
     "ORBEX-sensor."},
    {"NUMtrgPix",
     "HelpText1",
     {"", 1, 20, -5},
     "MIN-TRIGGER-PIXEL:\nNumerical input to set the minimum \nnumber of pixel for the "
     "internal-trigger \nevent at the ORBEX-sensor."},
    {"DROPpolarity",
     "HelpText1",
     {"", 1, 20, -10},
     "POLARITY:\nDrop-down element to change the polarity\n(0V,+24VDC) of the digital outputs "
     "OUTx,\nof the ORBEX-sensor."},
    {"DROPaverage",
     "HelpText2",
     {"", 1, 20, -10},
     "AVERAGE:\nNumber of CCD-scans which are stored\nin a ring-buffer. On each main-loop-cycle\na "
     "mean-value is calculated out of the\nthe ring-buffer.\nThe switching frequency is not "
     "reduced!\nAveraging affects the analog output\nvoltage (lowpass-behaviour)."},
    {"DROPanaMode",
     "HelpText1",
     {"", 1, 20, -10},
     "ANALOG-OUT:\nDrop-down element to preset the mode\nof the analog output. The "
     "analog-output\nis connected to /pin8/red/8-pole socket."},
    {"DROPzoomMode",
     "HelpText1",
     {"", 1, 20, -10},
     "ZOOM-MODE:\nDrop-down element to preset the zoom \nmode of the analog output. \n"},
    {"NEDITToleranceUP",
     "HelpText1",
     {"", 1, 20, -10},
     "TOLERANCE-HIGH:\nNumerical input field to preset the upper\ntolerance limit in [pixel] at "
     "the hardware."},
    {"NEDITToleranceLO",
     "HelpText1",
     {"", 1, 20, -10},
     "TOLERANCE-LOW:\nNumerical input field to preset the lower\ntolerance limit in [pixel] at the "
     "hardware."},
    {"DROPhardware",
     "HelpText1",
     {"", 1, 20, -10},
     "HARDWARE OPERATION-MODE:\nDrop-down element to enable or disable \nharware components e.g. "
     "the button or\npotentiometer at the ORBEX-housing."},
    {"DROPtrigmode",
     "HelpText1",
     {"", 1, 20, -10},
     "TRIGGER-MODE:\nSelect a trigger-mode at the ORBEX-sensor.\nFor external-modes use "
     "<pin3/green>\nof 8-pole. fem. connector.\nInput is HIGH-active! +Ub at <pin3/green>."},
    {"SLIDEpower",
     "HelpText1",
     {"", 1, 160, -10},
     "POWER:\nWith this slider, the power of the light-\nsource at the ORBEX-sensor can be set."},
    {"SLIDEIntegraionTime",
     "HelpText1",
     {"", 1, 85, -10},
     "EXPOSURE-TIME [ms]:\nWith this slider, the exposure-time\nat the ccd-receiver can be set."},
    {"SLIDEVideoThreshold",
     "HelpText1",
     {"", 1, 35, -10},
     "V-THD:\nWith this slider, the video-threshold for\nthe calculation of the edges can be "
     "set.\nIt is displayed by the green horiz. line!"},
    {"DROP_PowerMode",
     "HelpText1",
     {"", 1, 65, -10},
     "POWER-MODE:\nActivate/Deactivate dynamic power control\nof the LED-transmitter unit at the "
     "sensor."},
    {"BINSWopmode",
     "HelpText1",
     {"", 1, 65, -10},
     "CCD-OPERATION-MODE:\nWith this binary-switch the operation mode for\nthe ccd-cmos receiver "
     "is set."},
    {"DROP_FilterType",
     "HelpText1",
     {"", 1, 20, -10},
     "SMOOTH-VIDEO-SIGNAL:\nActivate/Deactivate digital filtering of the\nvideo-signal.\nA moving "
     "average of 2nd to 64th order \nis applied to the video-data."},
    {"DROPvthdmode",
     "HelpText1",
     {"", 1, 20, -10},
     "VIDEO-THD-MODE:\nFIXED: Horizontal video-threshold is used. \nAUTO:  Video-threshold is "
     "calculated from\nthe actual intensity profile."},
    {"CBTNSaveThreshold",
     "HelpText1",
     {"", 1, 140, -10},
     "REFRESH V-THD:\nThe actual video-threshold is stored\nto the EEPROM/RAM of the "
     "ORBEX-sensor.\nATTENTION:LIGHT-MEASURING SECTION\nAT SENOSR MUST BE FREE !"},
    {"ButtonTeach",
     "HelpText1",
     {"", 0, 100, -10},
     "TEACH-BUTTON:\nStart teach procedure at ORBEX-sensor.\nThe actual pixel-position == teach "
     "value"},
    {"NEDITTeach",
     "HelpText1",
     {"", 1, 130, -10},
     "TEACH-VALUE:\nNumerical input for teach-position\npos[µm] = teach_val x slope[µm/pixel]"},
    {"DROPrs232mode",
     "HelpText2",
     {"", 0, 30, 10},
     "RS-232-MODE:\nDrop-Down function element to preset the\nworking mode of the serial rs232 "
     "data-transfer.\nSTATIC: PC or PLC initiates rs232 data-transfer.\nEXT-IN0-L/H: Data-transfer "
     "triggered by L/H-edge.\nCONTINUOUS: Continuous data-transfer, refresh each main-loop cycle."},
    {"CheckStep1",
     "HelpText1",
     {"", 1, 60, -10},
     "ACTIVATE WIDHT-CALIBRATION:\nStart calibration procedure for WIDTH\nmeasurement at the "
     "sensor.\nPlace reference object of known diameter\ninto the light-measureing-section."},
    {"ButtonAcceptObject1",
     "HelpText1",
     {"ButtonSaveCalValues", 1, 30, -10},
     "Accept:\nAccept actual pixel-value of \ncalibration object"},
    {"DiscardCalibration",
     "HelpText1",
     {"", 1, 30, -10},
     "EXIT-CALIBRATION:\nExit the calibration procedure!\nThe current values are not stored!\n"},
    {"CBTNTryToConnect",
     "HelpText3",
     {"", 0, 15, -65},
     "TRY TO CONNECT BUTTON:\nOutputs a serial data-frame to sensor and\nwaiting for an echo! The "
     "data-frame is sent\nwith the preset baudrate and rs232 port."},
    {"CBTNAcceptComSetting",
     "HelpText3",
     {"", 0, 10, -65},
     "ACCEPT COM SETTINGS BUTTON:\nExit the CONNECT-popup-window !\nStore actual settings for "
     "baudrate and rs232port port number."},
    {"CBTNDiscardComSetting",
     "HelpText3",
     {"", 0, -200, -65},
     "DISCARD BUTTON:\nExit the CONNECT-popup-window !\nUse old settings for baudrate and rs232 "
     "port number."},
};

// Searches the whole widget tree below the main panel, so controls on sub-panels and in the
// connection popup are found too, shown or hidden. Gives null when no widget has the name.
QWidget *named(const char *name)
{
    return pPA->findChild<QWidget *>(QString::fromLatin1(name));
}
// The same search limited to labels: a widget of another class with this name also gives null.
QLabel *boxNamed(const char *name)
{
    return pPA->findChild<QLabel *>(QString::fromLatin1(name));
}

// Sends press and release straight to the widget, at its centre. There is no hit test and no
// context menu event, so it also works on a control that is covered or on a closed panel.
// rightClickAsDelivered is the stricter way.
void rightClick(QWidget *w)
{
    QTest::mouseClick(w, Qt::RightButton);
}

// Where the window system sends the context menu event of a right click: with the press (X11)
// or after the release (Windows).
enum class MenuEvent { OnPress, OnRelease };

// The point of a spin box's up arrow, in the spin box.
QPoint upArrowOf(const QAbstractSpinBox *spin)
{
    // The option is filled by hand because the spin box's own initStyleOption is protected.
    // Rectangle, button symbols and frame all go into the style's layout, so leaving one out could
    // move the computed arrow away from the drawn one.
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.rect = spin->rect();
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
    option.buttonSymbols = spin->buttonSymbols();
    option.frame = spin->hasFrame();
    // The style answers in the coordinates of option.rect, which is the spin box's own rectangle,
    // so the centre can be used directly as a click position in the spin box.
    return spin->style()
        ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin)
        .center();
}

// The widget a click at `at` (in `control`) reaches: the deepest one under the pointer.
QWidget *widgetUnder(QWidget *control, QPoint at, QPoint *local)
{
    // The hit test starts from the top-level window, not from the control, so that a help box or
    // another panel lying over the control is found instead of it.
    QWidget *window = control->window();
    const QPoint inWindow = control->mapTo(window, at);
    // childAt passes over hidden widgets and gives null where only the window itself lies, which
    // is why the window is the fallback.
    QWidget *target = window->childAt(inWindow);
    if (!target)
        target = window;
    *local = target->mapFrom(window, inWindow);
    // The result can lie outside the control when something covers it. Callers that need the
    // control itself have to check for that.
    return target;
}

// A right click as the window system delivers it: press and release to the widget under the
// pointer, and the context menu event to that widget as well. True when a popup menu opened
// (it is closed again at once, so that a failure cannot hang the test).
bool rightClickAsDelivered(QWidget *control, QPoint at, MenuEvent order)
{
    // Target and local point are worked out once, before the press. The release and the menu event
    // go to the same widget even if the press has already put a help box over that point.
    QPoint local;
    QWidget *target = widgetUnder(control, at, &local);
    bool menuOpened = false;
    // Runs in two ways: from the timer while a menu runs its own event loop, and directly after
    // the menu event for a menu that opened without blocking. Either way the result is noted
    // before the popup is closed.
    auto closeMenu = [&menuOpened] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            menuOpened = true;
            popup->close();
        }
    };
    // The timer is bound to this object's life. If no event loop runs before the function returns,
    // destroying guard drops the pending call, which would otherwise write to a menuOpened that no
    // longer exists.
    QObject guard; // a menu run modally is closed from inside its own loop
    // Has to be queued before the events are sent: a modal menu blocks inside sendEvent, and only
    // its own loop can then fire the timer.
    QTimer::singleShot(0, &guard, closeMenu);
    auto sendMenuEvent = [&] {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, local, target->mapToGlobal(local));
        QApplication::sendEvent(target, &menu);
        closeMenu();
    };
    QTest::mousePress(target, Qt::RightButton, {}, local);
    // Exactly one menu event is sent per click, either between press and release or after both.
    // Help that reacted to the press and again to the menu event would toggle twice and end up
    // hidden.
    if (order == MenuEvent::OnPress)
        sendMenuEvent();
    QTest::mouseRelease(target, Qt::RightButton, {}, local);
    if (order == MenuEvent::OnRelease)
        sendMenuEvent();
    return menuOpened;
}

// Brings the control's panel into view as the operator does: its toggle, or the popup's.
void showPanelOf(const QWidget *w)
{
    // A control that lies in none of these five panels matches no entry, and nothing is clicked.
    const std::pair<QWidget *, QAbstractButton *> panels[] = {{pPara1, pPA->TOGGBTN_Para1},
                                                              {pPara2, pPA->TOGGBTN_Para2},
                                                              {pRec, pPA->TOGGBTN_Recorder},
                                                              {pCalib, pPA->TOGGBTN_Calib},
                                                              {pConn, pPA->TOGGBTNConnect}};
    // The toggle is clicked only while the panel is not visible, because clicking it again would
    // close a panel that is already open.
    for (const auto &[panel, toggle] : panels)
        if (panel->isAncestorOf(w) && !panel->isVisible())
            click(toggle);
}

// The table's place, moved back inside the box's panel where the box would run past its edge.
QPoint expectedPlace(const HelpRow &row, const QLabel *box)
{
    // Repeats the placing rule from the table alone, so the program's result is checked against an
    // independent calculation.
    const QWidget *control = named(row.control);
    const QWidget *anchor = *row.place.anchor ? named(row.place.anchor) : control;
    // Turns the anchor's corner into the coordinates of the box's parent, which box->pos() uses
    // too. mapTo requires that parent to be an ancestor of the anchor, so the anchor has to lie in
    // the same panel as the box or deeper.
    const QPoint corner = anchor->mapTo(box->parentWidget(), QPoint(0, 0));
    // With BTNRun at x 20 and 80 wide, its row gives 20 + 1 × 80 + 10 = 110.
    const int left = corner.x() + row.place.widthFactor * anchor->width() + row.place.dx;
    const int top = corner.y() + row.place.dy;
    const QSize room = box->parentWidget()->size();
    // In a panel 800 wide, a box 300 wide meant for x 600 is moved back to 500. The inner max
    // keeps the upper limit from going below 0 when the box is larger than the panel: std::clamp
    // is undefined with its limits reversed, and the box then starts at 0.
    return {std::clamp(left, 0, std::max(0, room.width() - box->width())),
            std::clamp(top, 0, std::max(0, room.height() - box->height()))};
}

// Goes through the whole table in one program run. Each row opens its box and closes it again, so
// a row that leaves its box open makes the next row using that box fail at its first check.
TEST_F(Help, EveryControlShowsItsTextInItsBoxAtItsPlace)
{
    // The table's DROPtrigmode row holds the HIGH-active wording, so this sensor's default variant
    // has to be one that gets that text.
    startWith(sensor("MX-D5"));
    for (const HelpRow &row : kRows) {
        SCOPED_TRACE(row.control);
        QWidget *control = named(row.control);
        ASSERT_NE(control, nullptr);
        QLabel *box = boxNamed(row.box);
        ASSERT_NE(box, nullptr);
        // Needed for isVisible below: a child only counts as visible while its parents are shown,
        // and HelpText3 sits in the connection popup.
        showPanelOf(control);
        // A right click toggles, so starting from an open box would hide it and turn the checks
        // that follow upside down.
        ASSERT_TRUE(box->isHidden());

        rightClick(control);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text().toStdString(), row.text);
        EXPECT_EQ(box->pos(), expectedPlace(row, box));
        const QPoint table = expectedPlace(row, box);
        // The clamping alone does not guarantee this: a box larger than its panel would start at 0
        // and still run past the far edge.
        EXPECT_TRUE(box->parentWidget()->rect().contains(QRect(table, box->size())));
        // The size hint is the room the label asks for with its text's own line breaks, so a
        // narrower box would cut lines off.
        EXPECT_GE(box->width(), box->sizeHint().width()) << "every line fits unbroken";
        EXPECT_GE(box->height(), box->sizeHint().height()) << "every line fits";
        // Screen readers get the same wording from the control itself, not only from the box.
        EXPECT_EQ(control->accessibleDescription().toStdString(), row.text);

        rightClick(control);
        EXPECT_TRUE(box->isHidden());
    }
}

// Unlike the test above, the clicks go to whatever widget really lies under the pointer, in both
// orders of the menu event. An editor inside a numeric field that kept the click for its own edit
// menu would show up here.
TEST_F(Help, EveryRowAnswersARightClickWhereverItLandsOnTheControl)
{
    startWith(sensor("MX-D5"));
    // Counts the rows that were really tried, since the loop may skip some.
    std::size_t reached = 0;
    for (const HelpRow &row : kRows) {
        QWidget *control = named(row.control);
        ASSERT_NE(control, nullptr) << row.control;
        QLabel *box = boxNamed(row.box);
        showPanelOf(control);
        QPoint local;
        const QWidget *under = widgetUnder(control, control->rect().center(), &local);
        // Accepts the control itself or a part inside it, such as the editor of a numeric field.
        // Anything else means the operator could not click the control at this moment.
        if (!control->isVisible() || !(under == control || control->isAncestorOf(under)))
            continue; // hidden or covered now (the analog group, a graph not in use)
        ++reached;
        // The middle of the control: the number of a numeric field, where its editor lies;
        // for a numeric field also its up arrow.
        std::vector<std::pair<const char *, QPoint>> points = {
            {"middle", control->rect().center()}};
        // The cast gives null for controls that are not spin boxes, so those are tried at one
        // point only. The arrow belongs to the spin box itself while the middle belongs to its
        // editor, so the two points take different event paths.
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(control))
            points.push_back({"arrow", upArrowOf(spin)});
        // A numeric field goes through 2 points × 2 orders = 4 rounds of two clicks each, any
        // other control through 2 rounds.
        for (const auto &[where, at] : points)
            for (MenuEvent order : {MenuEvent::OnPress, MenuEvent::OnRelease}) {
                SCOPED_TRACE(testing::Message()
                             << row.control << " " << where << " menu "
                             << (order == MenuEvent::OnPress ? "on press" : "on release"));
                ASSERT_TRUE(box->isHidden());
                // Looked up again in every round, since an earlier click may have changed what
                // lies on top of this point.
                const QWidget *target = widgetUnder(control, at, &local);
                ASSERT_TRUE(target == control || control->isAncestorOf(target));
                EXPECT_FALSE(rightClickAsDelivered(control, at, order)) << "no edit menu";
                EXPECT_TRUE(box->isVisible());
                EXPECT_EQ(box->text().toStdString(), row.text);
                // The second right click lands where the first did (or on the box, if the box
                // had to be moved over the control) and hides the box.
                EXPECT_FALSE(rightClickAsDelivered(control, at, order)) << "no edit menu";
                EXPECT_TRUE(box->isHidden());
                // Reached only when the expectation above failed. Hiding the box lets the next
                // round start from a hidden one, so a single fault does not end the whole test at
                // the assertion.
                if (!box->isHidden())
                    box->hide();
            }
    }
    // The table has 42 rows, so at least 39 must have been tried. Without this limit the test
    // would pass even if every control were skipped.
    EXPECT_GE(reached, std::size(kRows) - 3) << "all but the hidden analog reset and two graphs";
}

TEST_F(Help, AQuickSecondRightClickHidesTheBoxAsASlowOneDoes)
{
    startWith(sensor("MX-D5"));
    QPoint local;
    // The target is the widget in the middle of the field, which may be its editor and not
    // NEDITEdgeLeft itself.
    QWidget *target = widgetUnder(pPA->NEDITEdgeLeft, pPA->NEDITEdgeLeft->rect().center(), &local);
    QTest::mousePress(target, Qt::RightButton, {}, local);
    QTest::mouseRelease(target, Qt::RightButton, {}, local);
    ASSERT_TRUE(pPA->HelpText1->isVisible());
    // Qt reports the second press of a double click as a double-click event, not as a press. Code
    // that listens for presses alone would miss it and leave the box open.
    QTest::mouseDClick(target, Qt::RightButton, {}, local); // the second press of a double click
    EXPECT_TRUE(pPA->HelpText1->isHidden());
}

TEST_F(Help, TheMenuKeyShowsTheHelpOfTheFocusedControl)
{
    startWith(sensor("MX-D5"));
    // Opens the panel that holds the control first, as an operator would before giving it the
    // focus.
    click(pPA->TOGGBTN_Recorder);
    QWidget *focused = pRec->DROPrs232mode;
    // The first pass opens the box and the second closes it. The text is the same in both, because
    // it stays in the label while that is hidden.
    for (bool shown : {true, false}) {
        const QPoint at = focused->rect().center();
        // Marked as coming from the keyboard: no mouse press goes with it, so this event alone has
        // to toggle the help.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at));
        QApplication::sendEvent(focused, &key);
        EXPECT_EQ(shown, pPA->HelpText2->isVisible());
        EXPECT_TRUE(pPA->HelpText2->text().startsWith(QStringLiteral("RS-232-MODE:")));
    }
}

// Checks fixed offsets without any clamping, so it fails if a box that has room is moved all the
// same. The table test could not tell, because its expected place is clamped too.
TEST_F(Help, TheTableRowsKeepTheirPlaceWhereTheBoxFits)
{
    startWith(sensor("MX-D5"));
    // BTNRun: right of the button by 10, raised by 10; the roll graph's help inside the graph.
    rightClick(pPA->BTNRun);
    // For a button 80 wide, the box lies at the button's corner plus (90, -10).
    EXPECT_EQ(pPA->HelpText1->pos(), pPA->BTNRun->pos() + QPoint(pPA->BTNRun->width() + 10, -10));
    rightClick(pPA->GRAPHVideo);
    EXPECT_EQ(pPA->HelpText2->pos(), pPA->GRAPHRaw->pos() + QPoint(80, 40));
    // A control of a sub-panel: the sub-panel's own place is added.
    click(pPA->TOGGBTN_Para2);
    rightClick(pPara2->SLIDEVideoThreshold);
    const QWidget *slider = pPara2->SLIDEVideoThreshold;
    // Only the place is compared, not the visibility: HelpText1 was opened for BTNRun and not
    // closed by a second click, so this click may well be the one that hides it. The place has to
    // be set in that case too.
    EXPECT_EQ(pPA->HelpText1->pos(),
              pPara2->pos() + slider->pos() + QPoint(slider->width() + 35, -10));
}

// The labels still hold their placeholder texts, which shows that no help was written into them
// during start-up.
TEST_F(Help, StartUpLeavesTheBoxesHiddenAtTheirHomePlace)
{
    startWith(sensor("MX-D5"));
    const struct {
        QLabel *box;
        const char *text;
    } boxes[] = {{pPA->HelpText1, "HELPTEXT1"},
                 {pPA->HelpText2, "HELPTEXT2"},
                 {pConn->HelpText3, "HELPTEXT3"}};
    for (const auto &b : boxes) {
        EXPECT_TRUE(b.box->isHidden());
        EXPECT_EQ(b.box->text().toStdString(), b.text);
    }
    // Only the two boxes of the main panel have their home place checked; HelpText3 is checked for
    // its text and for being hidden.
    EXPECT_EQ(QPoint(10, 110), pPA->HelpText1->pos());
    EXPECT_EQ(QPoint(10, 110), pPA->HelpText2->pos());
}

// The toggle depends on the box alone, not on which control opened it. Help for another control in
// the same box therefore takes two right clicks: one to hide the box, one to show it again.
TEST_F(Help, ARightClickTogglesTheBoxWhateverTextItHolds)
{
    startWith(sensor("MX-D5"));
    QLabel *box = pPA->HelpText1;
    rightClick(pPA->BTNRun);
    ASSERT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("RUN-BUTTON:")));

    // STOP hides the box showing RUN's text and leaves its own text in it, unseen.
    rightClick(pPA->BTNStop);
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("STOP-BUTTON:")));
    rightClick(pPA->BTNStop);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("STOP-BUTTON:")));
}

// The two boxes toggle independently: opening one neither closes nor changes the other, so both
// can be open at once.
TEST_F(Help, TheAverageHelpUsesTheSecondBoxBesideTheFirst)
{
    startWith(sensor("MX-D5"));
    rightClick(pPA->BTNRun);
    rightClick(pPara1->DROPaverage);
    EXPECT_TRUE(pPA->HelpText1->isVisible());
    EXPECT_TRUE(pPA->HelpText2->isVisible());
    EXPECT_TRUE(pPA->HelpText2->text().startsWith(QStringLiteral("AVERAGE:")));
}

TEST_F(Help, AClickOnABoxHidesIt)
{
    startWith(sensor("MX-D5"));
    // Runs once per mouse button, opening the box anew each time because the click before has
    // hidden it.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        rightClick(pPA->BTNRun);
        ASSERT_TRUE(pPA->HelpText1->isVisible());
        QTest::mouseClick(pPA->HelpText1, button);
        EXPECT_TRUE(pPA->HelpText1->isHidden()) << button;
    }
    rightClick(pConn->CBTNTryToConnect);
    // isHidden reads the box's own state. isVisible would also need the connection popup to be
    // open, and this test does not open it.
    ASSERT_FALSE(pConn->HelpText3->isHidden());
    QTest::mouseClick(pConn->HelpText3, Qt::LeftButton);
    EXPECT_TRUE(pConn->HelpText3->isHidden());
}

TEST_F(Help, AClickWhereAHiddenBoxLiesDoesNothingToIt)
{
    startWith(sensor("MX-D5"));
    rightClick(pPA->BTNRun);
    // Taken while the box is open, so the point lies where the box was really placed. It is in the
    // coordinates of the box's parent and is used below as a point in the window.
    const QPoint inside = pPA->HelpText1->geometry().center();
    rightClick(pPA->BTNRun);
    ASSERT_TRUE(pPA->HelpText1->isHidden());
    // Sent to the native window so that Qt picks the receiver by position. Sending it to the label
    // would reach the hidden box directly and prove nothing.
    QTest::mouseClick(pPA->windowHandle(), Qt::LeftButton, {}, inside);
    EXPECT_TRUE(pPA->HelpText1->isHidden());
    EXPECT_TRUE(pPA->HelpText1->text().startsWith(QStringLiteral("RUN-BUTTON:")));
}

// Both ways out of the popup have to hide HelpText3, or it would still be showing when the popup
// is opened the next time.
TEST_F(Help, LeavingThePopupHidesItsHelp)
{
    startWith(sensor("MX-D5"));
    for (QAbstractButton *leave : {static_cast<QAbstractButton *>(pConn->CBTNDiscardComSetting),
                                   static_cast<QAbstractButton *>(pConn->CBTNAcceptComSetting)}) {
        SCOPED_TRACE(leave->objectName().toStdString());
        click(pPA->TOGGBTNConnect);
        click(pConn->CBTNTryToConnect); // a sensor that answers makes accept possible
        // A click on a disabled button does nothing, so without this check a failed connection
        // would look like help that was not hidden.
        ASSERT_TRUE(leave->isEnabled());
        rightClick(pConn->CBTNTryToConnect);
        ASSERT_FALSE(pConn->HelpText3->isHidden());
        click(leave);
        EXPECT_TRUE(pConn->HelpText3->isHidden());
        EXPECT_TRUE(pConn->isHidden());
    }
}

// Two hardware types get the same opening lines but opposite endings. The variant has to be set in
// the options before the start, since the sensor reports it to the program from there.
TEST_F(Help, TheTriggerHelpFollowsTheSensorVariant)
{
    const struct {
        uint16_t hwtype;
        const char *ending;
    } cases[] = {{20020, "Input is LOW-active! GND at <pin3/green>."},
                 {20200, "Input is HIGH-active! +Ub at <pin3/green>."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hwtype);
        sim::SimOptions options = sensor("MX-D5");
        options.state.variant.hwtype = c.hwtype;
        startWith(options);
        click(pPA->TOGGBTN_Para2);
        rightClick(pPara2->DROPtrigmode);
        const QString text = pPA->HelpText1->text();
        EXPECT_TRUE(text.startsWith(
            QStringLiteral("TRIGGER-MODE:\nSelect a trigger-mode at the ORBEX-sensor.\n")));
        EXPECT_TRUE(text.endsWith(QString::fromLatin1(c.ending))) << text.toStdString();
        // The description has to follow the variant as well, so that screen readers do not
        // announce the wrong input level.
        EXPECT_EQ(pPara2->DROPtrigmode->accessibleDescription(), text);
        // Each pass starts the program anew within one test, so the running program and its server
        // are taken down here, the program first. Widget pointers must not be kept from one pass
        // to the next.
        ShutdownProgram();
        server.reset();
    }
}

TEST_F(Help, ControlsWithoutHelpShowNone)
{
    startWith(sensor("MX-D5"));
    for (QWidget *w :
         {static_cast<QWidget *>(pPA->TOGGButtonRaw), static_cast<QWidget *>(pPA->RBTRam),
          static_cast<QWidget *>(pPA->TOGGBTN_Para2)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        rightClick(w);
        EXPECT_TRUE(pPA->HelpText1->isHidden());
        EXPECT_TRUE(pPA->HelpText2->isHidden());
        // The lookup itself has to report that there is no box, so a control wrongly tied to a box
        // is found even if that box stayed hidden.
        EXPECT_EQ(HelpBoxOf(w), nullptr);
    }
}

// Screen readers: the three memory targets are a radio group, with the program's own rule
// that choosing the chosen one again falls back to RAM.
TEST_F(Help, MemoryTargetsAreAnnouncedAsRadioButtons)
{
    startWith(sensor("MX-D5"));
    QAbstractButton *const buttons[] = {pPA->RBTRam, pPA->RBTEeprom, pPA->RBTFile};
    for (QAbstractButton *b : buttons) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::RadioButton) << b->objectName().toStdString();
        EXPECT_TRUE(iface->state().checkable);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    }
    // The steps build on each other and their order matters: the third presses the file button
    // while it is already chosen, which is what brings the choice back to RAM.
    const struct {
        QAbstractButton *pressed;
        int target;
        QAbstractButton *checked;
    } steps[] = {{pPA->RBTEeprom, EEPROM, pPA->RBTEeprom},
                 {pPA->RBTFile, DATFILE, pPA->RBTFile},
                 {pPA->RBTFile, RAM, pPA->RBTRam}};
    for (const auto &s : steps) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(s.pressed);
        // Presses through the accessibility interface, as a screen reader would, so no mouse or
        // key event is involved.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(s.target, target);
        // Goes over the whole group, so each step also proves that the button chosen before has
        // been released.
        for (QAbstractButton *b : buttons)
            EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->state().checked, b == s.checked);
    }
}

// The accessibility tree under an interface, depth first, the interface itself included.
void collectTree(QAccessibleInterface *iface, std::vector<QAccessibleInterface *> *out)
{
    // Parents come before their children in the list. The pointers belong to Qt and are only good
    // while their widgets live, so a list should be collected again after the window has changed.
    out->push_back(iface);
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface *child = iface->child(i))
            collectTree(child, out);
}

// Finds the entry by the object behind it and gives null when the object is not in the tree. Do
// not pass a null object: it would match any entry that has no object behind it.
QAccessibleInterface *inTree(const std::vector<QAccessibleInterface *> &tree, const QObject *object)
{
    const auto found = std::find_if(tree.begin(), tree.end(), [object](QAccessibleInterface *i) {
        return i->object() == object;
    });
    return found == tree.end() ? nullptr : *found;
}

// Follows the tree down from the main window as a screen reader does. Asking for a widget's
// interface directly would succeed even if no path from the window led to it.
TEST_F(Help, AScreenReaderReadsEveryHelpTextInTheTree)
{
    startWith(sensor("MX-D5"));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(pPA);
    ASSERT_NE(window, nullptr);
    for (const HelpRow &row : kRows) {
        SCOPED_TRACE(row.control);
        QWidget *control = named(row.control);
        QLabel *box = boxNamed(row.box);
        showPanelOf(control);
        rightClick(control);
        ASSERT_TRUE(box->isVisible());

        // Collected for each row after the panel and the box are open, so the search sees the tree
        // as it is while the help shows.
        std::vector<QAccessibleInterface *> tree;
        collectTree(window, &tree);
        QAccessibleInterface *boxIface = inTree(tree, box);
        ASSERT_NE(boxIface, nullptr) << "the box is part of the window's tree";
        EXPECT_FALSE(boxIface->state().invisible);
        // The name is the same for every help text; the text itself is carried by the description.
        EXPECT_EQ(boxIface->text(QAccessible::Name).toStdString(), "Help text");
        EXPECT_EQ(boxIface->text(QAccessible::Description).toStdString(), row.text);
        QAccessibleInterface *controlIface = inTree(tree, control);
        ASSERT_NE(controlIface, nullptr);
        EXPECT_EQ(controlIface->text(QAccessible::Description).toStdString(), row.text);

        rightClick(control);
        ASSERT_TRUE(box->isHidden());
    }
}

TEST_F(Help, TheWindowAndThePopupsAreAnnouncedAsWindows)
{
    startWith(sensor("MX-D5"));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(pPA);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(QAccessible::Window, window->role());
    EXPECT_EQ(pPA->windowTitle(), window->text(QAccessible::Name));
    // Without this, an empty title and an empty name would count as equal and pass the line above.
    EXPECT_FALSE(window->text(QAccessible::Name).isEmpty());

    click(pPA->TOGGBTNConnect);
    std::vector<QAccessibleInterface *> tree;
    collectTree(window, &tree);
    QAccessibleInterface *popup = inTree(tree, pConn);
    ASSERT_NE(popup, nullptr) << "the connection popup is part of the window's tree";
    EXPECT_EQ(QAccessible::Dialog, popup->role());
    EXPECT_EQ("Connection settings", popup->text(QAccessible::Name).toStdString());
    click(pConn->CBTNDiscardComSetting);

    // The message box, the question and the file selection, as the program opens them.
    SetPopupAnswerer(nullptr);
    // Which of these roles a popup takes depends on its class, so any role that marks a window of
    // its own is accepted.
    const std::vector<QAccessible::Role> windowRoles = {QAccessible::Window, QAccessible::Dialog,
                                                        QAccessible::AlertMessage};
    std::vector<QAccessible::Role> seen;
    // Runs inside the popup's event loop. A failed assertion leaves only this lambda, not the
    // test, but then nothing is added to seen and the count below catches it. Closing the popup is
    // what lets the blocked call return.
    auto answer = [&] {
        QWidget *modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        seen.push_back(QAccessible::queryAccessibleInterface(modal)->role());
        modal->close();
    };
    QObject guard;
    // Queued before the call, because MessagePopup does not return until its window is closed.
    // Each of the three popups needs a timer of its own, as a single shot fires once.
    QTimer::singleShot(0, &guard, answer);
    MessagePopup(QStringLiteral("Title"), QStringLiteral("Text"));
    QTimer::singleShot(0, &guard, answer);
    ConfirmPopup(QStringLiteral("ATTENTION !"), QStringLiteral("File already exist - overwrite ?"));
    QTimer::singleShot(0, &guard, answer);
    FileSelection selection;
    selection.directory = dir.path();
    selection.filter = QStringLiteral("*.ini");
    selection.title = QStringLiteral("Load parameter file");
    FileSelectPopup(selection, nullptr);
    // Shows that each of the three calls really opened a modal window and had its role read.
    ASSERT_EQ(3u, seen.size());
    for (QAccessible::Role role : seen)
        EXPECT_NE(std::find(windowRoles.begin(), windowRoles.end(), role), windowRoles.end())
            << role;
}

TEST_F(Help, EveryNamedControlHasAnAccessibleName)
{
    startWith(sensor("MX-D5"));
    // Beginnings of the object names that count as controls. A widget named in another way is not
    // checked, so a new kind of control needs an entry here.
    static const QStringList kinds = {"BTN",    "CBTN",  "PICBTN",  "TOGG",    "RBT",   "DROP",
                                      "RING",   "NEDIT", "NUM",     "SLIDE",   "BINSW", "EDIT",
                                      "STRING", "TEXT",  "LED",     "GRAPH",   "PICT",  "DECO",
                                      "Button", "Check", "Discard", "HelpText"};
    int checked = 0;
    // Searches all levels below the main panel. Unnamed helper widgets drop out by themselves,
    // since an empty name starts with none of the entries.
    for (QWidget *w : pPA->findChildren<QWidget *>()) {
        const QString name = w->objectName();
        if (!std::any_of(kinds.begin(), kinds.end(),
                         [&](const QString &k) { return name.startsWith(k); }))
            continue;
        ++checked;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr) << name.toStdString();
        // Trimmed, so that a name made only of blanks counts as missing.
        EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty()) << name.toStdString();
    }
    // Guards the filter itself: if the naming changed and few widgets matched, the loop would pass
    // with hardly anything checked.
    EXPECT_GT(checked, 100);
}

} // namespace
