/*
 * Moves the parameter record to and from an INI document by way of one table that ties each
 * section and key to a field. Saving builds a document from the global record and hands it to
 * writeIniFile. Loading reads into a local document first and touches the global record only once
 * the file has been accepted.
 */
#include "data/parameters/parafile.h"

#include <QLatin1StringView>

#include <algorithm>
#include <iterator>

namespace
{

// One item of the file: a 16-bit field, or a 32-bit slope written with its bits read as signed.
struct ParaKey {
    QLatin1StringView section;
    QLatin1StringView key;
    // Exactly one of the two member pointers is set in each row; the loops test word and otherwise
    // use slope without a further check.
    uint16_t Parameter::*word;
    uint32_t Parameter::*slope;
};

constexpr QLatin1StringView kPara0("PARA0");
constexpr QLatin1StringView kPara1("PARA1");

// The row order is the order of the items in the file. The texts are the file format: with a
// changed key, the value in an existing file is no longer found and the field keeps what it had.
const ParaKey kParaKeys[] = {
    {kPara0, QLatin1StringView("Power"), &Parameter::power, nullptr},
    {kPara0, QLatin1StringView("Power-Mode"), &Parameter::powerMode, nullptr},
    {kPara0, QLatin1StringView("Polarity"), &Parameter::polarity, nullptr},
    {kPara0, QLatin1StringView("Eval-Mode"), &Parameter::evalMode, nullptr},
    {kPara0, QLatin1StringView("Eval-Begin"), &Parameter::evalBegin, nullptr},
    {kPara0, QLatin1StringView("Eval-End"), &Parameter::evalEnd, nullptr},
    {kPara0, QLatin1StringView("Teach-Value"), &Parameter::teachValue, nullptr},
    {kPara0, QLatin1StringView("Upper-Tolerance"), &Parameter::upperTol, nullptr},
    {kPara0, QLatin1StringView("Lower-Tolerance"), &Parameter::lowerTol, nullptr},
    {kPara0, QLatin1StringView("Average"), &Parameter::average, nullptr},
    {kPara0, QLatin1StringView("Ext.-Input-Mode"), &Parameter::extInputMode, nullptr},
    {kPara0, QLatin1StringView("Analog-Out-Mode"), &Parameter::analogOutMode, nullptr},
    {kPara0, QLatin1StringView("CCD-Operation-Mode"), &Parameter::ccdOpMode, nullptr},
    {kPara0, QLatin1StringView("Hardware-Mode"), &Parameter::hardwareMode, nullptr},
    {kPara0, QLatin1StringView("Video-Thd-Mode"), &Parameter::vthdMode, nullptr},
    {kPara1, QLatin1StringView("Video-Thd-Fix"), &Parameter::vthdFix, nullptr},
    {kPara1, QLatin1StringView("Video-Thd-Auto"), &Parameter::vthdAuto, nullptr},
    {kPara1, QLatin1StringView("RS-232-Mode"), &Parameter::rs232Mode, nullptr},
    {kPara1, QLatin1StringView("RS-232-Baudrate"), &Parameter::rs232Baudrate, nullptr},
    {kPara1, QLatin1StringView("Filter-Type"), &Parameter::filterType, nullptr},
    {kPara1, QLatin1StringView("Analog-Zoom-Mode"), &Parameter::analogZoomMode, nullptr},
    {kPara1, QLatin1StringView("Integration-Time"), &Parameter::integrationTime, nullptr},
    {kPara1, QLatin1StringView("Tolerance-Mode"), &Parameter::toleranceMode, nullptr},
    {kPara1, QLatin1StringView("Int.-Trigger-Mode"), &Parameter::intTriggerMode, nullptr},
    {kPara1, QLatin1StringView("Trigger-Pixel"), &Parameter::triggerPixel, nullptr},
    {kPara1, QLatin1StringView("Digital-Out-Mode"), &Parameter::digitalOutMode, nullptr},
    {kPara1, QLatin1StringView("um-Slope"), nullptr, &Parameter::umSlope},
    {kPara1, QLatin1StringView("um-Slope-Width"), nullptr, &Parameter::umSlopeWidth},
};

} // namespace

// The 16-bit fields are written as 0 to 65535; only a slope of 2147483648 or more appears as a
// negative number.
IniDocument parameterDocument(const Parameter &record)
{
    IniDocument document;
    for (const ParaKey &k : kParaKeys) {
        if (k.word)
            document.setInt(k.section, k.key, record.*k.word);
        else
            document.setUnsigned(k.section, k.key, record.*k.slope);
    }
    return document;
}

void applyParameterDocument(const IniDocument &document, Parameter &record)
{
    for (const ParaKey &k : kParaKeys) {
        // Empty for a missing key, an empty value and a text that is no integer; in these cases
        // the field keeps its value.
        const std::optional<uint32_t> value = document.unsignedValue(k.section, k.key);
        if (!value)
            continue;
        // Values out of a field's range are kept as read (low 16 bits); the panels repair them.
        if (k.word)
            record.*k.word = static_cast<uint16_t>(*value & 0xFFFF);
        else
            record.*k.slope = *value;
    }
}

int SendParaToFileI(const QString &path, QString *why)
{
    return writeIniFile(parameterDocument(parameter), path, why) ? 1 : 0;
}

FileRead ReadParaFromFileI(const QString &path, QList<int> *damagedLines)
{
    IniDocument document;
    QList<int> damaged;
    // The local list is always passed, so damaged lines are tolerated even when the caller does
    // not ask for them.
    const FileRead read = readIniFile(path, document, &damaged);
    if (read != FileRead::Read)
        return read;
    if (!damaged.isEmpty()) {
        // Binary data has lines without a control code too; a file of damage alone is refused.
        const bool anyParameter = std::any_of(std::begin(kParaKeys), std::end(kParaKeys), [&](const ParaKey &k) {
            return document.stringValue(k.section, k.key).has_value();
        });
        if (!anyParameter)
            return FileRead::NotText;
    }
    // Comes after every refusal, so a refused file leaves the record as it was. recordKnown and
    // panelRecord are not changed here.
    applyParameterDocument(document, parameter);
    // The caller's list is replaced, not added to, and it stays untouched when the file is
    // refused.
    if (damagedLines)
        *damagedLines = damaged;
    return read;
}

QString parameterFileReadText(const QList<int> &damagedLines)
{
    // damagedLinesText would give "lines" without a number for an empty list, so that case is
    // answered here.
    if (damagedLines.isEmpty())
        return QStringLiteral("Parameter read from file!");
    return QStringLiteral("Parameter read from file - damaged %1 skipped!").arg(damagedLinesText(damagedLines));
}
