// Numeric fields as the operator uses them: typed digits are one entry, finished by Return,
// so the read-outs and limits that depend on a field change once, to the final value; the
// arrows, the wheel and the arrow and page keys change them at once.
#include "program_fixture.h"

#include "data/parameters/record.h"
#include "subsystems/panels/panels.h"
#include "widgets/controls.h"
#include "widgets/readout.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QWheelEvent>

#include <map>
#include <memory>
#include <vector>

namespace
{

class NumericEntry : public ProgramFixture
{
  protected:
    // Tolerances free with a set point of 2000 and a slope of 1024 µm per 1024 pixels; the
    // recorder in STATIC mode planning 100 samples of 1 s.
    void startPanels()
    {
        startWith(sensor("MX-D5"));
        parameter.teachValue = 2000;
        parameter.umSlope = 1024;
        SetCtrlPrecision(pPA->NUMTolUpMM, 3);
        SetCtrlPrecision(pPA->NUMTolLoMM, 3);
        click(pPA->TOGGBTN_Para1);
        choose(pPara1->DROPtolerancemode, pPara1->DROPtolerancemode->itemText(0), Qt::MatchExactly);
        ASSERT_TRUE(pPara1->NEDITToleranceUP->isEnabled());
        click(pPA->TOGGBTN_Recorder);
        choose(pRec->DROPrs232mode, QStringLiteral("STATIC"));
        typeInto(pRec->NUMsample, QStringLiteral("100"));
        typeInto(pRec->NUMinctime, QStringLiteral("1"));
        ASSERT_EQ(40, CtrlValue(pRec->NUMRecSeconds));
    }
};

QAbstractSpinBox *field(const char *name)
{
    return pPA->findChild<QAbstractSpinBox *>(QString::fromLatin1(name));
}

ReadoutField *readoutNamed(const char *name)
{
    return pPA->findChild<ReadoutField *>(QString::fromLatin1(name));
}

// Brings the field's panel into view with its toggle, as the operator does.
void showPanelOf(const QWidget *w)
{
    const std::pair<QWidget *, QAbstractButton *> panels[] = {{pPara1, pPA->TOGGBTN_Para1},
                                                              {pPara2, pPA->TOGGBTN_Para2},
                                                              {pRec, pPA->TOGGBTN_Recorder},
                                                              {pCalib, pPA->TOGGBTN_Calib}};
    for (const auto &[panel, toggle] : panels)
        if (panel->isAncestorOf(w) && !panel->isVisible())
            click(toggle);
}

// Every value a read-out takes while it is watched.
class ValueLog
{
  public:
    explicit ValueLog(ReadoutField *readout)
    {
        QObject::connect(readout, &ReadoutField::valueChanged, &context,
                         [this](double v) { values.push_back(v); });
    }
    std::vector<double> values;

  private:
    QObject context; // ends the watch with the log
};

QPoint upArrowOf(const QAbstractSpinBox *spin)
{
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.rect = spin->rect();
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
    option.buttonSymbols = spin->buttonSymbols();
    option.frame = spin->hasFrame();
    return spin->style()
        ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin)
        .center();
}

// A left click where the pointer is, delivered to the widget under it.
void clickAt(QWidget *control, QPoint at)
{
    QWidget *window = control->window();
    const QPoint inWindow = control->mapTo(window, at);
    QWidget *target = window->childAt(inWindow);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, inWindow));
}

struct Readout {
    const char *name;
    double value; // after Return
};

struct TypedCase {
    const char *field;
    const char *typed;
    double shown; // in the field after Return
    std::vector<Readout> readouts;
};

