#include "widgets/pathfield.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace {

// A line edit keeps this much room between its frame and its text, left and right.
constexpr int kTextMargin = 2;

} // namespace

QString ElidedPath(const QFontMetrics &metrics, const QString &path, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut > 0) {
        const QString name = path.mid(cut); // with the separator before it
        const QString folders = path.left(cut);
        const int left = width - metrics.horizontalAdvance(name);
        const QString start = metrics.elidedText(folders, Qt::ElideRight, left);
        // Of the folders at least the ellipsis shows, so the cut is seen.
        if (!start.isEmpty() && metrics.horizontalAdvance(start + name) <= width)
            return start + name;
    }
    return metrics.elidedText(path, Qt::ElideLeft, width);
}

PathField::PathField(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
}

QRect PathField::textRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    return contents.adjusted(kTextMargin + margins.left(), margins.top(),
                             -kTextMargin - margins.right(), -margins.bottom());
}

QString PathField::shownText() const
{
    return ElidedPath(fontMetrics(), text(), textRect().width());
}

bool PathField::event(QEvent *event)
{
    // The tooltip names the whole path under the line's help text.
    if (event->type() == QEvent::ToolTip && !text().isEmpty()) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTip().isEmpty() ? text() : toolTip() + QLatin1Char('\n') + text();
        QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QLineEdit::event(event);
}

void PathField::paintEvent(QPaintEvent *event)
{
    // While the operator works in the line (selects to copy) it scrolls as a line edit does.
    const QString shown = shownText();
    if (hasFocus() || shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect r = textRect();
    painter.setClipRect(r);
    style()->drawItemText(&painter, r, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), palette(),
                          isEnabled(), shown, QPalette::Text);
}
