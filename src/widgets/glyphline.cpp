/*
 * Draws a short, often changing text from kept glyph indexes, advances and kerning instead of
 * shaping it each time. place() fetches the font's shared table, walks the characters and stores
 * glyphs with their positions; draw() replays them as one glyph run. If one character or pair does
 * not fit this scheme, place() measures the whole text with font metrics and draw() leaves it to
 * drawText. The two free functions compute the rectangle and scroll offset that let such a line
 * sit where a line edit would put it.
 */
#include "widgets/glyphline.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

std::shared_ptr<GlyphTable> GlyphTable::of(const QFont &font)
{
    // Let go with the application, while the fonts behind the raw fonts still exist.
    static std::vector<std::shared_ptr<GlyphTable>> tables;
    // Set up on the first call only. Clearing the list drops its own references; a table lives on
    // while a line still holds it.
    static const bool cleared = [] {
        if (QCoreApplication *application = QCoreApplication::instance())
            QObject::connect(application, &QObject::destroyed, [] { tables.clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    // Equal fonts on screens of another resolution have other glyphs: the raw font tells.
    const QRawFont raw = QRawFont::fromFont(font);
    for (const std::shared_ptr<GlyphTable> &table : tables)
        if (table->m_source == font && table->m_font == raw)
            return table;
    std::shared_ptr<GlyphTable> table(new GlyphTable(font, raw));
    tables.push_back(table);
    return table;
}

bool GlyphTable::has(std::size_t i)
{
    if (m_known[i])
        return true;
    if (!m_font.isValid())
        return false;
    const QString c(QChar(char16_t(32 + i)));
    const QList<quint32> glyph = m_font.glyphIndexesForString(c);
    const QList<QPointF> advance = m_font.advancesForGlyphIndexes(glyph);
    // Glyph 0 is the font's "missing" glyph. A failure is not remembered, so the character is
    // looked up again next time.
    if (glyph.size() != 1 || glyph[0] == 0 || advance.size() != 1)
        return false;
    m_index[i] = glyph[0];
    m_advance[i] = advance[0].x();
    const QRectF ink = m_font.boundingRect(glyph[0]);
    m_top[i] = ink.top();
    m_bottom[i] = ink.bottom();
    m_known[i] = true;
    return true;
}

double GlyphTable::pairShift(std::size_t first, std::size_t second)
{
    if (m_pairs.empty())
        m_pairs.assign(95 * 95, std::numeric_limits<float>::quiet_NaN());
    // Row is the first character, column the second: "AV" is 33 and 54, so entry 33 * 95 + 54 =
    // 3189.
    float &shift = m_pairs[first * 95 + second];
    if (!std::isnan(shift))
        return shift;
    // The pair as the text layout shapes it: still the two glyphs, the second one moved by the
    // font's kerning; or joined (a ligature), which only the text layout can draw.
    const QString pair = QString(QChar(char16_t(32 + first))) + QChar(char16_t(32 + second));
    QTextLayout layout(pair, m_source);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Infinity means "looked up, but not two plain glyphs". Unlike NaN it passes the test above,
    // so such a pair is laid out only once.
    shift = std::numeric_limits<float>::infinity();
    if (runs.size() == 1) {
        const QList<quint32> glyphs = runs[0].glyphIndexes();
        const QList<QPointF> at = runs[0].positions();
        // Compares with the kept indexes, so has() must have succeeded for both characters before
        // this is called.
        if (glyphs.size() == 2 && at.size() == 2 && glyphs[0] == m_index[first] &&
            glyphs[1] == m_index[second])
            shift = static_cast<float>(at[1].x() - at[0].x() - m_advance[first]);
    }
    return shift;
}

bool GlyphLine::placeGlyphs(const QString &text)
{
    m_glyphs.clear();
    m_positions.clear();
    GlyphTable &table = *m_table;
    if (!table.rawFont().isValid())
        return false;
    m_glyphs.reserve(text.size());
    m_positions.reserve(text.size());
    double x = 0, top = 0, bottom = 0;
    std::size_t previous = 0;
    for (const QChar c : text) {
        // Space gives 0 and "~" (126) gives 94; anything outside that range sends the whole text
        // down the ordinary path.
        const int at = c.unicode() - 32;
        if (at < 0 || at >= 95)
            return false;
        const auto i = static_cast<std::size_t>(at);
        if (!table.has(i))
            return false;
        if (!m_glyphs.isEmpty()) {
            const double shift = table.pairShift(previous, i);
            if (!std::isfinite(shift))
                return false;
            x += shift;
        }
        top = std::min(top, table.top(i));
        bottom = std::max(bottom, table.bottom(i));
        m_glyphs.append(table.index(i));
        m_positions.append(QPointF(x, 0));
        x += table.advance(i);
        previous = i;
    }
    m_width = x;
    m_inkHeight = static_cast<int>(std::floor(bottom - top + 0.5));
    return true;
}

double GlyphLine::place(const QFont &font, const QString &text)
{
    // A table once fetched is used whatever font is passed later, so reset() has to come first
    // when the font changes.
    if (!m_table)
        m_table = GlyphTable::of(font);
    m_text = text;
    m_placed = placeGlyphs(text);
    // placeGlyphs() may have stopped halfway, leaving width and ink height from the previous text;
    // both are set anew here.
    if (!m_placed) {
        m_inkHeight = text.isEmpty() ? 0 : QFontMetrics(font).boundingRect(text).height();
        m_width = QFontMetricsF(font).horizontalAdvance(text);
    }
    return m_width;
}

void GlyphLine::draw(QPainter &painter, const QPointF &origin) const
{
    if (!m_placed) {
        // This path uses the painter's current font, which has to be the one given to place() for
        // the measured width to hold.
        painter.drawText(origin, m_text);
        return;
    }
    QGlyphRun run;
    run.setRawFont(m_table->rawFont());
    run.setGlyphIndexes(m_glyphs);
    run.setPositions(m_positions);
    painter.drawGlyphRun(origin, run);
}

QRect LineEditTextLine(const QRect &contents, int fontHeight, int inkHeight)
{
    const int height = std::max(fontHeight, inkHeight);
    // The added 1 rounds an odd remainder down the page: a 15 high line in 20 pixels starts at 3,
    // not 2.
    return QRect(contents.x() + kLineEditMargin,
                 contents.y() + (contents.height() - height + 1) / 2,
                 contents.width() - 2 * kLineEditMargin, height);
}

int LineEditScroll(double width, int lineWidth, Qt::Alignment alignment, bool cursorAtEnd)
{
    // One pixel more than the text, and it counts towards the fit. A width of 99.6 uses 101; on a
    // line of 80 with the cursor at the end the offset is 100 - 80 + 1 = 21.
    const int used = static_cast<int>(std::lround(width)) + 1;
    if (used > lineWidth)
        return cursorAtEnd ? static_cast<int>(std::lround(width)) - lineWidth + 1 : 0;
    // A text that fits gives a negative offset, which moves it right: width 50 on a line of 80
    // gives 51 - 80 + 1 = -28.
    if (alignment & Qt::AlignRight)
        return used - lineWidth + 1;
    if (alignment & Qt::AlignHCenter)
        return (used - lineWidth) / 2;
    return 0;
}
