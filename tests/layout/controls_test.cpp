// Every control of the control index exists on its panel under its own name,
// with a kind that fits its prefix, and carries the texts an operator (or a
// screen reader) sees: accessible name, tooltip, and the operator's tooltip
// texts word for word.
#include "formbuilder.h"

#include "widgets/graphs/graph.h"
#include "widgets/graphs/led.h"
#include "widgets/graphs/stripchart.h"
#include "widgets/readout.h"
#include "widgets/textreadout.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// kindMismatch turns each kind into a check of the widget's class and, for many kinds, of a
// setting too. Button and Toggle are both QPushButton and differ only in being checkable; DropDown
// and ComboText are both QComboBox and differ only in being editable. A new kind needs its own
// case there, or each control listed with it fails.
enum class Kind {
    Button,         // command button
    PictureButton,  // button showing a picture or glyph
    Toggle,         // two-state button
    Radio,          // radio button that the program groups itself
    DropDown,       // list of fixed items
    ComboText,      // text field with a drop-down list
    Numeric,        // numeric input
    Readout,        // numeric display
    Slider,         // slider
    Switch,         // check box
    TextLine,       // one-line text display
    TextBox,        // multi-line text display
    TextField,      // one-line text input
    Indicator,      // LED
    GraphKind,      // graph
    StripChartKind, // strip chart
    HelpBox,        // help text box, hidden until asked for
    Decoration,     // frame or coloured area
    Picture,        // picture
};

// One row of the index. `panel` has to be spelled exactly as in kPanelNames, because the fixture
// turns it into a position in that list. `name` is the object name from the form, matched whole
// and with case.
struct IndexEntry {
    const char *panel;
    const char *name;
    Kind kind;
};

