// What the commands of orbex-cli share: the options, the exit statuses and the error lines.
#pragma once

#include "protocol/sensor/sensorapi.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

enum Exit {
    kOk = 0,
    kUsage = 1,
    kNoPort = 2,
    kTimeout = 3,
    kRefused = 4,
    kBadFile = 5,
    kDiffers = 6
};

constexpr double kStepPause = 0.05; // between the steps of the start-up, as the program makes them

// The threshold slider's range, per cent.
constexpr int kThresholdLeast = 10;
constexpr int kThresholdMost = 950;

struct Options {
    int port = 1;
    QString device;
    long baud = 19200;
    QString command;
    QString file;        // send, flash: the file to send
    QString out;         // get, video: the file to write, "-" for standard output
    int memory = RAM;    // get --from; send and threshold --to
    long count = -1;     // measure --count
    double seconds = -1; // measure --seconds
    int fixed = -1;      // threshold --fixed: percent of the video full scale
    int automatic = -1;  // threshold --auto: percent of the present profile
    int teachValue = -1; // teach --value: the teach value typed into the teach entry
    // publish: the broker and what goes to it
    QString broker;       // --broker mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    QString topic;        // --topic: the first level of every topic
    QString name;         // --name: the sensor's level of the topics
    int qos = 0;          // --qos 0 or 1, of the measurements
    double interval = 0;  // --interval: seconds between measurements, 0 as fast as they come
    double retry = 3;     // --retry: seconds between attempts to reach a lost sensor
    int keepalive = 30;   // --keepalive: seconds after which a silent broker is asked, twice that
                          // and it is given up
    QString user;         // --user, else the environment
    QString passwordFile; // --password-file: the broker password's file
    QString caFile;       // --cafile: certificate authorities for TLS
    QString certFile;     // --cert, --key: this client's certificate and key for TLS
    QString keyFile;
};

// One measured value as measure prints it.
struct Measurement {
    double at = 0; // seconds since the start given to takeMeasurement
    unsigned value = 0;
    unsigned leftEdge = 0;
    unsigned rightEdge = 0;
    unsigned edges = 0;
    double um = 0; // the value in micrometres
};

// The text with each control character (C0, DEL, C1) written as \xHH, so that what the
// sensor or a file gave cannot reach the terminal as a command of its own.
QString printable(const QString &text);
// One line on standard error, after "orbex-cli: ", made printable.
void warn(const QString &text);
// warn, then the status to exit with.
int fail(int status, const QString &text);
// Standard output, flushed and checked; false once a write failed.
bool putOut(QByteArrayView bytes);
// The exit after a failed write to standard output, with its line on standard error.
int outputFailed();
// The port as the messages name it: the device, or the port number and its path.
QString portName(const Options &o);
// The sensor's identity text, made printable, and its variant's name (after connectSensor).
QString identityText();
QString variantName();
// Opens the line and identifies the sensor as the program's start-up does; kOk when the sensor
// runs a firmware this program speaks, else the exit status, with its line on standard error
// when `report` is set.
int connectSensor(const Options &o, bool report = true);
// Asks for one measurement; false on a time-out or a wrong reply.
bool takeMeasurement(double start, Measurement *m);
// Both parameter sets of a memory into the record; kOk or the time-out's exit.
int readBothSets(int memory);
// Both sets of the record into a memory, then both read back from it into the record; kOk or
// the time-out's exit.
int writeBothSetsAndReadBack(int memory);
// The exit for a series of data blocks that ended early, naming what was read.
int blockFailed(const char *what, const BlockSeriesOutcome &read);
