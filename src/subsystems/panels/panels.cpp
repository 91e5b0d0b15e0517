#include "subsystems/panels/panels.h"

#include "widgets/accessibledropdown.h"
#include "widgets/controls.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

MainPanel *pPA = nullptr;
SubPanel<Ui::pPara1> *pPara1 = nullptr;
SubPanel<Ui::pPara2> *pPara2 = nullptr;
SubPanel<Ui::pRec> *pRec = nullptr;
SubPanel<Ui::pCalib> *pCalib = nullptr;
SubPanel<Ui::pConn> *pConn = nullptr;

namespace {

constexpr int kHeaderHeight = 62;

// Widgets of the main panel and how they take extra room: the graphs grow, what stands to
// their right moves right, what stands below them moves down. The graphs and what stands at
// their foot also take the read-outs' band once the read-outs have moved under the left panel.
struct StretchRule {
    const char *name;
    float moveX, moveY, growX, growY;
    bool takesReadoutBand;
};
constexpr StretchRule kStretchRules[] = {
    {"DECOHeader", 0, 0, 1, 0, false},     {"lineHeader", 0, 0, 1, 0, false},
    {"PICTLogo", 1, 0, 0, 0, false},       {"groupParameters", 1, 0, 0, 0, false},
    {"BTNGet", 1, 0, 0, 0, false},         {"BTNSend", 1, 0, 0, 0, false},
    {"RBTRam", 1, 0, 0, 0, false},         {"RBTEeprom", 1, 0, 0, 0, false},
    {"RBTFile", 1, 0, 0, 0, false},        {"GRAPHVideo", 0, 0, 1, 1, true},
    {"GRAPHData", 0, 0, 1, 1, true},       {"GRAPHRaw", 0, 0, 1, 1, true},
    {"GRAPHBar", 0, 1, 1, 0, true},        {"labelEdgeLeft", 0, 1, 0, 0, true},
    {"NEDITEdgeLeft", 0, 1, 0, 0, true},   {"TOGGButtonZoom", 0.5f, 1, 0, 0, true},
    {"TOGGButtonRaw", 0.5f, 1, 0, 0, true}, {"labelEdgeRight", 1, 1, 0, 0, true},
    {"NEDITEdgeRight", 1, 1, 0, 0, true},  {"labelStatus", 0, 1, 0, 0, false},
    {"TEXTStatus", 0, 1, 1, 0, false},
};

// The read-outs. Under the graphs they move with the extra room as the table says; under the
// left panel they stand in rows of one label and its field (column 0 the label, 1 the field,
// 2 both), the measured values first (group 0), the analog output below them (group 1).
struct ReadoutRule {
    const char *name;
    float moveX, moveY;
    int group, row, column;
};
constexpr int kFrame = -1; // the row of a group's frame
constexpr ReadoutRule kReadoutRules[] = {
    {"groupValues", 1, 1, 0, kFrame, 2},   {"labelLedge", 1, 1, 0, 0, 0},
    {"NUMLedge", 1, 1, 0, 0, 1},           {"labelRedge", 1, 1, 0, 1, 0},
    {"NUMRedge", 1, 1, 0, 1, 1},           {"labelMvalue", 1, 1, 0, 2, 0},
    {"NUMMvalue", 1, 1, 0, 2, 1},          {"labelValueMM", 1, 1, 0, 3, 0},
    {"NUMValueMM", 1, 1, 0, 3, 1},         {"labelTolUpMM", 1, 1, 0, 4, 0},
    {"NUMTolUpMM", 1, 1, 0, 4, 1},         {"labelTolLoMM", 1, 1, 0, 5, 0},
    {"NUMTolLoMM", 1, 1, 0, 5, 1},         {"labelDarkPix", 1, 1, 0, 6, 0},
    {"NUMDarkPix", 1, 1, 0, 6, 1},         {"LEDIn0", 1, 1, 0, 7, 0},
    {"LEDIn1", 1, 1, 0, 7, 1},             {"groupAnalogOut", 0, 1, 1, kFrame, 2},
    {"labelAnaOut", 0, 1, 1, 0, 0},        {"NUMAnaOut", 0, 1, 1, 0, 1},
    {"labelAnaMax", 0, 1, 1, 1, 0},        {"NUMAnaMax", 0, 1, 1, 1, 1},
    {"labelAnaMin", 0, 1, 1, 2, 0},        {"NUMAnaMin", 0, 1, 1, 2, 1},
    {"ButtonReset", 0, 1, 1, 3, 2},
};
constexpr int kGroupRows[] = {8, 4};

// The rows as the form draws them: a group's title above its first row, rows 24 apart with
// fields 22 high, a little room under the last row, and between the groups.
constexpr int kGroupTitle = 21;
constexpr int kRowPitch = 24;
constexpr int kFieldHeight = 22;
constexpr int kGroupFoot = 6;
constexpr int kGroupGap = 6;
// The read-outs' text grows with the room up to this share, as far as the left panel's width
// leaves room for their labels and values.
constexpr double kLargestText = 2.0;

// The left panel's place (the sub-panels all share it), the gap kept around it, and the band
// of the read-outs under the graphs: from the row of the evaluation edges to the status line.
constexpr QRect kLeftPanel(8, 105, 320, 408);
constexpr int kGap = 6;
constexpr int kStatusTop = 520;
constexpr int kReadoutBand = 124;

int groupHeight(int group)
{
    return kGroupTitle + kGroupRows[group] * kRowPitch + kGroupFoot;
}

} // namespace