// The control index: which panel holds which control, and of what kind.
const std::vector<IndexEntry> kControlIndex = {
    {"pPA", "BTNRun", Kind::Button},
    {"pPA", "BTNStop", Kind::Button},
    {"pPA", "ButtonReset", Kind::Button},
    {"pPA", "BTNVideo", Kind::Button},
    {"pPA", "BTNGet", Kind::Button},
    {"pPA", "BTNSend", Kind::Button},
    {"pPA", "RBTRam", Kind::Radio},
    {"pPA", "RBTEeprom", Kind::Radio},
    {"pPA", "RBTFile", Kind::Radio},
    {"pPA", "NEDITEdgeLeft", Kind::Numeric},
    {"pPA", "NEDITEdgeRight", Kind::Numeric},
    {"pPA", "TOGGBTN_Para1", Kind::Toggle},
    {"pPA", "TOGGBTN_Para2", Kind::Toggle},
    {"pPA", "TOGGBTN_Recorder", Kind::Toggle},
    {"pPA", "TOGGBTN_Calib", Kind::Toggle},
    {"pPA", "TOGGBTNConnect", Kind::Toggle},
    {"pPA", "GRAPHVideo", Kind::GraphKind},
    {"pPA", "GRAPHData", Kind::GraphKind},
    {"pPA", "GRAPHBar", Kind::GraphKind},
    {"pPA", "TOGGButtonRaw", Kind::Toggle},
    {"pPA", "NUMLedge", Kind::Readout},
    {"pPA", "NUMRedge", Kind::Readout},
    {"pPA", "NUMMvalue", Kind::Readout},
    {"pPA", "NUMValueMM", Kind::Readout},
    {"pPA", "NUMAnaOut", Kind::Readout},
    {"pPA", "NUMAnaMax", Kind::Readout},
    {"pPA", "NUMAnaMin", Kind::Readout},
    {"pPA", "NUMDarkPix", Kind::Readout},
    {"pPA", "LEDIn0", Kind::Indicator},
    {"pPA", "LEDIn1", Kind::Indicator},
    {"pPA", "GRAPHRaw", Kind::StripChartKind},
    {"pPA", "TOGGButtonZoom", Kind::Toggle},
    {"pPA", "NUMTolUpMM", Kind::Readout},
    {"pPA", "NUMTolLoMM", Kind::Readout},
    {"pPA", "TEXTStatus", Kind::TextLine},
    {"pPA", "NUMComPort", Kind::Readout},
    {"pPA", "HelpText1", Kind::HelpBox},
    {"pPA", "HelpText2", Kind::HelpBox},
    {"pPA", "DECOHeader", Kind::Decoration},
    {"pPA", "PICTLogo", Kind::Picture},
    {"pPara1", "DROPevalmode", Kind::DropDown},
    {"pPara1", "NEDITToleranceUP", Kind::Numeric},
    {"pPara1", "NEDITToleranceLO", Kind::Numeric},
    {"pPara1", "DROPtolerancemode", Kind::DropDown},
    {"pPara1", "DROPintrgMode", Kind::DropDown},
    {"pPara1", "NUMtrgPix", Kind::Numeric},
    {"pPara1", "DROPpolarity", Kind::DropDown},
    {"pPara1", "DROPaverage", Kind::DropDown},
    {"pPara1", "DROPanaMode", Kind::DropDown},
    {"pPara1", "DROPzoomMode", Kind::DropDown},
    {"pPara2", "SLIDEpower", Kind::Slider},
    {"pPara2", "SLIDEIntegraionTime", Kind::Slider},
    {"pPara2", "DROP_PowerMode", Kind::DropDown},
    {"pPara2", "DROP_FilterType", Kind::DropDown},
    {"pPara2", "DROPhardware", Kind::DropDown},
    {"pPara2", "DROPtrigmode", Kind::DropDown},
    {"pPara2", "SLIDEVideoThreshold", Kind::Slider},
    {"pPara2", "DROPvthdmode", Kind::DropDown},
    {"pPara2", "CBTNSaveThreshold", Kind::Button},
    {"pPara2", "RINGThdTarget", Kind::DropDown},
    {"pPara2", "NEDITTeach", Kind::Numeric},
    {"pPara2", "ButtonTeach", Kind::Button},
    {"pRec", "DROPrs232mode", Kind::DropDown},
    {"pRec", "NUMinctime", Kind::Numeric},
    {"pRec", "NUMsample", Kind::Numeric},
    {"pRec", "CBTNStartRecord", Kind::Button},
    {"pRec", "PICBTNStopRecord", Kind::PictureButton},
    {"pRec", "TEXTRecState", Kind::TextLine},
    {"pRec", "TEXTRecDate", Kind::TextLine},
    {"pRec", "TEXTRecTime", Kind::TextLine},
    {"pRec", "NUMRecCount", Kind::Readout},
    {"pRec", "NUMRecDays", Kind::Readout},
    {"pRec", "NUMRecHours", Kind::Readout},
    {"pRec", "NUMRecMinutes", Kind::Readout},
    {"pRec", "NUMRecSeconds", Kind::Readout},
    {"pRec", "PICBTNrecfile", Kind::PictureButton},
    {"pRec", "TEXTRecFile", Kind::TextLine},
    {"pCalib", "CheckStep1", Kind::Switch},
    {"pCalib", "NUMObjectDiameter", Kind::Numeric},
    {"pCalib", "ButtonAcceptObject1", Kind::Button},
    {"pCalib", "NUMslopeval", Kind::Readout},
    {"pCalib", "ButtonSaveCalValues", Kind::Button},
    {"pCalib", "DiscardCalibration", Kind::Button},
    {"pCalib", "NUMumSlopeWidth", Kind::Numeric},
    {"pCalib", "NUMumSlope", Kind::Numeric},
    {"pCalib", "NUMCalPixel", Kind::Readout},
    {"pCalib", "BINSWopmode", Kind::Switch},
    {"pCalib", "TEXTSensorInfo", Kind::TextBox},
    {"pCalib", "BTNWriteXFLASH", Kind::Button},
    {"pCalib", "BTNReadXFLASH", Kind::Button},
    {"pConn", "DROPCommType", Kind::DropDown},
    {"pConn", "NUMrs232comport", Kind::Numeric},
    {"pConn", "DROPBaudRate", Kind::DropDown},
    {"pConn", "EDITIpAdress", Kind::ComboText},
    {"pConn", "STRINGIpPort", Kind::TextField},
    {"pConn", "CHECKRfc2217", Kind::Switch},
    {"pConn", "TEXTConnStatus", Kind::TextLine},
    {"pConn", "CBTNTryToConnect", Kind::Button},
    {"pConn", "CBTNAcceptComSetting", Kind::Button},
    {"pConn", "CBTNDiscardComSetting", Kind::Button},
    {"pConn", "CBTNChangeBaudRate", Kind::Button},
    {"pConn", "HelpText3", Kind::HelpBox},
};

