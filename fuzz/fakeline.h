// A sensor line without a port: the serial and event services of the program over a byte
// queue the fuzz target fills, and a clock that moves only when a wait sleeps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace fakeline
{

// Bytes that have arrived and wait in the input queue.
std::vector<uint8_t> &queued();
// Chunks that arrive one per processed event while the program waits.
std::deque<std::vector<uint8_t>> &pending();
// Called with each arriving chunk instead of plain queueing (the target checks around it).
void setArrival(std::function<void(const std::vector<uint8_t> &)> arrival);
// Puts the chunk into the input queue and runs the receive notification as the port does.
void arrive(const std::vector<uint8_t> &chunk);
// Called with each write to the port (a command frame going out), e.g. to let a reply arrive.
void setWriteHook(std::function<void(const char *bytes, int count)> hook);
// Empty queues, no notification, the clock at zero (the write hook stays).
void reset();

} // namespace fakeline
