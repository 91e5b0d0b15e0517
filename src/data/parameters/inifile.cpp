/*
 * Turns INI bytes into a list of sections with their items, answers look-ups on it, changes it and
 * turns it back into bytes. Reading runs from readIniFile through the text checks to fromText,
 * which cuts the bytes into lines and gives them to parseLine. Writing runs from setString through
 * toText to writeIniFile. Setting and finding both compare names with sameIniName and stop at the
 * first match, so a value that was set is the one found again.
 */
#include "data/parameters/inifile.h"

#include "data/parameters/filestore.h"

#include <algorithm>

namespace
{

constexpr qsizetype kMaxLineLength = 255; // characters of a line that are read
constexpr QByteArrayView kUtf8Mark("\xEF\xBB\xBF"); // what some editors put before the text

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\v' || u == '\f';
}

// A zero byte ends a line here, so isControlCode does not count it as damage.
bool isLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

// A byte that no line of text holds: a control code other than blanks, line ends and DOS's
// end-of-file mark.
bool isControlCode(unsigned char c)
{
    return c < 0x20 && !isBlank(QChar(c)) && !isLineEnd(char(c)) && c != 0x1A;
}

// 16-bit text: its byte-order mark, or a zero byte at every other place.
bool isSixteenBitText(QByteArrayView text)
{
    if (text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF"))
        return true;
    // Finds text without a mark: "ab" as the bytes 61 00 62 00 matches at the first zero. A lone
    // zero or a run of zeros does not match, and text under three bytes skips the loop.
    for (qsizetype i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '\0' && text[i + 1] != '\0' && text[i + 2] == '\0')
            return true;
    }
    return false;
}

// The result points into the characters of s, so it may be used only as long as they live.
QStringView trimmedView(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Only a to z are folded; accented Latin-1 letters still differ by case.
char16_t foldAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') ? char16_t(u - 'a' + 'A') : u;
}

// Adds one line of a file to the document; current is the index of the section it is in.
void parseLine(QList<IniSection> &sections, qsizetype &current, QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size() || line[i] == u';')
        return;
    if (line[i] == u'[') {
        // The last bracket closes the name, so "[a]b]" names the section "a]b". Without a closing
        // bracket the index is -1, below i, and the line is dropped rather than tried as an item.
        const qsizetype close = line.lastIndexOf(u']');
        if (close < i || !trimmedView(line.sliced(close + 1)).isEmpty())
            return;
        // A repeated header starts a second section of the same name instead of reopening the
        // first.
        sections.append(IniSection{trimmedView(line.sliced(i + 1, close - i - 1)).toString(), {}});
        current = sections.size() - 1;
        return;
    }
    // The first equals sign ends the key, so a value may hold further ones: "a = b=c" gives the
    // value "b=c". Items before the first section header have no section to go to and are dropped.
    const qsizetype equals = line.indexOf(u'=', i);
    if (equals < 0 || current < 0)
        return;
    const QStringView key = trimmedView(line.sliced(i, equals - i));
    if (key.isEmpty())
        return;
    sections[current].items.append(
        IniItem{key.toString(), trimmedView(line.sliced(equals + 1)).toString()});
}

} // namespace

IniDocument IniDocument::fromText(QByteArrayView text, QList<int> *damagedLines)
{
    IniDocument document;
    if (text.startsWith(kUtf8Mark))
        text = text.sliced(kUtf8Mark.size());
    // No section yet; parseLine moves this index when it meets a header.
    qsizetype current = -1;
    qsizetype pos = 0;
    int lineNumber = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && !isLineEnd(text[end]))
            ++end;
        ++lineNumber;
        // The cut shortens only what is parsed and checked for damage. end still stands at the
        // real line end, so the tail is not taken for a new line.
        const QByteArrayView line = text.sliced(pos, std::min(end - pos, kMaxLineLength));
        const bool damaged =
            damagedLines && std::any_of(line.begin(), line.end(), [](char c) {
                return isControlCode(static_cast<unsigned char>(c));
            });
        if (damaged)
            damagedLines->append(lineNumber);
        else
            parseLine(document.m_sections, current, QString::fromLatin1(line));
        if (end < n) {
            // CR LF and LF CR are one line end; two equal line-end bytes make an empty line.
            const char first = text[end++];
            if (end < n &&
                ((first == '\r' && text[end] == '\n') || (first == '\n' && text[end] == '\r')))
                ++end;
        }
        pos = end;
    }
    return document;
}

QByteArray IniDocument::toText() const
{
    // Comments and skipped lines are not part of the document, so reading a file and writing it
    // again drops them.
    QByteArray text;
    for (const IniSection &section : m_sections) {
        text += '[' + section.name.toLatin1() + "]\r\n";
        for (const IniItem &item : section.items)
            text += item.key.toLatin1() + " = " + item.value.toLatin1() + "\r\n";
        text += "\r\n";
    }
    return text;
}

