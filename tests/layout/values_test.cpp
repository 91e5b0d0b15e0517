// Values the controls can hold: every numeric control and slider admits the
// whole range of its field, every drop-down offers the values of its field in
// order, and the controls start in the state the program expects of them.
#include "formbuilder.h"
#include "widgets/readout.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

std::string trace(const char *panel, const char *name)
{
    return std::string(panel) + "/" + name;
}

// Finds a control of the given class or fails the test.
template <class T> T *find(QWidget *panel, const char *name)
{
    auto *w = qobject_cast<T *>(control(panel, QString::fromLatin1(name)));
    EXPECT_NE(w, nullptr) << name << " missing or of another kind";
    return w;
}

struct Range {
    const char *panel;
    const char *name;
    double lowest;
    double highest;
};

// The values each control must admit: its field's whole range.
const std::vector<Range> kRanges = {
    {"pPA", "NEDITEdgeLeft", 0, 16384},
    {"pPA", "NEDITEdgeRight", 0, 16384},
    {"pPA", "NUMLedge", 0, 65535},
    {"pPA", "NUMRedge", 0, 65535},
    {"pPA", "NUMMvalue", 0, 65535},
    {"pPA", "NUMValueMM", 0, 4294967.295},
    {"pPA", "NUMTolUpMM", 0, 4294967295.0 * 65535 / 1024000},
    {"pPA", "NUMTolLoMM", 0, 4294967295.0 * 65535 / 1024000},
    {"pPA", "NUMAnaOut", -65535, 65535},
    {"pPA", "NUMAnaMax", 0, 65535},
    {"pPA", "NUMAnaMin", 0, 65535},
    {"pPA", "NUMDarkPix", 0, 65535},
    {"pPA", "NUMComPort", 1, 255},
    {"pPara1", "NEDITToleranceUP", 0, 16384},
    {"pPara1", "NEDITToleranceLO", 0, 65535},
    {"pPara1", "NUMtrgPix", 0, 16384},
    {"pPara2", "SLIDEpower", 0, 1000},
    {"pPara2", "SLIDEIntegraionTime", 0, 20},
    {"pPara2", "SLIDEVideoThreshold", 10, 950},
    {"pPara2", "NEDITTeach", 0, 65535},
    {"pRec", "NUMinctime", 0, 6842},
    {"pRec", "NUMsample", 0, 65535},
    {"pRec", "NUMRecCount", 0, 32000},
    {"pRec", "NUMRecDays", 0, 24855},
    {"pRec", "NUMRecHours", 0, 23},
    {"pRec", "NUMRecMinutes", 0, 59},
    {"pRec", "NUMRecSeconds", 0, 59},
    {"pCalib", "NUMObjectDiameter", 0, 65535},
    {"pCalib", "NUMslopeval", 0, 65535},
    {"pCalib", "NUMumSlopeWidth", 0, 4294967295.0 / 1024},
    {"pCalib", "NUMumSlope", 0, 4294967295.0 / 1024},
    {"pCalib", "NUMCalPixel", 0, 65535},
    {"pConn", "NUMrs232comport", 1, 255},
};

TEST(NumericRanges, EveryNumericControlAdmitsItsFieldRange)
{
    for (const Range &range : kRanges) {
        SCOPED_TRACE(trace(range.panel, range.name));
        auto panel = buildPanel(range.panel);
        const QWidget *w = control(panel.get(), QString::fromLatin1(range.name));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(qobject_cast<const QAbstractSpinBox *>(w) ||
                    qobject_cast<const QAbstractSlider *>(w) ||
                    qobject_cast<const ReadoutField *>(w));
        EXPECT_LE(w->property("minimum").toDouble(), range.lowest);
        EXPECT_GE(w->property("maximum").toDouble(), range.highest);
    }
}

