// A text read-out: a read-only line of text, such as the status line, that looks as a read-only
// line edit looks (the same frame, font, colours and placing of the text) at a small part of its
// cost. A line edit lays its text out anew with each change, and a loop's progress texts change
// several times a second; this line keeps the glyphs it has shown and only places them.
#pragma once

#include "widgets/glyphline.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class TextReadout : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)
    Q_PROPERTY(bool readOnly READ isReadOnly)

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
    // The operator cannot change the text.
    bool isReadOnly() const { return true; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void textChanged(const QString &text);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    struct Look;
    const Look &look();
    void drawPlaceholder(QPainter &painter, const Look &look);

    QString m_text;
    QString m_placeholder;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;

    // The frame as the style draws it for the line's size and state, and where the text goes,
    // worked out once.
    struct Look {
        QPixmap frame;
        QRect contents; // inside the frame: the text is cut at its edges
        int fontHeight = 0;
        int ascent = 0;
    } m_look;
    GlyphLine m_glyphs;
};
