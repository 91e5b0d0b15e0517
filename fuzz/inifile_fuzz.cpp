// The INI reader and writer: any text reads without fault, and a document read from any text
// is written back so that it reads equal.

#include "check.h"

#include "data/parameters/inifile.h"
#include "data/parameters/parafile.h"
#include "data/parameters/record.h"

namespace
{

bool sameDocument(const IniDocument &a, const IniDocument &b)
{
    if (a.sections().size() != b.sections().size())
        return false;
    for (qsizetype s = 0; s < a.sections().size(); ++s) {
        const IniSection &x = a.sections()[s];
        const IniSection &y = b.sections()[s];
        if (x.name != y.name || x.items.size() != y.items.size())
            return false;
        for (qsizetype i = 0; i < x.items.size(); ++i)
            if (x.items[i].key != y.items[i].key || x.items[i].value != y.items[i].value)
                return false;
    }
    return true;
}

// The reader takes 255 characters of a line; a document is written back whole only when
// each of its lines fits (the program's own files are far below).
bool linesFit(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.size() > 256) // the CR is part of the line here
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // The reader is given only text that passes as 8-bit text; the rest is refused whole.
    const bool isText = isIniText(text);

    const IniDocument read = IniDocument::fromText(text);
    const QByteArray written = read.toText();
    if (isText)
        FUZZ_CHECK(isIniText(written));
    if (linesFit(written)) {
        const IniDocument back = IniDocument::fromText(written);
        FUZZ_CHECK(sameDocument(read, back));
        FUZZ_CHECK(back.toText() == written);
    }

    // The parameter items of whatever was read.
    Parameter record = StartParameter();
    applyParameterDocument(read, record);

    // An integer item as the reader takes it is written back as the same integer.
    if (const std::optional<int32_t> number = parseIniInteger(
            QString::fromLatin1(text.first(std::min<qsizetype>(text.size(), 40))))) {
        IniDocument document;
        document.setInt(QStringLiteral("S"), QStringLiteral("K"), *number);
        FUZZ_CHECK(IniDocument::fromText(document.toText())
                       .intValue(QStringLiteral("s"), QStringLiteral("k")) == number);
    }
    return 0;
}