TEST(NumericRanges, SlopeInputsKeepEveryStepOfTheirFixedPointField)
{
    // The slopes travel as micrometres per pixel times 1024: an input that
    // rounds its value would send a neighbouring slope back to the sensor.
    auto panel = buildPanel("pCalib");
    for (const char *name : {"NUMumSlopeWidth", "NUMumSlope"}) {
        auto *box = find<QDoubleSpinBox>(panel.get(), name);
        ASSERT_NE(box, nullptr);
        box->setEnabled(true);
        for (const uint32_t field : {1u, 1023u, 1536u, 7679u, 4294967295u}) {
            SCOPED_TRACE(std::string(name) + " holding " + std::to_string(field));
            box->setValue(field / 1024.0);
            EXPECT_EQ(static_cast<uint32_t>(box->value() * 1024), field);
        }
    }
}

struct IndexDropDown {
    const char *panel;
    const char *name;
    int count; // values 0 .. count - 1
};

// Drop-downs whose value is the item index, with the number of values of their field.
const std::vector<IndexDropDown> kIndexDropDowns = {
    {"pPara1", "DROPevalmode", 5}, {"pPara1", "DROPintrgMode", 2}, {"pPara1", "DROPpolarity", 2},
    {"pPara1", "DROPanaMode", 4},  {"pPara1", "DROPzoomMode", 8},  {"pPara2", "DROP_PowerMode", 2},
    {"pPara2", "DROPhardware", 4}, {"pPara2", "DROPtrigmode", 5},  {"pPara2", "DROPvthdmode", 2},
    {"pRec", "DROPrs232mode", 4},  {"pConn", "DROPCommType", 2},
};

TEST(DropDowns, IndexDropDownsOfferEveryValueOfTheirField)
{
    for (const IndexDropDown &drop : kIndexDropDowns) {
        SCOPED_TRACE(trace(drop.panel, drop.name));
        auto panel = buildPanel(drop.panel);
        auto *box = find<QComboBox>(panel.get(), drop.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->count(), drop.count);
        EXPECT_TRUE(itemValues(box).isEmpty()) << "values other than the indices";
    }
}

struct ValueRange {
    const char *panel;
    const char *name;
    int first;
    int last;
    QList<int> required;
};

// Drop-downs whose items stand for other values: the range they cover and the
// values the program sets or reads by number.
const std::vector<ValueRange> kValueDropDowns = {
    {"pPara1", "DROPaverage", 1, 256, {1, 2, 4, 8, 16, 32, 64, 128, 256}},
    {"pPara1", "DROPtolerancemode", 0, 60, {0}},
    {"pPara2", "DROP_FilterType", 0, 64, {0, 2}},
    {"pPara2", "RINGThdTarget", 1, 2, {2}},
    // The item value is the baud index that the program and the settings file use.
    {"pConn", "DROPBaudRate", 0, 4, {0, 1, 2, 3, 4}},
};

