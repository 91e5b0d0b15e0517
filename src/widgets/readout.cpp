/*
 * Shows a number as read-only text that looks and reads like a spin box without arrows. Setters
 * pass the number through bounded(), which rounds it to the shown decimals and keeps it in range,
 * and then through refresh(), which rebuilds the text and requests a repaint when that text
 * differs. Painting hands the text to LightField, which calls back drawFrame() when it needs a new
 * frame. The accessibility class reads the same field, so a screen reader gets the number, range
 * and text from one place.
 */
#include "widgets/readout.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace
{

// A read-out tells a screen reader what a read-only spin box tells it: a spin box, read-only,
// with its name, its shown text as its value and its number and range.
class ReadoutAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
  public:
    explicit ReadoutAccessible(ReadoutField *field) : QAccessibleWidget(field, QAccessible::SpinBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return field()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast comes before the conversion to void *: the value interface is the second base
        // class, so its address differs from that of this, and Qt would otherwise call through the
        // wrong table.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return field()->value(); }
    void setCurrentValue(const QVariant &) override {} // read-only
    QVariant maximumValue() const override { return field()->maximum(); }
    QVariant minimumValue() const override { return field()->minimum(); }
    QVariant minimumStepSize() const override { return 0; }

  private:
    ReadoutField *field() const { return static_cast<ReadoutField *>(widget()); }
};

QAccessibleInterface *readoutAccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks with the class name of the object and then those of its base classes, so a subclass
    // also ends up here. A null result lets other factories answer.
    if (className != QLatin1StringView("ReadoutField"))
        return nullptr;
    auto *field = qobject_cast<ReadoutField *>(object);
    return field ? new ReadoutAccessible(field) : nullptr;
}

// The style option of a read-only spin box without arrows of the field's size and state.
QStyleOptionSpinBox spinBoxOption(const QWidget *field)
{
    QStyleOptionSpinBox option;
    option.initFrom(field);
    // The frame is kept as a picture and hovering does not discard it, so a highlight drawn into
    // it would stay after the mouse has left.
    option.state &= ~QStyle::State_MouseOver;
    option.state |= QStyle::State_ReadOnly;
    option.activeSubControls = QStyle::SC_None;
    option.buttonSymbols = QAbstractSpinBox::NoButtons;
    option.subControls = QStyle::SC_SpinBoxEditField;
    if (field->style()->styleHint(QStyle::SH_SpinBox_ButtonsInsideFrame, nullptr, field))
        option.subControls |= QStyle::SC_SpinBoxFrame;
    option.stepEnabled = QAbstractSpinBox::StepNone;
    option.frame = true;
    return option;
}

} // namespace

