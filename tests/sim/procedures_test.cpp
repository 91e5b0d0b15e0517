// The simulated sensor's procedures: teach, width calibration, the
// linearisation flash, the baud-rate change, its own transmission in trigger
// mode, and its EEPROM kept in a file.
#include "sim/eeprom.h"
#include "sim/model.h"
#include "tests/sim/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace simtest;
using sim::Command;
using sim::Measurement;
namespace Para0 = sim::Para0;
namespace Para1 = sim::Para1;
using sim::Payload;
using sim::SensorState;

namespace
{

// Returns the whole file as it is, line ends included. A file that cannot be opened gives an empty
// string, so a comparison with real content fails instead of crashing.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Owns a fresh directory for one test and removes it with its contents at the end of the scope,
// also when an ASSERT leaves the test early. If the directory could not be made, path() is empty,
// which the user has to check before building file names from it.
class TempDir
{
  public:
    TempDir()
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/orbex-sim-eeprom-XXXXXX";
        if (::mkdtemp(pattern))
            path_ = pattern;
    }
    ~TempDir()
    {
        if (!path_.empty())
            fs::remove_all(path_);
    }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

// The exact text for an EEPROM at its start values. There is no THRESHOLD line, because a new
// state has no stored curve.
const std::string kStartEeprom =
    "# orbex-sensor-sim EEPROM\n"
    "PARA0 01F4 0001 0001 0001 0001 0400 0200 0064 0064 0001 0000 0000 0000 0001 0000\n"
    "PARA1 0028 0046 0000 0001 0000 0000 0000 0000 0000 0000 0000 0400 0000 0400 0000\n";

} // namespace

