// The sensor's procedures from the command line: teach, the video threshold's save, the
// linearisation table into the flash.
#pragma once

#include "cli/clicommon.h"

#include <QList>

#include <cstdint>

// The linearisation file, read before the sensor is touched: as many values as the larger
// table holds, or as the smaller one when the file ends there.
struct FlashFile {
    QList<uint16_t> values;
    int inFile = 0;     // the values the file holds, up to the larger table's
    QString shortBy;    // why the file does not serve the larger table, when it does not
};

// Reads the file flash names; kOk, or kBadFile with the reason on standard error.
int readFlashFile(const Options &o, FlashFile *file);
// Teach: the sensor takes its present position as set point; prints the set point read back.
int teach(const Options &o);
// Saves the fixed threshold (into a parameter-set memory) or the automatic one (into a
// threshold store).
int threshold(const Options &o);
// Clears the flash and writes the table; progress on standard error.
int flash(const FlashFile &file);