ReadoutField::ReadoutField(QWidget *parent) : LightField(parent)
{
    // The static local installs the factory once, with the first field made, however many follow.
    static const bool installed = [] {
        QAccessible::installFactory(readoutAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFocusPolicy(Qt::WheelFocus);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_locale = locale();
    m_locale.setNumberOptions(m_locale.numberOptions() | QLocale::OmitGroupSeparator);
    m_text = formatted(m_value);
}

// With 2 decimals 3.14159 becomes 314 / 100 = 3.14. NaN and infinities count as 0 before the
// clamp, so in a range of 5 to 10 they give 5. The clamp needs minimum <= maximum, which
// setRange() keeps.
double ReadoutField::bounded(double value) const
{
    const double scale = std::pow(10.0, m_decimals);
    const double rounded = std::isfinite(value) ? std::round(value * scale) / scale : 0.0;
    return std::clamp(rounded, m_minimum, m_maximum);
}

QString ReadoutField::formatted(double value) const
{
    return m_prefix + m_locale.toString(value, 'f', m_decimals) + m_suffix;
}

void ReadoutField::setValue(double value)
{
    const double v = bounded(value);
    // The comparison comes after rounding: at 2 decimals, 3.141 followed by 3.142 repaints nothing
    // and emits no signal.
    if (v == m_value)
        return;
    m_value = v;
    refresh(true);
    emit valueChanged(m_value);
}

void ReadoutField::refresh(bool announce)
{
    const QString text = formatted(m_value);
    if (text == m_text)
        return;
    m_text = text;
    update();
    if (announce && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_value);
        QAccessible::updateAccessibility(&event);
    }
}

void ReadoutField::setDecimals(int decimals)
{
    m_decimals = std::clamp(decimals, 0, 15);
    // Rounds the limits and the value again and renews the text. Digits lost here do not come
    // back: 2.75 at 1 decimal becomes 2.8, and at 2 decimals again it shows 2.80.
    setRange(m_minimum, m_maximum);
}

void ReadoutField::setMinimum(double minimum)
{
    // A minimum above the maximum takes the maximum along: 0 to 10 with a new minimum of 20
    // becomes 20 to 20. setMaximum() mirrors this downwards.
    setRange(minimum, std::max(minimum, m_maximum));
}

void ReadoutField::setMaximum(double maximum)
{
    setRange(std::min(m_minimum, maximum), maximum);
}

void ReadoutField::setRange(double minimum, double maximum)
{
    const double scale = std::pow(10.0, m_decimals);
    m_minimum = std::round(minimum * scale) / scale;
    m_maximum = std::max(m_minimum, std::round(maximum * scale) / scale);
    const double v = bounded(m_value);
    const bool changed = v != m_value;
    m_value = v;
    // Called even when the value stays, because new decimals alone can change the text (5 to
    // 5.00); a screen reader is told only if the number changed.
    refresh(changed);
    if (changed)
        emit valueChanged(m_value);
}

void ReadoutField::setPrefix(const QString &prefix)
{
    m_prefix = prefix;
    refresh(false);
}

void ReadoutField::setSuffix(const QString &suffix)
{
    m_suffix = suffix;
    refresh(false);
}

void ReadoutField::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize ReadoutField::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The limit of larger magnitude stands for the widest text. On a tie the minimum is taken, so
    // -100 to 100 leaves room for the minus sign.
    const QString widest =
        formatted(std::abs(m_maximum) > std::abs(m_minimum) ? m_maximum : m_minimum);
    const int w =
        std::max(fm.horizontalAdvance(widest), fm.horizontalAdvance(QLatin1Char('9')) * 4) +
        2 * kLineEditMargin + 2;
    const int h = std::max(fm.height(), 14) + 2;
    const QStyleOptionSpinBox option = spinBoxOption(this);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, QSize(w, h), this);
}

QSize ReadoutField::minimumSizeHint() const
{
    return sizeHint();
}

// What a read-only spin box without arrows shows: the style's spin-box frame, and the panel of
// its edit field, where the text goes.
QRect ReadoutField::drawFrame(QPainter &painter)
{
    const QStyleOptionSpinBox option = spinBoxOption(this);
    style()->drawComplexControl(QStyle::CC_SpinBox, &option, &painter, this);
    QStyleOptionFrame panel;
    panel.initFrom(this);
    panel.state &= ~QStyle::State_MouseOver;
    panel.state |= QStyle::State_ReadOnly | QStyle::State_Sunken;
    const QRect field =
        style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this);
    panel.rect = QRect(QPoint(0, 0), field.size());
    // With no line width the style fills the panel without a second frame inside the spin box's
    // own.
    panel.lineWidth = 0;
    panel.midLineWidth = 0;
    // The panel's rectangle starts at 0,0, so the painter moves to the edit field. It is not moved
    // back, as paintFrame() uses this painter for nothing else; the returned rectangle stays in
    // widget coordinates.
    painter.translate(field.topLeft());
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    return field;
}

void ReadoutField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A spin box keeps its cursor at the start of a new value: a number wider than the field
    // shows its start.
    paintField(painter, m_text, m_alignment, false);
}

void ReadoutField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange) {
        m_locale = locale();
        m_locale.setNumberOptions(m_locale.numberOptions() | QLocale::OmitGroupSeparator);
        refresh(false);
    }
    LightField::changeEvent(event);
}
