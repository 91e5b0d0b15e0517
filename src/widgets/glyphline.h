// A short line of text that changes often, placed from kept glyphs: the first time a printable
// ASCII character is needed, its glyph and advance are looked up in the font and kept, so a new
// text only places glyphs and no text layout is made. Any other character takes the ordinary
// text path.
#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <array>
#include <cstdint>

class QPainter;

class GlyphLine
{
  public:
    // Forgets the kept glyphs: the font has changed.
    void reset() { m_valid = false; }
    // Places `text` in `font` and returns its advance width.
    double place(const QFont &font, const QString &text);
    // Draws the placed text with its baseline starting at `origin`.
    void draw(QPainter &painter, const QPointF &origin) const;

  private:
    bool placeGlyphs(const QString &text);

    QRawFont m_font;
    std::array<std::uint32_t, 95> m_index{};
    std::array<double, 95> m_advance{};
    std::array<bool, 95> m_known{};
    bool m_valid = false;

    // The placed text.
    QString m_text;
    QList<quint32> m_glyphs;
    QList<QPointF> m_positions;
    bool m_placed = false; // as glyphs; else drawn as text
};