// Teach takes over the sent set 0 and then replaces its teachValue by what the selected evaluation
// mode measures. The reply, the RAM and the following measurement must all agree on the result.
TEST(SimTeach, MeasuredValueBecomesTheSetPoint)
{
    struct Case {
        const char *what;
        uint16_t evalMode;
        double width; // 0: nothing in the light section
    };
    const Case cases[] = {
        {"left edge", 0, 200},
        {"right edge", 1, 200},
        {"width", 2, 200},
        {"centre", 3, 120},
        {"no object keeps the set point", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SensorState state = stillSensor(500, c.width);
        // Starts from the current set and changes three words, so the test can tell the sent
        // values from those the sensor already had.
        Payload sent = state.ram[0];
        sent[Para0::evalMode] = c.evalMode;
        sent[Para0::teachValue] = 7;
        sent[Para0::power] = 600;

        const Bytes reply = ask(state, uint16_t(Command::Teach), 0, sent);
        ASSERT_EQ(reply.size(), sim::kFrameSize);
        EXPECT_EQ(wordAt(reply, 2), 6);
        // Measured after the teach, when the sent mode and power are in the RAM. The scene stands
        // still, so this gives the same value the teach has just seen.
        const Measurement measured = run(state);
        Payload expected = sent;
        // With nothing to measure, the 7 that was sent stays: the set point is neither zeroed nor
        // put back to its earlier value.
        expected[Para0::teachValue] = c.width > 0 ? measured.mvalue : 7;
        EXPECT_EQ(payloadOf(reply), expected);
        EXPECT_EQ(state.ram[0], expected);
        EXPECT_EQ(measured.teachValue, expected[Para0::teachValue]);
    }
}

// The steps run in order on one state, and each builds on the mode and slopes the previous ones
// left behind. Reordering the table changes the expected values.
TEST(SimCalibration, EachStepReportsBothSlopes)
{
    SensorState state = stillSensor();
    const Measurement before = run(state); // right edge, 1 µm per pixel
    // The expected width comes from the two edges before any calibration, independent of the width
    // mode tested below.
    const uint16_t width = uint16_t(before.redge - before.ledge);

    struct Step {
        const char *what;
        uint16_t arg;
        Payload sent;
        Payload reported; // words 0-3: umSlope low, high, umSlopeWidth low, high
        uint16_t mvalue;  // what a RUN measures afterwards
        uint32_t umValue;
    };
    Payload save{};
    save[0] = 7679;   // 7.4993 µm per pixel
    save[2] = 2560;   // 2.5 µm per pixel
    save[5] = 0x1234; // words past the slopes are not taken
    // Each slope is sent as low word, then high word: 4464 + 1 * 65536 = 70000, or about 68.36 µm
    // per pixel.
    Payload save32{};
    save32[0] = 4464;
    save32[1] = 1; // 65536 + 4464
    save32[2] = 1024;
    Payload pp{};
    pp.fill(0x5555); // start and stop carry whatever the program's payload held

    // Slopes are in 1/1024 µm per pixel, and the product is divided as an integer. Between start
    // and stop, RUN reports the width scaled by umSlopeWidth; otherwise it reports the right edge
    // scaled by umSlope. Saving changes the slopes but not the mode, so it works outside the mode
    // too. An unknown step changes neither.
    const Step steps[] = {
        {"start measures the width", 1, pp, {1024, 0, 1024, 0}, width, width},
        {"save stores the slopes",
         2,
         save,
         {7679, 0, 2560, 0},
         width,
         uint32_t(width) * 2560 / 1024},
        {"stop measures the right edge again",
         0,
         pp,
         {7679, 0, 2560, 0},
         before.redge,
         uint32_t(before.redge) * 7679 / 1024},
        {"save outside the mode, 32-bit slope",
         2,
         save32,
         {4464, 1, 1024, 0},
         before.redge,
         uint32_t(before.redge) * (65536 + 4464) / 1024},
        {"unknown step only reports",
         9,
         pp,
         {4464, 1, 1024, 0},
         before.redge,
         uint32_t(before.redge) * (65536 + 4464) / 1024},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const Bytes reply = ask(state, uint16_t(Command::CalibrateWidth), step.arg, step.sent);
        ASSERT_EQ(reply.size(), sim::kFrameSize);
        EXPECT_EQ(wordAt(reply, 2), 12);
        EXPECT_EQ(wordAt(reply, 4), step.arg);
        EXPECT_EQ(payloadOf(reply), step.reported);
        // Reads set 1 back over the line as well, so a slope that was reported but never reached
        // the RAM is noticed.
        const Payload para1 = payloadOf(ask(state, uint16_t(Command::ReadRam), 1));
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(para1[Para1::umSlopeLow + i], step.reported[i]) << "slope word " << i;
        // The slopes and the mode have to act on a real measurement, not just appear in the reply.
        const Measurement m = run(state);
        EXPECT_EQ(m.mvalue, step.mvalue);
        EXPECT_EQ(m.umValue, step.umValue);
    }
}

TEST(SimFlash, ClearThenWriteEveryBlockRoundTrips)
{
    SensorState state;
    // Without old content, a clear that did nothing would pass, since a new state may already be
    // erased.
    state.flash.fill(0x0F0F); // something written before
    Payload key;
    // The clear command carries 00AA in all fifteen payload words, and the reply repeats them.
    key.fill(0x00AA);
    EXPECT_EQ(ask(state, uint16_t(Command::ClearFlash), 0, key),
              hex("00 AA 0065 0000 00AA 00AA 00AA 00AA 00AA 00AA 00AA 00AA 00AA 00AA 00AA 00AA "
                  "00AA 00AA 00AA"));
    EXPECT_EQ(state.flash, sim::erasedFlash());

    std::array<uint16_t, sim::kFlashWords> table{};
    // The values rise by 13 from 32767 to 59378 at k = 2047, so they fit 16 bits without wrapping
    // and no two words are equal. A block stored in the wrong place cannot go unnoticed.
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = uint16_t(32767 + k * 13);
    // Pages 2 to 9 hold 256 words each, together the 2048 of the table. With 32 blocks of 8 words
    // per page that makes 256 writes; the last one, page 9 at offset 248, ends at word 2047.
    for (uint16_t page = 2; page <= 9; ++page) {
        for (uint16_t offset = 0; offset <= 248; offset += 8) {
            // The page goes in payload word 0 and the eight data words follow in 1 to 8, while the
            // offset travels as the command's argument.
            Payload block{};
            block[0] = page;
            for (std::size_t i = 0; i < 8; ++i)
                block[1 + i] = table[(page - 2) * 256 + offset + i];
            const Bytes reply = ask(state, uint16_t(Command::WriteFlash), offset, block);
            ASSERT_EQ(reply.size(), sim::kFrameSize);
            // The program reads the acknowledged block from payload words 0 (offset) and 1 (page).
            ASSERT_EQ(payloadOf(reply)[0], offset);
            ASSERT_EQ(payloadOf(reply)[1], page);
        }
    }
    EXPECT_EQ(state.flash, table);
}

TEST(SimFlash, WritesOnlyClearBitsAndStayInsideTheTable)
{
    struct Case {
        const char *what;
        uint16_t page;
        uint16_t offset;
        uint16_t value;
        std::size_t index; // of the first word written; kFlashWords: nothing stored
        uint16_t stored;
    };
    // The first index follows from (page - 2) * 256 + offset: page 9 at 248 gives 2040. Offset 252
    // would need words up to 259 of a 256-word page, so the whole block is refused, not just its
    // tail.
    const Case cases[] = {
        {"erased word takes the value", 2, 0, 0x1234, 0, 0x1234},
        {"last block of the table", 9, 248, 0x00FF, 2040, 0x00FF},
        {"page below the table", 1, 0, 0, sim::kFlashWords, 0},
        {"page above the table", 10, 0, 0, sim::kFlashWords, 0},
        {"offset past the page", 3, 252, 0, sim::kFlashWords, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SensorState state;
        Payload block{};
        block[0] = c.page;
        std::fill(block.begin() + 1, block.begin() + 9, c.value);
        // A refused block is acknowledged with its offset and page like a stored one, so the reply
        // alone does not tell whether anything was written.
        const Bytes reply = ask(state, uint16_t(Command::WriteFlash), c.offset, block);
        EXPECT_EQ(payloadOf(reply)[0], c.offset);
        EXPECT_EQ(payloadOf(reply)[1], c.page);
        auto expected = sim::erasedFlash();
        if (c.index < sim::kFlashWords)
            std::fill_n(expected.begin() + c.index, 8, c.stored);
        EXPECT_EQ(state.flash, expected);
    }

    // Without a clear, writing sets no bit that is already cleared.
    SensorState state;
    Payload block{};
    block[0] = 4;
    block[1] = 0xFF00;
    ask(state, uint16_t(Command::WriteFlash), 16, block);
    // Old and new value are combined bit by bit with AND: 0xFF00 and 0x0FF0 leave 0x0F00. Page 4
    // at offset 16 is word 2 * 256 + 16 = 528.
    block[1] = 0x0FF0;
    ask(state, uint16_t(Command::WriteFlash), 16, block);
    EXPECT_EQ(state.flash[2 * 256 + 16], 0x0F00);
}

TEST(SimBaudRate, ChangeIsAcknowledgedThenTaken)
{
    struct Case {
        uint16_t index;
        int baud;
    };
    // Index 7 is outside the list: the rate falls back to 19200, but the index is echoed and
    // stored just as it was sent.
    const Case cases[] = {{0, 9600}, {1, 19200}, {2, 38400}, {3, 57600}, {4, 115200}, {7, 19200}};
    for (const Case &c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        SensorState state;
        const Bytes reply = ask(state, uint16_t(Command::ChangeBaudRate), c.index);
        // Start word, code 190 (00BE) and the index fill the first six bytes; the other 30 are
        // zero.
        Bytes expected = hex("00 AA 00BE");
        expected.push_back(0x00);
        expected.push_back(uint8_t(c.index));
        expected.resize(sim::kFrameSize, 0);
        EXPECT_EQ(reply, expected);
        EXPECT_EQ(state.baudIndex, c.index);
        EXPECT_EQ(state.ram[1][Para1::rs232Baudrate], c.index);
        EXPECT_EQ(sim::baudRate(c.index), c.baud);
    }
}

// Plays one timeline on a single state, so each step depends on the times and commands before it.
// A dummy frame stops the sensor's own records, and they come back after two seconds without a
// command.
TEST(SimOwnOutput, TriggerModeSendsRecordsUntilADummyFrameSilencesIt)
{
    struct Step {
        const char *what;
        double timeS;
        int command; // -1: a trigger edge at IN0
        bool record; // a trigger edge makes the sensor send a record reply
    };
    // Commands -2 and -3 switch trigger mode on and off. The quiet time counts from the last
    // command, not from the dummy frame: at 3.4 s the command of 1.5 s is 1.9 s old and the edge
    // is ignored, at 3.6 s it is 2.1 s old and records resume.
    const Step steps[] = {
        {"static mode sends nothing", 0.0, -1, false},
        {"switched to trigger mode", 0.1, -2, false},
        {"edge", 0.2, -1, true},
        {"next edge", 0.3, -1, true},
        {"dummy frame", 0.4, 0, false},
        {"edge while silenced", 0.5, -1, false},
        {"a command keeps the line busy", 1.5, 5, false},
        {"edge before the line was quiet long enough", 3.4, -1, false},
        {"edge after two quiet seconds", 3.6, -1, true},
        {"and on", 3.7, -1, true},
        {"switched back to static mode", 3.8, -3, false},
        {"edge in static mode", 3.9, -1, false},
    };
    SensorState state = stillSensor();
    state.recordCode19 = true;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // The time is set before anything else in the step, because the quiet period is judged by
        // it.
        state.timeS = step.timeS;
        if (step.command == -2 || step.command == -3) {
            setRamWord(state, 1, Para1::rs232Mode, step.command == -2 ? 1 : 0);
            EXPECT_EQ(sim::transmitsByItself(state), step.command == -2);
            continue;
        }
        if (step.command >= 0) {
            ask(state, uint16_t(step.command));
            continue;
        }
        const Bytes record = sim::triggeredRecord(state);
        if (!step.record) {
            EXPECT_TRUE(record.empty());
            continue;
        }
        ASSERT_EQ(record.size(), sim::kFrameSize);
        EXPECT_EQ(wordAt(record, 2), 19);
        // Nothing moves, so a separate measurement gives the values the record must carry.
        const Measurement m = run(state);
        EXPECT_EQ(bodyOf(record)[0], m.mvalue);
        EXPECT_EQ(bodyOf(record)[5], m.edcnt);
    }
}

TEST(SimEeprom, TextRoundTripsBothSetsAndTheCurve)
{
    SensorState state;
    EXPECT_EQ(sim::eepromText(state), kStartEeprom);

    // One changed word in each set, the last one of set 1 among them, shows that neither set is
    // mixed up or cut short.
    state.eeprom[0][3] = 0xBEEF;
    state.eeprom[1][14] = 2;
    sim::Curve curve{};
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = uint16_t(i * 3);
    state.eepromThreshold = curve;
    const std::string text = sim::eepromText(state);

    SensorState read;
    std::string error;
    ASSERT_TRUE(sim::parseEepromText(text, read, &error)) << error;
    EXPECT_EQ(read.eeprom, state.eeprom);
    EXPECT_EQ(read.eepromThreshold, curve);
    EXPECT_EQ(read.ram, SensorState().ram) << "parsing alone leaves the RAM alone";

    // Hand-written: blanks, comments and lower-case digits; what it leaves out keeps its value.
    SensorState partial;
    // Also covers a blank first line, an indented item, words of fewer than four digits and a
    // carriage return before the line end.
    ASSERT_TRUE(sim::parseEepromText("\n# note\n  PARA1 1 2 3 4 5 6 7 8 9 a b c d e ff\r\n",
                                     partial, &error))
        << error;
    EXPECT_EQ(partial.eeprom[1], (Payload{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}));
    EXPECT_EQ(partial.eeprom[0], sim::startValues(0));
    EXPECT_FALSE(partial.eepromThreshold.has_value());
}

TEST(SimEeprom, MalformedTextChangesNothing)
{
    // Starts with a blank so that it can directly follow an item name.
    const std::string fifteen = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"PARA0 01F4\n", "line 1: 1 words instead of 15"},
        {"PARA0" + fifteen + " 0\n", "line 1: more than 15 words"},
        {"PARA1" + fifteen + "\nPARA0 0 0 zz\n", "line 2: not a 16-bit hexadecimal word: zz"},
        {"PARA0 10000" + fifteen.substr(2) + "\n", "not a 16-bit hexadecimal word: 10000"},
        {"PARA2" + fifteen + "\n", "line 1: unknown item PARA2"},
        {"THRESHOLD 1 2 3\n", "line 1: 3 words instead of 256"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SensorState state;
        std::string error;
        EXPECT_FALSE(sim::parseEepromText(c.text, state, &error));
        // A substring search, so a row may give just the part of the message it cares about.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(state.eeprom, SensorState().eeprom);
    }
}