// Gives null when `w` is null or of another class, so the checks below can chain a cast and a test
// with &&. Subclasses of T pass as well, which is why some kinds have to rule out a derived class
// themselves.
template <class T> const T *as(const QWidget *w)
{
    return qobject_cast<const T *>(w);
}

// `checkable` has to match in both directions: a two-state button fails as a command button, and a
// plain one fails as a toggle.
bool isPushButton(const QWidget *w, bool checkable)
{
    const auto *b = as<QPushButton>(w);
    return b && b->isCheckable() == checkable;
}

bool isEditableSpinBox(const QWidget *w)
{
    const auto *s = as<QAbstractSpinBox>(w);
    // QAbstractSpinBox is also the base of the date and time editors, so the class is narrowed to
    // the two numeric spin boxes. inherits() compares class names along the whole inheritance
    // chain, so a subclass of either one passes too. A spin box set to read-only is refused, since
    // the operator could not type into it.
    return s && (w->inherits("QSpinBox") || w->inherits("QDoubleSpinBox")) && !s->isReadOnly();
}

// Empty when the widget is of the kind; otherwise what it is instead.
std::string kindMismatch(const QWidget *w, Kind kind)
{
    // Stays false for a kind without a case below, so such a kind is reported as a mismatch and
    // not passed by accident.
    bool fits = false;
    switch (kind) {
    case Kind::Button:
        fits = isPushButton(w, false);
        break;
    // The braces keep `button` and `b` local to this case; without them the later case labels
    // would jump past their initialisation, which C++ does not allow.
    case Kind::PictureButton: {
        const bool button = as<QPushButton>(w) || as<QToolButton>(w);
        const auto *b = as<QAbstractButton>(w);
        // `button` is tested first because it guarantees that `b` is not null: both accepted
        // classes derive from QAbstractButton. The button must show something, so an icon or a
        // text will do, but one with neither fails.
        fits = button && !b->isCheckable() && (!b->icon().isNull() || !b->text().isEmpty());
        break;
    }
    case Kind::Toggle:
        fits = isPushButton(w, true);
        break;
    case Kind::Radio:
        // Qt makes radio buttons auto-exclusive by default, so the form must switch that off.
        // Otherwise Qt would itself uncheck the other radio buttons of the same parent, next to
        // the grouping done by the program.
        fits = as<QRadioButton>(w) && !as<QRadioButton>(w)->autoExclusive();
        break;
    case Kind::DropDown:
        fits = as<QComboBox>(w) && !as<QComboBox>(w)->isEditable();
        break;
    case Kind::ComboText:
        fits = as<QComboBox>(w) && as<QComboBox>(w)->isEditable();
        break;
    case Kind::Numeric:
        fits = isEditableSpinBox(w);
        break;
    case Kind::Readout:
        // Only the project's own display class counts here; a spin box made read-only is no
        // substitute for it.
        fits = as<ReadoutField>(w) != nullptr;
        break;
    case Kind::Slider:
        fits = as<QSlider>(w) != nullptr;
        break;
    case Kind::Switch:
        fits = as<QCheckBox>(w) != nullptr;
        break;
    case Kind::TextLine:
        // Two widgets can serve as a text line: a QLineEdit that is read-only, or the project's
        // TextReadout, which needs no further setting. An editable QLineEdit belongs to TextField
        // instead.
        fits = (as<QLineEdit>(w) && as<QLineEdit>(w)->isReadOnly()) || as<TextReadout>(w);
        break;
    case Kind::TextBox:
        fits = as<QPlainTextEdit>(w) && as<QPlainTextEdit>(w)->isReadOnly();
        break;
    case Kind::TextField:
        fits = as<QLineEdit>(w) && !as<QLineEdit>(w)->isReadOnly();
        break;
    case Kind::Indicator:
        fits = as<Led>(w) != nullptr;
        break;
    case Kind::GraphKind:
        fits = as<Graph>(w) != nullptr;
        break;
    case Kind::StripChartKind:
        fits = as<StripChart>(w) != nullptr;
        break;
    case Kind::HelpBox:
        // isHidden() is used because the panels are never shown: isVisible() would be false for
        // every control on them, while isHidden() is true for a child only when it was hidden
        // explicitly, here by the form.
        fits = as<QLabel>(w) && w->isHidden();
        break;
    case Kind::Decoration:
        // QLabel derives from QFrame, so without the second test a picture or a help text would
        // pass as a decoration.
        fits = as<QFrame>(w) && !as<QLabel>(w);
        break;
    case Kind::Picture:
        // Only the class is checked: a label without a pixmap fits as well, and so does a hidden
        // one.
        fits = as<QLabel>(w) != nullptr;
        break;
    }
    if (fits)
        return {};
    // Names the real class of the widget, also when the class is right and only a setting is
    // wrong: a checkable button listed as Button yields "QPushButton with unfitting settings". `w`
    // must not be null.
    return std::string(w->metaObject()->className()) + " with unfitting settings";
}

