// Who the sensor says it is: its identity text and its hardware information.
#include "sim/handlers.h"

#include <algorithm>
#include <cstdio>

namespace sim
{

std::string identityText(const SensorState &state)
{
    if (state.identity)
        return *state.identity;
    std::string_view name = variantName(state.variant);
    if (name.empty())
        name = "MX";
    char version[16];
    std::snprintf(version, sizeof version, "V%d.%02d", state.softversion / 100,
                  state.softversion % 100);
    return "ORBEX-" + std::string(name) + " " + version + " simulated sensor";
}

namespace handlers
{

// The identity is raw text: 72 bytes, zero-padded; a longer text is cut unless
// the sensor is set to send all of it.
Reply identity(SensorState &state, const CommandFrame &)
{
    const std::string text = identityText(state);
    std::size_t size = kIdentitySize;
    if (state.fullIdentity)
        size = std::max(size, text.size());
    Reply reply(size, 0);
    std::copy_n(text.begin(), std::min(size, text.size()), reply.begin());
    return reply;
}

// The hardware information starts right after the reply code, where other
// replies echo the argument.
Reply hardwareInfo(SensorState &state, const CommandFrame &command)
{
    const Variant &v = state.variant;
    const Body body = {v.ccdtype,         v.ccdmaxpixel, v.ccdresolution, v.pcbtype,
                       v.ccdvirtpixel,    v.ccdsubpixel, v.ccdpixB,       v.ccdpixE,
                       state.softversion, v.hwtype,      v.adcmax};
    return bodyFrame(command.code, body);
}

} // namespace handlers

} // namespace sim
