// The command frames the simulated sensor received, as a test reads them back
// and as its log file lists them.
#pragma once

#include "sim/protocol.h"

#include <cstdint>
#include <string>

namespace sim
{

struct LoggedFrame {
    uint16_t code = 0;
    uint16_t arg = 0;
    Payload payload{};
    Frame raw{};
    double timeS = 0; // when it was received, seconds since the server started
};

// The frame log's line for a frame: "cmd=2 arg=1 payload=0028 0046 ..." (hex words).
std::string logLine(const LoggedFrame &frame);

} // namespace sim
