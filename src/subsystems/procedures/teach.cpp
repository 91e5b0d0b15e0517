/*
 * Carries out a teach on the sensor and keeps the typed set point within the pixel range. A teach
 * press takes the panels into the record, teaches, and reads the parameters back through
 * ShowSetGot, which refreshes the panels. The bar graph's cursor comes last, because it is placed
 * from the record's teachValue.
 */
#include "subsystems/procedures/teach.h"

#include "data/link/commands.h"
#include "data/link/frame.h"
#include "data/link/identify.h"
#include "data/link/status.h"
#include "data/measurement/runstate.h"
#include "data/parameters/record.h"
#include "protocol/exchange/exchange.h"
#include "protocol/exchange/operation.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/serial/serial.h"
#include "protocol/waits.h"
#include "subsystems/display/displayhandlers.h"
#include "subsystems/panels/panels.h"
#include "subsystems/parameters/binding.h"
#include "subsystems/parameters/transfer.h"
#include "widgets/controls.h"
#include "widgets/graphs/graph.h"

namespace
{

constexpr int kSetPointCursor = 1;
constexpr double kCursorY = 0.75;
constexpr double kSetPause = 0.1; // between the two parameter reads

} // namespace

// With 1000 pixels, 0 gives 1, 700 stays 700 and 1200 gives 1000.
int TeachCursorX(int teachValue, int pixels)
{
    if (teachValue == 0)
        return 1;
    return teachValue > pixels ? pixels : teachValue;
}

int CC_ButtonTeach(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pPara2->ButtonTeach);
    if (event != Event::Commit)
        return 0;
    // A run hands the line over between two RUN commands.
    const LineOperation teach(LineOp::Teach, [] { CC_ButtonTeach(Event::Commit); });
    if (!teach)
        return 0;
    // Has to come before the teach, since the read-back writes the record over the panels.
    GetPanelValues();
    // A failed teach also requests a stop of the running loop; a successful one leaves stop_flag
    // alone.
    if (!TeachAndReadBack(kSetPause, ShowSetGot).taught)
        stop_flag = 1;
    pPA->GRAPHBar->setCursorPosition(kSetPointCursor,
                                     TeachCursorX(parameter.teachValue, ccdvirtpixel), kCursorY);
    return 0;
}

int CC_NEDITTeach(Event event)
{
    if (event == Event::RightClick)
        return HelpOnRightClick(event, pPara2->NEDITTeach);
    if (event != Event::Commit)
        return 0;
    // The cast wraps before the limits apply: 65536 becomes 0 and ends as 1.
    int value = static_cast<uint16_t>(CtrlValue(pPara2->NEDITTeach));
    if (value > ccdvirtpixel)
        value = ccdvirtpixel - 1;
    if (value == 0)
        value = 1;
    SetCtrlValue(pPara2->NEDITTeach, value);
    return 0;
}

void ConnectTeachHandlers()
{
    OnButton(pPara2->ButtonTeach, CC_ButtonTeach);
    OnValue(pPara2->NEDITTeach, CC_NEDITTeach);
    OnRightClick(pPara2->ButtonTeach, CC_ButtonTeach);
    OnRightClick(pPara2->NEDITTeach, CC_NEDITTeach);
}
