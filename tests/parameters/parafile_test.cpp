/*
 * Checks how the global record parameter is written to and read back from an ini text file with
 * the sections [PARA0] and [PARA1]. The tests fill parameter, call SendParaToFileI or
 * ReadParaFromFileI on a path in a temporary folder, and compare the file's bytes or the record's
 * fields. Because a load changes the record in place and keeps what the file does not give, a test
 * must set the starting record before it loads. Records are compared through fieldsOf, and
 * distinctRecord supplies values that show a swapped or forgotten field.
 */
#include "data/parameters/parafile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Fields = std::vector<std::pair<std::string, uint32_t>>;

// Every field of a record by name, so a mismatch names the field.
Fields fieldsOf(const Parameter &p)
{
    // The three header words come first, then the 28 stored fields in file order. The 16-bit
    // fields widen to uint32_t, so one pair type fits them and the two 32-bit slopes. A field
    // added to Parameter must be added here too, or a mismatch in it goes unnoticed.
    return {
        {"frameStart", p.frameStart},
        {"cmd", p.cmd},
        {"arg", p.arg},
        {"power", p.power},
        {"powerMode", p.powerMode},
        {"polarity", p.polarity},
        {"evalMode", p.evalMode},
        {"evalBegin", p.evalBegin},
        {"evalEnd", p.evalEnd},
        {"teachValue", p.teachValue},
        {"upperTol", p.upperTol},
        {"lowerTol", p.lowerTol},
        {"average", p.average},
        {"extInputMode", p.extInputMode},
        {"analogOutMode", p.analogOutMode},
        {"ccdOpMode", p.ccdOpMode},
        {"hardwareMode", p.hardwareMode},
        {"vthdMode", p.vthdMode},
        {"vthdFix", p.vthdFix},
        {"vthdAuto", p.vthdAuto},
        {"rs232Mode", p.rs232Mode},
        {"rs232Baudrate", p.rs232Baudrate},
        {"filterType", p.filterType},
        {"analogZoomMode", p.analogZoomMode},
        {"integrationTime", p.integrationTime},
        {"toleranceMode", p.toleranceMode},
        {"intTriggerMode", p.intTriggerMode},
        {"triggerPixel", p.triggerPixel},
        {"digitalOutMode", p.digitalOutMode},
        {"umSlope", p.umSlope},
        {"umSlopeWidth", p.umSlopeWidth},
    };
}

