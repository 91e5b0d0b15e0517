// A text read-out: a read-only line of text, such as the status line, that looks as a read-only
// line edit looks (the same frame, font, colours and placing of the text) at a small part of its
// cost. A line edit lays its text out anew with each change, and a loop's progress texts change
// several times a second; this line keeps the glyphs it has shown and only places them.
#pragma once

#include "widgets/lightfield.h"

#include <QString>

class TextReadout : public LightField
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)

  public:
    explicit TextReadout(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Shows the text; the same text changes nothing.
    void setText(const QString &text);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    // Shown dimmed while there is no text.
    QString placeholderText() const { return m_placeholder; }
    void setPlaceholderText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void textChanged(const QString &text);

  protected:
    void paintEvent(QPaintEvent *event) override;
    QString shownText() const override { return m_text; }
    QRect drawFrame(QPainter &painter) override;

  private:
    void drawPlaceholder(QPainter &painter, const QRect &contents);
    QString m_text;
    QString m_placeholder;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
