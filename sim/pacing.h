// The pace of the simulated sensor's line: how long bytes take on the wire at a
// baud rate, when a USB adapter's latency timer hands a reply over, and the
// bytes a program wrote that are still on their way to the sensor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace sim
{

constexpr double kBitsPerByte = 10; // start bit, 8 data bits, stop bit

// Seconds the line takes to carry that many bytes at a baud rate.
double wireTimeS(std::size_t bytes, int baud);
// Seconds from one time to another.
double secondsBetween(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to);
// A span of seconds as the clock counts it; a negative span is none.
std::chrono::steady_clock::duration toDuration(double seconds);
// When an adapter whose latency timer of tickMs started at start hands over what it received
// at due: at the timer's next tick, or at due when that is a tick.
std::chrono::steady_clock::time_point adapterTick(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point start,
                                                  double tickMs);

// Bytes a program wrote, on their way to the sensor over a line of limited speed.
class Wire
{
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Puts bytes on the line at now, behind those still on their way; each arrives one byte
    // time at the baud rate after the one before it.
    void send(std::span<const uint8_t> bytes, int baud, TimePoint now);
    // Takes out the bytes that have arrived by now, in the order they were sent.
    std::vector<uint8_t> takeArrived(TimePoint now);
    // When the next byte arrives; unset when none is on its way.
    std::optional<TimePoint> nextArrival() const;
    // Drops every byte still on its way (the program flushed its output).
    void clear() { bytes_.clear(); }

  private:
    struct WireByte {
        TimePoint arrives;
        uint8_t byte;
    };
    std::deque<WireByte> bytes_;
};

} // namespace sim
