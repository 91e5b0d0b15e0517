/*
 * Looks up a control by object name in a fixed table that gives its help box, its placement and
 * its text, and shows that text in a floating label. HelpTextOf, HelpBoxOf, HelpPlacement and
 * ShowHelp all start from the same lookup, so they agree on which controls have help. A right
 * click reaches ShowHelp, which fills, sizes, places and toggles the box; a click on the box
 * itself ends in boxClicked, which hides it. Boxes and controls are reached through pPA and pConn
 * on each call, so the panels must be loaded before ConnectHelpHandlers and InitHelp run.
 */
#include "shell/help.h"

#include "data/link/identify.h"
#include "shell/logo.h"
#include "shell/version.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/panels/panels.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace
{

// Where a box goes: left = anchor left + widthFactor × anchor width + dx, top = anchor top + dy.
// The anchor is the control itself unless named.
struct Placement {
    // Resolved by controlNamed, so a named anchor has to lie somewhere below pPA. The three graph
    // rows all name GRAPHRaw, which puts their help in one spot whichever graph was clicked.
    const char *anchor;
    // 1 measures from the anchor's right edge, 0 from its left edge, and -1 from one anchor width
    // left of it. NEDITEdgeRight uses -1 with dx -100: at x 500 and width 60 its box starts at 500
    // - 60 - 100 = 340.
    int widthFactor;
    int dx;
    int dy;
};

// The usual place: `gap` pixels right of the control, raised by `rise`.
constexpr Placement beside(int gap, int rise)
{
    // The rise is negated because y grows downwards: beside(10, 55) gives dx 10 and dy -55, a box
    // that starts 55 pixels above the control's top.
    return {nullptr, 1, gap, -rise};
}

// One row per control, keyed by the control's object name. The row's index also selects its click
// handler, so the table and the handler array stay in step without a second list.
struct HelpEntry {
    const char *control;
    // Must match the panel the control is on, because HelpPlacement maps the anchor into the
    // parent of this box. The rows for the connection popup's buttons therefore use 3.
    int box; // 1, 2 or 3
    Placement placement;
    const char *text; // null: chosen by the sensor variant
};

// The video graph and the data graph lie in one place and share their help.
const char *const kVideoGraphHelp = "VIDEO-GRAPH-WINDOW:\n"
                                    "Visualizes the actual video signal\n"
                                    "of the CCD-sensor. The video signal\n"
                                    "represents the analog-value of each pixel.\n"
                                    "Because of the limited baudrate of the\n"
                                    "serial RS232 interface, the graph is\n"
                                    "refreshed slowly.\n";

// clang-format off
const HelpEntry kHelp[] = {
    {"BTNRun", 1, beside(10, 10),
     "RUN-BUTTON:\n"
         "Start the continuosly serial RS232-data-\n"
         "transfer between PC and ORBEX sensor...\n"
         "A frame of 16 meas.-values is transferred!"},
    {"BTNStop", 1, beside(10, 10),
     "STOP-BUTTON:\n"
         "Stops the serial RS232-data-transfer\n"
         "between PC and ORBEX sensor."},
    {"BTNVideo", 1, beside(10, 10),
     "VIDEO-BUTTON:\n"
         "Transfer video-signal (pixel information)\n"
         "= intensity profile at CCD-line, via\n"
         "serial communication interface to PC."},
    {"ButtonReset", 1, beside(10, 10),
     "RESET-BUTTON:\n"
         "Reset the actual maxima und minima\n"
         "values at the ORBEX-hardware.\n"
         "No software/hardware reset is done !"},
    {"TOGGButtonZoom", 1, beside(10, 10),
     "ZOOM-TOGGLE-BUTTON:\n"
         "Activate / Deactivate automatic\n"
         "zoom function for y-axis of \n"
         "measurement-values. RUN-mode"},
    {"BTNSend", 1, beside(20, 20),
     "SEND-BUTTON:\n"
         "Send parameter-frame to EEPROM- or\n"
         "RAM-memory of the ORBEX-sensor!"},
    {"BTNGet", 1, beside(20, 20),
     "GET-BUTTON:\n"
         "Get parameter-frame of ORBEX sensor\n"
         "from EEPROM- or RAM-memory ..."},
    {"NEDITEdgeLeft", 1, beside(10, 20),
     "E-BEG:\n"
         "Set evaluation begin at the ORBEX sensor\n"
         "Evaluation starts with this pixel ..."},
    {"NEDITEdgeRight", 1, {nullptr, -1, -100, -20},
     "E-END:\n"
         "Set evaluation end at the ORBEX sensor\n"
         "Evaluation ends with this pixel ..."},
    {"GRAPHRaw", 2, {"GRAPHRaw", 0, 80, 40},
     "ROLL-GRAPH-WINDOW:\n"
         "Visualizes the actual measurement value\n"
         "in pixel. The Graph is displayed in a\n"
         "'roll-mode', the latest value is rolling from\n"
         "the left (index=100) to the right.\n"
         "The baudrate of the serial rs232-interface\n"
         "limits the update-rate of this graph."},
    {"GRAPHVideo", 2, {"GRAPHRaw", 0, 80, 40}, kVideoGraphHelp},
    {"GRAPHData", 2, {"GRAPHRaw", 0, 80, 40}, kVideoGraphHelp},
    {"TOGGBTNConnect", 1, beside(10, 55),
     "CONNECT-BUTTON:\n"
         "Opens a popup-window to preset some\n"
         "settings for the serial rs232 data-transfer"},
    {"DROPevalmode", 1, beside(20, 10),
     "EVALUATION-MODE:\n"
         "Drop-down element to select an\n"
         "evaluation mode at the ORBEX-sensor."},
    {"DROPtolerancemode", 1, beside(20, 10),
     "TOLERANCE-MODE:\n"
         "Drop-down element to select a working \n"
         "mode for the setting of the upper and\n"
         "lower tolerance limit."},
    {"DROPintrgMode", 1, beside(20, 5),
     "INTERNAL-TRIGG-MODE:\n"
         "Drop-down element to select an\n"
         "internal trigger mode at the ORBEX-sensor."},
    {"NUMtrgPix", 1, beside(20, 5),
     "MIN-TRIGGER-PIXEL:\n"
         "Numerical input to set the minimum \n"
         "number of pixel for the internal-trigger \n"
         "event at the ORBEX-sensor."},
    {"DROPpolarity", 1, beside(20, 10),
     "POLARITY:\n"
         "Drop-down element to change the polarity\n"
         "(0V,+24VDC) of the digital outputs OUTx,\n"
         "of the ORBEX-sensor."},
    {"DROPaverage", 2, beside(20, 10),
     "AVERAGE:\n"
         "Number of CCD-scans which are stored\n"
         "in a ring-buffer. On each main-loop-cycle\n"
         "a mean-value is calculated out of the\n"
         "the ring-buffer.\n"
         "The switching frequency is not reduced!\n"
         "Averaging affects the analog output\n"
         "voltage (lowpass-behaviour)."},
    {"DROPanaMode", 1, beside(20, 10),
     "ANALOG-OUT:\n"
         "Drop-down element to preset the mode\n"
         "of the analog output. The analog-output\n"
         "is connected to /pin8/red/8-pole socket."},
    {"DROPzoomMode", 1, beside(20, 10),
     "ZOOM-MODE:\n"
         "Drop-down element to preset the zoom \n"
         "mode of the analog output. \n"},
    {"NEDITToleranceUP", 1, beside(20, 10),
     "TOLERANCE-HIGH:\n"
         "Numerical input field to preset the upper\n"
         "tolerance limit in [pixel] at the hardware."},
    {"NEDITToleranceLO", 1, beside(20, 10),
     "TOLERANCE-LOW:\n"
         "Numerical input field to preset the lower\n"
         "tolerance limit in [pixel] at the hardware."},
    {"DROPhardware", 1, beside(20, 10),
     "HARDWARE OPERATION-MODE:\n"
         "Drop-down element to enable or disable \n"
         "harware components e.g. the button or\n"
         "potentiometer at the ORBEX-housing."},
    {"DROPtrigmode", 1, beside(20, 10),
     nullptr},
    {"SLIDEpower", 1, beside(160, 10),
     "POWER:\n"
         "With this slider, the power of the light-\n"
         "source at the ORBEX-sensor can be set."},
    {"SLIDEIntegraionTime", 1, beside(85, 10),
     "EXPOSURE-TIME [ms]:\n"
         "With this slider, the exposure-time\n"
         "at the ccd-receiver can be set."},
    {"SLIDEVideoThreshold", 1, beside(35, 10),
     "V-THD:\n"
         "With this slider, the video-threshold for\n"
         "the calculation of the edges can be set.\n"
         "It is displayed by the green horiz. line!"},
    {"DROP_PowerMode", 1, beside(65, 10),
     "POWER-MODE:\n"
         "Activate/Deactivate dynamic power control\n"
         "of the LED-transmitter unit at the sensor."},
    {"BINSWopmode", 1, beside(65, 10),
     "CCD-OPERATION-MODE:\n"
         "With this binary-switch the operation mode for\n"
         "the ccd-cmos receiver is set."},
    {"DROP_FilterType", 1, beside(20, 10),
     "SMOOTH-VIDEO-SIGNAL:\n"
         "Activate/Deactivate digital filtering of the\n"
         "video-signal.\n"
         "A moving average of 2nd to 64th order \n"
         "is applied to the video-data."},
    {"DROPvthdmode", 1, beside(20, 10),
     "VIDEO-THD-MODE:\n"
         "FIXED: Horizontal video-threshold is used. \n"
         "AUTO:  Video-threshold is calculated from\n"
         "the actual intensity profile."},
    {"CBTNSaveThreshold", 1, beside(140, 10),
     "REFRESH V-THD:\n"
         "The actual video-threshold is stored\n"
         "to the EEPROM/RAM of the ORBEX-sensor.\n"
         "ATTENTION:LIGHT-MEASURING SECTION\n"
         "AT SENOSR MUST BE FREE !"},
    {"ButtonTeach", 1, {nullptr, 0, 100, -10},
     "TEACH-BUTTON:\n"
         "Start teach procedure at ORBEX-sensor.\n"
         "The actual pixel-position == teach value"},
    {"NEDITTeach", 1, beside(130, 10),
     "TEACH-VALUE:\n"
         "Numerical input for teach-position\n"
         "pos[µm] = teach_val x slope[µm/pixel]"},
    {"DROPrs232mode", 2, {nullptr, 0, 30, 10},
     "RS-232-MODE:\n"
         "Drop-Down function element to preset the\n"
         "working mode of the serial rs232 data-transfer.\n"
         "STATIC: PC or PLC initiates rs232 data-transfer.\n"
         "EXT-IN0-L/H: Data-transfer triggered by L/H-edge.\n"
         "CONTINUOUS: Continuous data-transfer, refresh each main-loop cycle."},
    {"CheckStep1", 1, beside(60, 10),
     "ACTIVATE WIDHT-CALIBRATION:\n"
         "Start calibration procedure for WIDTH\n"
         "measurement at the sensor.\n"
         "Place reference object of known diameter\n"
         "into the light-measureing-section."},
    {"ButtonAcceptObject1", 1, {"ButtonSaveCalValues", 1, 30, -10},
     "Accept:\n"
         "Accept actual pixel-value of \n"
         "calibration object"},
    {"DiscardCalibration", 1, beside(30, 10),
     "EXIT-CALIBRATION:\n"
         "Exit the calibration procedure!\n"
         "The current values are not stored!\n"},
    {"CBTNTryToConnect", 3, {nullptr, 0, 15, -65},
     "TRY TO CONNECT BUTTON:\n"
         "Outputs a serial data-frame to sensor and\n"
         "waiting for an echo! The data-frame is sent\n"
         "with the preset baudrate and rs232 port."},
    {"CBTNAcceptComSetting", 3, {nullptr, 0, 10, -65},
     "ACCEPT COM SETTINGS BUTTON:\n"
         "Exit the CONNECT-popup-window !\n"
         "Store actual settings for baudrate and rs232port port number."},
    {"CBTNDiscardComSetting", 3, {nullptr, 0, -200, -65},
     "DISCARD BUTTON:\n"
         "Exit the CONNECT-popup-window !\n"
         "Use old settings for baudrate and rs232 port number."},
};
// clang-format on

constexpr std::size_t kHelpCount = std::size(kHelp);

// Ends with a line break so that the sentence entryText appends starts on a line of its own.
const char *const kTriggerHelp = "TRIGGER-MODE:\n"
                                 "Select a trigger-mode at the ORBEX-sensor.\n"
                                 "For external-modes use <pin3/green>\n"
                                 "of 8-pole. fem. connector.\n";
const char *const kTriggerLowActive = "Input is LOW-active! GND at <pin3/green>.";
const char *const kTriggerHighActive = "Input is HIGH-active! +Ub at <pin3/green>.";
// Compared with hwtype for equality; every other value, including one set before a sensor has been
// identified, selects the HIGH-active sentence.
constexpr uint16_t kLowActiveVariant = 20020;

// Finds the row by a linear search, which is cheap enough for a click. The pointer refers to the
// static table and stays valid for the whole run; null means the control has no help.
const HelpEntry *entryOf(const QWidget *control)
{
    // Lets the callers pass null through: HelpTextOf then gives an empty string, HelpBoxOf null,
    // HelpPlacement (0, 0), and ShowHelp does nothing.
    if (!control)
        return nullptr;
    const QByteArray name = control->objectName().toLatin1();
    // QByteArray compares the characters and not the pointers, with case, so a row must spell the
    // object name exactly. With two rows for one name the first would win.
    for (const HelpEntry &e : kHelp)
        if (name == e.control)
            return &e;
    return nullptr;
}

// Searches all levels below pPA and gives null when no widget has the name. InitHelp uses the
// result for each row without a test, so renaming a control means changing its row too.
QWidget *controlNamed(const char *name)
{
    return pPA->findChild<QWidget *>(QString::fromLatin1(name));
}

// Reads the label from the panel at each call instead of keeping a pointer, so it follows newly
// loaded panels. Any number other than 1 or 2 gives the popup's box.
QLabel *box(int number)
{
    switch (number) {
    case 1:
        return pPA->HelpText1;
    case 2:
        return pPA->HelpText2;
    default:
        return pConn->HelpText3;
    }
}

// Only DROPtrigmode has a null text. Its wording depends on hwtype at the moment of the call, so a
// text fetched earlier can be out of date once another sensor is identified.
QString entryText(const HelpEntry &e)
{
    // The teach text contains the micro sign, which takes two bytes in UTF-8 and would come out as
    // two characters if read as Latin-1.
    if (e.text)
        return QString::fromUtf8(e.text);
    return QString::fromLatin1(kTriggerHelp) + QString::fromLatin1(hwtype == kLowActiveVariant
                                                                       ? kTriggerLowActive
                                                                       : kTriggerHighActive);
}

// Screen readers hear the box by its name ("Help text") and read its text as its description.
void setBoxText(QLabel *b, const QString &text)
{
    b->setText(text);
    b->setAccessibleDescription(text);
}

// A box as large as its text, line for line as the text breaks them.
void fitToText(QLabel *b)
{
    // Has to follow setBoxText and precede keptInside, which reads the new width and height.
    b->adjustSize();
}

// A box that would run past the right or bottom edge of its panel is moved back inside.
QPoint keptInside(QPoint at, const QLabel *b)
{
    // Expects `at` in the parent's coordinates, which is what HelpPlacement returns.
    const QSize room = b->parentWidget()->size();
    // In a panel 780 wide, a box 250 wide asked to start at 600 is moved to 780 - 250 = 530. If
    // the box is wider than the panel the limit turns negative, and the outer max puts it at 0 so
    // that the start of the text stays visible.
    at.setX(std::max(0, std::min(at.x(), room.width() - b->width())));
    at.setY(std::max(0, std::min(at.y(), room.height() - b->height())));
    return at;
}

// One handler per listed control, for the controls whose own handlers leave the right click free.
template <std::size_t I> int helpClick(Event event)
{
    // A handler receives only the event, so the row number is fixed as a template argument. The
    // control is looked up again at each click, which keeps no widget pointer between panels.
    return HelpOnRightClick(event, controlNamed(kHelp[I].control));
}

template <std::size_t... I>
constexpr std::array<Handler, kHelpCount> helpHandlers(std::index_sequence<I...>)
{
    // Expands to helpClick<0>, helpClick<1> and so on in table order, so element i serves row i of
    // kHelp. A new row gets its handler without further changes.
    return {helpClick<I>...};
}

// The left mouse-down on a help box reaches its handler here; the right click through OnRightClick.
class BoxPressFilter : public QObject
{
  public:
    using QObject::QObject;
    // Installed on the three boxes by ConnectHelpHandlers. Events other than a left press go on to
    // the base class and are handled as usual, so a right press still takes its normal way.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The type is tested first because the cast to QMouseEvent is valid only for mouse events.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            if (watched == pPA->HelpText1)
                CC_HelpText1(Event::LeftClick);
            else if (watched == pPA->HelpText2)
                CC_HelpText2(Event::LeftClick);
            else if (watched == pConn->HelpText3)
                CC_HelpText3(Event::LeftClick);
            // Ends the handling of the press here: the label itself does not get it.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Events other than the two clicks leave the box as it is. Hiding it also resets the toggle, so
// the next ShowHelp on this box opens it.
int boxClicked(int number, Event event)
{
    if (event == Event::LeftClick || event == Event::RightClick)
        box(number)->hide();
    return 0;
}

} // namespace

// An unlisted control gives a null QString, which also counts as empty.
QString HelpTextOf(const QWidget *control)
{
    const HelpEntry *e = entryOf(control);
    return e ? entryText(*e) : QString();
}

QLabel *HelpBoxOf(const QWidget *control)
{
    const HelpEntry *e = entryOf(control);
    return e ? box(e->box) : nullptr;
}

// Gives the wanted position before any correction; ShowHelp passes it through keptInside. An
// unlisted control gives (0, 0), which by itself cannot be told from a real position.
QPoint HelpPlacement(const QWidget *control)
{
    const HelpEntry *e = entryOf(control);
    if (!e)
        return {};
    const QLabel *b = box(e->box);
    const QWidget *anchor = e->placement.anchor ? controlNamed(e->placement.anchor) : control;
    // mapTo requires the box's parent to be an ancestor of the anchor. It adds up the offsets of
    // all containers between them, so a control inside a sub-panel is placed correctly too.
    const QPoint corner = anchor->mapTo(b->parentWidget(), QPoint(0, 0));
    // For TOGGBTNConnect with beside(10, 55), a corner at (200, 300) and a width of 60 give x =
    // 200 + 60 + 10 = 270 and y = 300 - 55 = 245.
    return {corner.x() + e->placement.widthFactor * anchor->width() + e->placement.dx,
            corner.y() + e->placement.dy};
}

// The order matters: the text decides the size, and the size decides how far the box must be moved
// to stay inside the panel. All of this happens before the box is shown, so it does not appear
// with an old text or place.
void ShowHelp(QWidget *control)
{
    const HelpEntry *e = entryOf(control);
    if (!e)
        return;
    QLabel *b = box(e->box);
    const QString text = entryText(*e);
    // Refreshed at each call because the trigger mode's text may have changed with hwtype since
    // InitHelp set it.
    control->setAccessibleDescription(text);
    setBoxText(b, text);
    fitToText(b);
    b->move(keptInside(HelpPlacement(control), b));
    // isHidden reports the box's own state, whereas isVisible would also be false while the panel
    // around it is hidden. That state belongs to the box and is shared by the controls that use
    // it.
    b->setVisible(b->isHidden());
    // Puts the box above its sibling widgets, which would otherwise cover it where they overlap.
    b->raise();
}

// Called first in connectHandlers, so that handlers connected later can replace the ones set here.
void ConnectHelpHandlers()
{
    // One filter without a parent serves all three boxes and lives until the program ends, so it
    // does not go away with a panel. Later calls reuse it.
    static BoxPressFilter *pressFilter = new BoxPressFilter;
    OnRightClick(pPA->HelpText1, CC_HelpText1);
    OnRightClick(pPA->HelpText2, CC_HelpText2);
    OnRightClick(pConn->HelpText3, CC_HelpText3);
    for (int n = 1; n <= 3; ++n)
        box(n)->installEventFilter(pressFilter);

    // A subsystem that connects a control's right click afterwards takes it over.
    static constexpr auto handlers = helpHandlers(std::make_index_sequence<kHelpCount>());
    // Uses i for both the control and the handler; this pairing holds because helpHandlers builds
    // its array in table order.
    for (std::size_t i = 0; i < kHelpCount; ++i)
        OnRightClick(controlNamed(kHelp[i].control), handlers[i]);
    displayHelp = ShowHelp;
}

// Brings the boxes to a known state before the first click and gives the listed controls their
// descriptions, so a screen reader has them without any help box having been opened.
void InitHelp()
{
    for (int n = 1; n <= 3; ++n) {
        QLabel *b = box(n);
        b->hide();
        // A marker text, HELPTEXT1 to HELPTEXT3, that ShowHelp replaces before it shows the box.
        setBoxText(b, QStringLiteral("HELPTEXT%1").arg(n));
    }
    pPA->HelpText1->move(10, 110);
    pPA->HelpText2->move(10, 110);
    // The trigger mode gets the sentence that fits hwtype at this moment; ShowHelp renews it
    // later.
    for (const HelpEntry &e : kHelp)
        controlNamed(e.control)->setAccessibleDescription(entryText(e));
    // The label exists only after ShowLogo has drawn a valid branding, so the tooltip is skipped
    // when there is none.
    if (textIDver)
        textIDver->setToolTip(QString::fromLatin1(szSoftBuild));
}

// Reached by two routes: OnRightClick delivers the right click, BoxPressFilter the left press. The
// same holds for the other two boxes.
int CC_HelpText1(Event event)
{
    return boxClicked(1, event);
}
int CC_HelpText2(Event event)
{
    return boxClicked(2, event);
}
int CC_HelpText3(Event event)
{
    return boxClicked(3, event);
}
