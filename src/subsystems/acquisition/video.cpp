/*
 * Reads intensity profiles from the sensor in a loop and draws each complete one until STOP or a
 * failed measurement. CC_BTNVideo claims the line, selects RAM and enters PushVIDEO, which does
 * not return before the fetch has ended. Other operations get the line only between two cycles,
 * through HandOverLine, and stop_flag is the shared request that ends the loop.
 */
#include "subsystems/acquisition/video.h"

#include "data/link/commands.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/curves.h"
#include "data/measurement/runstate.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/acquisition/runloop.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/display/videograph.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"


namespace {

// One complete profile arrived: redraw the bar graph, read-outs and the video graph.
void drawProfile()
{
    Graph *graph = pPA->GRAPHVideo;
    graph->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    PlotVIDEOBarGraph();
    const int mode = CtrlValue(pPara2->DROPvthdmode);
    graph->setAxisRange(GraphAxis::Y, 1, ADCMAX);
    const bool raw = CtrlValue(pPA->TOGGButtonRaw) == 1;
    // The threshold array must match the mode: thdArray for mode 0, thdArrayEE for the others.
    if (raw)
        RawTransform(adcbuf, mode == 0 ? thdArray : thdArrayEE, ADCMAX);
    PlotVIDEOCurve(adcbuf, DrawnThreshold(mode, raw), xArray);
}

} // namespace

void PushVIDEO()
{
    // These guards last until the function returns, so they still hold during PushSTOP and the
    // clearing of the queues.
    const LoopInProgress running;
    const LineStep step(LineOp::Video);
    const PacedStatusTexts pacedStatus;
    pPA->GRAPHRaw->hide();
    pPA->GRAPHData->hide();
    pPA->TOGGButtonZoom->hide();
    pPA->TOGGButtonRaw->show();
    pPA->GRAPHVideo->show();
    for (QWidget *w : {static_cast<QWidget *>(pPA->BTNRun), static_cast<QWidget *>(pPA->BTNVideo),
                       static_cast<QWidget *>(pPA->BTNGet), static_cast<QWidget *>(pPara2->ButtonTeach),
                       static_cast<QWidget *>(pPara2->CBTNSaveThreshold)})
        SetDimmed(w, true);
    // The stop request stays up while nothing runs, so the loop would not start without this.
    stop_flag = 0;

    while (stop_flag == 0) {
        if (const VideoOutcome cycle = ReadVideoProfile(static_cast<uint16_t>(src_flag));
            cycle.measured) {
            // A failed block leaves this cycle undrawn; the next one starts again at block 0.
            if (cycle.profile.complete())
                drawProfile();
        } else {
            stop_flag = 1;
        }
        ProcessSystemEvents();
        // The exchange boundary: what was asked for while the profile was read runs now.
        HandOverLine();
    }
    // Serves requests made during the last cycle, which may have left the loop before its own
    // hand-over.
    HandOverLine();

    PushSTOP();
    FlushOutQ(rs232port);
    DiscardStaleInput(rs232port);
}

int CC_BTNVideo(Event event)
{
    if (event == Event::Commit) {
        // Tests false when the line is not granted, and then nothing of the fetch state is
        // changed.
        const LineOperation video(LineOp::Video);
        if (!video)
            return 0;
        SelectTarget(RAM);
        src_flag = 0;
        PushVIDEO();
    }
    return HelpOnRightClick(event, pPA->BTNVideo);
}

void ConnectVideoHandlers()
{
    // Both registrations share one handler, which tells a press from a help request by the event.
    OnButton(pPA->BTNVideo, CC_BTNVideo);
    OnRightClick(pPA->BTNVideo, CC_BTNVideo);
}