// A record whose 28 stored fields all differ from each other and from the start values.
Parameter distinctRecord()
{
    // Starting from the start record gives the header words frameStart, cmd and arg their usual
    // values; the loop and the two slopes below replace the rest.
    Parameter p = StartParameter();
    // Values this high need all 16 bits, so a detour through a signed 16-bit number would show in
    // the file text.
    uint16_t value = 60001;
    for (uint16_t *field :
         {&p.power,          &p.powerMode,       &p.polarity,      &p.evalMode,
          &p.evalBegin,      &p.evalEnd,         &p.teachValue,    &p.upperTol,
          &p.lowerTol,       &p.average,         &p.extInputMode,  &p.analogOutMode,
          &p.ccdOpMode,      &p.hardwareMode,    &p.vthdMode,      &p.vthdFix,
          &p.vthdAuto,       &p.rs232Mode,       &p.rs232Baudrate, &p.filterType,
          &p.analogZoomMode, &p.integrationTime, &p.toleranceMode, &p.intTriggerMode,
          &p.triggerPixel,   &p.digitalOutMode}) {
        *field = value;
        // The 26 fields run from 60001 to 60001 + 25 * 131 = 63276, which stays below 65536. A
        // larger step or many more fields could wrap round and bring values near the start values.
        value += 131;
    }
    // The two halves 0x1234 and 0x5678 differ, so a slope cut to 16 bits or with its words swapped
    // does not compare equal.
    p.umSlope = 0x12345678u;
    p.umSlopeWidth = 0x9ABCDEF0u; // above 2^31: written as a negative number
    return p;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers compare
// with content that is not empty. Without the Text flag the line ends arrive unchanged.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives false when the open fails or fewer bytes are taken than were passed. The QFile closes on
// return, so the content can be read by the next call.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The record under test is a global that outlives the fixture object, so it is initialised both
// before and after a test; otherwise values set by one test would reach the next one.
class ParameterFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with paths in
        // a folder that does not exist.
        ASSERT_TRUE(dir.isValid());
        InitParameterRecord();
    }
    void TearDown() override { InitParameterRecord(); }

    QString path(const char *name = "ORBEX-PARA.ini") const { return dir.filePath(name); }

    // Loads text into a record that starts as start and returns what became of it.
    Parameter loaded(const QByteArray &text, const Parameter &start)
    {
        // The function returns a value, so the fatal ASSERT form cannot be used here. The text
        // goes to a name of its own, which leaves a file saved under the default name untouched.
        EXPECT_TRUE(writeFile(path("loaded.ini"), text));
        // This must come before the load, since fields without a usable line in the text keep the
        // value they have now. The global still holds the loaded record after the return.
        parameter = start;
        ReadParaFromFileI(path("loaded.ini"));
        return parameter;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ParameterFile, StartRecordIsWrittenByteForByte)
{
    parameter = StartParameter();
    SendParaToFileI(path());

    // The order of the keys, the spaces round the equals sign, the CRLF line ends and the empty
    // line after each section are all part of what is compared.
    const QByteArray expected = "[PARA0]\r\n"
                                "Power = 500\r\n"
                                "Power-Mode = 1\r\n"
                                "Polarity = 1\r\n"
                                "Eval-Mode = 1\r\n"
                                "Eval-Begin = 1\r\n"
                                "Eval-End = 1024\r\n"
                                "Teach-Value = 512\r\n"
                                "Upper-Tolerance = 100\r\n"
                                "Lower-Tolerance = 100\r\n"
                                "Average = 1\r\n"
                                "Ext.-Input-Mode = 0\r\n"
                                "Analog-Out-Mode = 0\r\n"
                                "CCD-Operation-Mode = 0\r\n"
                                "Hardware-Mode = 1\r\n"
                                "Video-Thd-Mode = 0\r\n"
                                "\r\n"
                                "[PARA1]\r\n"
                                "Video-Thd-Fix = 40\r\n"
                                "Video-Thd-Auto = 70\r\n"
                                "RS-232-Mode = 0\r\n"
                                "RS-232-Baudrate = 1\r\n"
                                "Filter-Type = 0\r\n"
                                "Analog-Zoom-Mode = 0\r\n"
                                "Integration-Time = 0\r\n"
                                "Tolerance-Mode = 0\r\n"
                                "Int.-Trigger-Mode = 0\r\n"
                                "Trigger-Pixel = 0\r\n"
                                "Digital-Out-Mode = 0\r\n"
                                "um-Slope = 1024\r\n"
                                "um-Slope-Width = 1024\r\n"
                                "\r\n";
    const QByteArray written = readAll(path());
    EXPECT_EQ(expected, written);
    // 2 section lines, 15 + 13 key lines and 2 empty lines make 32. Equal counts of CRLF, LF and
    // CR mean that no line end stands as a lone character.
    EXPECT_EQ(32, written.count("\r\n"));
    EXPECT_EQ(32, written.count('\n'));
    EXPECT_EQ(32, written.count('\r'));
}

