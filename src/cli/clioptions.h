// The command line of orbex-cli and the broker's URL, read and checked before anything is
// opened: every value within its range, every address in a form that can be connected to.
#pragma once

#include "cli/clicommon.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Longest pause --interval and --retry take (a day), and longest --seconds (a year): each is
// waited for in the event loop, whose waits count milliseconds in an int.
constexpr double kMaxPauseS = 86400;
constexpr double kMaxMeasureS = 365 * 86400.0;

// Reads the command line (args[0] the program) into options; an empty text on success, else
// what is wrong, for a line on standard error and exit status kUsage.
QString parseArguments(const QStringList &args, Options *o);

// Where --broker points.
struct BrokerAddress {
    QByteArray host; // without brackets
    int port = 0;
    bool tls = false;
};

// Reads mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (an IPv6 address in brackets); an empty text
// on success, else what is wrong. A URL that carries a user or password is refused, and the
// text never shows them.
QString parseBrokerUrl(const QString &url, BrokerAddress *address);

// The URL as messages may show it: a user and password in it replaced by "***".
QString shownUrl(const QString &url);
