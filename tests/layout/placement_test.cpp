// Placement: panel sizes, where the sub-panels and the popup sit inside the
// main panel, and that every control on view lies inside its panel, clear of
// the others, with room for its text.
#include "formbuilder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

const QSize kMainSize(780, 548);
// Both positions are in the coordinates of the main panel, as are the rectangles the tests build
// from them.
const QPoint kSubPanelPos(8, 105);
const QPoint kPopupPos(336, 278);
const QStringList kSubPanels = {"pPara1", "pPara2", "pRec", "pCalib"};

std::string where(const QWidget *w)
{
    return w->objectName().toStdString();
}

// Group boxes and plain frames only frame or group what lies on them.
bool isDecoration(const QWidget *w)
{
    // The meta-object comparison accepts exactly QFrame; a cast would also accept labels and other
    // classes derived from it, and their texts would then escape the checks.
    return qobject_cast<const QGroupBox *>(w) || w->metaObject() == &QFrame::staticMetaObject;
}

// The rectangle of `w` in the coordinates of `panel`.
QRect rectIn(const QWidget *w, const QWidget *panel)
{
    // `panel` must be an ancestor of `w`, as mapTo() requires.
    return QRect(w->mapTo(panel, QPoint(0, 0)), w->size());
}

// A widget lies under an opaque sibling drawn above it (the form stacks the
// network settings under the serial settings of the popup).
bool isCovered(const QWidget *w, const QWidget *panel)
{
    // Climbs from the widget to the panel, because a parent can be covered as well as the widget
    // itself. `w` must lie below `panel`, or the climb never meets it.
    for (const QWidget *level = w; level != panel; level = level->parentWidget()) {
        const QObjectList &siblings = level->parentWidget()->children();
        // Qt draws later children above earlier ones, so only the siblings after this one can
        // cover it.
        for (qsizetype i = siblings.indexOf(level) + 1; i < siblings.size(); ++i) {
            const auto *above = qobject_cast<const QWidget *>(siblings[i]);
            // isVisibleTo() tells whether the sibling would show if the panel did, which works on
            // panels that are never shown. The cover must be complete: a sibling hiding only part
            // of the widget leaves it on view, to be caught as an overlap.
            if (above && above->isVisibleTo(panel) && above->autoFillBackground() &&
                above->geometry().contains(level->geometry()))
                return true;
        }
    }
    return false;
}

// The controls and labels that an operator sees on the panel: every widget
// placed on the panel or on one of its decorations, unless hidden or covered.
void collectOnView(const QWidget *panel, const QWidget *parent, std::vector<const QWidget *> &out)
{
    for (const QObject *child : parent->children()) {
        const auto *w = qobject_cast<const QWidget *>(child);
        if (!w || !w->isVisibleTo(panel) || isCovered(w, panel))
            continue;
        // A decoration is replaced by its contents, so it may enclose other controls without
        // counting as an overlap. Other widgets are not searched, which keeps inner parts such as
        // the line edit of a spin box out of the list.
        if (isDecoration(w))
            collectOnView(panel, w, out);
        else
            out.push_back(w);
    }
}

std::vector<const QWidget *> onView(const QWidget *panel)
{
    std::vector<const QWidget *> out;
    collectOnView(panel, panel, out);
    return out;
}

bool mayShareArea(const QWidget *a, const QWidget *b)
{
    // These three may overlap one another, but each must still keep clear of all other controls.
    static const QStringList graphs = {"GRAPHVideo", "GRAPHData", "GRAPHRaw"};
    return graphs.contains(a->objectName()) && graphs.contains(b->objectName());
}

void expectTidy(const QWidget *panel)
{
    const std::vector<const QWidget *> widgets = onView(panel);
    ASSERT_FALSE(widgets.empty());
    const QRect area(QPoint(0, 0), panel->size());
    for (size_t i = 0; i < widgets.size(); ++i) {
        const QRect r = rectIn(widgets[i], panel);
        EXPECT_TRUE(area.contains(r)) << where(widgets[i]) << " leaves the panel";
        // Starting at i + 1 compares each pair once and no widget with itself.
        for (size_t j = i + 1; j < widgets.size(); ++j) {
            if (mayShareArea(widgets[i], widgets[j]))
                continue;
            // Touching edges are allowed: a widget at x 0 with width 10 covers pixels 0 to 9 and
            // does not intersect one that starts at 10.
            EXPECT_FALSE(r.intersects(rectIn(widgets[j], panel)))
                << where(widgets[i]) << " overlaps " << where(widgets[j]);
        }
    }
}

// Width the widget's text needs with the panel's font; 0 when it has none.
int neededWidth(const QWidget *w)
{
    const QFontMetrics fm(w->font());
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        // A label that wraps its text has no single needed width, so it passes with 0.
        if (label->wordWrap() || label->text().isEmpty())
            return 0;
        return fm.horizontalAdvance(label->text()) + label->contentsMargins().left() +
               label->contentsMargins().right() + 2 * label->frameWidth() + 2 * label->margin();
    }
    // Must come before the QAbstractButton test, which check boxes and radio buttons would also
    // meet. Their size hint includes the indicator or arrow beside the text.
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w) ||
        qobject_cast<const QComboBox *>(w))
        return w->sizeHint().width();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return fm.horizontalAdvance(button->text()) + 12;
    return 0;
}

// A panel in one state to be checked; `prepare` brings a freshly built panel into that state.
struct Scene {
    const char *panel;
    const char *state;
    std::function<void(QWidget *)> prepare;
};

