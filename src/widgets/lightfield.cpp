#include "widgets/lightfield.h"

#include <algorithm>

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStyle>

LightField::LightField(QWidget *parent) : QWidget(parent)
{
    // It paints every pixel of its rectangle, so a new text repaints the field alone.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect LightField::paintFrame(QPainter &painter)
{
    const qreal ratio = devicePixelRatioF();
    // Compared in device pixels, so a change of screen scale also rebuilds the picture: 100 by 20
    // at ratio 1.5 needs 150 by 30.
    if (m_frame.isNull() || m_frame.size() != size() * ratio) {
        m_frame = QPixmap(size() * ratio);
        m_frame.setDevicePixelRatio(ratio);
        // Qt does not erase behind an opaque widget, so whatever drawFrame() leaves uncovered
        // needs this background.
        m_frame.fill(palette().color(backgroundRole()));
        QPainter framePainter(&m_frame);
        m_contents = drawFrame(framePainter);
    }
    painter.drawPixmap(0, 0, m_frame);
    return m_contents;
}

void LightField::drawText(QPainter &painter, const QRect &contents, const QString &text,
                          Qt::Alignment alignment, bool cursorAtEnd)
{
    const double width = m_glyphs.place(font(), text);
    const QFontMetrics fm = fontMetrics();
    const QRect line = LineEditTextLine(contents, fm.height(), m_glyphs.inkHeight());
    const int scroll = LineEditScroll(
        width, line.width(), QStyle::visualAlignment(layoutDirection(), alignment), cursorAtEnd);
    // The clip stays set on the painter after the return.
    painter.setClipRect(contents);
    painter.setPen(palette().color(QPalette::Text));
    m_glyphs.draw(painter, QPointF(line.x() - scroll, line.y() + fm.ascent()));
}

void LightField::paintShown(QPainter &painter, const Shown &shown)
{
    const QRect contents = paintFrame(painter);
    drawText(painter, contents, shown.text, shown.alignment, shown.cursorAtEnd);
}

void LightField::paintField(QPainter &painter, const QString &text, Qt::Alignment alignment,
                            bool cursorAtEnd)
{
    // A few more than the texts of one loop (a video fetch shows six in turn).
    constexpr std::size_t kKept = 12;
    if (!frameKept()) {
        // A new size, font, palette, state or focus: every picture is old.
        m_pictures.clear();
        m_seenOnce.clear();
    }
    const Shown shown{text, alignment, cursorAtEnd};
    const auto kept = std::find_if(m_pictures.begin(), m_pictures.end(),
                                   [&](const Picture &p) { return p.shown == shown; });
    if (kept != m_pictures.end()) {
        std::rotate(kept, kept + 1, m_pictures.end());
        painter.drawPixmap(0, 0, m_pictures.back().pixmap);
        return;
    }
    // A text shown for the first time is painted straight into the field: a count or a clock
    // never comes round again, and a picture of it would cost a pixmap and a second copy of
    // every pixel. The second time a text comes, its picture is drawn and kept.
    const auto seen = std::find(m_seenOnce.begin(), m_seenOnce.end(), shown);
    if (seen == m_seenOnce.end()) {
        if (m_seenOnce.size() >= kKept)
            m_seenOnce.erase(m_seenOnce.begin());
        m_seenOnce.push_back(shown);
        painter.save();
        paintShown(painter, shown);
        painter.restore();
        return;
    }
    m_seenOnce.erase(seen);
    if (m_pictures.size() >= kKept)
        m_pictures.erase(m_pictures.begin());
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    {
        QPainter picture(&pixmap);
        paintShown(picture, shown);
    }
    painter.drawPixmap(0, 0, pixmap);
    m_pictures.push_back({shown, std::move(pixmap)});
}

void LightField::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
        m_glyphs.reset();
        forgetFrame();
        break;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::ActivationChange:
    case QEvent::LayoutDirectionChange:
        forgetFrame();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void LightField::resizeEvent(QResizeEvent *event)
{
    forgetFrame();
    QWidget::resizeEvent(event);
}

void LightField::focusInEvent(QFocusEvent *event)
{
    forgetFrame();
    update();
    QWidget::focusInEvent(event);
}

void LightField::focusOutEvent(QFocusEvent *event)
{
    forgetFrame();
    update();
    QWidget::focusOutEvent(event);
}

void LightField::keyPressEvent(QKeyEvent *event)
{
    // Select All does nothing but is accepted, so it does not travel on to the parent widget.
    if (event == QKeySequence::Copy || event == QKeySequence::SelectAll) {
        if (event == QKeySequence::Copy)
            QGuiApplication::clipboard()->setText(shownText());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
