// A program-side port on a pseudo-terminal with the simulated sensor behind it.
#pragma once

#include "protocol/exchange/operation.h"

#include "sim/server.h"

#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

class LinkFixture : public testing::Test
{
public:
    static constexpr int kPort = 3;

protected:

    void SetUp() override;
    void TearDown() override;

    // Starts the simulated sensor as COM<kPort> and opens the port in frame mode.
    void startSensor(sim::SimOptions options = {});
    // Opens the port as the connection start-up does; returns the open result.
    int openPort(int port = kPort, long baud = 115200);
    // Writes bytes to the line from the sensor's side after `ms` milliseconds,
    // while the program is already waiting.
    void injectLater(std::vector<uint8_t> bytes, int ms = 30);
    // Writes bytes to the line from the sensor's side after `ms` milliseconds, from a thread
    // of its own: it also reaches a wait that handles no events (the in-step request's).
    void injectFromThread(std::vector<uint8_t> bytes, int ms);
    // Processes events until the sensor has received `count` frames or 1 s passed.
    bool waitForFrames(std::size_t count);

    // The test's exchanges are one operation, as a command of orbex-cli is.
    std::unique_ptr<LineOperation> operation;
    QTemporaryDir dir;
    std::unique_ptr<sim::SimServer> sensor;
    std::vector<std::thread> injectors;
    // Owns the pending injections: a test that ends before one fires takes it along.
    std::unique_ptr<QObject> pendingInjections = std::make_unique<QObject>();
    static std::string mainStatus; // last text shown in the main status line
    static std::string connStatus; // last text shown in the popup's status line
};

// A reply frame with the given sync word and reply code; body words count up.
std::vector<uint8_t> replyBytes(uint16_t sync, uint16_t code);