TEST(SimEeprom, FileKeepsTheEepromAcrossPowerCycles)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = (dir.path() / "eeprom.txt").string();
    std::string error;

    SensorState fresh;
    ASSERT_TRUE(sim::loadEeprom(path, fresh, &error)) << "a missing file is a new EEPROM";
    EXPECT_EQ(fresh.eeprom, SensorState().eeprom);

    SensorState first;
    Payload para1 = sim::startValues(1);
    para1[Para1::vthdFix] = 55;
    ask(first, uint16_t(Command::WriteEeprom), 1, para1);
    ASSERT_TRUE(sim::saveEeprom(path, first, &error)) << error;
    // The second value differs from the first, so a save that left the old file in place would be
    // caught.
    para1[Para1::vthdFix] = 66; // saved again over the old file
    ask(first, uint16_t(Command::WriteEeprom), 1, para1);
    ASSERT_TRUE(sim::saveEeprom(path, first, &error)) << error;
    EXPECT_EQ(readFile(path), sim::eepromText(first));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    SensorState second;
    ASSERT_TRUE(sim::loadEeprom(path, second, &error)) << error;
    EXPECT_EQ(second.eeprom[1], para1);
    // Loading is what copies the EEPROM to the RAM; parsing the text does not.
    EXPECT_EQ(second.ram, second.eeprom) << "at power-up the RAM is a copy of the EEPROM";

    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is loaded.
    std::ofstream(path) << "PARA7\n";
    EXPECT_FALSE(sim::loadEeprom(path, second, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // Saving does not create missing directories but reports failure.
    EXPECT_FALSE(sim::saveEeprom((dir.path() / "missing" / "eeprom.txt").string(), first, &error));
    // A path that exists but cannot be read as a file is an error, unlike a missing one, which
    // counts as a new EEPROM.
    EXPECT_FALSE(sim::loadEeprom(dir.path().string(), second, &error)) << "a directory";
}