// Googletest creates a new fixture object for each test, so every test gets freshly built panels
// and cannot see changes made by another. Building widgets requires a QApplication to exist by
// then.
class ControlIndex : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Appends in the order of kPanelNames; panel() relies on both lists having the same order.
        for (const QString &name : kPanelNames)
            panels.push_back(buildPanel(name));
    }
    QWidget *panel(const char *name)
    {
        // The position of the name in kPanelNames is also the position of the panel: "pRec" is
        // fourth in the list, so it gives panels[3]. The name must be in the list, as indexOf()
        // returns -1 for others. The fixture keeps ownership of the returned widget.
        return panels[kPanelNames.indexOf(QString::fromLatin1(name))].get();
    }
    // Owns the panels; destroying one also deletes the controls on it, so pointers to controls are
    // valid only while the test runs.
    std::vector<std::unique_ptr<QWidget>> panels;
};

TEST_F(ControlIndex, PanelsArePlainWidgetsNamedAfterThePanel)
{
    for (const QString &name : kPanelNames) {
        SCOPED_TRACE(name.toStdString());
        // The temporary byte array lives until the end of this statement, long enough for panel(),
        // which does not keep the pointer.
        QWidget *p = panel(name.toLatin1().constData());
        // buildPanel returns null for a name it does not know, so this catches a name added to
        // kPanelNames without a matching form.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->objectName(), name);
        // className() gives the exact class, where a cast would also accept a subclass.
        // EXPECT_STREQ compares the characters and not the two pointers.
        EXPECT_STREQ(p->metaObject()->className(), "QWidget");
    }
}

TEST_F(ControlIndex, EveryControlExistsOnceWithAFittingKind)
{
    for (const IndexEntry &entry : kControlIndex) {
        SCOPED_TRACE(std::string(entry.panel) + "/" + entry.name);
        QWidget *p = panel(entry.panel);
        // The search goes through all levels below the panel, so a control inside a group box is
        // found, and a second one of the same name counts wherever it lies.
        const auto found = p->findChildren<QWidget *>(QString::fromLatin1(entry.name));
        // ASSERT leaves the whole test at the first missing or doubled control, so the remaining
        // entries go unchecked; it has to, because front() on an empty list is undefined.
        ASSERT_EQ(found.size(), 1);
        // Comparing with the empty string, and not just testing for it, makes a failure print what
        // the widget is instead.
        EXPECT_EQ(kindMismatch(found.front(), entry.kind), "");
    }
}

TEST_F(ControlIndex, EveryControlHasAnAccessibleNameAndTooltip)
{
    for (const IndexEntry &entry : kControlIndex) {
        SCOPED_TRACE(std::string(entry.panel) + "/" + entry.name);
        const QWidget *w = control(panel(entry.panel), QString::fromLatin1(entry.name));
        ASSERT_NE(w, nullptr);
        // Trimmed, so that a text of blanks alone counts as missing.
        EXPECT_FALSE(w->accessibleName().trimmed().isEmpty());
        EXPECT_FALSE(w->toolTip().trimmed().isEmpty());
        // The two are separate properties in Qt, so whoever changes a tooltip in a form has to
        // change the accessible description with it.
        EXPECT_EQ(w->accessibleDescription(), w->toolTip());
    }
}

// One expected text. The list covers only part of the control index: ButtonReset and the controls
// of pConn, for example, have no entry and are only checked for having some tooltip.
struct TooltipEntry {
    const char *panel;
    const char *name;
    const char *tooltip;
};