void IniDocument::setString(const QString &section, const QString &key, const QString &value)
{
    IniSection *target = nullptr;
    for (IniSection &s : m_sections) {
        if (sameIniName(s.name, section)) {
            target = &s;
            break;
        }
    }
    if (!target) {
        m_sections.append(IniSection{section, {}});
        // The pointer is taken after the append, which may move the sections in memory.
        target = &m_sections.last();
    }
    for (IniItem &item : target->items) {
        if (sameIniName(item.key, key)) {
            // Only the value changes; the key keeps the spelling it was first stored with.
            item.value = value;
            return;
        }
    }
    target->items.append(IniItem{key, value});
}

void IniDocument::setInt(const QString &section, const QString &key, int32_t value)
{
    setString(section, key, QString::number(value));
}

void IniDocument::setUnsigned(const QString &section, const QString &key, uint32_t value)
{
    // 3000000000 is stored as -1294967296, and unsignedValue turns it back into 3000000000.
    setInt(section, key, static_cast<int32_t>(value));
}

// The pointer leads into m_sections and must not be kept across a change of the document.
const IniItem *IniDocument::findItem(const QString &section, const QString &key) const
{
    for (const IniSection &s : m_sections) {
        if (!sameIniName(s.name, section))
            continue;
        // Only the first section of that name is searched.
        for (const IniItem &item : s.items) {
            if (sameIniName(item.key, key))
                return &item;
        }
        return nullptr;
    }
    return nullptr;
}

std::optional<QString> IniDocument::stringValue(const QString &section, const QString &key) const
{
    if (const IniItem *item = findItem(section, key))
        return item->value;
    return std::nullopt;
}

IniLookup IniDocument::intItem(const QString &section, const QString &key, int32_t *value) const
{
    const IniItem *item = findItem(section, key);
    // "Key =" counts as Missing, not as NotInteger.
    if (!item || item->value.isEmpty())
        return IniLookup::Missing;
    const std::optional<int32_t> number = parseIniInteger(item->value);
    if (!number)
        return IniLookup::NotInteger;
    if (value)
        *value = *number;
    return IniLookup::Found;
}

std::optional<int32_t> IniDocument::intValue(const QString &section, const QString &key) const
{
    int32_t value = 0;
    if (intItem(section, key, &value) == IniLookup::Found)
        return value;
    return std::nullopt;
}

std::optional<uint32_t> IniDocument::unsignedValue(const QString &section, const QString &key) const
{
    if (const std::optional<int32_t> value = intValue(section, key))
        return static_cast<uint32_t>(*value);
    return std::nullopt;
}

std::optional<int32_t> parseIniInteger(QStringView text)
{
    text = trimmedView(text);
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text = text.sliced(1);
    }
    // A sign without digits is no integer. Blanks after the sign are refused too, since the loop
    // below takes digits only.
    if (text.isEmpty())
        return std::nullopt;
    constexpr int64_t limit = int64_t(1) << 31; // magnitude of the most negative value
    int64_t magnitude = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        // Checked after every digit, so magnitude stays far below what 64 bits hold, however long
        // the text is.
        if (magnitude > limit)
            return std::nullopt;
    }
    // 2147483648 is valid only with a minus sign.
    if (!negative && magnitude == limit)
        return std::nullopt;
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

bool sameIniName(QStringView a, QStringView b)
{
    a = trimmedView(a);
    b = trimmedView(b);
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

bool isIniText(QByteArrayView text)
{
    // A zero byte ends a line, but a zero byte at every other place is 16-bit text.
    if (isSixteenBitText(text))
        return false;
    // Looks at the whole text, also at bytes beyond the length that fromText reads of a line.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return isControlCode(static_cast<unsigned char>(c)); });
}

FileRead readIniFile(const QString &path, IniDocument &document, QList<int> *damagedLines)
{
    document = IniDocument();
    QByteArray bytes;
    const FileRead read = readSmallFile(path, kMaxIniFileSize, &bytes);
    if (read != FileRead::Read)
        return read;
    // With a list, only 16-bit text refuses the file; without one, a single control code does.
    // 16-bit text has to go in both cases, because its zero bytes would cut it into lines of one
    // character.
    if (damagedLines ? isSixteenBitText(bytes) : !isIniText(bytes))
        return FileRead::NotText;
    document = IniDocument::fromText(bytes, damagedLines);
    return FileRead::Read;
}

bool writeIniFile(const IniDocument &document, const QString &path, QString *why)
{
    return replaceFile(path, document.toText(), why) == FileWrite::Written;
}

QString damagedLinesText(const QList<int> &damagedLines)
{
    constexpr qsizetype kNamed = 5; // more numbers than a status line shows
    QStringList numbers;
    for (qsizetype i = 0; i < std::min(kNamed, damagedLines.size()); ++i)
        numbers << QString::number(damagedLines[i]);
    QString text = (damagedLines.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines ")) +
                   numbers.join(QStringLiteral(", "));
    if (damagedLines.size() > kNamed)
        text += QStringLiteral(" and %1 more").arg(damagedLines.size() - kNamed);
    return text;
}
