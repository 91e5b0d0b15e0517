/*
 * Reads a column of whole numbers from a file into a caller's array. ReadLinearisationFile checks
 * the path and loads a bounded number of bytes, and ParseLinearisationColumn turns them into
 * values. On failure both return false and put the reason into error, which must not be null.
 */
#include "data/procedures/linfile.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace
{

// Far more than 2048 lines of numbers need, even with blank lines and long line ends.
constexpr qint64 kMaxFileBytes = 1 << 20;

// Negative numbers map to the same 16 bits: -1 becomes 65535 and -32768 becomes 32768. The whole
// line must be one decimal number, so "1.5" and "12 34" are refused.
bool parseValue(const QByteArray &line, uint16_t *value)
{
    bool ok = false;
    const int v = line.toInt(&ok, 10);
    if (!ok || v < -32768 || v > 65535)
        return false;
    *value = static_cast<uint16_t>(v < 0 ? 65536 + v : v);
    return true;
}

} // namespace

bool ParseLinearisationColumn(const QByteArray &text, int count, uint16_t *values, QString *error)
{
    std::vector<uint16_t> read;
    read.reserve(static_cast<std::size_t>(count));
    int lineNumber = 0;
    qsizetype from = 0;
    while (static_cast<int>(read.size()) < count && from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(from, end - from).trimmed(); // also drops a CR
        from = end + 1;
        // Blank lines are counted too, so the number in the message matches the line an editor
        // shows.
        ++lineNumber;
        if (line.isEmpty())
            continue;
        uint16_t value = 0;
        if (!parseValue(line, &value)) {
            *error =
                QStringLiteral("line %1 is not a whole number from 0 to 65535").arg(lineNumber);
            return false;
        }
        read.push_back(value);
    }
    if (static_cast<int>(read.size()) < count) {
        *error =
            QStringLiteral("the file holds %1 values, %2 are needed").arg(read.size()).arg(count);
        return false;
    }
    // Copied only once all values are there, which keeps the caller's array untouched on every
    // failure.
    std::copy(read.begin(), read.end(), values);
    return true;
}

bool ReadLinearisationFile(const QString &path, int count, uint16_t *values, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("the file does not exist");
        return false;
    }
    // A pipe or a device would never end; only a plain file is read.
    if (!info.isFile()) {
        *error = QStringLiteral("not a plain file");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    return ParseLinearisationColumn(file.read(kMaxFileBytes), count, values, error);
}
