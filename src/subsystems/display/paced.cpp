#include "subsystems/display/paced.h"

#include "widgets/controls.h"

#include <vector>

namespace
{

int pacedLoops = 0;

// Parts that waited for a frame since the outermost loop began.
std::vector<PacedPart *> &waitingParts()
{
    static std::vector<PacedPart *> parts;
    return parts;
}

} // namespace

void PacedPart::show()
{
    if (pacedLoops == 0) {
        m_draw();
        return;
    }
    if (!m_pending) {
        m_pending = true;
        waitingParts().push_back(this);
    }
    FrameClock::instance().request(this);
}

void PacedPart::frame()
{
    if (!m_pending)
        return;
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
    std::vector<PacedPart *> parts;
    parts.swap(waitingParts());
    for (PacedPart *part : parts)
        part->drawPending();
    FlushReadouts();
}
