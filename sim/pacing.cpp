/*
 * Converts between byte counts, seconds and steady-clock times, and paces bytes over a line of
 * limited speed. The queue fixes each byte's arrival time when it is sent, so later calls only
 * compare that time with the clock.
 */
#include "sim/pacing.h"

#include <algorithm>

namespace sim
{

double wireTimeS(std::size_t bytes, int baud)
{
    return double(bytes) * kBitsPerByte / baud;
}

double secondsBetween(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

std::chrono::steady_clock::duration toDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
}

std::chrono::steady_clock::time_point adapterTick(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point start,
                                                  double tickMs)
{
    const auto tick = toDuration(tickMs / 1000.0);
    // Rounds up to whole ticks; taking off one clock count keeps an exact multiple where it is.
    // With 16 ms ticks, due at 20 ms gives 2 ticks, so 32 ms, while due at 16 ms stays 16 ms. The
    // tick must not be zero.
    const auto ticks = (due - start + tick - std::chrono::steady_clock::duration(1)) / tick;
    return start + ticks * tick;
}

void Wire::send(std::span<const uint8_t> bytes, int baud, TimePoint now)
{
    const auto byteTime = toDuration(kBitsPerByte / baud);
    // A busy line goes on after its last byte and an idle one starts at now, so the queue stays in
    // order of arrival.
    auto arrives = std::max(now, bytes_.empty() ? now : bytes_.back().arrives);
    for (const uint8_t byte : bytes) {
        arrives += byteTime;
        bytes_.push_back({arrives, byte});
    }
}

std::vector<uint8_t> Wire::takeArrived(TimePoint now)
{
    std::vector<uint8_t> arrived;
    while (!bytes_.empty() && bytes_.front().arrives <= now) {
        arrived.push_back(bytes_.front().byte);
        bytes_.pop_front();
    }
    return arrived;
}

std::optional<Wire::TimePoint> Wire::nextArrival() const
{
    if (bytes_.empty())
        return std::nullopt;
    return bytes_.front().arrives;
}

} // namespace sim
