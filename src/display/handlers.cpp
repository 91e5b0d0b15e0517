/*
 * Connects four display controls to one shared right-click routine and the Raw toggle to its own
 * handler in the video graph code. The controls behind pPA must exist before
 * ConnectDisplayHandlers runs.
 */
#include "display/handlers.h"

#include "display/videograph.h"
#include "panels/panels.h"

// While this is null, right clicks are ignored.
void (*displayHelp)(QWidget *control) = nullptr;

namespace
{

int helpOnRightClick(Event event, QWidget *control)
{
    if (event == Event::RightClick && displayHelp)
        displayHelp(control);
    return 0;
}

} // namespace

int CC_TOGGButtonZoom(Event event)
{
    return helpOnRightClick(event, pPA->TOGGButtonZoom);
}

int CC_GRAPHRaw(Event event)
{
    return helpOnRightClick(event, pPA->GRAPHRaw);
}

int CC_GRAPHVideo(Event event)
{
    return helpOnRightClick(event, pPA->GRAPHVideo);
}

int CC_GRAPHData(Event event)
{
    return helpOnRightClick(event, pPA->GRAPHData);
}

void ConnectDisplayHandlers()
{
    OnValue(pPA->TOGGButtonRaw, CC_TOGGButtonRaw);
    // A value change reaches helpOnRightClick too, which does nothing with it.
    OnValue(pPA->TOGGButtonZoom, CC_TOGGButtonZoom);
    OnRightClick(pPA->TOGGButtonZoom, CC_TOGGButtonZoom);
    OnRightClick(pPA->GRAPHRaw, CC_GRAPHRaw);
    OnRightClick(pPA->GRAPHVideo, CC_GRAPHVideo);
    OnRightClick(pPA->GRAPHData, CC_GRAPHData);
}