// The operator's tooltip texts, spelling and all.
const std::vector<TooltipEntry> kTooltips = {
    {"pPA", "BTNRun", "Start serial rs-232 measurement-value-transfer..."},
    {"pPA", "BTNStop", "Stop serial rs-232 transfer..."},
    {"pPA", "BTNVideo", "Start ccd-video-data-transfer..."},
    {"pPA", "BTNSend", "Save actual parameter to hardware..."},
    {"pPA", "BTNGet", "Read actual parameter from hardware..."},
    {"pPA", "TOGGBTN_Para1", "Show general parameter set I"},
    {"pPA", "TOGGBTN_Para2", "Show general parameter set II"},
    {"pPA", "TOGGBTN_Recorder", "Show data recorder panel"},
    {"pPA", "TOGGBTN_Calib", "Show calibration panel"},
    {"pPA", "TOGGBTNConnect", "Open connection-settings popup window"},
    {"pPA", "NUMDarkPix", "Number of pixel < video-threshold"},
    {"pPA", "LEDIn0", "Display digital input IN0 state"},
    {"pPA", "LEDIn1", "Display digital input IN1 state"},
    {"pPA", "NEDITEdgeLeft", "Set evaluation begin [pixel]"},
    {"pPA", "NEDITEdgeRight", "Set evaluation end [pixel]"},
    {"pPara1", "DROPevalmode", "Select evaluation mode at hardware"},
    {"pPara1", "NEDITToleranceUP", "Set upper tolerance-limit [pixel]"},
    {"pPara1", "NEDITToleranceLO", "Set lower tolerance-limit [pixel]"},
    {"pPara1", "DROPtolerancemode", "Select mode tolerance window-setting"},
    {"pPara1", "DROPintrgMode", "Select int.-trigger mode at hardware"},
    {"pPara1", "NUMtrgPix", "Set number of pixel for int.-trigger"},
    {"pPara1", "DROPpolarity", "Set output polarity of OUT0,OUT1 and OUT2"},
    {"pPara1", "DROPaverage", "Set size of average-ring-buffer"},
    {"pPara1", "DROPanaMode", "Select analog-output mode"},
    {"pPara1", "DROPzoomMode", "Select zoom mode for analog-output"},
    {"pPara2", "SLIDEpower", "Set LED intensity at transmitter"},
    {"pPara2", "SLIDEIntegraionTime", "Set exposure time [ms]"},
    {"pPara2", "SLIDEVideoThreshold", "Set position of video-threshold [%]"},
    {"pPara2", "DROP_PowerMode", "Set working mode dyn/stat of transmitter"},
    {"pPara2", "DROP_FilterType", "Set number of pixels for video-smooth"},
    {"pPara2", "DROPvthdmode", "Select working mode of video threshold"},
    {"pPara2", "CBTNSaveThreshold", "Activate refresh of actual video threshold to EEPROM or RAM"},
    {"pPara2", "RINGThdTarget", "Select target for video-threshold storage"},
    {"pPara2", "NEDITTeach", "Set teach-value [pixel]"},
    {"pPara2", "ButtonTeach", "Activate teach-procedure ..."},
    {"pPara2", "DROPtrigmode", "Set working mode of ext. trigger input IN0/pin3/"},
    {"pRec", "DROPrs232mode", "Set working mode of rs232-output"},
    {"pRec", "NUMinctime", "Set recorder storage time interval"},
    {"pRec", "NUMsample", "Set max. number of recorder samples"},
    {"pRec", "CBTNStartRecord", "Start data recorder ..."},
    {"pRec", "PICBTNStopRecord", "Stop data recorder activity"},
    {"pRec", "PICBTNrecfile", "Select output-file for recorder data"},
    {"pCalib", "BINSWopmode", "Switch for activating background compensation"},
    {"pCalib", "CheckStep1", "Start WIDTH calibration at sensor"},
    {"pCalib", "NUMObjectDiameter", "Input for object diameter [\u00b5m]"},
    {"pCalib", "NUMumSlopeWidth", "Input for slope-value (widht-meas.) [\u00b5m/pixel]"},
    {"pCalib", "ButtonAcceptObject1", "Accept pixel-value of calibration object"},
    {"pCalib", "ButtonSaveCalValues", "Save new calibration value to RAM memory"},
    {"pCalib", "DiscardCalibration", "Exit calibration, do not store calibration value"},
    {"pCalib", "NUMumSlope", "Input for slope-value (left,right,center-meas.) [\u00b5m/pixel]"},
};

TEST_F(ControlIndex, TooltipsAreTheOperatorsTexts)
{
    for (const TooltipEntry &entry : kTooltips) {
        SCOPED_TRACE(std::string(entry.panel) + "/" + entry.name);
        const QWidget *w = control(panel(entry.panel), QString::fromLatin1(entry.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->toolTip().toStdString(), entry.tooltip);
    }
}

} // namespace
