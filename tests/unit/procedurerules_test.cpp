// Pure rules of the sensor procedures: the linearisation file, the slope words
// of the width calibration, the set-point cursor of a teach.
#include "data/procedures/linfile.h"
#include "subsystems/procedures/calibration.h"
#include "subsystems/procedures/teach.h"

#include <gtest/gtest.h>

#include <array>

TEST(LinearisationFile, ColumnsAreReadAsTheSensorKeepsThem)
{
    struct Case {
        const char *name;
        QByteArray text;
        std::array<uint16_t, 3> values; // when read
        bool read;
    };
    // A sign is accepted and the value wraps to 16 bits, so -1 is kept as 65535 and -32768 as
    // 32768. Reading ends with the third value, which is why a trailing "xyz" does no harm. The
    // binary row states its length of 8 because a plain C string would end at the zero byte.
    const Case cases[] = {
        {"LF", "0\n65535\n7\n", {0, 65535, 7}, true},
        {"CR LF", "0\r\n65535\r\n7\r\n", {0, 65535, 7}, true},
        {"no end of last line", "1\n2\n3", {1, 2, 3}, true},
        {"blank lines and blanks", "\n  1 \n\n\t2\r\n\r\n3\n", {1, 2, 3}, true},
        {"a sign counts from 65536", "-1\n+5\n-32768\n", {65535, 5, 32768}, true},
        {"more values than needed", "1\n2\n3\n4\nxyz\n", {1, 2, 3}, true},
        {"a fraction", "1\n2.5\n3\n", {}, false},
        {"above 65535", "1\n65536\n3\n", {}, false},
        {"below -32768", "1\n-32769\n3\n", {}, false},
        {"two numbers on a line", "1\n2 3\n4\n", {}, false},
        {"binary bytes", QByteArray("1\n\x00\xff\x10\n3\n", 8), {}, false},
        {"too short", "1\n2\n", {}, false},
        {"empty", "", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The nines let a failed read prove that not even the values ahead of the bad line were
        // stored.
        std::array<uint16_t, 3> values{9, 9, 9};
        QString error;
        EXPECT_EQ(c.read, ParseLinearisationColumn(c.text, 3, values.data(), &error))
            << error.toStdString();
        if (c.read)
            EXPECT_EQ(c.values, values);
        else {
            EXPECT_EQ((std::array<uint16_t, 3>{9, 9, 9}), values)
                << "nothing changes on a failed read";
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(LinearisationFile, EntriesAreOffsetBy32767)
{
    // The sum wraps at 65536: 65535 + 32767 = 98302, which leaves 32766.
    EXPECT_EQ(32767, LinearisationEntry(0));
    EXPECT_EQ(32768, LinearisationEntry(1));
    EXPECT_EQ(32766, LinearisationEntry(65535));
    EXPECT_EQ(0, LinearisationEntry(32769));
}

TEST(Calibration, SlopeWordsAreTruncatedTo32Bits)
{
    // The factor is 1024: 7.4999 * 1024 = 7679.8976, cut to 7679. Converting a negative or too
    // large double straight to uint32_t is undefined in C++, so the wrapped results below cannot
    // be left to a plain cast.
    EXPECT_EQ(2560u, SlopeWord(2.5));
    EXPECT_EQ(7679u, SlopeWord(7.4999)) << "cut, not rounded";
    EXPECT_EQ(0u, SlopeWord(0.0009));
    EXPECT_EQ(2147483648u, SlopeWord(2097152.0)) << "2^31 lies in the upper half";
    EXPECT_EQ(0u, SlopeWord(4194304.0)) << "2^32 wraps";
    EXPECT_EQ(4294966272u, SlopeWord(-1.0)) << "a negative product as its two's complement";
}

TEST(Teach, CursorStaysOnTheLine)
{
    // Positions count from 1, so 0 moves up to 1 and anything beyond the width moves down to it.
    EXPECT_EQ(1, TeachCursorX(0, 2048));
    EXPECT_EQ(1, TeachCursorX(1, 2048));
    EXPECT_EQ(2048, TeachCursorX(2048, 2048));
    EXPECT_EQ(2048, TeachCursorX(65535, 2048));
}
