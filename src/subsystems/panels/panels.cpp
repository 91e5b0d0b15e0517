#include "subsystems/panels/panels.h"

#include "widgets/accessibledropdown.h"
#include "widgets/controls.h"

#include <QCloseEvent>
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
// their right moves right, what stands below them moves down.
struct StretchRule {
    const char *name;
    float moveX, moveY, growX, growY;
};
constexpr StretchRule kStretchRules[] = {
    {"DECOHeader", 0, 0, 1, 0},      {"lineHeader", 0, 0, 1, 0},
    {"PICTLogo", 1, 0, 0, 0},        {"groupParameters", 1, 0, 0, 0},
    {"BTNGet", 1, 0, 0, 0},          {"BTNSend", 1, 0, 0, 0},
    {"RBTRam", 1, 0, 0, 0},          {"RBTEeprom", 1, 0, 0, 0},
    {"RBTFile", 1, 0, 0, 0},         {"GRAPHVideo", 0, 0, 1, 1},
    {"GRAPHData", 0, 0, 1, 1},       {"GRAPHRaw", 0, 0, 1, 1},
    {"GRAPHBar", 0, 1, 1, 0},        {"labelEdgeLeft", 0, 1, 0, 0},
    {"NEDITEdgeLeft", 0, 1, 0, 0},   {"TOGGButtonZoom", 0.5f, 1, 0, 0},
    {"TOGGButtonRaw", 0.5f, 1, 0, 0}, {"labelEdgeRight", 1, 1, 0, 0},
    {"NEDITEdgeRight", 1, 1, 0, 0},  {"groupAnalogOut", 0, 1, 0, 0},
    {"labelAnaOut", 0, 1, 0, 0},     {"NUMAnaOut", 0, 1, 0, 0},
    {"labelAnaMax", 0, 1, 0, 0},     {"NUMAnaMax", 0, 1, 0, 0},
    {"labelAnaMin", 0, 1, 0, 0},     {"NUMAnaMin", 0, 1, 0, 0},
    {"ButtonReset", 0, 1, 0, 0},     {"groupValues", 1, 1, 0, 0},
    {"labelLedge", 1, 1, 0, 0},      {"NUMLedge", 1, 1, 0, 0},
    {"labelRedge", 1, 1, 0, 0},      {"NUMRedge", 1, 1, 0, 0},
    {"labelMvalue", 1, 1, 0, 0},     {"NUMMvalue", 1, 1, 0, 0},
    {"labelValueMM", 1, 1, 0, 0},    {"NUMValueMM", 1, 1, 0, 0},
    {"labelTolUpMM", 1, 1, 0, 0},    {"NUMTolUpMM", 1, 1, 0, 0},
    {"labelTolLoMM", 1, 1, 0, 0},    {"NUMTolLoMM", 1, 1, 0, 0},
    {"labelDarkPix", 1, 1, 0, 0},    {"NUMDarkPix", 1, 1, 0, 0},
    {"LEDIn0", 1, 1, 0, 0},          {"LEDIn1", 1, 1, 0, 0},
    {"labelStatus", 0, 1, 0, 0},     {"TEXTStatus", 0, 1, 1, 0},
};

} // namespace

MainPanel::MainPanel()
{
    setupUi(this);
    AnnounceAsWindow(this);
    setMinimumSize(designSize());
    for (const StretchRule &rule : kStretchRules)
        if (auto *w = findChild<QWidget *>(QLatin1String(rule.name), Qt::FindDirectChildrenOnly))
            stretches.push_back({w, rule.moveX, rule.moveY, rule.growX, rule.growY});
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
    // Each widget moves and grows by the change of the extra room, so a place the program
    // gives a widget later (the logo's) is kept.
    const int dx = std::max(0, width() - designSize().width());
    const int dy = std::max(0, height() - designSize().height());
    auto change = [](float share, int now, int before) { return qRound(share * now) - qRound(share * before); };
    for (const Stretch &s : stretches) {
        QRect g = s.widget->geometry();
        g.translate(change(s.moveX, dx, extra.width()), change(s.moveY, dy, extra.height()));
        g.setWidth(g.width() + change(s.growX, dx, extra.width()));
        g.setHeight(g.height() + change(s.growY, dy, extra.height()));
        s.widget->setGeometry(g);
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
    extra = QSize(dx, dy);
    QWidget::resizeEvent(event);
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