MainPanel::MainPanel()
{
    setupUi(this);
    AnnounceAsWindow(this);
    setMinimumSize(designSize());
    for (const StretchRule &rule : kStretchRules)
        if (auto *w = findChild<QWidget *>(QLatin1String(rule.name), Qt::FindDirectChildrenOnly))
            stretches.push_back({w, rule.moveX, rule.moveY, rule.growX, rule.growY, rule.takesReadoutBand});
    for (const ReadoutRule &rule : kReadoutRules)
        if (auto *w = findChild<QWidget *>(QLatin1String(rule.name), Qt::FindDirectChildrenOnly))
            readouts.push_back({w, rule.moveX, rule.moveY, rule.group, rule.row, rule.column,
                                w->geometry(), w->font(), w->testAttribute(Qt::WA_SetFont)});
    groupAnalogOut->installEventFilter(this);
    // Keyboard names on the main buttons and the panel toggles (Alt + the underlined letter).
    const std::pair<QAbstractButton *, const char *> mnemonics[] = {
        {BTNRun, "&RUN"},         {BTNStop, "S&TOP"},          {BTNVideo, "&VIDEO"},
        {BTNGet, "&GET"},         {BTNSend, "S&END"},          {TOGGBTN_Para1, "&Para. I"},
        {TOGGBTN_Para2, "Para. &II"}, {TOGGBTN_Recorder, "Re&corder"},
        {TOGGBTN_Calib, "Ca&libration"}, {TOGGBTNConnect, "Co&nnection..."},
    };
    for (const auto &[button, text] : mnemonics)
        button->setText(QString::fromLatin1(text));
}

void MainPanel::resizeEvent(QResizeEvent *event)
{
    arrange();
    QWidget::resizeEvent(event);
}

bool MainPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == groupAnalogOut &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        arrange();
    return QWidget::eventFilter(watched, event);
}

double MainPanel::readoutScaleUnderLeftPanel() const
{
    const int dy = height() - designSize().height();
    const int room = kStatusTop + dy - kGap - (kLeftPanel.bottom() + 1 + kGap);
    int needed = groupHeight(0);
    if (!groupAnalogOut->isHidden())
        needed += kGroupGap + groupHeight(1);
    const double scale = static_cast<double>(room) / needed;
    return scale >= 1.0 ? scale : 0.0;
}

