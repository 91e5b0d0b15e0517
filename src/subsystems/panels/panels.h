// The program's six panels. Each is a widget built from its Designer form, so
// the code reaches a control by its name: pPA->BTNRun, pPara2->SLIDEpower.
#pragma once

#include "ui_pCalib.h"
#include "ui_pConn.h"
#include "ui_pPA.h"
#include "ui_pPara1.h"
#include "ui_pPara2.h"
#include "ui_pRec.h"

#include <QFont>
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
    // Once the window is tall enough, the read-outs leave the graphs' foot for the room under the
    // left panel and grow there, and the graphs take their place.
    void resizeEvent(QResizeEvent *event) override;
    // The analog-output group shows or hides with the sensor: the read-outs are laid out anew.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Stretch {
        QWidget *widget;
        float moveX, moveY, growX, growY; // shares of the extra width and height
        bool takesReadoutBand;            // grows or moves into the read-outs' band when they leave it
        QSize taken{0, 0};                // the room this widget has taken so far
    };
    struct Readout {
        QWidget *widget;
        float moveX, moveY; // shares of the extra room while the read-outs stand under the graphs
        int group, row, column; // place under the left panel
        QRect designGeometry;
        QFont designFont;
        bool ownFont; // the form gives the widget a font of its own
    };
    void arrange();
    // Where the read-outs stand under the left panel: the scale of their rows, 0 if they do not fit.
    double readoutScaleUnderLeftPanel() const;
    std::vector<Stretch> stretches;
    std::vector<Readout> readouts;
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
