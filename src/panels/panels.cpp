/*
 * Builds the main window and its five inner panels, keeps global pointers to them, and passes a
 * close or right double-click to optional callbacks. The pointers are null until LoadPanels runs
 * and again after DiscardPanels, which lets LoadPanels build a new set.
 */
#include "panels/panels.h"

#include <QCloseEvent>
#include <QMouseEvent>

MainPanel *pPA = nullptr;
SubPanel<Ui::pPara1> *pPara1 = nullptr;
SubPanel<Ui::pPara2> *pPara2 = nullptr;
SubPanel<Ui::pRec> *pRec = nullptr;
SubPanel<Ui::pCalib> *pCalib = nullptr;
SubPanel<Ui::pConn> *pConn = nullptr;

MainPanel::MainPanel() { setupUi(this); }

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
    // A repeated call keeps the existing panels.
    if (pPA)
        return 0;
    pPA = new MainPanel;
    pPara1 = new SubPanel<Ui::pPara1>(pPA);
    pPara2 = new SubPanel<Ui::pPara2>(pPA);
    pRec = new SubPanel<Ui::pRec>(pPA);
    pCalib = new SubPanel<Ui::pCalib>(pPA);
    pConn = new SubPanel<Ui::pConn>(pPA);
    // A child that was not hidden explicitly would appear together with pPA when that is shown.
    for (QWidget *panel : {static_cast<QWidget *>(pPara1), static_cast<QWidget *>(pPara2),
                           static_cast<QWidget *>(pRec), static_cast<QWidget *>(pCalib),
                           static_cast<QWidget *>(pConn)})
        panel->hide();
    return 0;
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