TEST_F(ParameterFile, SaveAndLoadReproduceEveryFieldOnALongPath)
{
    // Deeper than the 260 characters some file services stop at.
    const QString folder =
        dir.filePath(QString(100, 'a') + '/' + QString(100, 'b') + '/' + QString(100, 'c'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/ORBEX-PARA.ini";
    // The three folder names and the slashes between them are 302 characters before the temporary
    // folder and file name are added. Each name has 100 characters, within the usual limit of 255
    // for a single name.
    ASSERT_GT(file.size(), 300);

    const Parameter saved = distinctRecord();
    parameter = saved;
    SendParaToFileI(file);
    // The saved file must be the sole file in the folder, so a helper file left behind by the save
    // would fail here.
    EXPECT_EQ(QStringList{"ORBEX-PARA.ini"}, QDir(folder).entryList(QDir::Files));

    // Overwriting the record with start values makes sure that the values compared below come from
    // the file and not from the record that was saved.
    parameter = StartParameter();
    parameter.cmd = 7; // the header words are not stored and stay as they are
    ReadParaFromFileI(file);
    Parameter expected = saved;
    expected.cmd = 7;
    EXPECT_EQ(fieldsOf(expected), fieldsOf(parameter));
}

TEST_F(ParameterFile, SlopesKeepAllThirtyTwoBits)
{
    // The file holds a slope as a signed 32-bit number with the same bits: 0x80000000 is written
    // as -2147483648 and 0xFFFFFFFF as -1. The rows sit at both sides of the sign change and at
    // both ends.
    const struct {
        uint32_t slope;
        const char *written;
    } rows[] = {
        {0u, "0"},
        {0x7FFFFFFFu, "2147483647"},
        {0x80000000u, "-2147483648"},
        {0x80000001u, "-2147483647"},
        {0xFFFFFFFFu, "-1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.written);
        parameter = StartParameter();
        parameter.umSlope = row.slope;
        // The complement sends the second slope through the opposite sign: with slope 0 it is
        // 0xFFFFFFFF, with 0x7FFFFFFF it is 0x80000000. Two slopes stored in each other's place
        // would also be seen.
        parameter.umSlopeWidth = ~row.slope;
        SendParaToFileI(path());

        const QByteArray text = readAll(path());
        // The line ends on both sides pin the whole line, so neither a longer number nor a key
        // that merely ends in this text can match.
        EXPECT_TRUE(text.contains("\r\num-Slope = " + QByteArray(row.written) + "\r\n"));

        parameter = StartParameter();
        ReadParaFromFileI(path());
        EXPECT_EQ(row.slope, parameter.umSlope);
        EXPECT_EQ(~row.slope, parameter.umSlopeWidth);
    }
}

TEST_F(ParameterFile, HandEditedFileReadsLikeTheProgramsOwn)
{
    // The text mixes LF, CR and LF CR line ends, blanks and tabs, other letter case, comment
    // lines, a plus sign and the sections in reverse order. The last line has no line end, so its
    // value must count without one.
    const QByteArray handEdited = "; parameters of line 3, edited by hand\n"
                                  "[ para1 ]\n"
                                  "  video-thd-fix=120\r"
                                  "VIDEO-THD-AUTO  =  80\r"
                                  "\trs-232-mode\t=\t2\n\r"
                                  "rs-232-baudrate = 4\n"
                                  "filter-type = 3\n"
                                  "analog-zoom-mode = 5\n"
                                  "integration-time = 12\n"
                                  "tolerance-mode = 0\n"
                                  "int.-trigger-mode = 1\n"
                                  "trigger-pixel = 200\n"
                                  "digital-out-mode = 2\n"
                                  "UM-SLOPE = +1536\n"
                                  "um-slope-width = -2147483648\n"
                                  "\n"
                                  "[para0]\n"
                                  "   ; power was 500\n"
                                  "power = 650\n"
                                  "power-mode = 0\n"
                                  "polarity = 0\n"
                                  "eval-mode = 2\n"
                                  "eval-begin = 10\n"
                                  "eval-end = 1000\n"
                                  "teach-value = 480\n"
                                  "upper-tolerance = 20\n"
                                  "lower-tolerance = 30\n"
                                  "average = 16\n"
                                  "ext.-input-mode = 3\n"
                                  "analog-out-mode = 2\n"
                                  "ccd-operation-mode = 1\n"
                                  "hardware-mode = 0\n"
                                  "video-thd-mode = 1";
    const Parameter handLoaded = loaded(handEdited, StartParameter());

    Parameter expected = StartParameter();
    expected.power = 650;
    expected.powerMode = 0;
    expected.polarity = 0;
    expected.evalMode = 2;
    expected.evalBegin = 10;
    expected.evalEnd = 1000;
    expected.teachValue = 480;
    expected.upperTol = 20;
    expected.lowerTol = 30;
    expected.average = 16;
    expected.extInputMode = 3;
    expected.analogOutMode = 2;
    expected.ccdOpMode = 1;
    expected.hardwareMode = 0;
    expected.vthdMode = 1;
    expected.vthdFix = 120;
    expected.vthdAuto = 80;
    expected.rs232Mode = 2;
    expected.rs232Baudrate = 4;
    expected.filterType = 3;
    expected.analogZoomMode = 5;
    expected.integrationTime = 12;
    expected.toleranceMode = 0;
    expected.intTriggerMode = 1;
    expected.triggerPixel = 200;
    expected.digitalOutMode = 2;
    expected.umSlope = 1536;
    expected.umSlopeWidth = 0x80000000u;
    EXPECT_EQ(fieldsOf(expected), fieldsOf(handLoaded));

    parameter = expected;
    SendParaToFileI(path());
    // Loading over distinctRecord catches a field that is not read back. Tolerance-Mode shows why:
    // its value 0 equals the start value, so the first load alone could not tell reading from
    // skipping.
    const Parameter ownLoaded = loaded(readAll(path()), distinctRecord());
    EXPECT_EQ(fieldsOf(expected), fieldsOf(ownLoaded));
}

TEST_F(ParameterFile, LoadChangesOnlyTheFieldsTheFileHolds)
{
    parameter = distinctRecord();
    SendParaToFileI(path());
    const QByteArray full = readAll(path());
    // The cut falls just before the second header, so the PARA0 lines stay complete and the PARA1
    // fields have no line at all.
    const QByteArray para0Only = full.left(full.indexOf("[PARA1]"));
    const Parameter start = StartParameter();

    const struct {
        const char *name;
        QByteArray text;
        std::function<void(Parameter &)> change; // applied to the start record
    } rows[] = {
        {"no PARA1 section", para0Only,
         [](Parameter &p) {
             // The expected record is built by passing the PARA0 words through the copy functions
             // instead of listing 15 fields. This overwrites the global parameter, which does no
             // harm because loaded sets it again before reading.
             parameter = distinctRecord();
             CopyVarsToPP(0); // the PARA0 words of the saved record
             parameter = p;
             CopyPPtoVars(0);
             p = parameter;
         }},
        {"empty, word and decimal values",
         "[PARA0]\r\nEval-Mode =\r\nPower = abc\r\nAverage = 1.5\r\nPolarity = 0x1\r\n"
         "Lower-Tolerance = 3\r\n",
         [](Parameter &p) { p.lowerTol = 3; }},
        {"a 16-bit field takes the low 16 bits",
         "[PARA0]\r\nTeach-Value = 70000\r\nPower = -1\r\n[PARA1]\r\nVideo-Thd-Fix = 2000\r\n",
         [](Parameter &p) {
             // 70000 - 65536 = 4464, and -1 has the low 16 bits 65535. Slopes differ: a number
             // outside the signed 32-bit range leaves them unchanged, so 4294967295 is not taken
             // although -1 gives the same bits.
             p.teachValue = 4464;
             p.power = 65535;
             p.vthdFix = 2000; // kept as read; the panels repair it
         }},
        {"a slope of -1", "[PARA1]\r\num-Slope = -1\r\n",
         [](Parameter &p) { p.umSlope = 0xFFFFFFFFu; }},
        {"keys in the other section", "[PARA1]\r\nPower = 7\r\n[PARA0]\r\nVideo-Thd-Fix = 9\r\n",
         [](Parameter &) {}},
        {"slopes out of the integer range",
         "[PARA1]\r\num-Slope = 4294967295\r\num-Slope-Width = -2147483649\r\n",
         [](Parameter &) {}},
        {"an empty file", "", [](Parameter &) {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Parameter expected = start;
        row.change(expected);
        EXPECT_EQ(fieldsOf(expected), fieldsOf(loaded(row.text, start)));
    }

    // The rows above left their own values in the global record, so it is set again before the
    // file that does not exist is tried.
    parameter = start;
    ReadParaFromFileI(path("absent.ini"));
    EXPECT_EQ(fieldsOf(start), fieldsOf(parameter));
}

TEST_F(ParameterFile, LeadingUtf8MarkReadsAsTheSameFileWithoutIt)
{
    parameter = distinctRecord();
    SendParaToFileI(path());
    const QByteArray own = readAll(path());
    const Parameter withoutMark = loaded(own, StartParameter());
    // The three mark bytes stand directly before [PARA0]. If they were taken as part of that line,
    // the header would not match and the fields below it would keep their start values.
    const Parameter withMark = loaded("\xEF\xBB\xBF" + own, StartParameter());
    // Checking the load without the mark against the saved record first keeps the next comparison
    // from passing on two loads that failed alike.
    EXPECT_EQ(fieldsOf(distinctRecord()), fieldsOf(withoutMark));
    EXPECT_EQ(fieldsOf(withoutMark), fieldsOf(withMark));
}
