// A short line of text that changes often, placed from kept glyphs: the first time a printable
// ASCII character is needed, its glyph and advance are looked up in the font and kept, and so is
// the kerning of each pair of characters the first time they meet, so a new text only places
// glyphs and no text layout is made. What is kept belongs to the font, so all the lines in one
// font learn a pair once. Any other character, and a pair the font joins into one
// glyph, takes the ordinary text path.
#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// The glyphs of printable ASCII in one font, with their advances, ink and the kerning of each
// pair, filled in as they are first needed and shared by every line in that font.
class GlyphTable
{
  public:
    // The table of `font`, kept for the program's life (a few fonts at most are ever used).
    static std::shared_ptr<GlyphTable> of(const QFont &font);

    const QRawFont &rawFont() const { return m_font; }
    // Whether printable ASCII character `i` (its code less 32) has a glyph of its own; looks it
    // up the first time.
    bool has(std::size_t i);
    std::uint32_t index(std::size_t i) const { return m_index[i]; }
    double advance(std::size_t i) const { return m_advance[i]; }
    double top(std::size_t i) const { return m_top[i]; }       // of the glyph's ink, above the
    double bottom(std::size_t i) const { return m_bottom[i]; } // baseline negative
    // How far the font moves the second character of a pair from where the first one's advance
    // ends (kerning); not finite when the font shapes the pair into other glyphs.
    double pairShift(std::size_t first, std::size_t second);

  private:
    GlyphTable(const QFont &font, const QRawFont &raw) : m_font(raw), m_source(font) {}

    QRawFont m_font;
    QFont m_source;
    std::array<std::uint32_t, 95> m_index{};
    std::array<double, 95> m_advance{};
    std::array<double, 95> m_top{};
    std::array<double, 95> m_bottom{};
    std::array<bool, 95> m_known{};
    std::vector<float> m_pairs; // 95 x 95, NaN until a pair first meets
};

class GlyphLine
{
  public:
    // Forgets the kept glyphs: the font has changed.
    void reset() { m_table.reset(); }
    // Places `text` in `font` and returns its advance width.
    double place(const QFont &font, const QString &text);
    // The height of the placed text's ink, from the top of its highest glyph (or the baseline)
    // to the bottom of its lowest one (or the baseline), rounded as a line edit rounds it.
    int inkHeight() const { return m_inkHeight; }
    // Draws the placed text with its baseline starting at `origin`.
    void draw(QPainter &painter, const QPointF &origin) const;

  private:
    bool placeGlyphs(const QString &text);

    std::shared_ptr<GlyphTable> m_table;

    // The placed text.
    QString m_text;
    QList<quint32> m_glyphs;
    QList<QPointF> m_positions;
    double m_width = 0;
    bool m_placed = false; // as glyphs; else drawn as text
    int m_inkHeight = 0;
};

// What a line edit keeps free left and right of its text.
constexpr int kLineEditMargin = 2;

// Where a line edit sets a line of text in its contents rectangle: between its margins, and
// centred in height on a line as high as the font, or as the text's ink where that is higher.
QRect LineEditTextLine(const QRect &contents, int fontHeight, int inkHeight);

// How far left a line edit moves a text `width` wide on a line `lineWidth` wide: by the
// (visual) alignment when the text fits; else it keeps the cursor in sight, which stands at the
// text's end after a new text, or at its start where a spin box put it.
int LineEditScroll(double width, int lineWidth, Qt::Alignment alignment, bool cursorAtEnd);
