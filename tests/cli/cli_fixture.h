// orbex-cli against a simulated sensor linked in the user's port folder of a temporary home.
#pragma once

#include "cli_support.h"

#include "sim/server.h"

#include <QTemporaryDir>

#include <memory>

class Cli : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString portFolder() const
    {
        return dir.filePath(QStringLiteral("config/ORBEX-MX-Tracer/ports"));
    }

    void startSensor(sim::SimOptions options = {})
    {
        ASSERT_TRUE(QDir().mkpath(portFolder()));
        sensor = std::make_unique<sim::SimServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(sensor->start(portFolder().toStdString(), kPort, &error)) << error;
    }

    CliResult cli(const QStringList &args, const CliRun &run = {})
    {
        return RunCli(args, dir.path(), kPort, run);
    }

    sim::SensorState state() const
    {
        sim::SensorState s;
        sensor->inspect([&s](const sim::SensorState &now) { s = now; });
        return s;
    }

    // How many frames of this command code the sensor has received.
    int framesOf(uint16_t code) const
    {
        int n = 0;
        for (const sim::LoggedFrame &frame : sensor->frames())
            n += frame.code == code;
        return n;
    }

    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    std::unique_ptr<sim::SimServer> sensor;
};
