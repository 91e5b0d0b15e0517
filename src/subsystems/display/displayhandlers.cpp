/*
 * Passes events of the display controls on to their handlers; right clicks end in
 * HelpOnRightClick, which calls the function set in displayHelp. ConnectDisplayHandlers reads the
 * controls through pPA, so the panel must exist before it is called.
 */
#include "subsystems/display/displayhandlers.h"

#include "subsystems/display/videograph.h"
#include "subsystems/panels/panels.h"

void (*displayHelp)(QWidget *control) = nullptr;

int HelpOnRightClick(Event event, QWidget *control)
{
    // A right click is ignored while displayHelp is still null.
    if (event == Event::RightClick && displayHelp)
        displayHelp(control);
    return 0;
}

int CC_TOGGButtonZoom(Event event)
{
    return HelpOnRightClick(event, pPA->TOGGButtonZoom);
}

int CC_GRAPHRaw(Event event)
{
    return HelpOnRightClick(event, pPA->GRAPHRaw);
}

int CC_GRAPHVideo(Event event)
{
    return HelpOnRightClick(event, pPA->GRAPHVideo);
}

int CC_GRAPHData(Event event)
{
    return HelpOnRightClick(event, pPA->GRAPHData);
}

void ConnectDisplayHandlers()
{
    OnValue(pPA->TOGGButtonRaw, CC_TOGGButtonRaw);
    OnValue(pPA->TOGGButtonZoom, CC_TOGGButtonZoom);
    OnRightClick(pPA->TOGGButtonZoom, CC_TOGGButtonZoom);
    OnRightClick(pPA->GRAPHRaw, CC_GRAPHRaw);
    OnRightClick(pPA->GRAPHVideo, CC_GRAPHVideo);
    OnRightClick(pPA->GRAPHData, CC_GRAPHData);
}
