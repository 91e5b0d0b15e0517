#include "cli/clicommands.h"

#include "data/link/identify.h"
#include "data/link/status.h" // kStatusSize
#include "data/parameters/inifile.h"
#include "data/parameters/parafile.h"
#include "data/parameters/record.h"
#include "data/procedures/linfile.h"
#include "protocol/sensor/sensorapi.h"
#include "protocol/waits.h"

#include <cstdio>

namespace
{

constexpr double kTeachPause = 0.1;  // between the two parameter reads after a teach
constexpr int kSmallTable = 1024;    // the table of hardware type 400

QString memoryName(int memory)
{
    return memory == EEPROM ? QStringLiteral("EEPROM") : QStringLiteral("RAM");
}

// The record as the panels show it after the start-up read, and so as the program sends it.
void repairAsThePanelsShow()
{
    parameter = RepairParameter(parameter, ccdvirtpixel);
}

} // namespace

int readFlashFile(const Options &o, FlashFile *file)
{
    // The sensor's table size is known only once it is identified: a file that holds the
    // larger table serves both, one that ends after the smaller one serves the smaller only.
    uint16_t values[kLinearisationEntries];
    QString error;
    int count = kLinearisationEntries;
    if (!ReadLinearisationFile(o.file, count, values, &error)) {
        QString smallError;
        count = kSmallTable;
        if (!ReadLinearisationFile(o.file, count, values, &smallError))
            return fail(kBadFile, QStringLiteral("cannot read the linearisation file %1: %2")
                                      .arg(o.file, error));
    }
    file->values = QList<uint16_t>(values, values + count);
    file->inFile = count;
    if (count < kLinearisationEntries) {
        file->shortBy = error;
        // How many the file holds: the most that read, between the two table sizes.
        int most = kLinearisationEntries - 1;
        while (file->inFile < most) {
            const int middle = file->inFile + (most - file->inFile + 1) / 2;
            QString ignored;
            if (ReadLinearisationFile(o.file, middle, values, &ignored))
                file->inFile = middle;
            else
                most = middle - 1;
        }
    }
    return kOk;
}

int teach(const Options &o)
{
    if (const int r = readBothSets(RAM); r != kOk)
        return r;
    repairAsThePanelsShow();
    if (o.teachValue >= 0) {
        // As the teach entry keeps a typed value within the sensor's pixels.
        int value = o.teachValue;
        if (value > ccdvirtpixel)
            value = ccdvirtpixel - 1;
        if (value == 0)
            value = 1;
        parameter.teachValue = static_cast<uint16_t>(value);
    }
    Delay(kStepPause);
    // Both sets are read back as the program reads them; the first that does not come ends it.
    const TeachOutcome taught = TeachAndReadBack(kTeachPause);
    if (!taught.taught)
        return fail(kTimeout,
                    QStringLiteral("time-out: the sensor did not answer the teach command"));
    if (!taught.readBack.complete())
        return fail(kTimeout, QStringLiteral("time-out reading parameter set %1 after the teach")
                                  .arg(taught.readBack.setsRead));
    const QString text = QStringLiteral("set point: %1\n").arg(parameter.teachValue);
    return putOut(text.toLocal8Bit()) ? kOk : outputFailed();
}

namespace
{

// The threshold's words of the parameter sets: the mode in PARA0, the fixed level and the
// automatic percentage in PARA1. Both sets are read from the memory, only these words changed,
// and both written back into the same memory and read back: its other words stay as that
// memory holds them, unrepaired, and no word of another memory is written into it.
int setThresholdWords(int memory, uint16_t mode, uint16_t percent)
{
    if (const int r = readBothSets(memory); r != kOk)
        return r;
    parameter.vthdMode = mode;
    if (mode == 0)
        parameter.vthdFix = percent;
    else
        parameter.vthdAuto = percent;
    const Parameter sent = parameter;
    if (const int r = writeBothSetsAndReadBack(memory); r != kOk)
        return r;
    if (parameterDocument(sent).toText() != parameterDocument(parameter).toText())
        return fail(kDiffers, QStringLiteral("the sensor's %1 holds other values than were sent")
                                  .arg(memoryName(memory)));
    return kOk;
}

// The fixed threshold travels in the parameter sets of the memory named.
int saveFixedThreshold(const Options &o)
{
    return setThresholdWords(o.memory, 0, static_cast<uint16_t>(o.fixed));
}

// The sensor computes the automatic curve from the profile it sees now and keeps it in the
// store (and takes it into use); the curve is then read back from there, as the program shows
// it. The automatic mode is then put in force in the RAM, and kept in the EEPROM too when the
// curve went there, so that the sensor starts with it.
int saveAutomaticThreshold(const Options &o)
{
    const auto store = static_cast<uint16_t>(o.memory == EEPROM ? kThresholdEeprom : kThresholdRam);
    const ThresholdSaveOutcome saved =
        SaveAutoThreshold(static_cast<uint16_t>(o.automatic), store, ThresholdReadBack::IfSaved);
    if (!saved.saved)
        return fail(kTimeout, QStringLiteral("time-out: the automatic video threshold was not "
                                             "saved in %1")
                                  .arg(memoryName(o.memory)));
    if (!saved.readBack.complete())
        return blockFailed("threshold curve", saved.readBack);
    const int memories[] = {RAM, EEPROM};
    for (const int memory : memories) {
        if (memory == EEPROM && o.memory != EEPROM)
            continue;
        Delay(kStepPause);
        if (const int r = setThresholdWords(memory, 1, static_cast<uint16_t>(o.automatic));
            r != kOk)
            return fail(r, QStringLiteral("the curve is saved in %1, but the threshold mode of "
                                          "the %2 may not be automatic")
                               .arg(memoryName(o.memory), memoryName(memory)));
    }
    return kOk;
}

} // namespace

int threshold(const Options &o)
{
    return o.fixed >= 0 ? saveFixedThreshold(o) : saveAutomaticThreshold(o);
}

int flash(const FlashFile &file)
{
    const int count = LinearisationEntries();
    if (file.values.size() < count)
        return fail(kBadFile, QStringLiteral("the linearisation file holds %1 values, the "
                                             "sensor's table %2 (%3): nothing written")
                                  .arg(QString::number(file.inFile), QString::number(count),
                                       file.shortBy));
    uint16_t table[kLinearisationEntries] = {};
    for (int k = 0; k < count; ++k)
        table[k] = LinearisationEntry(file.values[k]);
    FlashProgress progress;
    progress.block = [](const FlashBlock &block) {
        std::fprintf(stderr, "block %d of %d\n", block.number, block.blocks);
    };
    const FlashOutcome outcome = WriteLinearisationTable(table, progress);
    char text[kStatusSize];
    if (XFlashOutcomeText(outcome, text, sizeof text))
        return fail(kTimeout, QString::fromLatin1(text));
    return kOk;
}
