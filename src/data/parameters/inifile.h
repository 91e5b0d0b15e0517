// INI-style text files: the parameter file and the settings file share this layout.
//
// Written: one block per section in the order the sections were first given a value,
// "[Section]", then "Key = Value" per item in the order of first use, then an empty line;
// every line ends with CR LF. Read: lines end at CR, LF, CR LF, LF CR or a zero byte, only
// the first 255 characters of a line count, ";" starts a comment, and sections and keys are
// found regardless of letter case and surrounding blanks, the first occurrence winning.
// Text is single-byte (Latin-1): every byte of a file is one character; a leading UTF-8
// mark is skipped. Files larger than any INI file of the program, and bytes that are no
// 8-bit text (16-bit text, binary data), are refused whole; a reader that asks for the damaged
// lines gets a file of 8-bit text read but for the lines that hold a control code.
#pragma once

#include "data/parameters/filestore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// What an integer look-up found.
enum class IniLookup {
    Found,      // the item exists and holds a valid integer
    Missing,    // no such section or key, or an empty value
    NotInteger, // the item exists but its text is not an integer
};

struct IniItem {
    QString key;
    QString value;
};

struct IniSection {
    QString name;
    QList<IniItem> items;
};

class IniDocument
{
  public:
    // Parses INI text after a leading UTF-8 mark; never fails (lines that fit no rule are skipped).
    // With damagedLines, a line holding a control code (a stray byte, a piece of binary data) is
    // skipped too and its number (1 the first line) is added there.
    static IniDocument fromText(QByteArrayView text, QList<int> *damagedLines = nullptr);
    // The document as file bytes, block by block.
    QByteArray toText() const;

    // Gives an item a text value; an existing key keeps its place, a new one is appended.
    void setString(const QString &section, const QString &key, const QString &value);
    // Gives an item a decimal integer value.
    void setInt(const QString &section, const QString &key, int32_t value);
    // Gives an item a 32-bit pattern, written as a signed integer (4294967295 is written -1).
    void setUnsigned(const QString &section, const QString &key, uint32_t value);

    // The item's text, if the section holds the key.
    std::optional<QString> stringValue(const QString &section, const QString &key) const;
    // Looks an integer item up; value is written only when it is Found.
    IniLookup intItem(const QString &section, const QString &key, int32_t *value) const;
    // The item's integer, if it is present and valid.
    std::optional<int32_t> intValue(const QString &section, const QString &key) const;
    // The item's integer as a 32-bit pattern (-1 reads as 4294967295), if present and valid.
    std::optional<uint32_t> unsignedValue(const QString &section, const QString &key) const;

    // The sections in file order, duplicates included.
    const QList<IniSection> &sections() const { return m_sections; }

  private:
    const IniItem *findItem(const QString &section, const QString &key) const;

    QList<IniSection> m_sections;
};

// A decimal integer in -2147483648..2147483647 with optional blanks around and one sign.
std::optional<int32_t> parseIniInteger(QStringView text);
// True when two section or key names match, ignoring letter case and surrounding blanks.
bool sameIniName(QStringView a, QStringView b);

// Larger than any INI file of the program.
constexpr qsizetype kMaxIniFileSize = 1 << 20;

// True for 8-bit text: no 16-bit text, no control codes but blanks and line ends.
bool isIniText(QByteArrayView text);
// Reads the file at path into document; anything but Read leaves an empty document. With
// damagedLines, a file of 8-bit text is read as far as it can be: the lines holding a control
// code are skipped and named there (Read with a list that is not empty).
FileRead readIniFile(const QString &path, IniDocument &document, QList<int> *damagedLines = nullptr);
// Replaces the file at path with the document; false when the target was left as it was,
// and why then says why.
bool writeIniFile(const IniDocument &document, const QString &path, QString *why = nullptr);
// Names damaged lines for a status line or a message: "line 3", "lines 3, 7", "lines 3, 7, 9,
// 12, 15 and 40 more".
QString damagedLinesText(const QList<int> &damagedLines);
