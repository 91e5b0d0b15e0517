// The linearisation file: one column of integers, one per line.
#pragma once

#include <QString>

#include <cstdint>

// Reads `count` values from the text, one per line: blank lines are passed over, CR LF and LF
// both end a line, and a value may be 0-65535 or, written with a sign, -32768 to -1 (taken as
// 65536 + value). Values beyond `count` are not looked at. False, with the reason, when a line
// holds anything else or the text ends early; `values` is then left as it was.
bool ParseLinearisationColumn(const QByteArray &text, int count, uint16_t *values, QString *error);
// Reads the file at path (a regular file, at most the size such a table can have) like
// ParseLinearisationColumn.
bool ReadLinearisationFile(const QString &path, int count, uint16_t *values, QString *error);
// The table entry of a file value: the sensor keeps them offset by 32767.
inline uint16_t LinearisationEntry(uint16_t fileValue)
{
    return static_cast<uint16_t>((fileValue + 32767u) % 65536u);
}
