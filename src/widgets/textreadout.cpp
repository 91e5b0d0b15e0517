/*
 * Draws one line of read-only text in a line edit's frame and presents it to screen readers as a
 * read-only edit field. setText() stores the text, asks for a repaint and then tells screen
 * readers and listeners, so both find the new text when they look. paintEvent() hands a text to
 * the base class for drawing, and draws the placeholder itself when there is none. The size hints
 * and drawFrame() share the style option from lineEditOption(), which keeps size and look in step.
 * The accessible object keeps no copy of the text; it asks the widget at each call.
 */
#include "widgets/textreadout.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace
{

// What a line edit keeps free above and below its text.
constexpr int kVerticalMargin = 1;

// A text read-out tells a screen reader what a read-only line edit tells it: an editable text,
// read-only, with its name and its text, which can be read in parts but not changed.
class TextReadoutAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
  public:
    explicit TextReadoutAccessible(TextReadout *line)
        : QAccessibleWidget(line, QAccessible::EditableText)
    {
    }

    // An empty text leaves the answer to the base class. The placeholder serves as the description
    // only when the base class has none to give.
    QString text(QAccessible::Text t) const override
    {
        QString text;
        if (t == QAccessible::Value)
            text = line()->text();
        if (text.isEmpty())
            text = QAccessibleWidget::text(t);
        if (text.isEmpty() && t == QAccessible::Description)
            text = line()->placeholderText();
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.selectableText = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The text interface is the second base, so its address can differ from this object's. The
        // cast must come before the conversion to void *, or the caller would use the wrong
        // address.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Nothing is ever selected, and the cursor stands after the text, as after a new text.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = line()->text();
        // Offsets outside the text are pulled into it: for "ready", 3 to 99 gives 3 to 5, "dy".
        // The end is never before the start, since mid() takes a length of -1 as "all the rest".
        const auto start = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        const auto end = std::clamp(endOffset, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(line()->text().size()); }
    QRect characterRect(int offset) const override
    {
        const QString all = line()->text();
        if (offset < 0 || offset >= all.size())
            return {};
        const QFontMetrics fm = line()->fontMetrics();
        // The x position is the width of all the text before the character, measured as one piece.
        // The rectangle is built in widget coordinates and only its corner is moved to the
        // screen's.
        const int x = fm.horizontalAdvance(all.left(offset));
        const QRect local(textLeft() + x, (line()->height() - fm.height()) / 2,
                          fm.horizontalAdvance(all.at(offset)), fm.height());
        return QRect(line()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QString all = line()->text();
        const QFontMetrics fm = line()->fontMetrics();
        const int x = line()->mapFromGlobal(point).x() - textLeft();
        // Finds the first character whose right edge lies beyond the point. With characters 6
        // pixels wide, x = 13 gives offset 2, as 18 is the first edge past 13. A point left of the
        // text or after its end gives -1.
        for (int i = 0; i < all.size(); ++i)
            if (fm.horizontalAdvance(all.left(i + 1)) > x)
                return x < 0 ? -1 : i;
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

  private:
    // The constructor takes nothing but a TextReadout, which is what makes this unchecked cast
    // valid.
    TextReadout *line() const { return static_cast<TextReadout *>(widget()); }
    // Where the text starts: inside the frame, after the line's margin.
    int textLeft() const
    {
        return line()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line()) +
               kLineEditMargin;
    }
};

// Qt asks a factory about the class names of an object, from its own up through its base classes.
// Null means "not mine" and lets Qt go on looking.
QAccessibleInterface *textReadoutAccessibleFactory(const QString &className, QObject *object)
{
    if (className != QLatin1StringView("TextReadout"))
        return nullptr;
    auto *line = qobject_cast<TextReadout *>(object);
    return line ? new TextReadoutAccessible(line) : nullptr;
}

// The style option of a read-only line edit of the line's size and state.
QStyleOptionFrame lineEditOption(const QWidget *line)
{
    QStyleOptionFrame option;
    // initFrom() sets the state and the rectangle afresh, so the changes to both must follow it.
    option.initFrom(line);
    option.state &= ~QStyle::State_MouseOver;
    option.rect = line->contentsRect();
    option.lineWidth = line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken | QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    return option;
}

} // namespace

TextReadout::TextReadout(QWidget *parent) : LightField(parent)
{
    // The static's initializer runs once, with the first read-out built, so the factory is in
    // place before a screen reader can ask about one.
    static const bool installed = [] {
        QAccessible::installFactory(textReadoutAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TextReadout::setText(const QString &text)
{
    if (text == m_text)
        return;
    // The update event needs both texts, so the old one is kept before it is overwritten.
    const QString old = m_text;
    m_text = text;
    update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, old, m_text);
        QAccessible::updateAccessibility(&event);
    }
    emit textChanged(m_text);
}

void TextReadout::setPlaceholderText(const QString &text)
{
    m_placeholder = text;
    update();
}

void TextReadout::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize TextReadout::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The text height counts as at least 14: a 12-pixel font gives 14 + 2 = 16, a 20-pixel font 20
    // + 2 = 22. The width is that of 17 letters "x" plus the margins.
    const int h = std::max(fm.height(), 14) + 2 * kVerticalMargin;
    const int w = fm.horizontalAdvance(QLatin1Char('x')) * 17 + 2 * kLineEditMargin;
    const QStyleOptionFrame option = lineEditOption(this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

QSize TextReadout::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The larger of the two margins and the font's leading is added, not both: height 16 with
    // leading 3 gives 19, with leading 0 it gives 18.
    const int h = fm.height() + std::max(2 * kVerticalMargin, fm.leading());
    const int w = fm.maxWidth() + 2 * kLineEditMargin;
    const QStyleOptionFrame option = lineEditOption(this);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, h), this);
}

// What a read-only line edit that fills its background shows: the base colour (the field's
// background), and the style's panel over it.
QRect TextReadout::drawFrame(QPainter &painter)
{
    const QStyleOptionFrame option = lineEditOption(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
}

void TextReadout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_text.isEmpty()) {
        // The frame is painted while the argument is worked out, so it lies under the placeholder,
        // and the rectangle it returns bounds the placeholder's text.
        drawPlaceholder(painter, paintFrame(painter));
        return;
    }
    // A line edit given a text has its cursor at the end.
    paintField(painter, m_text, m_alignment, true);
}

// As a line edit shows it: dimmed, cut short with an ellipsis, and not while a centred line has
// the focus.
void TextReadout::drawPlaceholder(QPainter &painter, const QRect &contents)
{
    if (m_placeholder.isEmpty() || ((m_alignment & Qt::AlignHCenter) && hasFocus()))
        return;
    const QFontMetrics fm = fontMetrics();
    const QRect line =
        LineEditTextLine(contents, fm.height(), fm.boundingRect(m_placeholder).height());
    // The direction follows the placeholder's own characters, not the widget's layout. For a
    // right-to-left placeholder, visualAlignment() turns a left alignment into a right one.
    const Qt::LayoutDirection direction =
        m_placeholder.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    painter.setClipRect(contents);
    painter.setPen(palette().placeholderText().color());
    painter.setLayoutDirection(direction);
    painter.drawText(line, static_cast<int>(QStyle::visualAlignment(direction, m_alignment)),
                     fm.elidedText(m_placeholder, Qt::ElideRight, line.width()));
}