TEST(DropDowns, ValueDropDownsListTheirValuesInOrder)
{
    for (const ValueRange &drop : kValueDropDowns) {
        SCOPED_TRACE(trace(drop.panel, drop.name));
        auto panel = buildPanel(drop.panel);
        auto *box = find<QComboBox>(panel.get(), drop.name);
        ASSERT_NE(box, nullptr);
        bool ok = false;
        const QList<int> values = itemValues(box, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(values.size(), box->count());
        EXPECT_EQ(values.front(), drop.first);
        EXPECT_EQ(values.back(), drop.last);
        for (qsizetype i = 1; i < values.size(); ++i)
            EXPECT_LT(values[i - 1], values[i]) << "item " << i << " out of order";
        for (int v : drop.required)
            EXPECT_TRUE(values.contains(v)) << "no item for " << v;
    }
}

struct Labels {
    const char *panel;
    const char *name;
    QStringList labels;
};

// Item texts before the sensor variant replaces them: the trigger list for
// RAM and the recorder list for the rising edge.
const std::vector<Labels> kDefaultLabels = {
    {"pPara2",
     "DROPtrigmode",
     {"NOT USED", "TRIGG-IN0 L/H", "TRIGG-IN0 HIGH", "SAVE-VTHD->RAM", "OUTPUT WIDTH"}},
    {"pRec",
     "DROPrs232mode",
     {"STATIC (REC)", "TRIG-IN0 L/H (REC)", "TRIG-IN0 L/H (3-BYTE)", "CONTINUOUS (3-BYTE)"}},
};

TEST(DropDowns, VariantListsStartWithTheirDefaultLabels)
{
    for (const Labels &drop : kDefaultLabels) {
        SCOPED_TRACE(trace(drop.panel, drop.name));
        auto panel = buildPanel(drop.panel);
        auto *box = find<QComboBox>(panel.get(), drop.name);
        ASSERT_NE(box, nullptr);
        QStringList labels;
        for (int i = 0; i < box->count(); ++i)
            labels << box->itemText(i);
        EXPECT_EQ(labels, drop.labels);
    }
}

struct StartState {
    const char *panel;
    const char *name;
    bool shown;
    bool enabled;
    int checked; // -1: not a two-state control
};

// What the program expects of the panels when it first shows them.
const std::vector<StartState> kStartStates = {
    {"pPA", "TOGGBTN_Para1", true, true, 1},
    {"pPA", "TOGGBTN_Para2", true, true, 0},
    {"pPA", "TOGGBTN_Recorder", true, true, 0},
    {"pPA", "TOGGBTN_Calib", true, true, 0},
    {"pPA", "TOGGBTNConnect", true, true, 0},
    {"pPA", "RBTRam", true, true, 1},
    {"pPA", "RBTEeprom", true, true, 0},
    {"pPA", "RBTFile", true, true, 0},
    {"pPA", "HelpText1", false, true, -1},
    {"pPA", "HelpText2", false, true, -1},
    {"pPara2", "CBTNSaveThreshold", true, false, -1},
    {"pPara2", "RINGThdTarget", true, false, -1},
    {"pCalib", "CheckStep1", true, true, 0},
    {"pCalib", "ButtonAcceptObject1", true, false, -1},
    {"pCalib", "ButtonSaveCalValues", true, false, -1},
    {"pCalib", "DiscardCalibration", true, true, -1},
    {"pCalib", "NUMumSlope", true, false, -1},
    {"pCalib", "BTNWriteXFLASH", false, true, -1},
    {"pConn", "NUMrs232comport", true, true, -1},
    {"pConn", "DROPBaudRate", true, true, -1},
    {"pConn", "EDITIpAdress", false, true, -1},
    {"pConn", "STRINGIpPort", false, true, -1},
    {"pConn", "HelpText3", false, true, -1},
};

TEST(StartState, ControlsStartShownEnabledAndTickedAsExpected)
{
    for (const StartState &state : kStartStates) {
        SCOPED_TRACE(trace(state.panel, state.name));
        auto panel = buildPanel(state.panel);
        const QWidget *w = control(panel.get(), QString::fromLatin1(state.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(!w->isHidden(), state.shown);
        EXPECT_EQ(w->isEnabled(), state.enabled);
        if (state.checked >= 0) {
            const auto *button = qobject_cast<const QAbstractButton *>(w);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->isChecked(), state.checked == 1);
        }
    }
}

TEST(StartState, ConnectionSettingsStartAtPortOneWith19200Baud)
{
    auto panel = buildPanel("pConn");
    auto *type = find<QComboBox>(panel.get(), "DROPCommType");
    auto *port = find<QSpinBox>(panel.get(), "NUMrs232comport");
    auto *baud = find<QComboBox>(panel.get(), "DROPBaudRate");
    ASSERT_TRUE(type && port && baud);
    EXPECT_EQ(type->currentIndex(), 0);
    EXPECT_EQ(port->value(), 1);
    EXPECT_EQ(baud->currentIndex(), 1);
}

} // namespace
