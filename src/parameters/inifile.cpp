/*
 * Parses INI text into sections and items in file order, answers lookups and changes on them, and
 * writes the result back through a temporary file. readIniFile gives the bytes to fromText, which
 * hands parseLine one line at a time; writeIniFile puts toText's output into a new file and
 * renames it over the old one. Duplicate sections and keys stay in the document, but lookups and
 * setString use just the first match. Comments and lines that do not parse are not kept, so
 * reading and then writing a file drops them.
 */
#include "parameters/inifile.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace
{

constexpr qsizetype kMaxLineLength = 255; // characters of a line that are read
constexpr int kTempNames = 1000;          // ini$$0.TMP .. ini$$999.TMP

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\v' || u == '\f';
}

// A zero byte ends a line too, so text after it is parsed as a new line.
bool isLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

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

// Folds a to z alone; names that differ in the case of an accented letter stay different.
char16_t foldAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') ? char16_t(u - 'a' + 'A') : u;
}

// Files are opened by their local 8-bit name on Unix and by their wide name on Windows.
std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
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
        // The last bracket closes the name, so "[a]b]" opens the section "a]b".
        const qsizetype close = line.lastIndexOf(u']');
        // Without a closing bracket, close is -1 and so below i. A rejected header leaves current
        // unchanged, so the items after it join the previous section.
        if (close < i || !trimmedView(line.sliced(close + 1)).isEmpty())
            return;
        sections.append(IniSection{trimmedView(line.sliced(i + 1, close - i - 1)).toString(), {}});
        current = sections.size() - 1;
        return;
    }
    // The first equals sign splits the line: "a = b=c" gives key "a" and value "b=c". current is
    // -1 until a header has been accepted, and items before that are dropped.
    const qsizetype equals = line.indexOf(u'=', i);
    if (equals < 0 || current < 0)
        return;
    const QStringView key = trimmedView(line.sliced(i, equals - i));
    if (key.isEmpty())
        return;
    sections[current].items.append(
        IniItem{key.toString(), trimmedView(line.sliced(equals + 1)).toString()});
}

// A file that cannot be opened for update (or is marked read-only) must not be replaced.
// The owner's write bit is honoured even where the process could write anyway (root), as a
// read-only file is on Windows.
bool targetWritable(const QString &path)
{
    QFile file(path);
    if (file.exists()) {
        if (!(file.permissions() & QFileDevice::WriteOwner))
            return false;
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return false;
        file.close();
        return true;
    }
    // With no file there yet, creating one and removing it again tests whether the folder accepts
    // new files.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

// Opens a fresh ini$$<n>.TMP in the folder, taking the first name not in use.
bool openTempFile(const QString &folder, QFile &temp)
{
    for (int n = 0; n < kTempNames; ++n) {
        const QString name = folder + QStringLiteral("/ini$$%1.TMP").arg(n);
        temp.setFileName(name);
        if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        // A name in use, even by a dangling link, leads on to the next number. A failure on a free
        // name is put down to the folder, where further names would not help.
        const QFileInfo info(name);
        if (!info.exists() && !info.isSymLink())
            return false;
    }
    return false;
}

} // namespace

IniDocument IniDocument::fromText(QByteArrayView text)
{
    IniDocument document;
    qsizetype current = -1;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && !isLineEnd(text[end]))
            ++end;
        // The cut affects parsing alone: pos still moves past the whole line, so the tail of a
        // 300-character line is dropped and not read as a line of its own.
        const QByteArrayView line = text.sliced(pos, std::min(end - pos, kMaxLineLength));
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

// Text passes through Latin-1 here as in fromText, so characters above U+00FF do not survive a
// round trip.
QByteArray IniDocument::toText() const
{
    QByteArray text;
    for (const IniSection &section : m_sections) {
        text += '[' + section.name.toLatin1() + "]\r\n";
        for (const IniItem &item : section.items)
            text += item.key.toLatin1() + " = " + item.value.toLatin1() + "\r\n";
        text += "\r\n";
    }
    return text;
}

// Replaces the value of the first matching key in the first matching section. A missing section or
// key is appended at the end, so existing entries keep their order.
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
        target = &m_sections.last();
    }
    for (IniItem &item : target->items) {
        if (sameIniName(item.key, key)) {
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
    // The 32-bit pattern is stored as a signed number: 4294967295 is written as -1, and
    // unsignedValue turns it back.
    setInt(section, key, static_cast<int32_t>(value));
}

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

// An empty value counts as missing. The output is written on Found alone, and value may be null
// when just the outcome matters.
IniLookup IniDocument::intItem(const QString &section, const QString &key, int32_t *value) const
{
    const IniItem *item = findItem(section, key);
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

// Accepts one optional sign and decimal digits, with blanks around the whole: " -5 " gives -5,
// while "12a", "+" and "- 5" give no value.
std::optional<int32_t> parseIniInteger(QStringView text)
{
    text = trimmedView(text);
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    constexpr int64_t limit = int64_t(1) << 31; // magnitude of the most negative value
    int64_t magnitude = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        // Testing after each digit keeps magnitude at or below 2^31 before the next
        // multiplication, so the 64-bit value cannot overflow however long the text is.
        if (magnitude > limit)
            return std::nullopt;
    }
    // 2147483648 is in range with a minus sign only.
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

bool readIniFile(const QString &path, IniDocument &document)
{
    // Cleared first, so a failed read leaves an empty document instead of the earlier content.
    document = IniDocument();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    document = IniDocument::fromText(bytes);
    return true;
}

bool writeIniFile(const IniDocument &document, const QString &path)
{
    // On Unix a rename needs rights on the folder, not on the file it replaces, so a read-only
    // target has to be refused here.
    if (!targetWritable(path))
        return false;
    QFile temp;
    // The temporary file lies in the target's folder, because a rename cannot move a file to
    // another file system.
    if (!openTempFile(QFileInfo(path).absolutePath(), temp))
        return false;

    const QByteArray bytes = document.toText();
    // Flushing brings out a write error, such as a full disk, while the old file is still in
    // place.
    bool ok = temp.write(bytes) == bytes.size() && temp.flush();
    temp.close();
    ok = ok && temp.error() == QFileDevice::NoError;
    if (ok && QFile::exists(path)) {
        // The new file keeps the old one's mode; Qt's "user" bits are this process's rights.
        const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        ok = temp.setPermissions(QFile::permissions(path) & ~userBits);
    }
    if (ok) {
        // One rename replaces the old file, so a reader sees either the old or the new one.
        std::error_code error;
        std::filesystem::rename(fsPath(temp.fileName()), fsPath(path), error);
        ok = !error;
    }
    // The old file is untouched after a failure; only the temporary one has to go.
    if (!ok)
        temp.remove();
    return ok;
}
