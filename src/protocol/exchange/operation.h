// One operation at a time owns the line to the sensor.
//
// GET, SEND, RUN, VIDEO, a recording, teach, the threshold save, each calibration step, the
// X-FLASH write, the baud change and a connection try are operations. While one owns the line,
// what another control asks is handed over at the owner's next exchange boundary (a loop:
// RUN, VIDEO, a recording, between two of its exchanges) or refused with a status text. No
// exchange ever starts inside another one's wait: Transact refuses it.
#pragma once

#include <functional>

enum class LineOp {
    Startup,        // the connection start-up, at program start or a try to connect
    Get,
    Send,
    Run,
    Video,
    Recording,
    ResetMaxMin,
    Teach,
    ThresholdSave,
    ThresholdRead,  // the stored curve or a fresh profile read for the threshold
    CalibrationStart,
    CalibrationSave,
    CalibrationStop,
    FlashWrite,
    BaudChange,
    Command,        // orbex-cli: one command from its start to its end
};

// The operator's name of an operation, as the status texts use it.
const char *LineOpName(LineOp op);

// Takes the line for an operation for as long as it lives. When another operation owns the line,
// an ask with `later` given is kept and handed over at the owner's next exchange boundary, when
// the owner is a loop; otherwise it is refused and the status line says so.
class LineOperation
{
  public:
    explicit LineOperation(LineOp op, std::function<void()> later = {});
    ~LineOperation();
    LineOperation(const LineOperation &) = delete;
    LineOperation &operator=(const LineOperation &) = delete;

    // The line is this operation's: it may go on.
    bool owns() const { return owns_; }
    explicit operator bool() const { return owns_; }
    // The ask waits for the owner's next exchange boundary.
    bool handedOver() const { return handedOver_; }

  private:
    bool owns_ = false;
    bool handedOver_ = false;
    LineOp op_;
};

// The owner's own code going on into a part of its work that is an operation of its own (the
// calibration start's live run, the start-up's parameter reads): asks meanwhile are treated as
// that part says (a run's boundaries take hand-overs). Only while the line is owned.
class LineStep
{
  public:
    explicit LineStep(LineOp op);
    ~LineStep();
    LineStep(const LineStep &) = delete;
    LineStep &operator=(const LineStep &) = delete;

  private:
    bool pushed_ = false;
};

// An operation owns the line now.
bool LineOwned();
// The operation that owns the line (the innermost, when one was handed the line); valid while
// LineOwned().
LineOp LineOwner();
// A loop (RUN, VIDEO, a recording) owns the line and is at an exchange boundary: it runs the
// asks kept for it, one after the other, each owning the line for as long as it runs.
void HandOverLine();
// Forgets every ask kept for a boundary (the loop ended without reaching another).
void DropHandOvers();
// Told whenever an operation takes or gives back the line (the panels dim what cannot act).
void SetLineOwnerObserver(std::function<void()> observer);
