#include "widgets/glyphline.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

bool GlyphLine::placeGlyphs(const QString &text)
{
    m_glyphs.clear();
    m_positions.clear();
    if (!m_font.isValid())
        return false;
    m_glyphs.reserve(text.size());
    m_positions.reserve(text.size());
    double x = 0;
    for (const QChar c : text) {
        const int at = c.unicode() - 32;
        if (at < 0 || at >= 95)
            return false;
        const auto i = static_cast<std::size_t>(at);
        if (!m_known[i]) {
            const QList<quint32> glyph = m_font.glyphIndexesForString(QString(c));
            const QList<QPointF> advance = m_font.advancesForGlyphIndexes(glyph);
            if (glyph.size() != 1 || glyph[0] == 0 || advance.size() != 1)
                return false;
            m_index[i] = glyph[0];
            m_advance[i] = advance[0].x();
            m_known[i] = true;
        }
        m_glyphs.append(m_index[i]);
        m_positions.append(QPointF(x, 0));
        x += m_advance[i];
    }
    m_positions.append(QPointF(x, 0)); // the end, taken off again below
    return true;
}

double GlyphLine::place(const QFont &font, const QString &text)
{
    if (!m_valid) {
        m_font = QRawFont::fromFont(font);
        m_known = {};
        m_valid = true;
    }
    m_text = text;
    m_placed = placeGlyphs(text);
    if (!m_placed)
        return QFontMetricsF(font).horizontalAdvance(text);
    const double width = m_positions.takeLast().x();
    return width;
}

void GlyphLine::draw(QPainter &painter, const QPointF &origin) const
{
    if (!m_placed) {
        painter.drawText(origin, m_text);
        return;
    }
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setGlyphIndexes(m_glyphs);
    run.setPositions(m_positions);
    painter.drawGlyphRun(origin, run);
}
