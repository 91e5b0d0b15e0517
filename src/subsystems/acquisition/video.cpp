#include "subsystems/acquisition/video.h"

#include "data/link/commands.h"
#include "data/link/identify.h"
#include "data/measurement/runstate.h"
#include "protocol/exchange/blocks.h"
#include "protocol/exchange/exchange.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/acquisition/runloop.h"
#include "subsystems/display/bargraph.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/display/videograph.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/threshold.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"

#include <algorithm>
#include <vector>

namespace {

int fetching = 0;            // a video fetch holds the line
Handler handing = nullptr;   // the commit put off that has the line now
std::vector<Handler> putOff; // in the order pressed

// Handles the commits put off while the profile was read, one after the other; the line is
// free of exchanges here. A button pressed meanwhile waits for its turn.
void commitPutOff()
{
    while (!putOff.empty()) {
        handing = putOff.front();
        putOff.erase(putOff.begin());
        handing(Event::Commit);
        handing = nullptr;
    }
}

// One complete profile arrived: redraw the bar graph, read-outs and the video graph.
void drawProfile()
{
    Graph *graph = pPA->GRAPHVideo;
    graph->setAxisRange(GraphAxis::X, 1, ccdvirtpixel);
    PlotVIDEOBarGraph();
    const int mode = CtrlValue(pPara2->DROPvthdmode);
    graph->setAxisRange(GraphAxis::Y, 1, ADCMAX);
    const bool raw = CtrlValue(pPA->TOGGButtonRaw) == 1;
    if (raw)
        RawTransform(adcbuf, mode == 0 ? thdArray : thdArrayEE, ADCMAX);
    PlotVIDEOCurve(adcbuf, DrawnThreshold(mode, raw), xArray);
}

} // namespace

bool CommitAfterProfile(Handler handler)
{
    if (fetching == 0)
        return false;
    if (handler == handing) {
        handing = nullptr; // its turn, once: pressed again meanwhile, it waits again
        return false;
    }
    if (std::find(putOff.begin(), putOff.end(), handler) == putOff.end())
        putOff.push_back(handler);
    return true;
}

void PushVIDEO()
{
    const LoopInProgress running;
    ++fetching;
    pPA->GRAPHRaw->hide();
    pPA->GRAPHData->hide();
    pPA->TOGGButtonZoom->hide();
    pPA->TOGGButtonRaw->show();
    pPA->GRAPHVideo->show();
    for (QWidget *w : {static_cast<QWidget *>(pPA->BTNRun), static_cast<QWidget *>(pPA->BTNVideo),
                       static_cast<QWidget *>(pPA->BTNGet), static_cast<QWidget *>(pPara2->ButtonTeach),
                       static_cast<QWidget *>(pPara2->CBTNSaveThreshold)})
        SetDimmed(w, true);
    stop_flag = 0;

    while (stop_flag == 0) {
        if (PushGETRAW() == ReplyKind::Measurement) {
            CopyPPtoRAW36();
            // A failed block leaves this cycle undrawn; the next one starts again at block 0.
            if (ReadDataBlocks(static_cast<uint16_t>(src_flag)) == 4)
                drawProfile();
        } else {
            stop_flag = 1;
        }
        ProcessSystemEvents();
        commitPutOff();
    }

    PushSTOP();
    InstallRxNotification(rs232port);
    FlushOutQ(rs232port);
    DiscardStaleInput(rs232port);
    --fetching;
    // Pressed while the last profile was read: handled now that the fetch has ended.
    commitPutOff();
}

int CC_BTNVideo(Event event)
{
    if (event == Event::Commit) {
        SelectTarget(RAM);
        src_flag = 0;
        PushVIDEO();
    }
    return HelpOnRightClick(event, pPA->BTNVideo);
}

void ConnectVideoHandlers()
{
    OnButton(pPA->BTNVideo, CC_BTNVideo);
    OnRightClick(pPA->BTNVideo, CC_BTNVideo);
}
