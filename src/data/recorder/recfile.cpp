#include "data/recorder/recfile.h"

#include "base/clock.h"
#include "data/measurement/measurement.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

QString rec_fname;

namespace
{

constexpr uint16_t kTriggerMode = 1;
constexpr uint16_t kTriggerSamples = 32000;
constexpr char kMicro = '\xB5'; // the micro sign in Latin-1

QByteArray crlf()
{
    return QByteArrayLiteral("\r\n");
}

QByteArray columnHeader(uint16_t mode)
{
    if (mode == 2)
        return QByteArrayLiteral("M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\r\n");
    if (mode == 3)
        return QByteArray("M-VAL[") + kMicro + "m]\tM-VALUE\tEDGES\r\n";
    return QByteArrayLiteral("M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n");
}

// um per pixel from the sensor's 32-bit field, which is unsigned.
float slopeOf(uint32_t field)
{
    return static_cast<float>(static_cast<double>(field) / 1024.0);
}

// Room for any double without an exponent: 309 digits before the point, or a point followed
// by 323 zeros and 17 digits after it.
constexpr int kFixedRealSize = 360;

template <class Real> QByteArray shortestFixed(Real value)
{
    char text[kFixedRealSize];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (end.ec != std::errc())
        return QByteArray();
    return QByteArray(text, static_cast<int>(end.ptr - text));
}

// How long a held file is trusted to still have its name: a removed file is noticed this soon,
// without asking the file system at every one of 150 lines a second.
constexpr qint64 kNameCheckMs = 50;

// The record file of a running recording, held open; its size is the end of the last whole line.
struct HeldFile {
    QFile file;
    qint64 size = 0;
    qint64 nameCheckedMs = -1; // when the name was last looked at, on the program's clock
};
HeldFile *held = nullptr;

// Whether the held file is still the one at its path: removed or replaced, it has no name left.
bool stillNamed(const QFile &file)
{
#ifdef Q_OS_WIN
    return QFileInfo::exists(file.fileName()); // Windows does not remove a file held open
#else
    struct stat info {
    };
    return ::fstat(file.handle(), &info) == 0 && info.st_nlink > 0;
#endif
}

// Appends to the held file; a failed write is cut back to the last whole line.
bool appendHeld(const QByteArray &bytes)
{
    const qint64 now = ProgramClock::nowMs();
    if (held->nameCheckedMs < 0 || now - held->nameCheckedMs >= kNameCheckMs) {
        if (!stillNamed(held->file))
            return false;
        held->nameCheckedMs = now;
    }
    if (held->file.write(bytes) == bytes.size()) {
        held->size += bytes.size();
        return true;
    }
    held->file.resize(held->size);
    return false;
}

// Appends a data line: through the held file when it is this path, else opened for the line.
bool appendLine(const QString &path, const QByteArray &line)
{
    if (held && held->file.fileName() == path)
        return appendHeld(line);
    return AppendToRecordFile(path, line, false);
}

} // namespace

RecordFileHold::RecordFileHold(const QString &path)
{
    auto *h = new HeldFile;
    h->file.setFileName(path);
    if (!h->file.open(QIODevice::Append | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        delete h;
        return;
    }
    h->size = h->file.size();
    delete held;
    held = h;
}

RecordFileHold::~RecordFileHold()
{
    delete held;
    held = nullptr;
}

QByteArray RecordReal(double value)
{
    return shortestFixed(value);
}
QByteArray RecordReal(float value)
{
    return shortestFixed(value);
}

QByteArray RecordHeaderText(const RecordHeader &header)
{
    const bool trigger = header.mode == kTriggerMode;
    const double increment = trigger ? 0.0 : header.incrementS;
    const uint16_t samples = trigger ? kTriggerSamples : header.samples;
    QByteArray text;
    text += "Date:\t" + header.written.toString(QStringLiteral("MM-dd-yyyy")).toLatin1() + crlf();
    text += "Time:\t" + header.written.toString(QStringLiteral("HH:mm:ss")).toLatin1() + crlf();
    text += "Time-Increment[s]:\t" + RecordReal(increment) + crlf();
    text += "Number of Samples:\t" + QByteArray::number(samples) + crlf();
    text += QByteArray("Slope-Value WIDTH-meas.[") + kMicro + "m/pixel]:\t" +
            RecordReal(slopeOf(header.umSlopeWidth)) + crlf();
    text += QByteArray("Slope-Value [") + kMicro + "m/pixel]:\t\t\t" +
            RecordReal(slopeOf(header.umSlope)) + crlf();
    text += columnHeader(header.mode);
    return text;
}

QByteArray IntegerRecordLine(uint16_t mvalue, uint16_t ledge, uint16_t redge, uint16_t edges,
                             uint32_t um)
{
    char line[80];
    const int n = std::snprintf(line, sizeof line, "%u\t%u\t%u\t%u\t%u\r\n", unsigned(mvalue),
                                unsigned(ledge), unsigned(redge), unsigned(edges), unsigned(um));
    return QByteArray(line, n);
}

QByteArray CameraRecordLine(uint16_t mvalue, uint16_t ledge, uint16_t redge, uint16_t edges,
                            uint32_t um)
{
    const float mm = static_cast<float>(static_cast<double>(um) / 1024000.0);
    char line[96];
    const int n =
        std::snprintf(line, sizeof line, "%d\t%d\t%d\t%d\t%.6f\r\n", int(int16_t(mvalue)),
                      int(int16_t(ledge)), int(int16_t(redge)), int(int16_t(edges)), double(mm));
    return QByteArray(line, n);
}

bool AppendToRecordFile(const QString &path, const QByteArray &bytes, bool create)
{
    QFile file(path);
    QIODevice::OpenMode mode = QIODevice::Append | QIODevice::Unbuffered;
    // A data line never brings back a file that was removed under the recording.
    if (!create)
        mode |= QIODevice::ExistingOnly;
    if (!file.open(mode))
        return false;
    const qint64 before = file.size();
    // Unbuffered: the bytes are handed to the operating system here, not at close.
    if (file.write(bytes) == bytes.size())
        return true;
    // Half a line would spoil the table: the file ends with the last whole line.
    file.resize(before);
    return false;
}

bool SyncRecordFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

RecordSyncer::~RecordSyncer()
{
    wait();
}

bool RecordSyncer::start(const QString &path)
{
    if (running_)
        return false;
    wait();
    running_ = true;
    thread_ = std::thread([this, path] {
        if (!SyncRecordFile(path))
            failed_ = true;
        running_ = false;
    });
    return true;
}

void RecordSyncer::wait()
{
    if (thread_.joinable())
        thread_.join();
}

int storeRecData(const QString &path)
{
    return appendLine(path, CameraRecordLine(Mvalue, Ledge, Redge, edcnt, umValue)) ? 0 : -1;
}

int storeRecLine(const QString &path)
{
    return appendLine(path, IntegerRecordLine(Mvalue, Ledge, Redge, edcnt, umValue)) ? 0 : -1;
}
