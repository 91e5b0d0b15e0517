// orbex-cli publish: the sensor's measurements, state and parameter sets on an MQTT broker.
#pragma once

#include "cli/clicommon.h"

#include <QByteArray>
#include <QString>

// Where the broker is and how this client signs in, checked and read before the sensor is
// touched.
struct BrokerSetup {
    QByteArray host;
    int port = 1883;
    bool tls = false;
    QByteArray user;
    QByteArray password; // from --password-file or ORBEX_MQTT_PASSWORD; never printed
    bool hasPassword = false;
};

// Takes ORBEX_MQTT_PASSWORD out of the process's environment, before anything else runs: its
// bytes are cleared where /proc/PID/environ shows them, and core dumps are off from then on.
void takePasswordFromEnvironment();
// No core dump, no ptrace by others, for as long as the process holds a secret.
void keepSecretsFromCoreDumps();

// Reads --broker, the user and the password (the file's, else the environment's as taken); kOk, or kUsage or kBadFile with the reason on
// standard error.
int prepareBroker(const Options &o, BrokerSetup *setup);

// Publishes until SIGINT or SIGTERM: the sensor is retried while it is away and the broker
// reconnected while it is; kOk after a stop, kRefused for a firmware this program refuses,
// kBadFile for TLS files the client library cannot use.
int publish(const Options &o, BrokerSetup setup);