void MainPanel::arrange()
{
    const int dx = std::max(0, width() - designSize().width());
    const int dy = std::max(0, height() - designSize().height());
    const double scale = readoutScaleUnderLeftPanel();
    const bool underLeftPanel = scale > 0.0;

    // Each widget moves and grows by the change of the room it takes, so a place the program
    // gives a widget later (the logo's) is kept.
    for (Stretch &s : stretches) {
        const QSize room(dx, dy + (underLeftPanel && s.takesReadoutBand ? kReadoutBand : 0));
        auto change = [](float share, int now, int before) { return qRound(share * now) - qRound(share * before); };
        QRect g = s.widget->geometry();
        g.translate(change(s.moveX, room.width(), s.taken.width()),
                    change(s.moveY, room.height(), s.taken.height()));
        g.setWidth(g.width() + change(s.growX, room.width(), s.taken.width()));
        g.setHeight(g.height() + change(s.growY, room.height(), s.taken.height()));
        s.widget->setGeometry(g);
        s.taken = room;
    }

    // The read-outs: beside the left panel as drawn, or under it in rows that share its height,
    // their text as large as the room and the width of the longest label allow.
    const int labelWidth = (kLeftPanel.width() - 3 * 8) / 2;
    double text = std::min(scale, kLargestText);
    for (const Readout &r : readouts)
        if (const auto *label = qobject_cast<QLabel *>(r.widget); label && r.column == 0) {
            const int wide = QFontMetrics(r.designFont).horizontalAdvance(label->text()) + 4;
            text = std::min(text, static_cast<double>(labelWidth) / wide);
        }
    const int groupTops[] = {
        kLeftPanel.bottom() + 1 + kGap,
        kLeftPanel.bottom() + 1 + kGap + qRound((groupHeight(0) + kGroupGap) * scale),
    };
    for (const Readout &r : readouts) {
        if (!underLeftPanel) {
            r.widget->setGeometry(r.designGeometry.translated(qRound(r.moveX * dx), qRound(r.moveY * dy)));
            r.widget->setFont(r.ownFont ? r.designFont : QFont());
            continue;
        }
        const int top = groupTops[r.group];
        QRect g;
        if (r.row == kFrame) {
            g = QRect(kLeftPanel.left(), top, kLeftPanel.width(), qRound(groupHeight(r.group) * scale));
        } else {
            const int h = qRound(kFieldHeight * text);
            const int rowTop = top + qRound((kGroupTitle + r.row * kRowPitch) * scale);
            const int y = rowTop + (qRound(kRowPitch * scale) - h) / 2;
            const int left = kLeftPanel.left() + 8;
            const int fieldLeft = left + labelWidth + 8;
            const int right = kLeftPanel.right() + 1 - 8;
            if (r.column == 0)
                g = QRect(left, y, labelWidth, h);
            else if (r.column == 1)
                g = QRect(fieldLeft, y, right - fieldLeft, h);
            else
                g = QRect(left, y, right - left, h);
        }
        r.widget->setGeometry(g);
        QFont f = r.designFont;
        f.setPointSizeF(r.designFont.pointSizeF() * (r.row == kFrame ? std::min(text, 1.5) : text));
        r.widget->setFont(f);
    }

    // Texts the program puts into the right half of the header later (the supplier lines) stay
    // beside the logo.
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const bool stretched = std::any_of(stretches.begin(), stretches.end(),
                                           [w](const Stretch &s) { return s.widget == w; });
        const int shifted = w->property("orbexHeaderShift").toInt();
        if (stretched || w->y() >= kHeaderHeight || w->x() - shifted < designSize().width() / 2)
            continue;
        w->move(w->x() + dx - shifted, w->y());
        w->setProperty("orbexHeaderShift", dx);
    }
}

void MainPanel::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (onClose)
        onClose();
}

void MainPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton && onRightDoubleClick) {
        onRightDoubleClick();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

int LoadPanels()
{
    if (pPA)
        return 0;
    InstallAccessibleDropDowns();
    pPA = new MainPanel;
    pPara1 = new SubPanel<Ui::pPara1>(pPA);
    pPara2 = new SubPanel<Ui::pPara2>(pPA);
    pRec = new SubPanel<Ui::pRec>(pPA);
    pCalib = new SubPanel<Ui::pCalib>(pPA);
    pConn = new SubPanel<Ui::pConn>(pPA);
    for (QWidget *panel : {static_cast<QWidget *>(pPara1), static_cast<QWidget *>(pPara2),
                           static_cast<QWidget *>(pRec), static_cast<QWidget *>(pCalib),
                           static_cast<QWidget *>(pConn)})
        panel->hide();
    AnnounceAsDialog(pConn); // shown on top of the main window, like a dialog of its own
    for (QWidget *panel : {static_cast<QWidget *>(pPA), static_cast<QWidget *>(pPara1),
                           static_cast<QWidget *>(pPara2), static_cast<QWidget *>(pRec),
                           static_cast<QWidget *>(pCalib), static_cast<QWidget *>(pConn)})
        MakeReadoutsOpaque(panel);
    return 0;
}

void ArrangeTabOrder()
{
    // Every control that takes the focus by Tab, where it stands in the main window.
    struct Place {
        QWidget *widget;
        int region; // 0 the toggles' row, 1 the panel on the left, 2 the measurement side
        QPoint at;
    };
    std::vector<Place> places;
    const QList<QWidget *> all = pPA->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || w->window() != pPA)
            continue;
        const QPoint at = w->mapTo(pPA, QPoint(0, 0));
        const bool onLeftPanel = pPara1->isAncestorOf(w) || pPara2->isAncestorOf(w) ||
                                 pRec->isAncestorOf(w) || pCalib->isAncestorOf(w);
        int region = 2;
        if (pConn->isAncestorOf(w))
            region = 3; // the popup, on top of everything, last
        else if (onLeftPanel)
            region = 1;
        else if (at.y() < 105)
            region = 0;
        places.push_back({w, region, at});
    }
    std::sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        if (a.region != b.region)
            return a.region < b.region;
        if (a.at.y() != b.at.y())
            return a.at.y() < b.at.y();
        return a.at.x() < b.at.x();
    });
    for (std::size_t i = 1; i < places.size(); ++i)
        QWidget::setTabOrder(places[i - 1].widget, places[i].widget);
}

void DiscardPanels()
{
    delete pPA; // owns the five inner panels
    pPA = nullptr;
    pPara1 = nullptr;
    pPara2 = nullptr;
    pRec = nullptr;
    pCalib = nullptr;
    pConn = nullptr;
}
