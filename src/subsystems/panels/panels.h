// The program's six panels. Each is a widget built from its Designer form, so
// the code reaches a control by its name: pPA->BTNRun, pPara2->SLIDEpower.
#pragma once

#include "ui_pCalib.h"
#include "ui_pConn.h"
#include "ui_pPA.h"
#include "ui_pPara1.h"
#include "ui_pPara2.h"
#include "ui_pRec.h"

#include <QWidget>

#include <vector>

// The main window. Its close and a right double-click are handed to the shell.
class MainPanel : public QWidget, public Ui::pPA
{
public:
    MainPanel();
    void (*onClose)() = nullptr;
    void (*onRightDoubleClick)() = nullptr;
    // The size the panel is designed for; the window never gets smaller.
    static QSize designSize() { return {780, 548}; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // Room beyond the design size goes to the graphs; what lies right of or below them moves along.
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Stretch {
        QWidget *widget;
        float moveX, moveY, growX, growY; // shares of the extra width and height
    };
    std::vector<Stretch> stretches;
    QSize extra{0, 0}; // room beyond the design size that the widgets have taken so far
};

// A panel shown inside the main window.
template <class Form> class SubPanel : public QWidget, public Form
{
public:
    explicit SubPanel(QWidget *parent) : QWidget(parent) { Form::setupUi(this); }
};

extern MainPanel *pPA;
extern SubPanel<Ui::pPara1> *pPara1;
extern SubPanel<Ui::pPara2> *pPara2;
extern SubPanel<Ui::pRec> *pRec;
extern SubPanel<Ui::pCalib> *pCalib;
extern SubPanel<Ui::pConn> *pConn;

// Creates the six panels, all hidden: pPA top-level, the others inside it. 0 or -1.
int LoadPanels();
// Destroys the panels.
void DiscardPanels();
// Tab order through the main window and its panels: the panel toggles, then the panel on the
// left from top to bottom, then the measurement side from top left to bottom right.
void ArrangeTabOrder();
