// The record file's header and data lines, byte for byte.
#include "data/recorder/recfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// A fixed moment keeps the expected text constant. Day 14 cannot be a month, so swapping the two
// in the month-first date would show.
const QDateTime kWritten(QDate(2026, 12, 14), QTime(10, 58, 33));

// The plain slope comes before the width slope here, while the written header lists the width
// slope first.
RecordHeader header(uint16_t mode, double increment, uint16_t samples, uint32_t slope,
                    uint32_t slopeWidth)
{
    RecordHeader h;
    h.written = kWritten;
    h.mode = mode;
    h.incrementS = increment;
    h.samples = samples;
    h.umSlope = slope;
    h.umSlopeWidth = slopeWidth;
    return h;
}

QByteArray lines(std::initializer_list<const char *> parts)
{
    QByteArray text;
    // The last line gets its CR LF too, so the expected text ends in a line break just as the
    // header does.
    for (const char *p : parts)
        text += QByteArray(p) + "\r\n";
    return text;
}

} // namespace

TEST(RecordHeader, BytesOfEachMode)
{
    // Slopes are written divided by 1024, so 7680 reads 7.5. Mode 1 ignores the increment and
    // sample count it is given and writes 0 and 32000, which the two trigger rows show with 0 and
    // 32000 samples. Mode 2 keeps both values but drops the last column, and mode 3 has three
    // columns led by the micrometre value.
    struct Case {
        const char *name;
        RecordHeader header;
        QByteArray expected;
    } cases[] = {
        {"static", header(0, 1.5, 100, 7680, 7680),
         lines({"Date:\t12-14-2026", "Time:\t10:58:33", "Time-Increment[s]:\t1.5",
                "Number of Samples:\t100", "Slope-Value WIDTH-meas.[\xB5m/pixel]:\t7.5",
                "Slope-Value [\xB5m/pixel]:\t\t\t7.5",
                "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]"})},
        {"trigger with 0 samples on the panel", header(1, 2.25, 0, 1024, 2048),
         lines({"Date:\t12-14-2026", "Time:\t10:58:33", "Time-Increment[s]:\t0",
                "Number of Samples:\t32000", "Slope-Value WIDTH-meas.[\xB5m/pixel]:\t2",
                "Slope-Value [\xB5m/pixel]:\t\t\t1",
                "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]"})},
        {"trigger with 32000 samples on the panel", header(1, 0.5, 32000, 1024, 2048),
         lines({"Date:\t12-14-2026", "Time:\t10:58:33", "Time-Increment[s]:\t0",
                "Number of Samples:\t32000", "Slope-Value WIDTH-meas.[\xB5m/pixel]:\t2",
                "Slope-Value [\xB5m/pixel]:\t\t\t1",
                "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]"})},
        {"3-byte trigger", header(2, 0.1, 65535, 512, 256),
         lines({"Date:\t12-14-2026", "Time:\t10:58:33", "Time-Increment[s]:\t0.1",
                "Number of Samples:\t65535", "Slope-Value WIDTH-meas.[\xB5m/pixel]:\t0.25",
                "Slope-Value [\xB5m/pixel]:\t\t\t0.5", "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES"})},
        {"continuous", header(3, 0, 7, 0, 0),
         lines({"Date:\t12-14-2026", "Time:\t10:58:33", "Time-Increment[s]:\t0",
                "Number of Samples:\t7", "Slope-Value WIDTH-meas.[\xB5m/pixel]:\t0",
                "Slope-Value [\xB5m/pixel]:\t\t\t0", "M-VAL[\xB5m]\tM-VALUE\tEDGES"})},
        {"slopes above 2^31 stay positive", header(0, 1, 1, 0x80000000u, 0xFFFFFFFFu),
         lines({"Date:\t12-14-2026", "Time:\t10:58:33", "Time-Increment[s]:\t1",
                "Number of Samples:\t1", "Slope-Value WIDTH-meas.[\xB5m/pixel]:\t4194304",
                "Slope-Value [\xB5m/pixel]:\t\t\t2097152",
                "M-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text is compared, so a changed tab count or line end fails as surely as a
        // wrong number.
        EXPECT_EQ(c.expected, RecordHeaderText(c.header));
    }
}

TEST(RecordHeader, MicroSignIsOneByteAndModesZeroAndOneSpellUm)
{
    const QByteArray text = RecordHeaderText(header(3, 1, 1, 1024, 1024));
    // Two of the three stand in the slope labels and the third in the column title that only mode
    // 3 writes with the sign.
    EXPECT_EQ(3, text.count('\xB5'));
    EXPECT_EQ(0, text.count("\xC2\xB5")) << "no UTF-8";
    EXPECT_EQ(2, RecordHeaderText(header(0, 1, 1, 1024, 1024)).count('\xB5'));
    EXPECT_TRUE(RecordHeaderText(header(1, 1, 1, 1024, 1024)).endsWith("M-VAL[um]\r\n"));
}

TEST(RecordHeader, SlopesAreSinglePrecision)
{
    // 7679 / 1024 = 7.4990234375 exactly, which a float holds.
    EXPECT_EQ("7.4990234", RecordReal(static_cast<float>(7679 / 1024.0)));
    // 4294967295 / 1024 rounds up to 4194304 in single precision.
    EXPECT_EQ("4194304", RecordReal(static_cast<float>(4294967295.0 / 1024.0)));
    // This one is passed as a double. Taken through a float first, it would widen to
    // 0.05000000074505806.
    EXPECT_EQ("0.05", RecordReal(0.05));
    EXPECT_EQ("3600", RecordReal(3600.0));
}

TEST(RecordHeader, EveryRealIsWrittenWhole)
{
    // A real needing more than a hundred digits was written as the leftovers of the buffer.
    // Each is written in full, without an exponent, and reads back as itself.
    const double reals[] = {1e96, -1.7976931348623157e308, 4.9406564584124654e-324, 1e-300};
    // The values reach the ends of the double range: the lowest finite number needs 309 digits
    // before the point, and the smallest one above zero has more than 300 zeros after it.
    for (double value : reals) {
        SCOPED_TRACE(value);
        const QByteArray text = RecordReal(value);
        EXPECT_EQ(-1, text.indexOf('e'));
        bool ok = false;
        // Exact equality is meant: enough digits must be written to single out this very double.
        EXPECT_EQ(value, text.toDouble(&ok));
        EXPECT_TRUE(ok);
    }
}

TEST(RecordLine, IntegerAndCameraForms)
{
    // The integer form prints the numbers unsigned. The camera form reads the measured value and
    // both edges as signed 16-bit numbers, so 65535 becomes -1, and divides um by 1024 and by
    // 1000: 5120000 gives 5.000000. That quotient is in single precision, which is why the largest
    // um ends in .304199 and not .303999.
    struct Case {
        uint16_t mvalue, ledge, redge, edges;
        uint32_t um;
        const char *integer;
        const char *camera;
    } cases[] = {
        {2311, 1980, 2642, 2, 4957, "2311\t1980\t2642\t2\t4957\r\n",
         "2311\t1980\t2642\t2\t0.004841\r\n"},
        {2311, 1980, 2642, 2, 5120000, "2311\t1980\t2642\t2\t5120000\r\n",
         "2311\t1980\t2642\t2\t5.000000\r\n"},
        {65535, 32768, 32767, 0, 0xFFFFFFFFu, "65535\t32768\t32767\t0\t4294967295\r\n",
         "-1\t-32768\t32767\t0\t4194.304199\r\n"},
        {0, 0, 0, 0, 0, "0\t0\t0\t0\t0\r\n", "0\t0\t0\t0\t0.000000\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.integer);
        EXPECT_EQ(QByteArray(c.integer),
                  IntegerRecordLine(c.mvalue, c.ledge, c.redge, c.edges, c.um));
        EXPECT_EQ(QByteArray(c.camera),
                  CameraRecordLine(c.mvalue, c.ledge, c.redge, c.edges, c.um));
    }
}

TEST(RecordFileWrite, DataLinesNeverRecreateARemovedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("RECORD.DAT"));
    // The last argument permits creating the file. With false, a missing file makes the call fail
    // and nothing appears on disk.
    EXPECT_FALSE(AppendToRecordFile(path, "1\t2\t3\t4\t5\r\n", false));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(SyncRecordFile(path));
    EXPECT_TRUE(AppendToRecordFile(path, "head\r\n", true));
    // The same call that failed above succeeds now that the file exists, and it adds to the end.
    EXPECT_TRUE(AppendToRecordFile(path, "1\t2\t3\t4\t5\r\n", false));
    EXPECT_TRUE(SyncRecordFile(path));
    QFile file(path);
    // Opened without text mode, so CR LF reaches the comparison unchanged.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ("head\r\n1\t2\t3\t4\t5\r\n", file.readAll());
}

TEST(RecordFileWrite, SyncOnItsOwnThreadTellsAFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("RECORD.DAT"));
    ASSERT_TRUE(AppendToRecordFile(path, "head\r\n", true));
    RecordSyncer syncer;
    ASSERT_TRUE(syncer.start(path));
    // The outcome is asked for after wait(), so that it belongs to the run just started.
    syncer.wait();
    EXPECT_FALSE(syncer.failed());
    ASSERT_TRUE(QFile::remove(path));
    // Starting still succeeds with the file gone; the failure comes out only through failed(). The
    // same object is used again, so the good result of the first run must not linger.
    ASSERT_TRUE(syncer.start(path));
    syncer.wait();
    EXPECT_TRUE(syncer.failed());
}
