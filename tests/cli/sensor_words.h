// What the sensor holds and measures, in the form orbex-cli's tests compare it with.
#pragma once

#include "data/parameters/record.h"
#include "sim/server.h"

#include <QString>

#include <cstdint>
#include <vector>

// The record's words of one set, as they travel in a frame.
inline std::vector<uint16_t> recordWords(uint16_t set)
{
    CopyVarsToPP(set);
    return {pp, pp + 15};
}

// The words of one of the sensor's sets that travel in a frame.
inline std::vector<uint16_t> sensorWords(const sim::Payload &payload)
{
    return {payload.begin(), payload.begin() + 15};
}

// The fields measure prints after the time for one of the sensor's measurements.
inline QString measuredFields(const sim::Measurement &m)
{
    return QStringLiteral("%1,%2,%3,%4,%5.0")
        .arg(m.mvalue)
        .arg(m.ledge)
        .arg(m.redge)
        .arg(m.edcnt)
        .arg(m.umValue);
}
