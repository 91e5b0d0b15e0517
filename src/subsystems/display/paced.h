// Display work once a frame: while a measuring loop lives, a new sample only marks the parts of
// the display that show it (bar graph, roll graph), and the display's next frame draws each of
// them once with the newest sample. Samples come seven times a frame, and nobody reads the ones
// in between.
#pragma once

#include "widgets/graphs/repaintpacer.h"

// One part of the display that a sample changes.
class PacedPart : public FrameClient
{
  public:
    explicit PacedPart(void (*draw)());
    ~PacedPart() override;
    PacedPart(const PacedPart &) = delete;
    PacedPart &operator=(const PacedPart &) = delete;
    // Draws the part at once, or with the next frame while a PacedDisplay lives.
    void show();
    // Draws a part still waiting for its frame at once.
    void drawPending();

    void frame() override;

  private:
    void (*m_draw)();
    bool m_pending = false;
};

// Paces the display while a measuring loop lives; at its end every part still waiting is drawn
// at once, so the last sample stands as measured.
class PacedDisplay
{
  public:
    PacedDisplay();
    ~PacedDisplay();
    PacedDisplay(const PacedDisplay &) = delete;
    PacedDisplay &operator=(const PacedDisplay &) = delete;
};
