/*
 * Draws a round lamp from a bezel, a shaded lens and a soft reflection, with an optional label
 * beside it. Setters store the new state and mark the pacer dirty, and the paint reports back to
 * the pacer when it is done. lampRect derives the lamp's place from the widget size, and the size
 * hints use the same two-pixel margin.
 */
#include "led.h"

#include "graphcolors.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace
{
constexpr int kDefaultOnRgb = 0x20E020;
constexpr int kDefaultOffRgb = 0x1C4A1C;
constexpr int kPreferredDiameter = 16;
constexpr int kMinDiameter = 10;
constexpr int kTextGap = 6;

QColor greyed(const QColor &color)
{
    // Washed out towards the panel grey, like other dimmed controls.
    const int grey = 150 + qGray(color.rgb()) / 4;
    // The grey keeps a trace of the brightness: black gives 150 and white gives 150 + 63 = 213.
    return QColor(grey, grey, grey);
}
} // namespace

Led::Led(QWidget *parent)
    : QWidget(parent), m_pacer(this), m_onColor(colorFromRgb(kDefaultOnRgb)),
      m_offColor(colorFromRgb(kDefaultOffRgb))
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void Led::setOn(bool on)
{
    // Setting the same state again asks for no repaint, so this can be called at a high rate.
    if (on == m_on)
        return;
    m_on = on;
    m_pacer.markDirty();
}

void Led::setOnColor(int rgb)
{
    m_onColor = colorFromRgb(rgb);
    m_pacer.markDirty();
}

void Led::setOffColor(int rgb)
{
    m_offColor = colorFromRgb(rgb);
    m_pacer.markDirty();
}

int Led::onColor() const
{
    return rgbFromColor(m_onColor);
}

int Led::offColor() const
{
    return rgbFromColor(m_offColor);
}

void Led::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hints depend on the label's width, so the surrounding layout must ask for them
    // again.
    updateGeometry();
    m_pacer.markDirty();
}

QRect Led::lampRect() const
{
    // The lamp fills the height; without a label it sits in the middle.
    const int room = m_text.isEmpty() ? std::min(width(), height()) : height();
    // Without a label, a 100 x 40 widget gets a lamp of 38 at left 31 and top 1. Below a height of
    // 12, the lamp stays at 10 and may reach past the widget.
    const int size = std::max(kMinDiameter, room - 2);
    const int left = m_text.isEmpty() ? (width() - size) / 2 : 1;
    return QRect(left, (height() - size) / 2, size, size);
}

void Led::flush()
{
    m_pacer.flush();
}

QSize Led::sizeHint() const
{
    const int diameter = kPreferredDiameter + 2;
    if (m_text.isEmpty())
        return QSize(diameter, diameter);
    const QFontMetrics metrics = fontMetrics();
    return QSize(diameter + kTextGap + metrics.horizontalAdvance(m_text) + 2,
                 std::max(diameter, metrics.height()));
}

QSize Led::minimumSizeHint() const
{
    const int diameter = kMinDiameter + 2;
    if (m_text.isEmpty())
        return QSize(diameter, diameter);
    const QFontMetrics metrics = fontMetrics();
    return QSize(diameter + kTextGap + metrics.horizontalAdvance(m_text),
                 std::max(diameter, metrics.height()));
}

void Led::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moved in by half a pixel so that the one-pixel bezel line lies on pixel centres and stays
    // inside the lamp's rectangle.
    const QRectF lamp = QRectF(lampRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor color = m_on ? m_onColor : m_offColor;
    if (!isEnabled())
        color = greyed(color);

    // Bezel, then the lens with its colour in the middle, a darker rim and a
    // soft reflection towards the top left.
    painter.setPen(QPen(QColor(90, 90, 90), 1.0));
    painter.setBrush(QColor(200, 200, 200));
    painter.drawEllipse(lamp);

    const QRectF lens = lamp.adjusted(2, 2, -2, -2);
    QRadialGradient body(lens.center(), lens.width() / 2);
    body.setColorAt(0.0, color);
    // The same colour at 0 and 0.55 keeps the middle flat; the darkening starts beyond that.
    body.setColorAt(0.55, color);
    body.setColorAt(1.0, color.darker(m_on ? 135 : 120));
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(lens);

    const QRectF shine(lens.left() + lens.width() * 0.18, lens.top() + lens.height() * 0.12,
                       lens.width() * 0.38, lens.height() * 0.30);
    QRadialGradient glare(shine.center(), shine.width() / 2);
    glare.setColorAt(0.0, QColor(255, 255, 255, m_on ? 190 : 90));
    glare.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setBrush(glare);
    painter.drawEllipse(shine);

    if (!m_text.isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        // A lamp 16 wide at left 1 ends at 16.5 after the inset, so the text starts at 22. The
        // rectangle reaches past the right edge, where the widget cuts off a label that is too
        // long.
        const QRect textRect(lamp.right() + kTextGap, 0, width(), height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
    m_pacer.painted();
}
