/*
 * Decides when a part of the display is drawn: at once while pacedLoops is 0, otherwise once with
 * the next frame, however often show() is called before it. The counter lets PacedDisplay objects
 * nest; the last to end draws the waiting parts.
 */
#include "subsystems/display/paced.h"

#include "widgets/controls.h"

#include <algorithm>
#include <vector>

namespace
{

int pacedLoops = 0;

// Every part of the display, so that the end of a loop finds the ones still waiting.
std::vector<PacedPart *> &allParts()
{
    static std::vector<PacedPart *> parts;
    return parts;
}

} // namespace

PacedPart::PacedPart(void (*draw)()) : m_draw(draw)
{
    allParts().push_back(this);
}

PacedPart::~PacedPart()
{
    std::erase(allParts(), this);
}

void PacedPart::show()
{
    if (pacedLoops == 0) {
        m_draw();
        return;
    }
    if (!m_pending) {
        m_pending = true;
        FrameClock::instance().request(this);
    }
}

void PacedPart::frame()
{
    if (!m_pending)
        return;
    // Cleared before drawing, so a show() during the draw can request another frame.
    m_pending = false;
    m_draw();
}

void PacedPart::drawPending()
{
    FrameClock::instance().cancel(this);
    frame();
}

PacedDisplay::PacedDisplay()
{
    ++pacedLoops;
}

PacedDisplay::~PacedDisplay()
{
    if (--pacedLoops != 0)
        return;
    for (PacedPart *part : allParts())
        part->drawPending();
    FlushReadouts();
}