// Each name must exist on the panel, since the result of control() is used unchecked. Hiding comes
// last, so a name in both lists ends up hidden.
void showOnly(QWidget *panel, const QStringList &show, const QStringList &hide)
{
    for (const QString &name : show)
        control(panel, name)->setVisible(true);
    for (const QString &name : hide)
        control(panel, name)->setVisible(false);
}

// Each panel as loaded, and the popup switched to the IP connection type.
const std::vector<Scene> kScenes = {
    {"pPA", "as loaded", [](QWidget *) {}},
    {"pPara1", "as loaded", [](QWidget *) {}},
    {"pPara2", "as loaded", [](QWidget *) {}},
    {"pRec", "as loaded", [](QWidget *) {}},
    {"pCalib", "as loaded", [](QWidget *) {}},
    {"pCalib", "service code entered", [](QWidget *p) { showOnly(p, {"BTNWriteXFLASH"}, {}); }},
    {"pConn", "RS-232", [](QWidget *) {}},
    {"pConn", "IP",
     [](QWidget *p) {
         // A hidden widget is neither listed by onView nor counted as a cover by isCovered, so
         // hiding the serial fields also brings what lay beneath them into view.
         showOnly(p, {"EDITIpAdress", "STRINGIpPort", "CHECKRfc2217"},
                  {"groupRs232", "NUMrs232comport", "DROPPortDevice", "BTNScanDevices"});
     }},
};

TEST(PanelGeometry, ControlsOnViewLieInsideTheirPanelAndDoNotOverlap)
{
    for (const Scene &scene : kScenes) {
        SCOPED_TRACE(std::string(scene.panel) + ", " + scene.state);
        auto panel = buildPanel(scene.panel);
        scene.prepare(panel.get());
        expectTidy(panel.get());
    }
}

TEST(PanelGeometry, TextsFitTheirControls)
{
    for (const Scene &scene : kScenes) {
        SCOPED_TRACE(std::string(scene.panel) + ", " + scene.state);
        auto panel = buildPanel(scene.panel);
        scene.prepare(panel.get());
        for (const QWidget *w : onView(panel.get()))
            EXPECT_LE(neededWidth(w), w->width()) << where(w) << " clips its text";
    }
}

TEST(PanelGeometry, ConnectionTypeShowsTheFieldsOfOneTypeOnly)
{
    auto popup = buildPanel("pConn");
    const auto names = [](const std::vector<const QWidget *> &widgets) {
        QStringList out;
        for (const QWidget *w : widgets)
            out << w->objectName();
        return out;
    };
    const QStringList serial = names(onView(popup.get()));
    EXPECT_TRUE(serial.contains("labelComPort"));
    EXPECT_FALSE(serial.contains("labelIpAddress"));

    // Relies on the IP scene being the last entry of kScenes; a new scene has to go before it.
    kScenes.back().prepare(popup.get());
    const QStringList ip = names(onView(popup.get()));
    EXPECT_TRUE(ip.contains("labelIpAddress"));
    EXPECT_FALSE(ip.contains("labelComPort"));
}

TEST(PanelGeometry, SubPanelsShareOneSizeAndFitTheMainPanel)
{
    auto main = buildPanel("pPA");
    EXPECT_EQ(main->size(), kMainSize);
    const QSize subSize = buildPanel(kSubPanels.front())->size();
    for (const QString &name : kSubPanels) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(buildPanel(name)->size(), subSize);
    }
    const QRect mainArea(QPoint(0, 0), kMainSize);
    const QRect subArea(kSubPanelPos, subSize);
    const QRect popupArea(kPopupPos, buildPanel("pConn")->size());
    EXPECT_TRUE(mainArea.contains(subArea));
    EXPECT_TRUE(mainArea.contains(popupArea));
    // The popup starts 328 pixels right of and 173 pixels below the sub-panel's corner, so the two
    // stay apart only if the sub-panel is at most 328 wide or at most 173 high.
    EXPECT_FALSE(popupArea.intersects(subArea)) << "the popup hides the sub-panel";
}

TEST(PanelGeometry, MainPanelKeepsTheSubPanelAreaFree)
{
    auto main = buildPanel("pPA");
    // The first sub-panel stands for all four; the test before this one checks that their sizes
    // agree.
    const QRect subArea(kSubPanelPos, buildPanel(kSubPanels.front())->size());
    for (const QWidget *w : onView(main.get())) {
        if (w->objectName() == "DECOHeader")
            continue;
        EXPECT_FALSE(rectIn(w, main.get()).intersects(subArea))
            << where(w) << " lies under the sub-panels";
    }
}

TEST(PanelGeometry, StatusLineRunsAlongTheBottomClearOfThePopup)
{
    auto main = buildPanel("pPA");
    const QRect status = rectIn(control(main.get(), "TEXTStatus"), main.get());
    const QRect popupArea(kPopupPos, buildPanel("pConn")->size());
    EXPECT_FALSE(status.intersects(popupArea));
    // Three quarters of 780 is 585 pixels.
    EXPECT_GE(status.width(), kMainSize.width() * 3 / 4);
    for (const QWidget *w : onView(main.get())) {
        if (w->objectName() != "TEXTStatus" && w->objectName() != "labelStatus") {
            // bottom() is the last pixel row inside the widget, so a control may reach down to the
            // first row of the status line and no further.
            EXPECT_LE(rectIn(w, main.get()).bottom(), status.top()) << where(w);
        }
    }
}

} // namespace
