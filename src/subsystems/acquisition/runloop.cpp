#include "subsystems/acquisition/runloop.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/status.h"
#include "data/measurement/measurement.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/exchange/sensorport.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/paced.h"
#include "subsystems/display/rollgraph.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"

#include <QEvent>
#include <QKeyEvent>

namespace
{

void flushQueues()
{
    DiscardStaleInput(rs232port);
    FlushOutQ(rs232port);
}

// A key pressed while STOP has the focus stops like its mouse-down.
class StopKeyFilter : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            CC_BTNStop(Event::LeftClick);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void PushRUN()
{
    const LoopInProgress running;
    const LineStep step(LineOp::Run);
    const PacedStatusTexts pacedStatus;
    const PacedDisplay pacedDisplay;
    pPA->GRAPHVideo->hide();
    pPA->GRAPHData->hide();
    pPA->TOGGButtonRaw->hide();
    pPA->GRAPHRaw->show();
    pPA->TOGGButtonZoom->show();
    for (QWidget *w :
         {static_cast<QWidget *>(pPA->BTNRun), static_cast<QWidget *>(pPA->BTNVideo),
          static_cast<QWidget *>(pPA->BTNGet), static_cast<QWidget *>(pPara2->CBTNSaveThreshold)})
        SetDimmed(w, true);
    SelectTarget(RAM);
    stop_flag = 0;
    graph_flag = 0;
    rx_flag = 0;
    StartRun();

    while (stop_flag == 0) {
        if (graph_flag == 1) {
            CopyPPtoRAW36();
            PlotVIDEOBarGraph();
            PlotRAWGraph();
            graph_flag = 0;
        }
        // The exchange boundary: a SEND, reset or teach asked for meanwhile runs now, between
        // two RUN commands, never inside the wait for one.
        HandOverLine();
        if (stop_flag != 0)
            break;
        // Every RUN command carries the current PARA0 values as its payload.
        const MeasureOutcome reply = RunExchange();
        if (!reply.answered) {
            ShowStatusText(FailureText(reply, "Timeout RS232-Line!"));
            stop_flag = 1;
        }
    }
    // What was asked during the last exchange (the stop's own commit among them).
    HandOverLine();

    PushSTOP();
    rx_flag = 0;
    graph_flag = 0;
    flushQueues();
}

void PushSTOP()
{
    stop_flag = 1;
    FlushReadouts(); // the last values stand exactly as measured
    // A lost device or a refused sensor keeps the sensor buttons dimmed until a connection
    // succeeds.
    if (!SensorReady())
        return;
    for (QWidget *w :
         {static_cast<QWidget *>(pPA->BTNVideo), static_cast<QWidget *>(pPA->BTNRun),
          static_cast<QWidget *>(pPA->BTNGet), static_cast<QWidget *>(pPA->ButtonReset),
          static_cast<QWidget *>(pPara2->ButtonTeach)})
        SetDimmed(w, false);
    SetDimmed(pPara2->CBTNSaveThreshold, CtrlValue(pPara2->DROPvthdmode) == 0);
}

int CC_BTNRun(Event event)
{
    if (event == Event::LeftClick) {
        WriteDummyFrame(rs232port);
    } else if (event == Event::Commit) {
        const LineOperation run(LineOp::Run);
        if (run)
            PushRUN();
    }
    return 0;
}

int CC_BTNStop(Event event)
{
    if (event == Event::LeftClick) {
        stop_flag = 1;
        // In this mode the sensor transmits by itself: silence it.
        if (parameter.rs232Mode == 2)
            WriteDummyFrame(rs232port);
    } else if (event == Event::Commit) {
        stop_flag = 1;
        // A run or fetch gives the buttons back itself once it has really ended.
        if (loopsRunning == 0)
            PushSTOP();
    }
    return 0;
}

int CC_ButtonReset(Event event)
{
    if (event != Event::Commit)
        return 0;
    // A run or video fetch hands the line over between two of its exchanges.
    const LineOperation reset(LineOp::ResetMaxMin, [] { CC_ButtonReset(Event::Commit); });
    if (reset.handedOver() && LineOwner() == LineOp::Video)
        ShowStatusText("Reset Max/Min after the video profile ...");
    if (!reset)
        return 0;
    const ExchangeOutcome reply = ResetHeldMaxMin();
    if (reply.answered) {
        SetStatus("Reset of analog-output Max/Min OK!");
    } else {
        SetStatus(FailureText(reply, "Timeout-RS-232..."));
        stop_flag = 1;
    }
    ShowStatus();
    return 0;
}

void ConnectRunHandlers()
{
    OnButton(pPA->BTNRun, CC_BTNRun);
    OnButton(pPA->BTNStop, CC_BTNStop);
    OnButton(pPA->ButtonReset, CC_ButtonReset);
    pPA->BTNStop->installEventFilter(new StopKeyFilter(pPA->BTNStop));
}
