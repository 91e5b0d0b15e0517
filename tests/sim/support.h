// Helpers of the simulated sensor's tests: asking the model, reading reply words.
#pragma once

#include "sim/model.h"

#include <sstream>
#include <string>
#include <vector>

namespace simtest
{

using Bytes = std::vector<uint8_t>;

// "00 AA 01F4" -> 00 AA 01 F4: tokens of two or four hex digits.
inline Bytes hex(const std::string &text)
{
    Bytes bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const unsigned long value = std::stoul(token, nullptr, 16);
        if (token.size() == 4)
            bytes.push_back(uint8_t(value >> 8));
        bytes.push_back(uint8_t(value & 0xFF));
    }
    return bytes;
}

// The sensor's answer to one command frame.
inline Bytes ask(sim::SensorState &state, uint16_t code, uint16_t arg = 0,
                 const sim::Payload &payload = {})
{
    const sim::Frame frame = sim::encodeCommand({code, arg, payload});
    return sim::respond(state, frame);
}

inline uint16_t wordAt(const Bytes &bytes, std::size_t offset)
{
    return uint16_t(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

// Payload words 0-14 of a plain reply (bytes 6-35).
inline sim::Payload payloadOf(const Bytes &reply)
{
    sim::Payload payload{};
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = wordAt(reply, 6 + 2 * i);
    return payload;
}

// The 16 words of a measurement or record reply (bytes 4-35).
inline sim::Body bodyOf(const Bytes &reply)
{
    sim::Body body{};
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = wordAt(reply, 4 + 2 * i);
    return body;
}

// A RUN reply read back the way the program decodes it.
inline sim::Measurement measurementOf(const Bytes &reply)
{
    const sim::Body w = bodyOf(reply);
    sim::Measurement m;
    m.ledge = w[0];
    m.redge = w[1];
    m.mvalue = w[2];
    m.umValue = uint32_t(w[3]) | uint32_t(w[4]) << 16;
    m.teachValue = w[5];
    m.tol = w[6];
    m.edcnt = w[7];
    m.mvstart = w[8];
    m.mvend = w[9];
    m.dynpow = w[10];
    m.anaMax = w[11];
    m.anaMin = w[12];
    m.instate = w[13];
    m.videoMax = w[14];
    m.darkpix = w[15];
    return m;
}

// One RUN exchange.
inline sim::Measurement run(sim::SensorState &state)
{
    return measurementOf(ask(state, uint16_t(sim::Command::Run)));
}

// The 256 words of one source, read as the program does: four blocks of 64.
inline sim::Curve readBlocks(sim::SensorState &state, uint16_t source)
{
    sim::Curve words{};
    sim::Payload request{};
    request[0] = source;
    for (uint16_t first = 0; first < sim::kVideoSamples; first += sim::kBlockWords) {
        const Bytes block = ask(state, uint16_t(sim::Command::ReadBlock), first, request);
        for (std::size_t i = 0; i < sim::kBlockWords && 2 * i + 1 < block.size(); ++i)
            words[first + i] = wordAt(block, 2 * i);
    }
    return words;
}

// A sensor with a still object and no noise, so that every scan is the same.
inline sim::SensorState stillSensor(double center = 500, double width = 200)
{
    sim::SensorState state;
    state.scene.center = center;
    state.scene.width = width;
    state.scene.driftPeriodS = 0;
    state.scene.noise = false;
    return state;
}

// Writes one word of a parameter set in the sensor's RAM the way the program does.
inline void setRamWord(sim::SensorState &state, uint16_t set, std::size_t word, uint16_t value)
{
    sim::Payload payload = state.ram[set == 0 ? 0 : 1];
    payload[word] = value;
    ask(state, uint16_t(sim::Command::WriteRam), set, payload);
}

} // namespace simtest
