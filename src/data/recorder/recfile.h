// The record file: a tab-separated text file with a seven-line header and one
// line per recorded sample. Lines end with CR LF; the micro sign is the single
// Latin-1 byte B5.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

extern QString rec_fname; // the record file's path

// What the header states about a recording.
struct RecordHeader {
    QDateTime written;     // when the header was written
    uint16_t mode = 0;     // RecordMode: 0 STATIC, 1 trigger, 2, 3
    double incrementS = 0; // NUMinctime
    uint16_t samples = 0;  // NUMsample
    uint32_t umSlope = 0;  // um per pixel x 1024
    uint32_t umSlopeWidth = 0;
};

// The seven header lines; mode 1 states an increment of 0 and 32000 samples.
QByteArray RecordHeaderText(const RecordHeader &header);
// A data line of five unsigned integers.
QByteArray IntegerRecordLine(uint16_t mvalue, uint16_t ledge, uint16_t redge, uint16_t edges,
                             uint32_t um);
// A data line of the camera sensor: four signed integers and the value in millimetres.
QByteArray CameraRecordLine(uint16_t mvalue, uint16_t ledge, uint16_t redge, uint16_t edges,
                            uint32_t um);
// A real number as the header writes it: decimal point, no exponent, as few digits as exact.
QByteArray RecordReal(double value);
QByteArray RecordReal(float value);

// Appends one camera-form line of the last measured values to path; 0 written, -1 not written.
int storeRecData(const QString &path);
// Appends one integer-form line of the last measured values to path; 0 written, -1 not written.
int storeRecLine(const QString &path);

// What is at the record file's path, a link looked at itself.
enum class RecordTarget {
    None,     // nothing: a new file is made
    File,     // a regular file
    Link,     // a symbolic link to a regular file or to nothing
    NotAFile, // a folder, pipe, device or socket, or a link to one: never removed nor opened
};
RecordTarget RecordTargetAt(const QString &path);
// Removes what is at the record file's path ahead of a new recording: a regular file, or a
// link itself (never what it leads to). True when the name is free.
bool RemoveRecordFile(const QString &path);

// Appends bytes to the file as one piece; they are in the operating system when it returns.
// With `create` it makes a new file and writes nothing into a name that is taken, a link to
// nowhere included. A failed write leaves the file as it was. True when written.
bool AppendToRecordFile(const QString &path, const QByteArray &bytes, bool create);
// The system's reason the first write into the record file failed since the recording began
// (a full disk, a read-only file system, a missing folder...); empty when none did.
QString RecordFileError();
// Holds the record file open while a recording runs, so that a line costs one write. Data lines
// for its path go through it; a file removed or replaced under it takes no more lines once that
// is noticed, within 50 ms.
class RecordFileHold
{
  public:
    RecordFileHold(const QString &path);
    ~RecordFileHold();
    RecordFileHold(const RecordFileHold &) = delete;
    RecordFileHold &operator=(const RecordFileHold &) = delete;
};

// Has the operating system put the file's data on the disk; true when it did.
bool SyncRecordFile(const QString &path);

// Syncs the record file on a thread of its own, so that a recording never waits for the disk
// between two samples. Nothing else of the program is touched there.
class RecordSyncer
{
  public:
    RecordSyncer() = default;
    ~RecordSyncer();
    RecordSyncer(const RecordSyncer &) = delete;
    RecordSyncer &operator=(const RecordSyncer &) = delete;
    // Starts a sync of the file; false while the last one is still under way.
    bool start(const QString &path);
    // Waits for a sync under way.
    void wait();
    // Whether a sync failed.
    bool failed() const { return failed_; }

  private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> failed_{false};
};