TEST_F(NumericEntry, TypedDigitsChangeTheDependantsOnceOnReturn)
{
    startPanels();
    // The cases follow each other: each starts where the one before left the panels.
    const TypedCase cases[] = {
        // 250 x 1 s; "2" and "25" on the way would show 2 s and 25 s.
        {"NUMsample",
         "250",
         250,
         {{"NUMRecHours", 0}, {"NUMRecMinutes", 4}, {"NUMRecSeconds", 10}}},
        // 250 x 2.5 s; "2" on the way would show 8 min 20 s.
        {"NUMinctime", "2.5", 2.5, {{"NUMRecMinutes", 10}, {"NUMRecSeconds", 25}}},
        // The service code leaves the duration; "684" on the way would show 1 d 23 h 30 min.
        {"NUMinctime",
         "6842",
         6842,
         {{"NUMRecDays", 0}, {"NUMRecHours", 0}, {"NUMRecMinutes", 10}, {"NUMRecSeconds", 25}}},
        {"NUMinctime", "1", 1, {{"NUMRecMinutes", 4}, {"NUMRecSeconds", 10}}},
        // 32000 or more leaves the duration; "4000" on the way would show 1 h 6 min 40 s.
        {"NUMsample",
         "40000",
         40000,
         {{"NUMRecDays", 0}, {"NUMRecHours", 0}, {"NUMRecMinutes", 4}, {"NUMRecSeconds", 10}}},
        // Cut back to 47 above the set point 2000 once, not when "6" is typed.
        {"NEDITToleranceUP", "60", 47, {{"NUMTolUpMM", 0.047}}},
        {"NEDITToleranceLO", "150", 150, {{"NUMTolLoMM", 0.150}}},
        {"NEDITEdgeLeft", "3000", 2047, {}},
        {"NEDITEdgeRight", "5", 5, {}},
        {"NEDITTeach", "5000", 2047, {}},
    };
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.typed);
        QAbstractSpinBox *f = field(c.field);
        ASSERT_NE(f, nullptr);
        showPanelOf(f);
        const double before = CtrlDouble(f);
        std::map<const char *, double> readoutsBefore;
        std::vector<std::unique_ptr<ValueLog>> logs;
        for (const Readout &r : c.readouts) {
            ReadoutField *readout = readoutNamed(r.name);
            ASSERT_NE(readout, nullptr) << r.name;
            readoutsBefore[r.name] = CtrlDouble(readout);
            logs.push_back(std::make_unique<ValueLog>(readout));
        }

        f->setFocus();
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f, QString::fromLatin1(c.typed));
        EXPECT_EQ(before, CtrlDouble(f)) << "typed, not yet entered";
        for (std::size_t i = 0; i < logs.size(); ++i)
            EXPECT_TRUE(logs[i]->values.empty()) << c.readouts[i].name << " changed while typing";

        QTest::keyClick(f, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(c.shown, CtrlDouble(f));
        for (std::size_t i = 0; i < logs.size(); ++i) {
            const Readout &r = c.readouts[i];
            EXPECT_NEAR(r.value, CtrlDouble(readoutNamed(r.name)), 1e-9) << r.name;
            const std::size_t changes = readoutsBefore[r.name] == r.value ? 0 : 1;
            EXPECT_EQ(changes, logs[i]->values.size()) << r.name << " changes once, to its value";
        }
    }
    EXPECT_TRUE(pCalib->BTNWriteXFLASH->isVisibleTo(pCalib)) << "the service code was entered";
}

TEST_F(NumericEntry, TheServiceCodeCountsOnlyWhenEntered)
{
    startPanels();
    // The drop-down lists chosen from were windows of their own: the main window is active again.
    QApplication::setActiveWindow(pPA);
    ASSERT_TRUE(QTest::qWaitForWindowActive(pPA));
    QAbstractSpinBox *increment = pRec->NUMinctime;
    increment->setFocus();
    ASSERT_TRUE(increment->hasFocus());
    QTest::keyClick(increment, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(increment, QStringLiteral("6842"));
    EXPECT_FALSE(pCalib->BTNWriteXFLASH->isVisibleTo(pCalib));
    // Leaving the field for the next one enters it as Return does.
    QTest::keyClick(increment, Qt::Key_Tab);
    ASSERT_FALSE(increment->hasFocus());
    EXPECT_TRUE(pCalib->BTNWriteXFLASH->isVisibleTo(pCalib));
    EXPECT_EQ(1, CtrlValue(pRec->NUMRecMinutes)) << "the duration of 100 x 1 s stays";
    EXPECT_EQ(40, CtrlValue(pRec->NUMRecSeconds));
}

TEST_F(NumericEntry, ArrowsWheelAndPageKeysChangeTheDependantsAtOnce)
{
    startPanels();
    QAbstractSpinBox *samples = pRec->NUMsample;
    const int step = samples->property("singleStep").toInt();
    const struct {
        const char *how;
        void (*act)(QAbstractSpinBox *);
        int steps; // of the field's single step, upwards
    } ways[] = {
        {"arrow click", [](QAbstractSpinBox *s) { clickAt(s, upArrowOf(s)); }, 1},
        {"up key", [](QAbstractSpinBox *s) { QTest::keyClick(s, Qt::Key_Up); }, 1},
        {"page up key", [](QAbstractSpinBox *s) { QTest::keyClick(s, Qt::Key_PageUp); }, 10},
        {"wheel",
         [](QAbstractSpinBox *s) {
             const QPointF at = s->rect().center();
             QWheelEvent wheel(at, s->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(s, &wheel);
         },
         1},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        samples->setFocus();
        const int count = CtrlValue(samples);
        way.act(samples);
        ASSERT_EQ(count + way.steps * step, CtrlValue(samples));
        const int seconds = count + way.steps * step; // at 1 s each
        EXPECT_EQ(seconds / 60, CtrlValue(pRec->NUMRecMinutes));
        EXPECT_EQ(seconds % 60, CtrlValue(pRec->NUMRecSeconds));
    }

    // A limit applies at once too: one step above the set point's room is cut back.
    showPanelOf(pPara1->NEDITToleranceUP);
    typeInto(pPara1->NEDITToleranceUP, QStringLiteral("48"));
    ASSERT_EQ(48, CtrlValue(pPara1->NEDITToleranceUP));
    EXPECT_NEAR(0.048, CtrlDouble(pPA->NUMTolUpMM), 1e-9);
    clickAt(pPara1->NEDITToleranceUP, upArrowOf(pPara1->NEDITToleranceUP));
    EXPECT_EQ(47, CtrlValue(pPara1->NEDITToleranceUP));
    EXPECT_NEAR(0.047, CtrlDouble(pPA->NUMTolUpMM), 1e-9);
}

} // namespace
