#include "data/recorder/recfile.h"

#include "base/clock.h"
#include "data/measurement/measurement.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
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

// errno of the first write into the record file that failed since a recording began (the
// sync thread's among them), or kRemovedUnder for a held file that lost its name. The first
// is the one that ended the recording; later ones follow from it.
std::atomic<int> lastFailure{0};
constexpr int kRemovedUnder = -1;

void noteFailure(int error)
{
    int none = 0;
    lastFailure.compare_exchange_strong(none, error != 0 ? error : EIO);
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
    if (held && held->file.fileName() == path) {
        errno = 0;
        if (appendHeld(line))
            return true;
        // A write that failed left its errno; a file that lost its name left none.
        noteFailure(errno != 0 ? errno : kRemovedUnder);
        return false;
    }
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

RecordTarget RecordTargetAt(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // Where a link leads is looked at, never opened: a pipe behind it would wait.
        return !info.exists() || info.isFile() ? RecordTarget::Link : RecordTarget::NotAFile;
    }
    if (!info.exists())
        return RecordTarget::None;
    return info.isFile() ? RecordTarget::File : RecordTarget::NotAFile;
}

bool RemoveRecordFile(const QString &path)
{
    lastFailure = 0; // a new recording begins
    const RecordTarget target = RecordTargetAt(path);
    if (target == RecordTarget::NotAFile)
        return false;
    // QFile::remove takes a link itself away, not the file it leads to.
    if (target != RecordTarget::None && !QFile::remove(path)) {
        noteFailure(errno);
        return false;
    }
    return true;
}

bool AppendToRecordFile(const QString &path, const QByteArray &bytes, bool create)
{
    QFile file(path);
    if (create)
        lastFailure = 0; // a new recording begins
#ifdef Q_OS_UNIX
    if (create) {
        // A new file under the name: whatever took the name since it was looked at (a link, a
        // pipe, another file) is neither written through nor opened.
        const int fd =
            ::open(QFile::encodeName(path).constData(),
                   O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            noteFailure(errno);
            return false;
        }
        if (!file.open(fd, QIODevice::Append | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            noteFailure(EIO);
            return false;
        }
    }
#else
    if (create && QFileInfo(path).isSymLink()) {
        noteFailure(EEXIST);
        return false;
    }
    if (create && !file.open(QIODevice::Append | QIODevice::Unbuffered | QIODevice::NewOnly)) {
        noteFailure(errno);
        return false;
    }
#endif
    // A data line never brings back a file that was removed under the recording.
    if (!create &&
        !file.open(QIODevice::Append | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        noteFailure(errno);
        return false;
    }
    const qint64 before = file.size();
    // Unbuffered: the bytes are handed to the operating system here, not at close.
    errno = 0;
    if (file.write(bytes) == bytes.size())
        return true;
    noteFailure(errno);
    // Half a line would spoil the table: the file ends with the last whole line.
    file.resize(before);
    return false;
}

QString RecordFileError()
{
    const int error = lastFailure;
    if (error == kRemovedUnder)
        return QStringLiteral("the file was removed or replaced");
    return error != 0 ? qt_error_string(error) : QString();
}

bool SyncRecordFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        // The file being synced was there when the recording began.
        noteFailure(errno == ENOENT ? kRemovedUnder : errno);
        return false;
    }
#ifdef Q_OS_WIN
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced)
        noteFailure(errno);
    return synced;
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
