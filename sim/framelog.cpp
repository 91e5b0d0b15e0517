/*
 * Formats a received command frame as one line of text without a newline: code and argument in
 * decimal, payload words as four hex digits, raw bytes and time left out.
 */
#include "sim/framelog.h"

#include <cstdio>

namespace sim
{

std::string logLine(const LoggedFrame &frame)
{
    char text[160];
    int length = std::snprintf(text, sizeof text, "cmd=%u arg=%u payload=", frame.code, frame.arg);
    for (std::size_t i = 0; i < kPayloadWords; ++i) {
        length += std::snprintf(text + length, sizeof text - std::size_t(length), "%s%04X",
                                i == 0 ? "" : " ", frame.payload[i]);
    }
    return std::string(text, std::size_t(length));
}

} // namespace sim
