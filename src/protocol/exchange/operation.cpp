#include "protocol/exchange/operation.h"

#include "data/link/status.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace
{

struct HandOver {
    LineOp op;
    std::function<void()> run;
};

std::vector<LineOp> owners;     // the owner, then the operations handed the line by it
std::vector<HandOver> waiting;  // asks kept for the owner's next boundary
int lending = 0;                // a loop runs the asks kept for it: they may take the line
std::function<void()> observer;

bool isLoop(LineOp op)
{
    return op == LineOp::Run || op == LineOp::Video || op == LineOp::Recording;
}

void tell()
{
    if (observer)
        observer();
}

void refuse(LineOp asked)
{
    char text[kStatusSize];
    std::snprintf(text, sizeof text, "%s in progress - %s not started!", LineOpName(owners.back()),
                  LineOpName(asked));
    ShowStatusText(text);
}

} // namespace

const char *LineOpName(LineOp op)
{
    switch (op) {
    case LineOp::Startup:
        return "Connection";
    case LineOp::Get:
        return "GET";
    case LineOp::Send:
        return "SEND";
    case LineOp::Run:
        return "RUN";
    case LineOp::Video:
        return "VIDEO";
    case LineOp::Recording:
        return "Data-Recorder";
    case LineOp::ResetMaxMin:
        return "Reset Max/Min";
    case LineOp::Teach:
        return "Teach";
    case LineOp::ThresholdSave:
        return "Threshold save";
    case LineOp::ThresholdRead:
        return "Threshold read";
    case LineOp::CalibrationStart:
        return "Calibration start";
    case LineOp::CalibrationSave:
        return "Calibration save";
    case LineOp::CalibrationStop:
        return "Calibration stop";
    case LineOp::FlashWrite:
        return "X-FLASH write";
    case LineOp::BaudChange:
        return "Baudrate-change";
    case LineOp::Command:
        return "Command";
    }
    return "Operation";
}

LineOperation::LineOperation(LineOp op, std::function<void()> later) : op_(op)
{
    // The ask a loop hands the line to at its boundary takes it; asks made while that one
    // waits for its own replies do not.
    if (owners.empty() || lending > 0) {
        lending = 0;
        owners.push_back(op);
        owns_ = true;
        tell();
        return;
    }
    if (later && isLoop(owners.back())) {
        handedOver_ = true;
        for (const HandOver &h : waiting)
            if (h.op == op)
                return; // pressed again: handed over once
        waiting.push_back({op, std::move(later)});
        return;
    }
    refuse(op);
}

LineOperation::~LineOperation()
{
    if (!owns_)
        return;
    owners.pop_back();
    if (owners.empty())
        waiting.clear(); // nobody reaches a boundary any more
    tell();
}

LineStep::LineStep(LineOp op)
{
    if (owners.empty())
        return;
    owners.push_back(op);
    pushed_ = true;
    tell();
}

LineStep::~LineStep()
{
    if (!pushed_)
        return;
    owners.pop_back();
    tell();
}

bool LineOwned() { return !owners.empty(); }

LineOp LineOwner() { return owners.empty() ? LineOp::Command : owners.back(); }

void HandOverLine()
{
    while (!waiting.empty()) {
        HandOver next = std::move(waiting.front());
        waiting.erase(waiting.begin());
        lending = 1;
        next.run();
        lending = 0;
    }
}

void DropHandOvers() { waiting.clear(); }

void SetLineOwnerObserver(std::function<void()> o) { observer = std::move(o); }
