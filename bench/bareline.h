// The line of a bare loop, shared by the benchmarks that measure one beside the program.
#pragma once

#include "sim/server.h"

#include <QSerialPort>
#include <QTemporaryDir>

#include <memory>
#include <string>

// A simulated sensor at `baud` in a folder of its own and a QSerialPort open on its terminal:
// the line of a bare loop. `port` stays null when either fails.
struct BareLine {
    QTemporaryDir dir;
    sim::SimServer sensor;
    std::unique_ptr<QSerialPort> port;

    explicit BareLine(int baud) : sensor(lineAt(baud))
    {
        std::string error;
        if (!sensor.start(dir.path().toStdString(), 1, &error))
            return;
        port = std::make_unique<QSerialPort>(QString::fromStdString(sensor.devicePath()));
        if (!port->open(QIODevice::ReadWrite))
            port.reset();
    }
    static sim::SimOptions lineAt(int baud)
    {
        sim::SimOptions options;
        options.lineBaud = baud;
        return options;
    }
};
