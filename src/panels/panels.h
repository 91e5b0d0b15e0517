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

// The main window. Its close and a right double-click are handed to the shell.
class MainPanel : public QWidget, public Ui::pPA
{
public:
    MainPanel();
    void (*onClose)() = nullptr;
    void (*onRightDoubleClick)() = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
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
